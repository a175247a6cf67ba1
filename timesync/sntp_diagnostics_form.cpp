// The SNTP window's diagnostic pages: "Details " (the last message and its
// files), the test page (field setters and getters, clock tests),
// "Results" (the offset list). The message files are read and written by
// MessageFileBytes / ReadMessageFile (sntp_settings.h).
#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>

#include "core/image_hold_qt.h"
#include "core/script_host.h"
#include "core/whole_file.h"

#include <cerrno>
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_form.h"

namespace {

// Takes each byte as one Latin-1 character, so the text passed in must be ASCII or Latin-1. The
// length is handed over too, so a zero byte inside the text does not end it.
QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Puts exactly one slash between the two when the folder has none at its end: "a" and "b" give
// "a/b", and so do "a/" and "b".
std::string Joined(const std::string& folder, const std::string& name)
{
    // Without this an empty folder would yield "/name", a path at the root, instead of one
    // relative to the working directory.
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Days from 1899-12-30, day 0 of a TDateTime, to 1970-01-01. It is added to turn Unix days into a
// TDateTime and subtracted for the way back.
constexpr long double kUnixEpochTDateTime = 25569.0L;

// The PC clock now, local time, in milliseconds since 1970.
qint64 NowMs()
{
    const timespec t = platform::CurrentSystemClock().Now();
    // The cast comes before the multiplication so the product is 64 bits wide. Nanoseconds are
    // cut, not rounded: 1999999 ns count as 1 ms. The count carries no zone offset, so callers
    // that need local days add it themselves.
    return static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string TimeText(qint64 ms)
{
    // Qt reads the instant out in the computer's local zone, so the hours shown are wall-clock
    // hours.
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(ms);
    return d.toString("hh:mm:ss").toStdString() + "." + std::to_string(d.time().msec());
}

// A TDateTime (days since 1899-12-30, the clock's own time scale) as the
// instant it names, for the time texts.
qint64 MsOfTDateTime(long double t)
{
    // Rounds to the nearest millisecond because a fraction of a day is seldom exact in binary, and
    // cutting could lose one. For 25569.5 the difference is half a day, which gives 43200000.
    return static_cast<qint64>(std::llround((t - kUnixEpochTDateTime) * 86400000.0L));
}

// Ties a field's name to its accessors in TNTP1. The name serves as button caption, as part of the
// object name and as the key by which SetFieldClick and GetFieldClick find the row.
struct FieldRow {
    const char* name;
    void (timesync::TNTP1::*set)(int);
    int (timesync::TNTP1::*get)() const;
};
// The order here is the order of the rows on the test page. A null setter makes SetFieldClick call
// SetPrecision, so a new row without a setter of its own would change Precision.
const FieldRow kFields[] = {
    {"LI", &timesync::TNTP1::SetLI, &timesync::TNTP1::GetLI},
    {"VN", &timesync::TNTP1::SetVN, &timesync::TNTP1::GetVN},
    {"Mode", &timesync::TNTP1::SetMode, &timesync::TNTP1::GetMode},
    {"Stratum", &timesync::TNTP1::SetStratum, &timesync::TNTP1::GetStratum},
    {"Poll", &timesync::TNTP1::SetPoll, &timesync::TNTP1::GetPoll},
    {"Precision", nullptr, &timesync::TNTP1::GetPrecision},
};

} // namespace

// Builds the page from a button table. The widgets are children of the page, and the tab control
// takes over the page in addTab, so nothing here is deleted by hand.
void TSNTPForm1::BuildDetailsPage()
{
    auto* page = new QWidget;
    auto* l = new QGridLayout(page);
    DetailsList = new QListWidget(page);
    DetailsList->setObjectName("DetailsList");
    DetailsList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    l->addWidget(DetailsList, 0, 0, 1, 3);
    // A null handler marks the button that empties the list; the others name the member function
    // to call.
    const std::tuple<const char*, const char*, void (TSNTPForm1::*)()> buttons[] = {
        {"ShowResultsButton", "Show Results last request", &TSNTPForm1::ShowResultsLastRequestClick},
        {"ClearDetailsButton", "Clear", nullptr},
        {"SaveAllButton", "save all", &TSNTPForm1::SaveAllClick},
        {"LoadAllButton", "load all", &TSNTPForm1::LoadAllClick},
        {"SaveReplyButton", "Save reply only", &TSNTPForm1::SaveReplyOnlyClick},
        {"LoadReplyButton", "Load reply only", &TSNTPForm1::LoadReplyOnlyClick},
    };
    int i = 0;
    for (const auto& [name, caption, handler] : buttons) {
        auto* b = new QPushButton(caption, page);
        b->setObjectName(name);
        // Row 0 belongs to the list, so the buttons start in row 1, three to a row: button 4 lands
        // in row 2, column 1.
        l->addWidget(b, 1 + i / 3, i % 3);
        ++i;
        // The handler is copied into the lambda because the table is a local array, gone by the
        // time a button is clicked.
        if (handler)
            connect(b, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
        else
            connect(b, &QPushButton::clicked, DetailsList, &QListWidget::clear);
    }
    PageControl1->addTab(page, "Details ");
}

void TSNTPForm1::BuildTestPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel("This page is for tests only", page), 0, 0, 1, 4);
    FieldValueEdit = new QLineEdit("3", page);
    FieldValueEdit->setObjectName("FieldValueEdit");
    FieldResultEdit = new QLineEdit(page);
    FieldResultEdit->setObjectName("FieldResultEdit");
    HeaderBitsEdit = new QLineEdit(page);
    HeaderBitsEdit->setObjectName("HeaderBitsEdit");
    grid->addWidget(new QLabel("Set:", page), 1, 0);
    grid->addWidget(FieldValueEdit, 1, 1);
    grid->addWidget(new QLabel("Get", page), 1, 2);
    grid->addWidget(FieldResultEdit, 1, 3);
    // Counts the grid rows used so far. The six fields take rows 2 to 7 and the header bits row 8,
    // so the list and the test buttons both start at row 9.
    int r = 2;
    for (const FieldRow& f : kFields) {
        auto* set = new QPushButton(f.name, page);
        set->setObjectName(QString("Set%1Button").arg(f.name));
        auto* get = new QPushButton(f.name, page);
        get->setObjectName(QString("Get%1Button").arg(f.name));
        grid->addWidget(set, r, 1);
        grid->addWidget(get, r++, 3);
        // Captured by value in both lambdas, so each button keeps its own field name after the
        // loop has moved on.
        const std::string field = f.name;
        connect(set, &QPushButton::clicked, this, [this, field] { SetFieldClick(field); });
        connect(get, &QPushButton::clicked, this, [this, field] { GetFieldClick(field); });
    }
    grid->addWidget(HeaderBitsEdit, r++, 0, 1, 4);
    TestList = new QListWidget(page);
    TestList->setObjectName("TestList");
    // The last column: the step measures, waits or steps a clock, and is
    // refused while an image is being taken.
    constexpr bool kHeld = true;
    const std::tuple<const char*, const char*, void (TSNTPForm1::*)(), bool> buttons[] = {
        {"SwapButton", "Swap Message (little Endian / Big Endian) (test only)", &TSNTPForm1::SwapMessageClick, false},
        {"FillTestButton", "Fill with test values (test only)", &TSNTPForm1::FillTestValuesClick, false},
        {"ShowDateTimeButton", "Show Date and Time", &TSNTPForm1::ShowDateAndTimeClick, false},
        {"TestResolutionButton", "Test resulution", &TSNTPForm1::TestResolutionClick, kHeld},
        {"TestInternSystemButton", "Test: Intern Timer,System Timer", &TSNTPForm1::TestInternSystemClick, kHeld},
        {"Add2SystemButton", "Add 2 sec to system", &TSNTPForm1::Add2SecToSystemClick, kHeld},
        {"Add2InternButton", "Add 2 sec to intern", &TSNTPForm1::Add2SecToInternClick, kHeld},
        {"InternToSystemButton", "Set intern to system", &TSNTPForm1::SetInternToSystemClick, kHeld},
        {"GetFrqCpuButton", "Get frq CPU", &TSNTPForm1::GetFrqCpuClick, kHeld},
        {"GetOffsetButton", "Get Offset", &TSNTPForm1::GetOffsetClick, kHeld},
        {"CalibrateButton", "Calibrate", &TSNTPForm1::CalibrateClick, kHeld},
        {"CalibrBySystemButton", "Calibr.by System", nullptr, false},
        {"Button48", "Button48", nullptr, false},
    };
    int i = 0;
    for (const auto& [name, caption, handler, held] : buttons) {
        auto* b = new QPushButton(caption, page);
        b->setObjectName(name);
        grid->addWidget(b, r + i / 2, 4 + i % 2);
        ++i;
        if (!handler) continue;
        if (held)
            core::ConnectHeldDuringImage(b, this, [this, h = handler] { (this->*h)(); });
        else
            connect(b, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
    }
    // Thirteen buttons, two to a row, fill seven rows in columns 4 and 5. The list spans the same
    // seven rows beside them, so the span has to grow if the button table does.
    grid->addWidget(TestList, r, 0, 7, 4);
    PageControl1->addTab(page, "Test");
}

// ---- "Details " -------------------------------------------------------------------

void TSNTPForm1::ShowResultsLastRequestClick()
{
    // A reference to the client's own record, so the results stored below stay in it after this
    // method returns.
    timesync::TNTP1& m = client_->Request;
    if (!client_->LastRequestAnswered) {
        // Its times would be those of a request never answered.
        DetailsList->addItem(" -------------------------------- ");
        DetailsList->addItem(Q(" The last request" +
                               (client_->RemoteHost().empty() ? std::string()
                                                              : " to " + client_->RemoteHost()) +
                               " had no answer"));
        return;
    }
    long double roundTrip = 0, offset = 0;
    m.CalcOffsetAndRoundTrip(roundTrip, offset);
    // These are the message's members, not client_->Offset, so looking at the results does not
    // change the offset a later SetClocks uses.
    m.RoundTrip = roundTrip;
    m.Offset = offset;
    DetailsList->addItem(" -------------------------------- ");
    for (int k = -4; k <= -1; ++k) DetailsList->addItem(Q(m.FieldText(k)));
    for (int k = 0; k <= 4; ++k) DetailsList->addItem(Q(m.TimestampText(k)));
    DetailsList->addItem(" Raw Data: ");
    for (int k = 0; k <= 19; ++k) DetailsList->addItem(Q(m.FieldText(k)));
}

// Returns an empty name when the dialog is cancelled. The callers take that as the sign to do
// nothing, without a message.
std::string TSNTPForm1::MessageFileDialog(bool save, const std::string& title)
{
    platform::FileDialogRequest r;
    r.title = title;
    r.initialFolder = Joined(folder_, "setsntp/");
    const auto a = save ? platform::CurrentNotifier().SaveFile(r) : platform::CurrentNotifier().OpenFile(r);
    return a.ok ? a.fileName : "";
}

namespace {

// Copies the bytes one to one, zeros included, and returns false when the file could not be
// written.
bool WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes)
{
    return core::WriteFileWhole(file, std::string(bytes.begin(), bytes.end()));
}

// At most `limit` + 1 bytes, so an oversized file is seen as such.
std::vector<std::uint8_t> ReadBytes(const std::string& file, std::size_t limit, bool& ok)
{
    std::string text;
    const core::FileRead read = core::ReadWholeFile(file, text);
    // errno has to be looked at straight after the read, before another library call can change
    // it.
    ok = read == core::FileRead::Read || (read == core::FileRead::Refused && errno == EFBIG);
    // Every outcome other than Read comes here, not just an oversized file, and yields a buffer
    // one byte longer than the limit.
    if (read != core::FileRead::Read)
        text.assign(limit + 1, '\0');  // too large: seen as oversized
    // Keeps one byte more than the limit, enough to show that the file is too long: with a limit
    // of 100, a file of 5000 bytes comes back as 101.
    if (text.size() > limit + 1) text.resize(limit + 1);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace

void TSNTPForm1::SaveAllClick()
{
    const std::string file = MessageFileDialog(true, "save all");
    // The name is tested first, so a cancelled dialog neither writes nor reports. The flag true
    // asks for the full message form, the one LoadAllClick reads back.
    if (!file.empty() && !WriteBytes(file, timesync::MessageFileBytes(client_->Request, true)))
        ShowStatus("Can not write " + file);
}

void TSNTPForm1::SaveReplyOnlyClick()
{
    const std::string file = MessageFileDialog(true, "Save reply only");
    // With false the record form is written, the one LoadReplyOnlyClick reads back; the two forms
    // are not interchangeable.
    if (!file.empty() && !WriteBytes(file, timesync::MessageFileBytes(client_->Request, false)))
        ShowStatus("Can not write " + file);
}

void TSNTPForm1::LoadAllClick()
{
    const std::string file = MessageFileDialog(false, "load all");
    // Cancelling leaves the client's record as it was.
    if (file.empty()) return;
    bool ok = false;
    const auto bytes = ReadBytes(file, timesync::kMessageFileBytes, ok);
    if (!timesync::ReadMessageFile(bytes, true, client_->Request))
        core::ShowMessage("Not a message file of " + std::to_string(timesync::kMessageFileBytes) +
                          " bytes, nothing loaded: " + file);
}

void TSNTPForm1::LoadReplyOnlyClick()
{
    // Starts from a fresh record, so no field of the earlier request stays beside the loaded
    // reply. This comes before the dialog, so the record is blank after a cancel as well.
    client_->Request = timesync::TNTP1();
    const std::string file = MessageFileDialog(false, "Load reply only");
    if (file.empty()) return;
    bool ok = false;
    const auto bytes = ReadBytes(file, timesync::kRecordFileBytes, ok);
    if (!timesync::ReadMessageFile(bytes, false, client_->Request))
        core::ShowMessage("Not a message file of " + std::to_string(timesync::kRecordFileBytes) +
                          " bytes, nothing loaded: " + file);
}

// ---- test page --------------------------------------------------------------------

void TSNTPForm1::SetFieldClick(const std::string& field)
{
    const std::string text = FieldValueEdit->text().toStdString();
    const auto value = core::TextToInt(text);
    // Text that is no integer is turned away before the record is touched.
    if (!value) {
        core::ShowMessage("'" + text + "' is not a valid integer value");
        return;
    }
    timesync::TNTP1& m = client_->Request;
    for (const FieldRow& f : kFields) {
        if (field != f.name) continue;
        // Precision is the row without a setter. Its value is cut to a signed byte: -6 stays -6,
        // while 300 becomes 44.
        if (f.set)
            (m.*f.set)(*value);
        else
            m.SetPrecision(static_cast<std::int8_t>(*value));
    }
    // Shown after each set, so the effect of the new value on the header word can be seen at once.
    HeaderBitsEdit->setText(Q(m.HeaderWordBits()));
}

void TSNTPForm1::GetFieldClick(const std::string& field)
{
    const timesync::TNTP1& m = client_->Request;
    for (const FieldRow& f : kFields)
        if (field == f.name) FieldResultEdit->setText(QString::number((m.*f.get)()));
    // Only the LI button refreshes the header bits; the other getters leave that edit as it
    // stands.
    if (field == "LI") HeaderBitsEdit->setText(Q(m.HeaderWordBits()));
}

// Works on the client's record in place, so the Details page lists and saves the swapped message
// afterwards. FillTestValuesClick likewise overwrites that same record.
void TSNTPForm1::SwapMessageClick() { client_->Request.SwapByteOrder(); }
void TSNTPForm1::FillTestValuesClick() { client_->Request.FillTestValues(); }

void TSNTPForm1::ShowDateAndTimeClick()
{
    // One reading supplies date, time and milliseconds, so the parts cannot come from different
    // seconds.
    const qint64 now = NowMs();
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(now);
    core::ShowMessage("System Timer: " + d.toString("MM/dd/yy hh:mm:ss").toStdString() + "." +
                      std::to_string(d.time().msec()) + "\n Intern Timer: " + clock_->GetDateString() +
                      "     " + clock_->GetTimeStringHundredths());
}

void TSNTPForm1::TestResolutionClick()
{
    for (int round = 0; round < 50; ++round) {
        qint64 now = 0;
        // Only the last of the fifty readings is listed. The others put a run of system clock
        // calls between one reading of the program clock and the next.
        for (int k = 0; k < 50; ++k) now = NowMs();
        TestList->addItem(Q(core::FormatFixed(clock_->GetSecondsSince1900(), 20, 6)));
        TestList->addItem(Q("S: " + TimeText(now)));
    }
}

void TSNTPForm1::TestInternSystemClick()
{
    for (int round = 0; round < 50; ++round) {
        // The PC clock is read first although it is listed second, so the program clock's reading
        // is the slightly later one of each pair.
        const qint64 s = NowMs();
        double i = 0;
        clock_->GetTDateTime(i);
        TestList->addItem(Q("I: " + TimeText(MsOfTDateTime(i))));
        TestList->addItem(Q("S:  " + TimeText(s)));
    }
}

void TSNTPForm1::Add2SecToSystemClick()
{
    // A user's button: an explicit request (refused, and said so, without
    // the right; only recorded with the dry system clock).
    timespec t = platform::CurrentSystemClock().Now();
    // Only whole seconds change, so the fraction of the second is kept. The real step falls short
    // of 2 s by the time between reading and setting.
    t.tv_sec += 2;
    const auto result = platform::CurrentSystemClock().SetUtc(t, platform::ClockSetRequest::Explicit);
    if (!result.Ok()) ShowStatus("Can not set system timer: " + result.error);
}

void TSNTPForm1::Add2SecToInternClick() { clock_->AddSeconds(2); }

void TSNTPForm1::SetInternToSystemClick()
{
    const qint64 now = NowMs();
    // The zone offset is taken for this very instant, so summer time is included. At UTC+2 it is
    // 7200 s, which adds 7200000 ms and turns noon UTC into 14:00.
    const qint64 local = now + QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc() * 1000LL;
    // The sum is formed in long double and cut to double once. Near day 45000 a double still
    // resolves less than a microsecond.
    clock_->SetFromTDateTime(static_cast<double>(kUnixEpochTDateTime + local / 86400000.0L));
}

void TSNTPForm1::GetFrqCpuClick()
{
    // The frequency in use is listed before the measurement, so the measured value at the end can
    // be compared with it.
    TestList->addItem(Q(core::FormatFixed(clock_->GetFrequencyCPU(), 16, 3)));
    // The measurement turns the event loop: no script line runs inside it.
    const core::HandlerTurnsLoop noLines;
    // The measurement blocks for about 4 s: its hook shows how far it is
    // and lets the window repaint (no user input meanwhile).
    const core::TimeDate::MeasureProgress previous = clock_->GetMeasureProgress();
    bool started = false;
    // The hook holds a reference to the local flag `started`, so it must not outlive this method.
    clock_->SetMeasureProgress([this, &started](long double done, long double total) {
        const std::string text =
            "Get frq CPU: " + core::FormatFixed(done, 6, 1) + " of " + core::FormatFixed(total, 6, 1) + " s";
        // One status line that counts up: the line before the measurement
        // stays in view, and no step is repeated below it.
        if (started)
            ReplaceStatus(text);
        else
            ShowStatus(text);
        started = true;
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    const long double f = clock_->MeasureFrequencyCPU(4, 844000000);
    // Puts the earlier hook back; the one set above would otherwise refer to a local variable that
    // is gone.
    clock_->SetMeasureProgress(previous);
    TestList->addItem(Q(core::FormatFixed(f, 16, 3)));
}

void TSNTPForm1::GetOffsetClick()
{
    const qint64 now = NowMs();
    const qint64 local = now + QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc() * 1000LL;
    double i = 0;
    clock_->GetTDateTime(i);
    // PC clock minus program clock, in seconds, both as local days. It is positive when the
    // program clock is behind: 12:00:02 on the PC against 12:00:00 gives 2.
    TestOffset = ((kUnixEpochTDateTime + local / 86400000.0L) - i) * 86400;
    // The cycle's offset member, as the program has it: a SetClocks without
    // a new cycle uses this value.
    client_->Offset = TestOffset;
    TestList->addItem(Q(core::FormatFixed(TestOffset, 16, 4)));
}

void TSNTPForm1::CalibrateClick()
{
    // Takes a new TestOffset so the correction does not rest on an old one. It also replaces
    // client_->Offset and lists the offset, even when the correction is then refused.
    GetOffsetClick();
    // The frequency before the correction; the line added at the end shows the one after it.
    TestList->addItem(Q(core::FormatFixed(clock_->GetFrequencyCPU(), 16, 3)));
    // While an image is read the clock takes no correction: the frequency
    // worked out is not listed as if it were the clock's now.
    if (clock_->StepRefused()) {
        TestList->addItem(Q("Not calibrated:" + clock_->StepHeldText()));
        return;
    }
    const long double f = clock_->CorrectTimeAndFrequency(TestOffset, 0, 1);
    TestList->addItem(Q(core::FormatFixed(f, 16, 3)));
}

// ---- "Results" --------------------------------------------------------------------

void TSNTPForm1::ViewResultsClick()
{
    // Emptied first, so repeated clicks show the current list once and remove lines added by
    // CalcOffsetClick.
    ResultsList->clear();
    std::vector<std::string> lines;
    client_->OffsetList.ShowInListBox(&lines);
    for (const std::string& l : lines) ResultsList->addItem(Q(l));
}

void TSNTPForm1::CalcOffsetClick()
{
    // Works out the best offset anew in the client's own list, and must run before GetOffset so
    // that the line shows this result. The line goes below what is already shown, and
    // client_->Offset is not assigned here.
    client_->OffsetList.CalcBestOffset();
    ResultsList->addItem(Q(core::FormatFixed(client_->OffsetList.GetOffset(), 12, 4)));
}

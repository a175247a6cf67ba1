/*
 * Turns the reference pointing in the settings into the right ascension at a chosen moment, or
 * into the next moment for a chosen right ascension, and exchanges positions with a planetarium
 * program. The edits and pickers are the working store: the button handlers take their input from
 * them and write results back, so the output of one is the input of the next. The reference comes
 * from Sett1, the astronomy from header_, a TFileInfo that FormCreate makes. GetRANow bypasses the
 * fields and works from the settings and the program clock.
 */
#include "setup/ra_calculator_form.h"

#include <algorithm>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <filesystem>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"

// The constructor does not set this pointer, so creating a form is not enough to make it reachable
// from here.
TTD_Form1B* TD_Form1B = nullptr;

namespace {

// Both directions use Latin-1, one byte per character, so a folder name with bytes above 127
// leaves an edit as the same bytes it went in. Changing just one of the two to UTF-8 would alter
// such paths.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// The edit's number, or the framework's conversion message and nothing.
std::optional<long double> Number(QLineEdit* edit)
{
    const std::string text = S(edit->text());
    auto value = core::TextToFloat(text);
    // The user is told here, so a caller that gets nothing back simply returns without a message
    // of its own.
    if (!value) core::ShowMessage("'" + text + "' is not a valid floating point value");
    return value;
}

std::string FolderOf(const std::string& file)
{
    return std::filesystem::path(file).parent_path().string() + "/";
}

} // namespace

TTD_Form1B::TTD_Form1B(QWidget* parent) : QWidget(parent)
{
    setObjectName("TD_Form1B");
    setWindowTitle("Calculate RA - Time - Date");
    // The captions' column is as wide as its widest caption in the font in
    // use; the fields and what stands right of them move along.
    const char* const captions[] = {"Date", "Time (UT) ", "minutes ahead UT (0=UT)", "RA", "Dec", "DEC",
                                    "Path Guide"};
    int captionWidth = 170;
    for (const char* caption : captions)
        captionWidth = std::max(captionWidth, fontMetrics().horizontalAdvance(QString::fromLatin1(caption)) + 8);
    // Stays 0 until a caption needs more than the 170 pixels the layout was drawn for. A caption
    // 190 wide gives captionWidth 198 and dx 28, which moves the date field from x 180 to 208.
    const int dx = captionWidth - 170;
    auto label = [this](const char* text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 22);
    };
    auto edit = [this](QLineEdit*& e, const char* name, const char* text, int x, int y, int w) {
        e = new QLineEdit(text, this);
        e->setObjectName(name);
        e->setGeometry(x, y, w, 22);
    };
    label(captions[0], 8, 8, captionWidth);
    DateTimePicker1 = new QDateEdit(QDate(2009, 12, 29), this);
    DateTimePicker1->setObjectName("DateTimePicker1");
    DateTimePicker1->setDisplayFormat("yyyy-MM-dd");
    DateTimePicker1->setGeometry(180 + dx, 8, 120, 22);
    label(captions[1], 8, 34, captionWidth);
    DateTimePicker2 = new QTimeEdit(QTime(0, 0), this);
    DateTimePicker2->setObjectName("DateTimePicker2");
    DateTimePicker2->setDisplayFormat("HH:mm:ss.zzz");
    DateTimePicker2->setGeometry(180 + dx, 34, 120, 22);
    label(captions[2], 8, 60, captionWidth);
    edit(Edit5, "Edit5", "0", 180 + dx, 60, 120);
    label(captions[3], 8, 90, captionWidth);
    edit(Edit3, "Edit3", "123.456", 180 + dx, 90, 120);
    label(captions[4], 8, 116, captionWidth);
    edit(Edit2, "Edit2", "0.0", 180 + dx, 116, 120);
    label(captions[5], 8, 142, captionWidth);
    edit(Edit4, "Edit4", "", 180 + dx, 142, 120);
    label("(at that time and date)", 305 + dx, 142,
          std::max(170, fontMetrics().horizontalAdvance(QStringLiteral("(at that time and date)")) + 8));
    label(captions[6], 8, 180, captionWidth);
    edit(Edit1, "Edit1", "c:\\Guide7", 180 + dx, 180, 200);

    AddButton("Button4", "now", 310 + dx, 8, &TTD_Form1B::Button4Click);
    AddButton("Button1", "Calculate RA from Date,Time", 8, 210, &TTD_Form1B::Button1Click);
    AddButton("Button2", "Calculate (next) Date, Time from RA", 260, 210, &TTD_Form1B::Button2Click);
    AddButton("Button8", "Use this Dec", 310 + dx, 116, &TTD_Form1B::Button8Click);
    AddButton("Button3", "Ra, Dec from Guide ", 8, 240, &TTD_Form1B::Button3Click);
    AddButton("Button6", "Slew Guide", 260, 240, &TTD_Form1B::Button6Click);
    AddButton("Button7", "search path Guide", 385 + dx, 180, &TTD_Form1B::Button7Click);
    AddButton("Button9", "Hide", 8, 290, &TTD_Form1B::Button9Click);
    AddButton("Button11", "Help", 260, 290, &TTD_Form1B::Button11Click);
    // The window holds every control whole.
    resize(std::max(520, childrenRect().right() + 9), 330);

    // Makes header_, which the calculating buttons use without a null check, so it has to run
    // before the form can be clicked.
    FormCreate();
}

// Defined here and not in the header because deleting the unique_ptr needs the full TFileInfo,
// which the header only declares.
TTD_Form1B::~TTD_Form1B() = default;

QPushButton* TTD_Form1B::AddButton(const char* name, const char* caption, int x, int y,
                                   void (TTD_Form1B::*handler)())
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    // The common width of 245 decides the window's size: with dx 0 the button at x 385 ends at
    // pixel 629, so the form becomes 638 wide rather than the minimum of 520.
    button->setGeometry(x, y, 245, 26);
    // With the form as context object the connection ends together with it. The lambda also drops
    // the checked flag of clicked, which the handlers do not take.
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
}

void TTD_Form1B::FormCreate()
{
    move(20, 25);
    header_ = std::make_unique<TFileInfo>();
}

void TTD_Form1B::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refilling at each show picks up settings changed meanwhile, but it also replaces a path or
    // declination that was typed and not taken over.
    FormActivate();
}

void TTD_Form1B::FormActivate()
{
    if (!Sett1) return;
    Edit1->setText(Q(Sett1->PathGuide));
    Edit2->setText(Q(core::FormatFixed(Sett1->Declination, 14, 8)));
}

long double TTD_Form1B::GetRANow()
{
    // 999.999 lies outside 0..360, so a caller can tell it from a real position. ComputeRANow
    // answers an invalid header with the same value.
    if (!Sett1 || !core::MainTimeDate || !header_) return 999.999L;
    const setup::RaReference ref{Sett1->RightAscensionBegin, Sett1->RADate, Sett1->RATime,
                                 Sett1->RAMinAheadUT, Sett1->Declination};
    const std::string time = core::MainTimeDate->GetTimeStringHundredths();
    const std::string date = core::MainTimeDate->GetDateString();
    return setup::ComputeRANow(*header_, ref, time, date,
                               core::MainTimeDate->GetMinutesAheadUT());
}

void TTD_Form1B::Button4Click()
{
    if (!core::MainTimeDate) return;
    core::TimeDateRecord r;
    core::MainTimeDate->GetTimeDateRecord(r);
    NowDate = {r.Year, r.Month, r.Day};
    // The clock counts hundredths and the picker milliseconds: 37 hundredths become 370.
    NowTime = {r.Hour, r.Minute, r.Second, r.Hundredths * 10};
    DateTimePicker1->setDate(QDate(NowDate.year, NowDate.month, NowDate.day));
    DateTimePicker2->setTime(QTime(NowTime.hour, NowTime.minute, NowTime.second, NowTime.millisecond));
    if (Sett1) Edit5->setText(Q(core::FormatFixed(Sett1->MinutesAheadUT, 12, 3)));
}

void TTD_Form1B::Button1Click()
{
    const auto m = Number(Edit5);
    if (!m || !Sett1) return;
    const QDate d = DateTimePicker1->date();
    const QTime t = DateTimePicker2->time();
    const std::string date = setup::FormatDateMDY({d.year(), d.month(), d.day()});
    const std::string time = setup::FormatTimeHMS({t.hour(), t.minute(), t.second(), t.msec()});
    // Must come before GetRAAtDateTime, which gets no declination to start from: its dec argument
    // is a result, shown in Edit4.
    header_->SetDeclination(Sett1->Declination);
    long double dec = 0;
    // Two offsets from UT are in play: RAMinAheadUT belongs to the stored reference time, Edit5 to
    // the picked time. Swapping them shifts the result whenever they differ.
    const long double ra = header_->GetRAAtDateTime(Sett1->RightAscensionBegin, Sett1->RATime,
                                                    Sett1->RADate, time, date, dec,
                                                    Sett1->RAMinAheadUT, *m);
    Edit3->setText(Q(core::FormatFixed(ra, 12, 5)));
    Edit4->setText(Q(core::FormatFixed(dec, 12, 5)));
}

void TTD_Form1B::Button2Click()
{
    const auto target = Number(Edit3);
    if (!target) return;
    const auto m = Number(Edit5);
    if (!m || !Sett1) return;
    const QDate d = DateTimePicker1->date();
    const QTime t = DateTimePicker2->time();
    const std::string startDate = setup::FormatDateMDY({d.year(), d.month(), d.day()});
    const std::string startTime = setup::FormatTimeHMS({t.hour(), t.minute(), t.second(), t.msec()});
    std::string time, date;
    // The search starts at the picked moment and its answer goes back into the pickers, so another
    // press starts from the moment just found.
    header_->GetDateTimeOfRA(*target, Sett1->RightAscensionBegin, Sett1->RATime, Sett1->RADate,
                             startTime, startDate, time, date, Sett1->RAMinAheadUT, *m);
    setup::DateParts rd;
    setup::TimeParts rt;
    // Both texts are parsed before either picker is touched, so an unreadable answer leaves the
    // date and time as the user set them.
    if (!setup::ParseDateMDY(date, rd) || !setup::ParseTimeHMS(time, rt)) {
        core::ShowMessage("'" + date + " " + time + "' is not a valid date and time");
        return;
    }
    DateTimePicker1->setDate(QDate(rd.year, rd.month, rd.day));
    DateTimePicker2->setTime(QTime(rt.hour, rt.minute, rt.second, rt.millisecond));
}

void TTD_Form1B::Button8Click()
{
    const auto dec = Number(Edit2);
    // Changes the settings object itself, so GetRANow and Button1Click use the new declination
    // from their next call on. Text that is not a number leaves the old one.
    if (dec && Sett1) Sett1->Declination = static_cast<double>(*dec);
}

std::string TTD_Form1B::CheckedGuideFolder()
{
    std::string text = S(Edit1->text());
    // An empty edit stays empty; adding a separator would turn it into "/", the root folder, which
    // exists and would be accepted.
    if (!text.empty() && text.back() != '\\' && text.back() != '/') {
        text += '/';
        Edit1->setText(Q(text));
    }
    // The start text "c:\Guide7" is shown as "c:\Guide7/" and, where no such folder exists, gives
    // "", which makes the callers ask with a file dialog.
    return setup::GuideFolder(text);
}

void TTD_Form1B::Button7Click()
{
    // The dialog asks for slew.dat merely to learn its folder; the file is not read here.
    platform::FileDialogRequest request{"", "", "*.dat|*.dat", "slew.dat", "dat"};
    const auto answer = platform::CurrentNotifier().OpenFile(request);
    if (!answer.ok) return;
    const std::string folder = FolderOf(answer.fileName);
    // The settings need the folder as well as the edit, because FormActivate refills Edit1 from
    // them at the next show.
    if (Sett1) Sett1->PathGuide = folder;
    Edit1->setText(Q(folder));
}

void TTD_Form1B::Button3Click()
{
    const std::string folder = CheckedGuideFolder();
    std::string file;
    platform::FileDialogRequest request{"", "", "*.dat|*.dat", "slew.dat", "dat"};
    if (folder.empty()) {
        const auto answer = platform::CurrentNotifier().OpenFile(request);
        if (!answer.ok) return;
        file = answer.fileName;
        if (Sett1) Sett1->PathGuide = FolderOf(file);
        Edit1->setText(Q(FolderOf(file)));
    } else {
        file = folder + "slew.dat";
    }
    std::string ra, dec;
    if (!setup::ReadSlewFile(file, ra, dec)) {
        // Second chance when the file cannot be read: the dialog opens in the folder already
        // tried, or without a start folder if that was empty. If this file fails too, the handler
        // ends quietly and Edit2 and Edit3 keep their texts.
        request.initialFolder = folder;
        const auto answer = platform::CurrentNotifier().OpenFile(request);
        if (!answer.ok) return;
        Edit1->setText(Q(FolderOf(answer.fileName)));
        if (!setup::ReadSlewFile(answer.fileName, ra, dec)) return;
    }
    Edit2->setText(Q(dec));
    Edit3->setText(Q(ra));
}

void TTD_Form1B::Button6Click()
{
    const std::string folder = CheckedGuideFolder();
    const auto r = Number(Edit3);
    // Both numbers are checked before a file is chosen or written, so a typing error cannot leave
    // half a position on disk.
    if (!r) return;
    const auto d = Number(Edit2);
    if (!d) return;
    // The typed text is what gets sent; the number merely selects the padding in front of it.
    const std::string raText = setup::SlewRaText(S(Edit3->text()), *r);
    const std::string decText = setup::SlewDecText(S(Edit2->text()), *d, *r);
    core::ShowMessage(" Slew Guide to Rae " + raText + " dec " + decText);
    std::string file;
    if (folder.empty()) {
        platform::FileDialogRequest request{"", "", "*.dat|*.dat", "slewout.dat", "dat"};
        const auto answer = platform::CurrentNotifier().SaveFile(request);
        if (!answer.ok) return;
        file = answer.fileName;
        if (Sett1) Sett1->PathGuide = FolderOf(file);
        Edit1->setText(Q(FolderOf(file)));
    } else {
        file = folder + "slew_out.dat";
    }
    if (!setup::WriteSlewOutFile(file, setup::SlewOutBytes(raText, decText)))
        core::ShowMessage(" Could not write the file " + file + " ");
}

// Minimises instead of closing, so the form and its fields stay as they are.
void TTD_Form1B::Button9Click() { showMinimized(); }

void TTD_Form1B::Button11Click() { core::ShowHelpTopic(this, "help\\tarvl1.chm::/cratime.htm"); }

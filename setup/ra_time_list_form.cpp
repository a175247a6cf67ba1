/*
 * Lets the user compose a sky position with its date, time and UT offset, and hands them over in
 * public members. Typing, the program clock, an image header and a selected list entry all fill
 * the same edits and pickers, and the last three also write some of the members at once. OK reads
 * the widgets again and makes the two text forms last, so at that moment the widgets decide. List
 * entries are plain text lines, built from the widgets, split again when one is picked, and saved
 * or loaded as a text file.
 */
#include "setup/ra_time_list_form.h"

#include <algorithm>

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/string_list.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"

TTD_Form1* TD_Form1 = nullptr;

namespace {

// Text crosses between Qt and std::string as Latin-1, one byte for a character; a character
// outside Latin-1 does not survive S.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// The number of an edit for OK: the message names the text, the member
// keeps its value.
template <typename T>
void TakeNumber(QLineEdit* edit, const char* what, T& member)
{
    const std::string text = S(edit->text());
    // The cast lets one template serve the long double coordinates and the double minutes.
    if (auto v = core::TextToFloat(text))
        member = static_cast<T>(*v);
    else
        core::ShowMessage(std::string(what) + "\"" + text + "\"" + "  is no number ");
}

} // namespace

TTD_Form1::TTD_Form1(QWidget* parent) : QDialog(parent)
{
    setObjectName("TD_Form1");
    setWindowTitle("Set RA, DEC, Time, Date");
    setModal(true);
    // The captions' column is as wide as its widest caption in the font in
    // use; the fields and everything right of them move along.
    const char* const captions[] = {"Ra", "Dec", "Date", "Time  ", "minutes ahead UT (0=UT)", "Comment"};
    // 150 is the least width. If the widest caption needs 172 pixels, the column becomes 180 and
    // dx 30: the edits move from x = 160 to 190 and the dialog widens from 640 to 670.
    int captionWidth = 150;
    for (const char* caption : captions)
        captionWidth = std::max(captionWidth, fontMetrics().horizontalAdvance(QString::fromLatin1(caption)) + 8);
    const int dx = captionWidth - 150;
    resize(640 + dx, 420);
    auto label = [this, captionWidth](const char* text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, captionWidth, 22);
    };
    // The edit pointer comes in by reference, so the call fills the member itself, which the click
    // handlers use later.
    auto edit = [this](QLineEdit*& e, const char* name, const char* text, int x, int y) {
        e = new QLineEdit(text, this);
        e->setObjectName(name);
        e->setGeometry(x, y, 140, 22);
    };
    label(captions[0], 8, 8);
    edit(Edit3, "Edit3", "123.456", 160 + dx, 8);
    label(captions[1], 8, 34);
    edit(Edit5, "Edit5", "5.8", 160 + dx, 34);
    label(captions[2], 8, 60);
    DateTimePicker1 = new QDateEdit(QDate(2004, 2, 10), this);
    DateTimePicker1->setObjectName("DateTimePicker1");
    DateTimePicker1->setDisplayFormat("yyyy-MM-dd");
    DateTimePicker1->setGeometry(160 + dx, 60, 140, 22);
    label(captions[3], 8, 86);
    DateTimePicker2 = new QTimeEdit(QTime(0, 0), this);
    DateTimePicker2->setObjectName("DateTimePicker2");
    DateTimePicker2->setDisplayFormat("HH:mm:ss.zzz");
    DateTimePicker2->setGeometry(160 + dx, 86, 140, 22);
    label(captions[4], 8, 112);
    edit(Edit6, "Edit6", "0", 160 + dx, 112);
    label(captions[5], 8, 138);
    edit(Edit4, "Edit4", "position 1", 160 + dx, 138);

    // Both radios are children of the group box, so Qt keeps them exclusive, and their coordinates
    // count from the box's corner.
    auto* group = new QGroupBox("Image kind", this);
    group->setGeometry(8, 166, 292 + dx, 50);
    RadioButton1 = new QRadioButton("drift scan", group);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setGeometry(8, 20, 120, 24);
    // Checked from the start: Button7Click takes the drift scan way of reading the time unless the
    // user picks the other radio.
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton("Standard", group);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->setGeometry(140, 20, 120, 24);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setGeometry(310 + dx, 8, 322, 240);

    AddButton("Button4", "now", 8, 222, 140, &TTD_Form1::Button4Click);
    AddButton("Button7", "Get RA, Dec,Time,Date from image", 8, 252, 292 + dx, &TTD_Form1::Button7Click);
    AddButton("Button6", "Add to ListBox", 310 + dx, 252, 160, &TTD_Form1::Button6Click);
    AddButton("Button8", "Get RA,Time,Date from selected item in the ListBox", 8, 282, 622 + dx,
              &TTD_Form1::Button8Click);
    AddButton("Button9", "Save to file", 310 + dx, 312, 160, &TTD_Form1::Button9Click);
    AddButton("Button10", "Load from file", 472 + dx, 312, 160, &TTD_Form1::Button10Click);
    AddButton("Button3", "Clear ListBox", 310 + dx, 342, 160, &TTD_Form1::Button3Click);
    AddButton("Button5", "delete selected", 472 + dx, 342, 160, &TTD_Form1::Button5Click);
    AddButton("Button1", "OK", 8, 380, 90, &TTD_Form1::Button1Click);
    AddButton("Button2", "Cancel", 104, 380, 90, &TTD_Form1::Button2Click);
    AddButton("Button11", "Help", 200, 380, 90, &TTD_Form1::Button11Click);

    // Creates header_, which Button7Click uses without a test, so this must run before any click
    // can arrive.
    FormCreate();
}

// Defined here and not in the header, because unique_ptr needs the complete TFileInfo to delete it
// and the header only declares the class.
TTD_Form1::~TTD_Form1() = default;

QPushButton* TTD_Form1::AddButton(const char* name, const char* caption, int x, int y, int w,
                                  void (TTD_Form1::*handler)())
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(x, y, w, 26);
    // The handler pointer is captured by value, as the parameter is gone when the click comes.
    // With the dialog as context the connection ends together with it.
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
}

void TTD_Form1::FormCreate()
{
    move(20, 25);
    header_ = std::make_unique<TFileInfo>();
    MinutesAheadUT = 0;
}

// Goes from the members to the pickers only; callers set Date and Time first.
void TTD_Form1::ShowDateTime()
{
    DateTimePicker1->setDate(QDate(Date.year, Date.month, Date.day));
    DateTimePicker2->setTime(QTime(Time.hour, Time.minute, Time.second, Time.millisecond));
}

// Does nothing without a program clock. The UT offset goes into its edit only, and the member
// follows at OK.
void TTD_Form1::Button4Click()
{
    if (!core::MainTimeDate) return;
    core::TimeDateRecord r;
    core::MainTimeDate->GetTimeDateRecord(r);
    Date = {r.Year, r.Month, r.Day};
    // The clock counts hundredths, the member milliseconds: 37 becomes 370.
    Time = {r.Hour, r.Minute, r.Second, r.Hundredths * 10};
    ShowDateTime();
    if (Sett1) Edit6->setText(Q(core::FormatFixed(Sett1->MinutesAheadUT, 12, 3)));
}

// The coordinates are taken over before the date is examined, so a header with an unreadable date
// still delivers them, while Date and Time keep their earlier values.
void TTD_Form1::Button7Click()
{
    platform::FileDialogRequest request{"", "", "*.fit|*.fit|*.st7|*.st7", "image.fit", "fit"};
    const auto answer = platform::CurrentNotifier().OpenFile(request);
    if (!answer.ok) return;
    header_->ReadFileInfo(answer.fileName);
    RightAscension = header_->GetRightAscension();
    Declination = header_->GetDeclination();
    Edit3->setText(Q(core::FormatFixed(RightAscension, 12, 12)));
    Edit5->setText(Q(core::FormatFixed(Declination, 12, 12)));
    std::string date, time;
    if (RadioButton1->isChecked()) {
        // Asks for the time at half the image height; 0.5L keeps the fraction, so 1001 lines give
        // 500.5.
        header_->GetLineMidExposureDateTimeObs(date, time, header_->GetHeight() * 0.5L);
    } else {
        date = header_->GetDate();
        time = header_->GetTimeObs();
    }
    // Parsed into locals first, so that a good date with a bad time changes neither member.
    setup::DateParts d;
    setup::TimeParts t;
    if (!setup::ParseDateMDY(date, d) || !setup::ParseTimeHMS(time, t)) {
        core::ShowMessage("'" + date + " " + time + "' is not a valid date and time");
        return;
    }
    Date = d;
    Time = t;
    ShowDateTime();
    DateText = setup::FormatDateMDY(Date);
    TimeText = setup::FormatTimeHMS(Time);
}

// Builds the entry from what the widgets show, not from the members, so values not yet confirmed
// by OK can be listed. The numbers go in as typed, declination before right ascension.
void TTD_Form1::Button6Click()
{
    const QDate d = DateTimePicker1->date();
    const QTime t = DateTimePicker2->time();
    ListBox1->addItem(Q(setup::BuildListEntry(S(Edit5->text()), S(Edit3->text()),
                                              {d.year(), d.month(), d.day()},
                                              {t.hour(), t.minute(), t.second(), t.msec()},
                                              S(Edit6->text()), S(Edit4->text()))));
}

void TTD_Form1::Button8Click()
{
    QListWidgetItem* item = ListBox1->currentItem();
    // An item can be current without being selected, so both are tested.
    if (!item || !item->isSelected()) return;
    const auto entry = setup::SplitListEntry(S(item->text()));
    if (!entry) {
        core::ShowMessage(" String:  " + S(item->text()) + " is no position ");
        return;
    }
    // Entries of earlier versions put the zeros before the sign.
    const std::string dec = setup::RepairListNumber(entry->declination);
    Edit5->setText(Q(dec));
    Edit6->setText(Q(entry->minutesAheadUT));
    Edit4->setText(Q(entry->comment));
    Edit3->setText(Q(entry->rightAscension));
    // Only the right ascension is converted here. Declination and minutes stay text in their edits
    // until OK reads them.
    if (auto ra = core::TextToFloat(entry->rightAscension))
        RightAscension = *ra;
    else
        core::ShowMessage(" String:  " + dec + " or " + entry->rightAscension + " is no number ");
    setup::DateParts d;
    setup::TimeParts t;
    // List entries carry an ISO date, unlike the month-first date of an image header, hence the
    // other parser. On failure the edits are already filled, but Date, Time and the pickers stay.
    if (!setup::ParseIsoDate(entry->isoDate, d) || !setup::ParseTimeHMS(entry->time, t)) {
        core::ShowMessage("'" + entry->isoDate + "T" + entry->time + "' is not a valid date and time");
        return;
    }
    Date = d;
    Time = t;
    ShowDateTime();
}

void TTD_Form1::Button9Click()
{
    platform::FileDialogRequest request{"", platform::ProgramFolder() + "set", "*.dat|*.dat",
                                        "ra_time.dat", "dat"};
    const auto answer = platform::CurrentNotifier().SaveFile(request);
    if (!answer.ok) return;
    core::StringList list;
    // One line for each item in the order shown, the form Button10Click reads back.
    for (int i = 0; i < ListBox1->count(); ++i) list.Add(S(ListBox1->item(i)->text()));
    if (!list.SaveToFile(answer.fileName))
        core::ShowMessage(" Could not write the file " + answer.fileName + " ");
}

void TTD_Form1::Button10Click()
{
    platform::FileDialogRequest request{"", platform::ProgramFolder() + "set", "*.dat|*.dat",
                                        "ra_time.dat", "dat"};
    const auto answer = platform::CurrentNotifier().OpenFile(request);
    if (!answer.ok) return;
    core::StringList list;
    // Read before the list is cleared, so a failed read leaves the present entries alone.
    if (!list.LoadFromFile(answer.fileName)) {
        core::ShowMessage(" Could not read the file " + answer.fileName + " ");
        return;
    }
    ListBox1->clear();
    // Lines are taken as they are; Button8Click finds out whether one is a position when it is
    // picked.
    for (const auto& line : list.Lines()) ListBox1->addItem(Q(line));
}

void TTD_Form1::Button3Click() { ListBox1->clear(); }

void TTD_Form1::Button5Click()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item || !item->isSelected()) return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ListBox1->takeItem(ListBox1->row(item));
}

// A text that is no number is reported but does not keep the dialog open: it closes as accepted,
// with the earlier value in that member.
void TTD_Form1::Button1Click()
{
    TakeNumber(Edit3, "RA String:  ", RightAscension);
    TakeNumber(Edit5, "DEC String:  ", Declination);
    TakeNumber(Edit6, "minutes ahead UT  String:  ", MinutesAheadUT);
    const QDate d = DateTimePicker1->date();
    const QTime t = DateTimePicker2->time();
    Date = {d.year(), d.month(), d.day()};
    Time = {t.hour(), t.minute(), t.second(), t.msec()};
    // Made from the Date and Time just read, so these lines have to follow them.
    DateText = setup::FormatDateMDY(Date);
    TimeText = setup::FormatTimeHMS(Time);
    done(QDialog::Accepted);
}

// Closes without reading the widgets.
void TTD_Form1::Button2Click() { done(QDialog::Rejected); }

void TTD_Form1::Button11Click() { core::ShowHelpTopic(this, "help\\tarvl1.chm::/ratime.htm"); }

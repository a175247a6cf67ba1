/*
 * Shows and edits the descriptive settings that accompany an image, together with the
 * right-ascension mode and the reference position for drift scans. The constructor builds the
 * controls through AddEdit, AddButton and AddLabel, and the first two tie a handler to a signal by
 * member pointer. Showing the window runs FormActivate, which copies Sett1 into the controls;
 * after that a change of a control writes back at once, and the aperture and header texts go on to
 * FileInfo1. Button3Click takes a new reference position from a dialog, and ShowRaAt carries that
 * position to another moment. Sett1, FileInfo1, the clock and the dialogs may be null, so the
 * handlers test them before use.
 */
#include "setup/settings_informations_form.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/edit_confirm.h"
#include "core/edit_confirm_qt.h"
#include "core/help_window.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"
#include "setup/ra_calculator_form.h"
#include "setup/ra_time.h"
#include "setup/ra_time_list_form.h"
#include "setup/settings_form.h"

TSettings_Informations* Settings_Informations = nullptr;

namespace {

// Texts go through Latin-1 in both directions, so one character is one byte and First65 can count
// bytes.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// The one typed check of the window (aperture, fixed RA, rotation).
core::EditConfirm& Confirm()
{
    static core::EditConfirm confirm;
    return confirm;
}

// A longer text stays in the edit as typed, while the settings and the header get its first 65
// characters.
std::string First65(QLineEdit* edit) { return S(edit->text()).substr(0, 65); }

// Pads a single digit: 7 becomes 07, 12 stays 12.
std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Sets a text without a change the handler would see as the user's.
void SetText(QLineEdit* edit, const std::string& text) { edit->setText(Q(text)); }

} // namespace

TSettings_Informations::TSettings_Informations(QWidget* parent) : QWidget(parent)
{
    setObjectName("Settings_Informations");
    setWindowTitle("Settings Information");
    resize(620, 560);
    Edit1 = AddEdit("Edit1", "Observer", 8, &TSettings_Informations::Edit1Change);
    Edit2 = AddEdit("Edit2", "Aperture", 34, &TSettings_Informations::Edit2Change);
    AddLabel("Label2", "in inch^2 , like 25.1", 470, 34, 140);
    Edit4 = AddEdit("Edit4", "Note", 60, &TSettings_Informations::Edit4Change);
    Edit6 = AddEdit("Edit6", "Object (fits)", 86, &TSettings_Informations::Edit6Change);
    Edit7 = AddEdit("Edit7", "Telescope(fits)", 112, &TSettings_Informations::Edit7Change);
    Edit8 = AddEdit("Edit8", "Comment (fits)", 138, &TSettings_Informations::Edit8Change);
    Edit9 = AddEdit("Edit9", "Rotation (counterclockwise)(fits) ", 164,
                    &TSettings_Informations::Edit9Change);
    Edit5 = AddEdit("Edit5", "Digits Seconds in Date Time Fits Header", 190,
                    &TSettings_Informations::Edit5Change);
    // Edit5Change writes this label, so Edit5 must not be given a text before the label exists.
    // That holds because the edits are filled later, in FormActivate.
    Label27 = AddLabel("Label27", "2", 470, 190, 40);
    Edit3 = AddEdit("Edit3", "Right Ascension (Standard / Stare mode image)", 216,
                    &TSettings_Informations::Edit3Change);

    auto* group = new QGroupBox("RA form:", this);
    group->setGeometry(8, 246, 600, 50);
    // Takes the member pointer by reference and sets it before connecting, because the handlers
    // read the members RadioButton1 to RadioButton3. The shared parent group makes the three
    // exclusive.
    auto radio = [group, this](QRadioButton*& r, const char* name, const char* caption, int x,
                               void (TSettings_Informations::*handler)()) {
        r = new QRadioButton(caption, group);
        r->setObjectName(name);
        r->setGeometry(x, 20, 180, 24);
        // Switching from one radio to another gives two signals, one from the button going off and
        // one from the button going on. The handlers tell them apart with isChecked.
        connect(r, &QRadioButton::toggled, this, [this, handler] { (this->*handler)(); });
    };
    radio(RadioButton1, "RadioButton1", "fixed Telescope", 8, &TSettings_Informations::RadioButton1Click);
    radio(RadioButton2, "RadioButton2", "automatic", 200, &TSettings_Informations::RadioButton2Click);
    radio(RadioButton3, "RadioButton3", "fixed RA", 400, &TSettings_Informations::RadioButton3Click);

    Label14 = AddLabel("Label14", "000.000", 8, 306, 90);
    AddLabel("Label13", "(drift scan)", 100, 306, 80);
    Label15 = AddLabel("Label15", "2000", 190, 306, 40);
    AddLabel("Label18", "-", 232, 306, 8);
    Label16 = AddLabel("Label16", "01", 242, 306, 20);
    AddLabel("Label19", "-", 264, 306, 8);
    Label17 = AddLabel("Label17", "01", 274, 306, 20);
    Label20 = AddLabel("Label20", "00", 310, 306, 20);
    AddLabel("Label21", ":", 332, 306, 8);
    Label22 = AddLabel("Label22", "00", 342, 306, 20);
    AddLabel("Label23", ":", 364, 306, 8);
    Label24 = AddLabel("Label24", "00", 374, 306, 20);
    AddLabel("Label25", ".", 396, 306, 8);
    Label26 = AddLabel("Label26", "000", 406, 306, 40);

    AddButton("Button3", "Choose RA Position telescope, related to time and date", 8, 336, 440,
              &TSettings_Informations::Button3Click);
    AddButton("Button4", "Show RA now", 8, 368, 200, &TSettings_Informations::Button4Click);
    AddButton("Button5", "RA 2000-01-01  00:00:00 UT", 8, 400, 200,
              &TSettings_Informations::Button5Click);
    AddLabel("Label30", "RA now", 220, 368, 60);
    Label29 = AddLabel("Label29", "000.000", 290, 368, 120);
    AddButton("Button6", "Calculate RA, Time, Date", 8, 440, 200,
              &TSettings_Informations::Button6Click);
    AddButton("Button1", "Hide", 8, 500, 100, &TSettings_Informations::Button1Click);
    AddButton("Button2", "Help", 120, 500, 100, &TSettings_Informations::Button2Click);

    FormCreate();
}

QLineEdit* TSettings_Informations::AddEdit(const char* name, const char* label, int y,
                                           void (TSettings_Informations::*handler)())
{
    auto* l = new QLabel(label, this);
    l->setGeometry(8, y, 290, 22);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setGeometry(300, y, 165, 22);
    // textChanged also reports texts set by the program, unlike textEdited, so filling an edit
    // runs its handler when the text differs from the one shown.
    connect(edit, &QLineEdit::textChanged, this, [this, handler] { (this->*handler)(); });
    return edit;
}

QPushButton* TSettings_Informations::AddButton(const char* name, const char* caption, int x, int y,
                                               int w, void (TSettings_Informations::*handler)())
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(x, y, w, 26);
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
}

QLabel* TSettings_Informations::AddLabel(const char* name, const char* caption, int x, int y, int w)
{
    auto* label = new QLabel(caption, this);
    label->setObjectName(name);
    label->setGeometry(x, y, w, 22);
    return label;
}

void TSettings_Informations::FormCreate() { move(20, 25); }

void TSettings_Informations::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The settings can change while the window is hidden, so they are read afresh at each showing.
    FormActivate();
}

void TSettings_Informations::FormActivate()
{
    if (!Sett1) return;
    TSetting& s = *Sett1;
    // While this is 1 the radio handlers store nothing, so checking a button below to show the
    // mode cannot alter RA_From.
    filling_ = 1;
    SetText(Edit1, s.Observer);
    SetText(Edit2, core::FormatFixed(s.Aperture, 6, 6));
    SetText(Edit4, s.ANote);
    SetText(Edit3, core::FormatFixed(s.RA_Stare, 9, 6));
    SetText(Edit6, s.Object);
    SetText(Edit7, s.Telescope);
    SetText(Edit8, s.Comment6);
    SetText(Edit5, core::FormatInt(s.NrOfDigitsSec));
    // Written here as well because Edit5 sends no signal when its text is already the same, and
    // its handler would then not update the label.
    Label27->setText(Q(core::FormatInt(s.NrOfDigitsSec)));
    SetText(Edit9, core::FormatGeneral(s.Rota));
    Label14->setText(Q(core::FormatGeneral(s.RightAscensionBegin)));
    setup::DateParts d;
    setup::TimeParts t;
    // The year by the rule the RA computations use, so the form shows the
    // date they work with.
    if (setup::ParseDateMDY(s.RADate, d) && setup::ParseTimeHMS(s.RATime, t)) {
        // The labels change together once both texts have been read; if either fails, they keep
        // the date and time they showed before.
        Label15->setText(QString::number(d.year));
        Label16->setText(Q(TwoDigits(d.month)));
        Label17->setText(Q(TwoDigits(d.day)));
        Label20->setText(Q(TwoDigits(t.hour)));
        Label22->setText(Q(TwoDigits(t.minute)));
        Label24->setText(Q(TwoDigits(t.second)));
        Label26->setText(QString::number(t.millisecond));
    }
    // Values other than 1 and 3 show as automatic. A stored 0, for instance, stays 0 until the
    // user picks a radio, because filling_ holds the handler back.
    if (s.RA_From == 1)
        RadioButton1->setChecked(true);
    else if (s.RA_From == 3)
        RadioButton3->setChecked(true);
    else
        RadioButton2->setChecked(true);
    filling_ = 0;
}

void TSettings_Informations::Edit1Change()
{
    if (!Sett1) return;
    Sett1->Observer = First65(Edit1);
    if (FileInfo1) FileInfo1->SetObserver(Sett1->Observer);
}

void TSettings_Informations::Edit2Change()
{
    if (!Sett1) return;
    core::LineEditControl control(Edit2);
    // The header gets the aperture after the check has taken it; a refused text leaves the
    // header's value as it was.
    if (Confirm().ConfirmDouble(control, &Sett1->Aperture, 0, 1e13, 1, 0, 2000) && FileInfo1)
        FileInfo1->SetAperture(Sett1->Aperture);
}

void TSettings_Informations::Edit3Change()
{
    if (!Sett1) return;
    core::LineEditControl control(Edit3);
    // The settings model reads this value in CalcSecPerLine when RA_From is 3, to precess the
    // declination.
    Confirm().ConfirmDouble(control, &Sett1->RA_Stare, 0, 1e13, 1, 0, 2000);
}

void TSettings_Informations::Edit9Change()
{
    if (!Sett1) return;
    core::LineEditControl control(Edit9);
    Confirm().ConfirmDouble(control, &Sett1->Rota, 0, 1e13, 1, 0, 2000);
}

void TSettings_Informations::Edit4Change()
{
    if (!Sett1) return;
    Sett1->ANote = First65(Edit4);
    if (FileInfo1) FileInfo1->SetAnOtherNote(Sett1->ANote);
}

void TSettings_Informations::Edit6Change()
{
    if (!Sett1) return;
    Sett1->Object = First65(Edit6);
    if (FileInfo1) FileInfo1->SetObject(Sett1->Object);
}

void TSettings_Informations::Edit7Change()
{
    if (!Sett1) return;
    Sett1->Telescope = First65(Edit7);
    if (FileInfo1) FileInfo1->SetTelescope(Sett1->Telescope);
}

void TSettings_Informations::Edit8Change()
{
    if (!Sett1) return;
    Sett1->Comment6 = First65(Edit8);
    if (FileInfo1) FileInfo1->SetComment6(Sett1->Comment6);
}

void TSettings_Informations::Edit5Change()
{
    if (!Sett1) return;
    // The 2 is the value to fall back on when the text gives no number. Label27 then shows the
    // number really in use beside the text as typed.
    Sett1->NrOfDigitsSec = core::TextToIntDef(S(Edit5->text()), 2);
    Label27->setText(Q(core::FormatInt(Sett1->NrOfDigitsSec)));
    // The program clock has its own count of decimals, so it has to be told of the change.
    if (core::MainTimeDate) core::MainTimeDate->SetDecimals(Sett1->NrOfDigitsSec);
}

void TSettings_Informations::RadioButton1Click()
{
    // The isChecked test drops the signal of a button going off. Without it, leaving this radio
    // for another would write 1 as well, and the result would depend on which signal came last.
    if (!filling_ && Sett1 && RadioButton1->isChecked()) Sett1->RA_From = 1;
}

void TSettings_Informations::RadioButton2Click()
{
    if (!filling_ && Sett1 && RadioButton2->isChecked()) Sett1->RA_From = 2;
}

void TSettings_Informations::RadioButton3Click()
{
    if (!filling_ && Sett1 && RadioButton3->isChecked()) Sett1->RA_From = 3;
}

void TSettings_Informations::Button3Click()
{
    if (!Sett1 || !TD_Form1) return;
    // Remembered so that the settings window is brought up only when the dialog really changed the
    // declination.
    const double before = Sett1->Declination;
    // The dialog starts from the stored declination, both as a number and as the text of its edit,
    // so accepting it untouched is meant to keep the value.
    TD_Form1->Declination = Sett1->Declination;
    TD_Form1->Edit5->setText(Q(core::FormatFixed(Sett1->Declination, 12, 12)));
    // A cancelled dialog returns here, before labels, settings or header are touched.
    if (TD_Form1->exec() != QDialog::Accepted) return;
    Label14->setText(Q(core::FormatFixed(TD_Form1->RightAscension, 8, 3)));
    Label15->setText(QString::number(TD_Form1->Date.year));
    Label16->setText(QString::number(TD_Form1->Date.month));
    Label17->setText(QString::number(TD_Form1->Date.day));
    Label20->setText(QString::number(TD_Form1->Time.hour));
    Label22->setText(QString::number(TD_Form1->Time.minute));
    Label24->setText(QString::number(TD_Form1->Time.second));
    Label26->setText(QString::number(TD_Form1->Time.millisecond));
    // Right ascension, time, date and minutes ahead of UT form one reference position: ShowRaAt
    // hands them on together, so changing one alone would shift the computed right ascension.
    Sett1->RightAscensionBegin = static_cast<double>(TD_Form1->RightAscension);
    Sett1->Declination = static_cast<double>(TD_Form1->Declination);
    Sett1->RATime = TD_Form1->TimeText;
    Sett1->RADate = TD_Form1->DateText;
    Sett1->RAMinAheadUT = TD_Form1->MinutesAheadUT;
    if (FileInfo1) FileInfo1->SetDeclination(Sett1->Declination);
    // The settings window recomputes what depends on the declination when
    // it is activated.
    if (Sett1->Declination != before && FormSettings) {
        // FormActivate is called directly because showing the window need not bring an activation,
        // for instance when it is already active or on an offscreen platform.
        FormSettings->showNormal();
        FormSettings->FormActivate();
    }
}

void TSettings_Informations::ShowRaAt(const std::string& time, const std::string& date,
                                      long double minutes)
{
    if (!Sett1 || !FileInfo1) return;
    // The call needs somewhere to put a declination; this window shows the right ascension and
    // drops the other.
    long double dec = 0;
    const long double ra = FileInfo1->GetRAAtDateTime(Sett1->RightAscensionBegin, Sett1->RATime,
                                                      Sett1->RADate, time, date, dec,
                                                      Sett1->RAMinAheadUT, minutes);
    Label29->setText(Q(core::FormatFixed(ra, 12, 5)));
}

void TSettings_Informations::Button4Click()
{
    if (!core::MainTimeDate || !Sett1) return;
    // The time comes from the program clock, so its offset from UT goes along with it;
    // Button5Click passes 0 because its moment is already in UT.
    ShowRaAt(core::MainTimeDate->GetTimeString(), core::MainTimeDate->GetDateString(),
             Sett1->MinutesAheadUT);
}

void TSettings_Informations::Button5Click() { ShowRaAt("00:00:00", "01/01/00", 0); }

void TSettings_Informations::Button6Click()
{
    if (!TD_Form1B) return;
    // The calculator is not modal and may lie minimised or behind other windows, hence both calls.
    TD_Form1B->showNormal();
    TD_Form1B->raise();
}

// Minimising leaves the window and its texts in place.
void TSettings_Informations::Button1Click() { showMinimized(); }

void TSettings_Informations::Button2Click() { core::ShowHelpTopic(this, "help\\tarvl1.chm::/settinf.htm"); }

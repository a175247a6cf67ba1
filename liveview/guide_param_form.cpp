/*
 * Runs the dialog in which a calculated or a calibrated guiding matrix is prepared and one of them
 * is taken for guiding. The numbers live in Model: handlers copy field texts into it, let it
 * calculate and write the results back to the widgets. The angle text, the slider, the mirror box
 * and the four direction boxes show one orientation, so a change in one is carried to the others,
 * and flags such as settingBoxes_ and trackMoving_ stop the resulting Qt signals from running in
 * circles. The model has to be loaded before the dialog is shown, since showing it fills the
 * widgets from the model.
 */
#include "liveview/guide_param_form.h"
#include "platform/file_door.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>
#include <initializer_list>
#include <optional>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "platform/shell.h"

TForm_G_Param* Form_G_Param = nullptr;

namespace {

QString Q(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

// Characters outside Latin-1 do not survive this conversion; digits, signs and the direction names
// do.
std::string S(const QString& text)
{
    return text.toLatin1().toStdString();
}

std::string Fixed4(long double v)
{
    return GuideParamFixed(v, 14, 4);
}

// The direction boxes are not editable, so setCurrentText with a text that is not in this list
// changes nothing. The names that TGuideParamModel hands to SetBoxes must therefore be spelled
// exactly like these.
const char* const kDirections[] = {"North", "South", "East", "West"};

void Colour(QWidget* w, const char* colour)
{
    w->setStyleSheet(QStringLiteral("background-color: %1;").arg(QLatin1String(colour)));
}

// Empty for a text that does not convert and also for an infinity or a NaN, so callers need only
// one test before they put the value into the model.
std::optional<long double> Number(const QLineEdit* edit)
{
    auto v = core::TextToFloat(S(edit->text()));
    if (v && std::isfinite(*v))
        return v;
    return std::nullopt;
}

// The run-time's conversion error for a text that is no number.
void NotANumber(const QString& text)
{
    core::ShowMessage("'" + S(text) + "' is not a valid floating point value");
}

} // namespace

TForm_G_Param::TForm_G_Param(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_G_Param"));
    setWindowTitle(QStringLiteral("Calculate Parameters for tracking "));
    // A missing picture must not stop the program's start: a blank compass.
    std::string picture;
    if (platform::ReadWholeFile(platform::ProgramFile("set\\ori1.bmp"), picture) == platform::FileRead::Read)
        source_.loadFromData(reinterpret_cast<const uchar*>(picture.data()), static_cast<int>(picture.size()));
    if (source_.isNull()) {
        source_ = QImage(100, 100, QImage::Format_RGB32);
        source_.fill(Qt::white);
    }
    source_ = source_.convertToFormat(QImage::Format_RGB32);
    // The controls come first because DrawCompass takes its size from Image1 and puts its picture
    // there.
    BuildControls();
    DrawCompass();
}

// Lays the widgets out row by row; row moves on with the last widget of each line, so the order of
// the addWidget calls is the layout. The signals of the edits, boxes and slider are connected only
// at the end, after the start texts are set, so that building the form does not run handlers on
// half-made controls.
void TForm_G_Param::BuildControls()
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    auto label = [this](const char* text, const char* name = nullptr) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        if (name)
            l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const char* name, const char* text) {
        auto* e = new QLineEdit(QString::fromLatin1(text), this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto button = [this](const char* name, const char* caption, void (TForm_G_Param::*handler)()) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit
        // field would then press one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    auto combo = [this](const char* name, const char* text) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        for (const char* d : kDirections)
            c->addItem(QString::fromLatin1(d));
        c->setCurrentText(QString::fromLatin1(text));
        return c;
    };
    // A row of four widgets, one to a column.
    auto fourAcross = [grid, &row](std::initializer_list<QWidget*> widgets) {
        int column = 0;
        for (QWidget* w : widgets) grid->addWidget(w, row, column++);
        ++row;
    };

    Edit1 = edit("Edit1", "750");
    Edit3 = edit("Edit3", "0");
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->addItems({QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("16"), QStringLiteral("32")});
    ComboBox1->setCurrentText(QStringLiteral("0.5"));
    grid->addWidget(label("focal length "), row, 0);
    grid->addWidget(Edit1, row++, 1);
    grid->addWidget(label("declination"), row, 0);
    grid->addWidget(Edit3, row++, 1);
    grid->addWidget(label("slew speed (difference to sidereal rate=1) "), row, 0);
    grid->addWidget(ComboBox1, row++, 1);
    grid->addWidget(label("if labled on the hand box 1.5 fill in 0.5,  2 fill in 1 "), row++, 0, 1, 4);

    // The boxes stand around the compass as on the image: ComboBox2 top, ComboBox5 bottom,
    // ComboBox3 left, ComboBox4 right. BoxChanged and SetBoxes rely on this assignment.
    ComboBox2 = combo("ComboBox2", "North");
    ComboBox5 = combo("ComboBox5", "South");
    ComboBox3 = combo("ComboBox3", "East");
    ComboBox4 = combo("ComboBox4", "West");
    Image1 = label("", "Image1");
    // DrawCompass reads this size already in the constructor, before any layout has run, so it has
    // to be fixed here.
    Image1->setFixedSize(140, 120);
    grid->addWidget(label("Top"), row, 1);
    grid->addWidget(ComboBox2, row++, 2);
    grid->addWidget(ComboBox3, row, 1);
    grid->addWidget(Image1, row, 2);
    grid->addWidget(ComboBox4, row++, 3);
    grid->addWidget(ComboBox5, row++, 2);
    Edit8 = edit("Edit8", "0.0");
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 360);
    TrackBar1->setPageStep(90);
    TrackBar1->setTickInterval(90);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    grid->addWidget(label("Angle in deg"), row, 0);
    grid->addWidget(Edit8, row, 1);
    grid->addWidget(TrackBar1, row++, 2, 1, 2);
    CheckBox1 = new QCheckBox(QStringLiteral("mirror image (swap North - South, then rotate) "), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Label16 = label("plus rotation of Angle ", "Label16");
    Label16->setVisible(false);
    grid->addWidget(CheckBox1, row, 0, 1, 2);
    grid->addWidget(Label16, row++, 2);
    grid->addWidget(button("Button2", "Set orientation for fixed telescope  drift scan images",
                           &TForm_G_Param::Button2Click), row, 0, 1, 2);
    grid->addWidget(button("Button4", "North up, East left", &TForm_G_Param::Button4Click), row, 2);
    auto* compass = button("Button3", "view Kompas", &TForm_G_Param::DrawCompass);
    compass->setVisible(false);
    grid->addWidget(compass, row++, 3);

    grid->addWidget(button("Button1", "Calculate", &TForm_G_Param::Button1Click), row++, 0);
    Edit9 = edit("Edit9", "");
    Edit10 = edit("Edit10", "");
    Edit11 = edit("Edit11", "");
    Edit12 = edit("Edit12", "");
    fourAcross({label("A"), Edit9, label("B"), Edit10});
    fourAcross({label("D"), Edit11, label("E"), Edit12});
    grid->addWidget(label("Inverse Parameter: "), row++, 0);
    Label37 = label(" -------------", "Label37");
    Label38 = label(" -------------", "Label38");
    Label39 = label(" -------------", "Label39");
    Label40 = label(" -------------", "Label40");
    fourAcross({Label37, Label38, Label39, Label40});
    fourAcross({button("Button5", "Help", &TForm_G_Param::Button5Click),
                button("Button6", "Calculate Examples", &TForm_G_Param::Button6Click),
                button("Button7", "View Parameter and Settings", &TForm_G_Param::Button7Click),
                button("Button8", "Use this Parameters for  Guiding", &TForm_G_Param::Button8Click)});

    grid->addWidget(label("Parameters from calibration "), row++, 0, 1, 2);
    Edit_A = edit("Edit_A", "0");
    Edit_B = edit("Edit_B", "0");
    Edit_D = edit("Edit_D", "0");
    Edit_E = edit("Edit_E", "0");
    fourAcross({Edit_A, Edit_B, Edit_D, Edit_E});
    grid->addWidget(button("Button17", "Show", &TForm_G_Param::Button17Click), row, 0);
    grid->addWidget(label("Adjust for different values:"), row++, 1, 1, 2);
    fourAcross({button("Button10", "adjust by FL", &TForm_G_Param::Button10Click),
                button("Button11", " by slew speed", &TForm_G_Param::Button11Click),
                button("Button12", "by declination", &TForm_G_Param::Button12Click),
                button("Button18", "by orientation", &TForm_G_Param::Button18Click)});
    grid->addWidget(button("Button14", "mirror image / not mirror", &TForm_G_Param::Button14Click), row, 0);
    grid->addWidget(button("Button9", "Use this parameters for Guiding", &TForm_G_Param::Button9Click), row++, 1);

    grid->addWidget(label("Parameters for guiding:"), row, 0);
    grid->addWidget(label("inverse"), row++, 2);
    Label_gA = label("A ", "Label_gA");
    Label_gB = label("B ", "Label_gB");
    Label_gD = label("D ", "Label_gD");
    Label_gE = label("E ", "Label_gE");
    Label_gAi = label("Ai ", "Label_gAi");
    Label_gBi = label("Bi ", "Label_gBi");
    Label_gDi = label("Di ", "Label_gDi");
    Label_gEi = label("Ei ", "Label_gEi");
    fourAcross({Label_gA, Label_gB, Label_gAi, Label_gBi});
    fourAcross({Label_gD, Label_gE, Label_gDi, Label_gEi});
    auto* ok = button("Button15", "OK", &TForm_G_Param::accept);
    auto* cancel = button("Button16", "Cancel", &TForm_G_Param::reject);
    grid->addWidget(ok, row, 2);
    grid->addWidget(cancel, row, 3);
    grid->addWidget(button("Button13", "Test1", &TForm_G_Param::Button13Click), row++, 0);

    for (QComboBox* box : {ComboBox2, ComboBox3, ComboBox4, ComboBox5})
        connect(box, &QComboBox::currentTextChanged, this, [this, box] { BoxChanged(box); });
    connect(Edit8, &QLineEdit::textChanged, this, [this] { Edit8Change(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int value) {
        if (angleChanging_)
            return;
        // The new text runs Edit8Change, which updates model, boxes and matrix. trackMoving_ tells
        // it to leave the slider alone while the user is dragging it.
        trackMoving_ = 1;
        Edit8->setText(QString::number(value));
        trackMoving_ = 0;
    });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (settingBoxes_)
            return;
        mirrorChanging_ = 1;
        // The model gets the new value first, because both the boxes and the calculation below are
        // derived from Model.Mirror. The angle stays as it is.
        Model.Mirror = on ? 1 : 0;
        BoxesFollowAngle();
        Button1Click();
        mirrorChanging_ = 0;
    });
    for (QLineEdit* e : {Edit1, Edit3})
        connect(e, &QLineEdit::textChanged, this, [this, e](const QString& text) { ValueEditChange(e, text); });
    connect(ComboBox1, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { ValueEditChange(ComboBox1, text); });
}

void TForm_G_Param::LoadFromSetting(TSetting settings)
{
    Model.LoadFromSetting(settings);
}

void TForm_G_Param::SetCalibrationParameters(TGParam matrix)
{
    Model.SetCalibrationParameters(matrix);
}

void TForm_G_Param::StoreToSetting(TSetting& settings) const
{
    Model.StoreToSetting(settings);
}

void TForm_G_Param::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

// Fills the widgets from Model each time the dialog is shown. activating_ has to be set before the
// first field is written: otherwise the new slew speed would run Button1Click, which reads the
// focal length and declination fields while they still hold their old texts and would overwrite
// the loaded values in Model.
void TForm_G_Param::FormActivate()
{
    activating_ = 1;
    ComboBox1->setCurrentText(Q(Fixed4(Model.SlewSpeed)));
    Edit1->setText(Q(Fixed4(Model.FocalLength)));
    Edit3->setText(Q(Fixed4(Model.Declination)));
    // Keeps the toggled handler from recalculating while the box is only being brought in line
    // with the model.
    settingBoxes_ = 1;
    CheckBox1->setChecked(Model.Mirror != 0);
    settingBoxes_ = 0;
    Button17Click();
    Button1Click();
    activating_ = 0;
    // Written last, with activating_ cleared, so that Edit8Change brings boxes, slider and compass
    // in line and calculates again. An unchanged text sends no signal; the calculation above has
    // already used Model.Angle in that case.
    Edit8->setText(Q(Fixed4(Model.Angle)));
}

// Runs on each change of the text, so a half-typed number only colours its field red and brings up
// no message. A usable number recalculates at once, and Button1Click then reads all three fields
// again, not just the changed one.
void TForm_G_Param::ValueEditChange(QWidget* edit, const QString& text)
{
    if (activating_)
        return;
    const auto v = core::TextToFloat(S(text));
    if (!v || !std::isfinite(*v)) {
        Colour(edit, "red");
        return;
    }
    Colour(edit, "white");
    Button1Click();
}

// Reads focal length, declination and slew speed before it stores any of them, so one bad field
// leaves the model as it was and names the text at fault. The angle and the mirror flag are not
// read here; their own handlers have already put them into Model.
void TForm_G_Param::Button1Click()
{
    const auto f = Number(Edit1);
    const auto d = Number(Edit3);
    const auto v = core::TextToFloat(S(ComboBox1->currentText()));
    if (!f)
        return NotANumber(Edit1->text());
    if (!d)
        return NotANumber(Edit3->text());
    if (!v || !std::isfinite(*v))
        return NotANumber(ComboBox1->currentText());
    Model.FocalLength = *f;
    Model.Declination = *d;
    Model.SlewSpeed = *v;
    const std::string message = Model.Calculate();
    if (!message.empty())
        core::ShowMessage(message);
    ShowCalculated();
    // With the calculated matrix in use for guiding, a new calculation is passed on at once, so
    // the guiding values follow the fields.
    if (Model.UseMode == 2)
        Button8Click();
}

void TForm_G_Param::ShowCalculated()
{
    const auto F = GuideParamF;
    Label37->setText(Q("Ai " + F(Model.Ai)));
    Label38->setText(Q("Bi " + F(Model.Bi)));
    Label39->setText(Q("Di " + F(Model.Di)));
    Label40->setText(Q("Ei " + F(Model.Ei)));
    const auto G = [](long double x) { return Q(GuideParamFixed(x, 12, 3)); };
    // These four edits have no change handler, so filling them starts nothing. Button8Click later
    // reads their texts, which means guiding gets the numbers as shown here, including any the
    // user has typed over them.
    Edit9->setText(G(Model.A));
    Edit10->setText(G(Model.B));
    Edit11->setText(G(Model.D));
    Edit12->setText(G(Model.E));
}

void TForm_G_Param::ShowGuiding()
{
    const auto F = [](long double x) { return Q(GuideParamFixed(x, 12, 3)); };
    Label_gA->setText("A " + F(Model.GA));
    Label_gB->setText("B " + F(Model.GB));
    Label_gD->setText("D " + F(Model.GD));
    Label_gE->setText("E " + F(Model.GE));
    Label_gAi->setText("Ai " + F(Model.GAi));
    Label_gBi->setText("Bi " + F(Model.GBi));
    Label_gDi->setText("Di " + F(Model.GDi));
    Label_gEi->setText("Ei " + F(Model.GEi));
}

// Takes four matrix fields for guiding. All are converted first, so a bad text in the last field
// does not leave a mixed matrix in the model. Mode 1 stands for the calibration fields and 2 for
// the calculated ones, the same numbers that Button17Click and Button1Click compare with
// Model.UseMode.
void TForm_G_Param::UseMatrix(int mode, QLineEdit* a, QLineEdit* b, QLineEdit* d, QLineEdit* e)
{
    long double values[4];
    QLineEdit* edits[4] = {a, b, d, e};
    for (int i = 0; i < 4; ++i) {
        const auto v = Number(edits[i]);
        if (!v)
            return NotANumber(edits[i]->text());
        values[i] = *v;
    }
    const std::string message = Model.UseMatrix(mode, values[0], values[1], values[2], values[3]);
    if (!message.empty())
        core::ShowMessage(message);
    ShowGuiding();
}

void TForm_G_Param::Button8Click()
{
    UseMatrix(2, Edit9, Edit10, Edit11, Edit12);
}

void TForm_G_Param::Button9Click()
{
    UseMatrix(1, Edit_A, Edit_B, Edit_D, Edit_E);
}

// Puts the model's calibration values back into the fields, dropping unsaved typing there. If
// guiding uses the calibration matrix, it is taken again from the refreshed fields.
void TForm_G_Param::Button17Click()
{
    WriteCalibration();
    if (Model.UseMode == 1)
        Button9Click();
}

// Moves the calibration fields into the model all or none: the texts go to a local array first and
// are copied only when the fourth has converted too. False means the user has been told and the
// caller must stop.
bool TForm_G_Param::ReadCalibration()
{
    long double* targets[4] = {&Model.CalA, &Model.CalB, &Model.CalD, &Model.CalE};
    QLineEdit* edits[4] = {Edit_A, Edit_B, Edit_D, Edit_E};
    long double values[4];
    for (int i = 0; i < 4; ++i) {
        const auto v = Number(edits[i]);
        if (!v) {
            NotANumber(edits[i]->text());
            return false;
        }
        values[i] = *v;
    }
    for (int i = 0; i < 4; ++i)
        *targets[i] = values[i];
    return true;
}

void TForm_G_Param::WriteCalibration()
{
    Edit_A->setText(Q(Fixed4(Model.CalA)));
    Edit_B->setText(Q(Fixed4(Model.CalB)));
    Edit_D->setText(Q(Fixed4(Model.CalD)));
    Edit_E->setText(Q(Fixed4(Model.CalE)));
}

// Common path of the adjust buttons: typed calibration values into the model, ask for the old and
// new setting, let change work on the model, show the result. A text returned by change is the
// reason for a refusal. The guiding labels are not refreshed here; that takes Button9Click.
void TForm_G_Param::Adjust(const std::function<std::string(long double, long double)>& change, const char* title,
                           const char* oldPrompt, const char* newPrompt, const char* oldDefault)
{
    if (!ReadCalibration())
        return;
    const std::string oldText = core::InputBox(title, oldPrompt, oldDefault);
    // The old value is offered as the new one, so the user edits from it, and accepting it as it
    // stands asks for no difference.
    const std::string newText = core::InputBox(title, newPrompt, oldText);
    const auto oldValue = core::TextToFloat(oldText);
    const auto newValue = core::TextToFloat(newText);
    if (!oldValue)
        return NotANumber(Q(oldText));
    if (!newValue)
        return NotANumber(Q(newText));
    const std::string refused = change(*oldValue, *newValue);
    if (!refused.empty())
        core::ShowMessage(refused);
    WriteCalibration();
}

void TForm_G_Param::Button10Click()
{
    Adjust([this](long double o, long double n) { return Model.AdjustByRatio(o, n); }, " Change FL ", " Old FL ",
           " New FL ", "750");
}

void TForm_G_Param::Button11Click()
{
    // Star motion per second of pulse grows linearly with slew speed just as it does with focal
    // length, so both buttons use the same ratio adjustment.
    Adjust([this](long double o, long double n) { return Model.AdjustByRatio(o, n); }, " Change slew speed ",
           " Old slew speed ", " New slew speed ", "1");
}

void TForm_G_Param::Button12Click()
{
    Adjust([this](long double o, long double n) { return Model.AdjustByDeclination(o, n); },
           " Change declination ", " Old declination ", " New declination ", "10");
}

void TForm_G_Param::Button18Click()
{
    Adjust(
        [this](long double o, long double n) {
            // This adjustment has no refusal to report, so an empty text is returned to fit the
            // common signature.
            Model.AdjustByOrientation(o, n);
            return std::string();
        },
        " Change orientation ", " Old orientation deg", " New orientation deg", "10");
}

void TForm_G_Param::Button14Click()
{
    // The fields may have been edited by hand, so they are read before the model is mirrored;
    // otherwise WriteCalibration would replace the typed values.
    if (!ReadCalibration())
        return;
    Model.AdjustMirror();
    WriteCalibration();
}

void TForm_G_Param::Button13Click()
{
    TGParam test;
    test.SetText("11.2345;12.3456;3.14567;15.6789");
    (void)test.GetText();
}

// Sets all four boxes without running BoxChanged, which would otherwise derive an orientation from
// a half-updated set. settingBoxes_ is cleared at the end and not restored to its former state, so
// this must not be called while a caller still needs the flag set.
void TForm_G_Param::SetBoxes(const std::string& top, const std::string& bottom, const std::string& left,
                             const std::string& right)
{
    settingBoxes_ = 1;
    ComboBox2->setCurrentText(Q(top));
    ComboBox5->setCurrentText(Q(bottom));
    ComboBox3->setCurrentText(Q(left));
    ComboBox4->setCurrentText(Q(right));
    for (QComboBox* box : {ComboBox2, ComboBox3, ComboBox4, ComboBox5})
        Colour(box, "white");
    settingBoxes_ = 0;
}

// Handles a direction picked by the user: sets the opposite box to match, marks a clash between
// the two axes and derives angle and mirror from the left and top boxes. Changes made by the
// program are ignored through settingBoxes_, and boxChanging_ stops the signal of the opposite box
// from entering again.
void TForm_G_Param::BoxChanged(QComboBox* box)
{
    if (settingBoxes_ || boxChanging_)
        return;
    boxChanging_ = 1;
    QComboBox* opposite = box == ComboBox2 ? ComboBox5 : box == ComboBox5 ? ComboBox2
                                                       : box == ComboBox3 ? ComboBox4
                                                                          : ComboBox3;
    opposite->setCurrentText(Q(TGuideParamModel::Opposite(S(box->currentText()))));
    const std::string left = S(ComboBox3->currentText()), top = S(ComboBox2->currentText());
    const bool clash = TGuideParamModel::SameAxis(left, top);
    const bool sideChanged = box == ComboBox3 || box == ComboBox4;
    // The pair the user did not touch turns yellow, as the one still to be changed. If top is set
    // to East while left reads East, the left and right boxes are marked and top and bottom stay
    // white.
    for (QComboBox* b : {ComboBox2, ComboBox5})
        Colour(b, sideChanged && clash ? "yellow" : "white");
    for (QComboBox* b : {ComboBox3, ComboBox4})
        Colour(b, !sideChanged && clash ? "yellow" : "white");
    // An angle field without a usable number blocks this step, so picking a direction does not
    // overwrite a text the user is still correcting. While settingBoxes_ is set, the writes to the
    // check box and the angle field do not come back through their handlers.
    if (angleValid_ && TGuideParamModel::OrientationFromBoxes(left, top, Model.Angle, Model.Mirror)) {
        settingBoxes_ = 1;
        if (!mirrorChanging_)
            CheckBox1->setChecked(Model.Mirror != 0);
        if (!angleChanging_)
            Edit8->setText(Q(Fixed4(Model.Angle)));
        if (!trackMoving_) {
            const QSignalBlocker quiet(TrackBar1);
            TrackBar1->setValue(static_cast<int>(Model.Angle));
        }
        settingBoxes_ = 0;
        DrawCompass();
    }
    boxChanging_ = 0;
}

// The boxes can name only quarter turns. At 270 degrees the remainder is 0 and they show that
// orientation directly; at 45 degrees they show the one for angle 0 and Label16 adds that a
// rotation by the angle follows. When BoxesFromAngle returns false the boxes keep their texts, but
// the compass is still redrawn.
void TForm_G_Param::BoxesFollowAngle()
{
    const long double a = Model.Angle;
    if (std::fmod(a, 90.0L) != 0) {
        Label16->setVisible(true);
        std::string top, bottom, left, right;
        TGuideParamModel::BoxesFromAngle(0, Model.Mirror, top, bottom, left, right);
        SetBoxes(top, bottom, left, right);
    } else {
        std::string top, bottom, left, right;
        if (TGuideParamModel::BoxesFromAngle(a, Model.Mirror, top, bottom, left, right))
            SetBoxes(top, bottom, left, right);
    }
    DrawCompass();
}

// The central handler for the angle, reached by typing, by the slider and by the fixed-orientation
// buttons. A bad text leaves Model.Angle at its last good value and clears angleValid_, which
// BoxChanged checks.
void TForm_G_Param::Edit8Change()
{
    if (settingBoxes_)
        return;
    const auto v = Number(Edit8);
    if (!v) {
        Colour(Edit8, "red");
        angleValid_ = false;
        return;
    }
    angleValid_ = true;
    angleChanging_ = 1;
    Model.Angle = *v;
    Colour(Edit8, "white");
    Label16->setVisible(false);
    // Must follow the assignment of Model.Angle and the hiding of Label16, since it reads the one
    // and may show the other again.
    BoxesFollowAngle();
    if (!activating_)
        Button1Click();
    if (!trackMoving_) {
        // The slider holds whole degrees from 0 to 360, so 12.7 puts it at 12 and 400 at 360. With
        // its signals blocked, that coarser value does not find its way back into the angle text.
        const QSignalBlocker quiet(TrackBar1);
        TrackBar1->setValue(static_cast<int>(Model.Angle));
    }
    angleChanging_ = 0;
}

// Sets angle and boxes together. The boxes are written here because setText sends no signal when
// the field already shows this angle, and Edit8Change would then not update them. When the text
// does change, that handler also recalculates the matrix.
void TForm_G_Param::SetFixedAngle(long double angle, const char* top, const char* bottom, const char* left,
                                  const char* right)
{
    Model.Angle = angle;
    SetBoxes(top, bottom, left, right);
    if (!angleChanging_)
        Edit8->setText(Q(Fixed4(angle)));
}

void TForm_G_Param::Button2Click()
{
    SetFixedAngle(270, "West", "East", "North", "South");
}

void TForm_G_Param::Button4Click()
{
    SetFixedAngle(0, "North", "South", "East", "West");
}

// Turns the compass picture about its centre (50, 50) by Model.Angle and shows it in a frame. Each
// source pixel is carried to its new place, clockwise on the screen because y runs downward: at 90
// degrees row 10, column 50 gives e = 0 and g = -40 and lands at about x = 90, y = 50. Places that
// no pixel reaches stay white.
void TForm_G_Param::DrawCompass()
{
    QImage rotated(100, 100, QImage::Format_RGB32);
    rotated.fill(Qt::white);
    const long double theta = Model.Angle * 3.14159265358979323846264338327950288L / 180;
    const long double c = std::cos(theta), s = std::sin(theta);
    for (int i = 0; i < 100 && i < source_.height(); ++i)
        for (int j = 0; j < 100 && j < source_.width(); ++j) {
            const long double e = j - 50, g = i - 50;
            const long double x = e * c - g * s + 50, y = e * s + g * c + 50;
            // Corners turn out of the 100 by 100 square at oblique angles; these limits drop them
            // and keep setPixel inside the image.
            if (2 < x && x < 100 && 3 < y && y < 100) {
                // Mirroring reads the rows from the bottom up, which swaps north and south before
                // the rotation. A picture of fewer than 100 rows makes 99 - i point past its end
                // at first, hence the check on the height.
                const int si = Model.Mirror ? 99 - i : i;
                if (si < source_.height())
                    rotated.setPixel(static_cast<int>(x), static_cast<int>(y), source_.pixel(j, si));
            }
        }
    const int w = Image1->width(), h = Image1->height();
    compass_ = QImage(w, h, QImage::Format_RGB32);
    compass_.fill(Qt::white);
    QPainter painter(&compass_);
    painter.setPen(Qt::black);
    // The line runs round the frame and ends with a second stroke two pixels below the first,
    // which marks the top edge.
    painter.drawPolyline(QPolygon({QPoint(1, 1), QPoint(w - 1, 1), QPoint(w - 1, h - 1), QPoint(1, h - 1),
                                   QPoint(1, 3), QPoint(w - 1, 3)}));
    // With the label at 140 by 120 this centres the 100 by 100 compass, leaving 20 pixels at each
    // side and 10 above and below.
    painter.drawImage(20, 10, rotated);
    painter.end();
    Image1->setPixmap(QPixmap::fromImage(compass_));
}

// Writes the lines to a file in the program folder and opens it with the desktop's program for it.
// If writing fails nothing is opened, so an older file of that name is not mistaken for the new
// result.
void TForm_G_Param::OpenWritten(const std::string& relative, const std::vector<std::string>& lines)
{
    const std::string path = platform::ProgramFile(relative);
    if (!TGuideParamModel::WriteLines(path, lines)) {
        core::ShowMessage("Can not write " + path);
        return;
    }
    platform::ShellExecuteText("open", path, "", "");
}

void TForm_G_Param::Button5Click()
{
    platform::ShellExecuteText("open", platform::ProgramFile("Guiding\\CalcParamGuidingHelp1.txt"), "", "");
}

void TForm_G_Param::Button6Click()
{
    OpenWritten("Guiding\\Example1.txt", Model.ExampleLines());
}

void TForm_G_Param::Button7Click()
{
    OpenWritten("Guiding\\Parameter_Sett1.txt", Model.ParameterLines());
}

// Shows the dialog modally and returns its result. The model is filled before exec, because the
// show event copies it into the widgets. A calibrated matrix is handed over after the settings;
// with a null pointer that step is left out. The caller's settings are written only after OK, so
// Cancel leaves them untouched.
int RunGuidingParameterDialog(TForm_G_Param& form, TSetting& settings, const TGParam* calibrated)
{
    const TSetting copy(settings);
    form.LoadFromSetting(copy);
    if (calibrated)
        form.SetCalibrationParameters(*calibrated);
    const int result = form.exec();
    if (result == QDialog::Accepted)
        form.StoreToSetting(settings);
    return result;
}

/*
 * Builds the differential trailing window in code and draws its trails into canvas_, an image that
 * outlives each repaint. A press of "Simulate" or "whole CCD" runs one chain: ReadParameters moves
 * the edits into Parameters, GeometryUsable checks them, Geometry refreshes the hour angle fields,
 * and each checked trail goes through ComputeTrail to a drawing method that turns its points into
 * pixels. A failed step ends the chain before anything is drawn. Parameters is the shared state:
 * activation and "default" write it out to the edits, and the drawing buttons read it back from
 * there.
 */
#include "setup/sim_form.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <cmath>

#include "core/messages.h"
#include "core/number_format.h"
#include "setup/drift_geometry.h"

// The constructor does not set this pointer; it stays null until the code that creates the window
// assigns it.
TSimForm1* SimForm1 = nullptr;

namespace {

// Adjacent literals join without a separator, so the message breaks only at a \n, and each piece
// must bring its own spaces.
constexpr const char* kHelpText =
    " A form to simulate the differential trailing \n  The values from the settings form are used \n"
    " This values may be changed in this form \n Decimal Separator is \".\" \n Then press \"Simulate\"  \n"
    " One cell of the grid has the size of one pixels of the CCD \n The cells of the gird are always square, \n"
    " the arcs of the different trailing can be also calculated for pixels, which are no squares \n"
    " The arcs coursed by differential trailing are shown on this grid \n There are shown 5 arcs: \n"
    " at column 0 (the northern side of the CCD) \n at  1/4 of the CCD \n at the middle of the CCD \n"
    " at 3/4 of the CCD \n at the south of the CCD \n The arcs to show, can be selected with the checkboxes \n"
    " the arcs are shown with only 1 pixel distance (differs from a real CCD) \n"
    " the differential trailing should not be much larger then 1-3 pixels \n"
    " Not regarded  are: The seeing, the array disc, possible disortions coursed by the optic  \n"
    "       the fact, that the CCD is read out line after line but the stars are        moving continual "
    "over the CCD \n The orientation in this form is: north at the top, east at the left  The orientation "
    "in the control image of Tarvelo is different: west at the top, north at the left \n The camera is "
    "rotated 90 deg \n It can be also simulated errors in the orientation of the camera (differences to 90 "
    "deg) \n and in the readout speed (wrong declination or focal length) then change sidereal rate in this "
    "form \n";

// The explicit length carries a text over whole, even past a zero byte.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
// Characters outside Latin-1 do not survive this step, so the number conversions and their
// messages see one-byte text only.
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// Text at a top-left position, as the form's canvas writes it.
void TextOut(QPainter& painter, int x, int y, const std::string& text)
{
    // drawText takes the baseline, not the top edge: with an ascent of 12, a top at 200 needs a
    // baseline at 212.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), Q(text));
}

} // namespace

// ---- the window ------------------------------------------------------------

TSimForm1::TSimForm1(QWidget* parent) : QWidget(parent)
{
    setObjectName("SimForm1");
    setWindowTitle("Simulate differential trailing");
    resize(1000, 720);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    // Without a background of its own the panel would let the canvas beneath it show between the
    // edits.
    Panel1->setAutoFillBackground(true);
    Panel1->setGeometry(0, 0, 300, 420);

    // One row of the panel. edit points at the member to fill, so the loop can create the widget
    // and store it in one go. design is just the starting text, which ShowParameters replaces on
    // activation.
    struct EditDef {
        QLineEdit** edit;
        const char* name;
        const char* label;
        const char* unit;
        const char* design;
    };
    const EditDef edits[] = {
        {&Edit9, "Edit9", "Declination", "deg", "20"},
        {&Edit10, "Edit10", "X-Pixel Size", "mm", "0.009"},
        {&Edit11, "Edit11", "Y-Pixel Size", "mm", "0.009"},
        {&Edit12, "Edit12", "Focal Length", "mm", "750"},
        {&Edit13, "Edit13", "X Pixel number", "", "765"},
        {&Edit14, "Edit14", "Y Pixel number", "", "512"},
        {&Edit15, "Edit15", "Scaling", "(Grid)", "40"},
        {&Edit16, "Edit16", "Orientation Camera", "deg", "0"},
        {&Edit17, "Edit17", "Sidereal rate", "", "1"},
    };
    // y runs on through both loops: nine edits at a step of 26 put the first checkbox at 8 + 9 *
    // 26 = 242.
    int y = 8;
    for (const EditDef& def : edits) {
        auto* label = new QLabel(def.label, Panel1);
        label->setGeometry(8, y, 120, 22);
        *def.edit = new QLineEdit(def.design, Panel1);
        (*def.edit)->setObjectName(def.name);
        (*def.edit)->setGeometry(130, y, 110, 22);
        auto* unit = new QLabel(def.unit, Panel1);
        unit->setGeometry(245, y, 50, 22);
        y += 26;
    }
    // caption is more than a label: BoxOf finds the box by it, so it must equal the Box text of a
    // trail spec.
    struct BoxDef {
        QCheckBox** box;
        const char* name;
        const char* caption;
        QRgb color;
    };
    const BoxDef boxes[] = {
        {&CheckBox1, "CheckBox1", "north", qRgb(128, 128, 0)},
        {&CheckBox2, "CheckBox2", "1/4", qRgb(0, 128, 0)},
        {&CheckBox3, "CheckBox3", "middle", qRgb(0, 0, 255)},
        {&CheckBox4, "CheckBox4", "3/4", qRgb(128, 0, 128)},
        {&CheckBox5, "CheckBox5", "south", qRgb(255, 0, 0)},
    };
    for (const BoxDef& def : boxes) {
        *def.box = new QCheckBox(def.caption, Panel1);
        (*def.box)->setObjectName(def.name);
        (*def.box)->setChecked(true);
        (*def.box)->setStyleSheet(QString("color: %1").arg(QColor(def.color).name()));
        (*def.box)->setGeometry(8, y, 120, 22);
        y += 22;
    }
    // These two share the panel with the checkboxes: x = 150 clears the boxes, which end at 128,
    // and y = 250 clears the last edit, which ends at 238.
    AddButton(Panel1, "Button1", "Hide Properties", 150, 250, &TSimForm1::Button1Click);
    AddButton(Panel1, "Button5", "default", 150, 280, &TSimForm1::Button5Click);

    // These belong to the form and not to Panel1: hiding a widget hides its children, and "Show
    // Properties" must stay reachable while the panel is hidden.
    AddButton(this, "Button3", "Simulate", 8, 430, &TSimForm1::Button3Click);
    AddButton(this, "Button2", "Clear", 8, 460, &TSimForm1::Button2Click);
    AddButton(this, "Button8", "whole CCD", 8, 490, &TSimForm1::Button8Click);
    AddButton(this, "Button4", "Show Properties", 8, 520, &TSimForm1::Button4Click);
    AddButton(this, "Button6", "Help", 8, 550, &TSimForm1::Button6Click);
    AddButton(this, "Button7", "Hide Form", 8, 580, &TSimForm1::Button7Click);
    AddButton(this, "Button9", "Button9", 8, 610, &TSimForm1::Button9Click)->setVisible(false);

    // Comes last because FormCreate sizes the canvas from the window size set above.
    FormCreate();
}

QPushButton* TSimForm1::AddButton(QWidget* parent, const char* name, const char* caption, int x,
                                  int y, void (TSimForm1::*handler)())
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(x, y, 130, 26);
    // With the form as context object the connection ends when the form does. handler is captured
    // by value, since the parameter is gone by the time of a click.
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
}

void TSimForm1::FormCreate()
{
    move(20, 25);
    Parameters = DefaultTrailParams();
    // The drawing reaches 1100 x 1000 at the default scaling.
    canvas_ = QImage(QSize(1120, 1020).expandedTo(size()), QImage::Format_RGB32);
    canvas_.fill(Qt::white);
}

bool TSimForm1::event(QEvent* e)
{
    // The event still goes on to QWidget afterwards, so the base class keeps its own handling of
    // activation.
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(e);
}

void TSimForm1::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, canvas_);
}

// The canvas grows but never shrinks, so making the window smaller loses no drawing. A window of
// 1300 x 700 turns a canvas of 1120 x 1020 into one of 1300 x 1020.
void TSimForm1::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (canvas_.isNull() || (canvas_.width() >= width() && canvas_.height() >= height()))
        return;
    QImage larger(canvas_.size().expandedTo(size()), QImage::Format_RGB32);
    larger.fill(Qt::white);
    // The temporary painter ends with this statement, so it has let go of the new image before
    // canvas_ takes it over.
    QPainter(&larger).drawImage(0, 0, canvas_);
    canvas_ = larger;
}

// Button3Click reads the edits again, so the trails follow the values as displayed. Edits typed
// but not yet read by a button are replaced by Parameters here.
void TSimForm1::FormActivate()
{
    ShowParameters();
    Button3Click();
}

void TSimForm1::ShowParameters()
{
    const TTrailParams& p = Parameters;
    // Parameters holds angles in radians, the edits show degrees; ReadParameters makes the
    // opposite conversion.
    Edit9->setText(Q(core::FormatFixed(SimRadToDeg(p.Declination), 8, 8)));
    Edit10->setText(Q(core::FormatFixed(p.XPixelSize, 8, 8)));
    Edit11->setText(Q(core::FormatFixed(p.YPixelSize, 8, 8)));
    Edit12->setText(Q(core::FormatFixed(p.FocalLength, 8, 8)));
    Edit13->setText(Q(core::FormatFixed(p.W, 8, 3)));
    Edit14->setText(Q(core::FormatFixed(p.H, 8, 3)));
    Edit15->setText(Q(core::FormatInt(p.Scaling)));
    Edit16->setText(Q(core::FormatFixed(SimRadToDeg(p.Orientation), 8, 3)));
    Edit17->setText(Q(core::FormatFixed(p.SideralRate, 8, 3)));
}

bool TSimForm1::ReadParameters()
{
    // As the framework's conversion does: the first edit without a number
    // stops the reading; what was read before it stays.
    auto real = [](QLineEdit* edit, long double& target) {
        const std::string text = S(edit->text());
        const auto value = core::TextToFloat(text);
        if (!value) {
            core::ShowMessage("'" + text + "' is not a valid floating point value");
            return false;
        }
        target = *value;
        return true;
    };
    TTrailParams& p = Parameters;
    // Angles pass through this local, so a failed read leaves the old radians in place and degrees
    // never land in Parameters.
    long double degrees = 0;
    if (!real(Edit9, degrees))
        return false;
    p.Declination = SimDegToRad(degrees);
    // The || chain stops at the first failure, so one bad edit gives one message. If the focal
    // length is bad, the new pixel sizes are kept, while W and H keep their old values.
    if (!real(Edit10, p.XPixelSize) || !real(Edit11, p.YPixelSize) || !real(Edit12, p.FocalLength) ||
        !real(Edit13, p.W) || !real(Edit14, p.H))
        return false;
    const std::string scaling = S(Edit15->text());
    const auto value = core::TextToInt(scaling);
    if (!value) {
        core::ShowMessage("'" + scaling + "' is not a valid integer value");
        return false;
    }
    p.Scaling = *value;
    if (!real(Edit16, degrees))
        return false;
    p.Orientation = SimDegToRad(degrees);
    return real(Edit17, p.SideralRate);
}

bool TSimForm1::GeometryUsable()
{
    // A zero here would make the hour angle per row or the declination per
    // pixel 0, and every point of every trail a division by it.
    const std::string refusal = CheckTrailParams(Parameters);
    if (refusal.empty())
        return true;
    core::ShowMessage(refusal);
    return false;
}

// Needs checked Parameters, since it divides by H. The trails do not use these results directly:
// the drawing methods hand Parameters to ComputeTrail.
void TSimForm1::Geometry()
{
    const TTrailParams& p = Parameters;
    // Asks for the position half the chip height from the origin; doubling the difference gives
    // the whole span. For H = 512 that is row 256, and the span is then shared out over 512 rows.
    CalcHourAngleAndDec(0, p.H / 2, p.XPixelSize, p.YPixelSize, p.FocalLength, p.Declination,
                        p.HourAngleOrigin, LastHourAngle, LastDeclination);
    HourAngleSpan = 2 * (LastHourAngle - p.HourAngleOrigin);
    HourAnglePerRow = HourAngleSpan / p.H;
}

// Returns null when no caption matches; both callers then skip that trail without a message.
QCheckBox* TSimForm1::BoxOf(const char* caption) const
{
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5})
        if (box->text() == caption)
            return box;
    return nullptr;
}

void TSimForm1::Button3Click()
{
    // The order matters: the check looks at Parameters, which must already hold the new edits.
    if (!ReadParameters() || !GeometryUsable())
        return;
    Geometry();
    for (const TTrailSpec& spec : TrailSpecs(Parameters.W)) {
        QCheckBox* box = BoxOf(spec.Box);
        if (box && box->isChecked())
            DrawTrailOnGrid(spec.Column, spec.Offset, QColor(spec.R, spec.G, spec.B));
    }
    update();
}

void TSimForm1::Button8Click()
{
    if (!ReadParameters() || !GeometryUsable())
        return;
    Geometry();
    bool first = true;
    for (const TTrailSpec& spec : TrailSpecs(Parameters.W)) {
        // Only the south trail, the first of the list, draws the outline.
        const bool outline = first;
        // Cleared even when the box is not checked, so with "south" switched off no later trail
        // draws the outline in its place.
        first = false;
        QCheckBox* box = BoxOf(spec.Box);
        if (box && box->isChecked())
            DrawTrailOnChip(spec.Column, QColor(spec.R, spec.G, spec.B), outline);
    }
    update();
}

// c is the chip column to compute, b the row of cells where its trail is placed, so distant
// columns can be shown close together. Cell (0, 0) has its corner at pixel (300, 200).
void TSimForm1::DrawTrailOnGrid(int c, int b, const QColor& color)
{
    const TTrailParams& p = Parameters;
    const int s = p.Scaling;
    QPainter painter(&canvas_);
    painter.setPen(Qt::black);
    // At a scaling of 40 the lines end at x = 300 + 20 * 40 = 1100 and y = 200 + 20 * 40 = 1000.
    for (int j = 0; j < 40; ++j)
        painter.drawLine(300 + 20 * s, 200 + (j - 20) * s, 0, 200 + (j - 20) * s);
    for (int i = 0; i < 40; ++i)
        painter.drawLine(300 + (i - 20) * s, 200 + 20 * s, 300 + (i - 20) * s, 0);

    const TTrail trail = ComputeTrail(p, c, b);
    const long double X = 300 + s * 0.5L;
    const long double Y = 200 + s * (b + 0.5L);
    TextOut(painter, int(std::trunc(X + 20)), int(std::trunc(Y)), trail.ColumnLabel);
    if (trail.North)
        TextOut(painter, int(std::trunc(X + 20)), int(std::trunc(Y - 30)), "North");
    const QRgb rgb = color.rgb();
    for (const TTrailPoint& point : trail.Points) {
        // U and V count cells: at a scaling of 40, U = 0.5 and V = 1.5 give pixel (320, 260).
        const int x = int(std::trunc(300 + s * point.U));
        const int y = int(std::trunc(200 + s * point.V));
        // A large scaling can put points beyond the canvas; setPixel accepts only positions inside
        // the image.
        if (canvas_.rect().contains(x, y))
            canvas_.setPixel(x, y, rgb);
    }
    ++trailsDrawn_;
}

void TSimForm1::DrawTrailOnChip(int c, const QColor& color, bool outline)
{
    const TTrailParams& p = Parameters;
    const long double W = p.W;
    const long double H = p.H;
    QPainter painter(&canvas_);
    painter.setPen(Qt::black);
    if (outline) {
        // Halves chip positions after a shift of 350 and 80. A chip of 512 rows and 765 columns
        // gets its corners at (175, 40) and (431, 422).
        auto at = [](long double row, long double column) {
            return QPoint(int(std::trunc((350 + row) / 2)), int(std::trunc((80 + column) / 2)));
        };
        painter.drawLine(at(0, 0), at(H, 0));
        painter.drawLine(at(H, 0), at(H, W));
        painter.drawLine(at(H, W), at(0, W));
        painter.drawLine(at(0, W), at(0, 0));
    }
    // The column serves as its own offset, so V is a true chip column here, unlike on the grid.
    const TTrail trail = ComputeTrail(p, c, c);
    const long double u = 0.5L;
    const long double v = c + 0.5L;
    TextOut(painter, int(std::trunc((350 + u) / 2)), int(std::trunc((80 + v) / 2)), trail.ColumnLabel);
    if (trail.North)
        TextOut(painter, int(std::trunc((350 + u + H / 2) / 2)), int(std::trunc((80 + v - 20) / 2)), "North");
    const QRgb rgb = color.rgb();
    for (const TTrailPoint& point : trail.Points) {
        // U counts from the middle of the chip height: for H = 512, U = 0 lands at (350 + 256) / 2
        // = 303.
        const int x = int(std::trunc((350 + H / 2 + point.U) / 2));
        const int y = int(std::trunc((80 + point.V) / 2));
        if (canvas_.rect().contains(x, y))
            canvas_.setPixel(x, y, rgb);
    }
    // Counts the trail even if none of its points fell inside the canvas.
    ++trailsDrawn_;
}

void TSimForm1::Button2Click()
{
    // The drawing never holds the yellow border the fill stops at, so the
    // fill erases everything.
    canvas_.fill(Qt::white);
    trailsDrawn_ = 0;
    update();
}

void TSimForm1::Button1Click() { Panel1->setVisible(false); }
void TSimForm1::Button4Click() { Panel1->setVisible(true); }

// Changes the values only; the drawing stays as it is until a drawing button is pressed.
void TSimForm1::Button5Click()
{
    Parameters = DefaultTrailParams();
    ShowParameters();
}

void TSimForm1::Button6Click() { core::ShowMessage(kHelpText); }
// Minimizing keeps the canvas and Parameters for when the window comes back.
void TSimForm1::Button7Click() { showMinimized(); }

void TSimForm1::Button9Click()
{
    if (ReadParameters())
        core::ShowMessage(DriftTopBottomText(Parameters));
}

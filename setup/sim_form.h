#pragma once
// TSimForm1, "Simulate differential trailing": draws the trails of up to
// five columns of a drift scan, enlarged on a grid ("Simulate") or at half
// size inside the chip's outline ("whole CCD"). The settings window hands
// it the camera, optics and declination ("simulate trailing").
//
// The drawing goes into a kept image that paintEvent shows; trails add up
// until "Clear". The geometry (hour angle and declination of a chip
// position) is the drift model's; this window only places the points.

#include <QImage>
#include <QWidget>

#include <string>

#include "setup/drift_geometry.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TSimForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TSimForm1(QWidget* parent = nullptr);

    // ---- events and buttons ----
    void FormCreate();
    void FormActivate();
    void Button3Click();  // "Simulate"
    void Button8Click();  // "whole CCD"
    void Button2Click();  // "Clear"
    void Button1Click();  // "Hide Properties"
    void Button4Click();  // "Show Properties"
    void Button5Click();  // "default"
    void Button6Click();  // "Help"
    void Button7Click();  // "Hide Form"
    void Button9Click();  // hidden: drift top and bottom as a message

    // Writes the parameters into the edits (as on activation).
    void ShowParameters();
    // Reads the edits into the parameters; false (with the conversion
    // message) at the first edit that holds no number.
    bool ReadParameters();

    TTrailParams Parameters;
    // The last hour angle and declination of the geometry, the hour-angle
    // span of the chip height and the hour angle per row.
    long double LastHourAngle = 0;
    long double LastDeclination = 0;
    long double HourAngleSpan = 0;
    long double HourAnglePerRow = 0;

    // The drawing as it stands.
    const QImage& Canvas() const { return canvas_; }
    // Trails drawn since the last "Clear" (for the window's tests).
    int TrailsDrawn() const { return trailsDrawn_; }

    QWidget* Panel1 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QLineEdit* Edit14 = nullptr;
    QLineEdit* Edit15 = nullptr;
    QLineEdit* Edit16 = nullptr;
    QLineEdit* Edit17 = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // north
    QCheckBox* CheckBox2 = nullptr;  // 1/4
    QCheckBox* CheckBox3 = nullptr;  // middle
    QCheckBox* CheckBox4 = nullptr;  // 3/4
    QCheckBox* CheckBox5 = nullptr;  // south

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void DrawTrailOnGrid(int c, int b, const QColor& color);
    void DrawTrailOnChip(int c, const QColor& color, bool outline);
    bool GeometryUsable();
    QCheckBox* BoxOf(const char* caption) const;
    void Geometry();
    QPushButton* AddButton(QWidget* parent, const char* name, const char* caption, int x, int y,
                           void (TSimForm1::*handler)());

    QImage canvas_;
    int trailsDrawn_ = 0;
};

extern TSimForm1* SimForm1;

#pragma once
// TForm_Image: the control-image window, as far as the line display needs
// it: the one-line bitmap and the backing image (TControlImage, drawn by
// TViewLine), the status labels the acquisition writes, "Clear",
// "repaint", "Hide" and the invisible "Button1" that prepares the line
// bitmaps. The backing image is shown as an 8-bit indexed QImage with the
// program's palette; nothing paints outside paintEvent.

#include <QImage>
#include <QWidget>

#include "liveview/view_line.h"

class QLabel;
class QPushButton;
class TSetting;

class TForm_Image final : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Image(QWidget* parent = nullptr);
    ~TForm_Image() override;

    // The settings the line bitmaps are sized from (Sett1 when not given).
    void SetSettings(const TSetting* settings) { Settings = settings; }

    // The model the line display draws into.
    TControlImage& Image() { return ControlImage; }

    // Sizes the backing image (the acquisition sizes it to the screen).
    void SizeImageBitmap(int width, int height);
    void SizeImageBitmapToScreen();

    // Prepares the line bitmaps from PlanetaryModePixelLength and Zoom.
    void Button1Click();
    // Blackens the window and the backing image.
    void Button4Click();
    // Repaints and shows the caption-bar controls.
    void Button6Click();
    // Hides the caption-bar controls so the picture uses the whole window.
    void HideControls();
    void ShowControls();

    // The backing image as an indexed QImage with the palette (a copy).
    QImage ControlImageCopy() const;

    // The line display's horizontal zoom, written by the acquisition.
    double Zoom = 1.0;

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelViewImage = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QImage ImageView() const;

    TControlImage ControlImage;
    const TSetting* Settings = nullptr;
};

// The one control-image window of the program; created and freed by the
// main window (null until then).
extern TForm_Image* Form_Image;

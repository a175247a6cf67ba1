#pragma once
// TMyTextOut: the peak value written on the focus picture. The text is
// drawn into an off-screen image of fixed size (CharCount letters "A" wide),
// whitened before every text, so a new value always covers the old one;
// the image is then copied into the control image's backing bytes, which
// the window paints. The font and the position are kept in
// set/Font1Ini.ini of the program folder.

#include <QColor>
#include <QFont>
#include <QImage>

#include <cstdint>
#include <string>

#include "liveview/font_ini.h"

struct TControlImage;

class TMyTextOut {
public:
    // Font values the file keeps that a QFont has no place for.
    struct FontExtras {
        std::int32_t Charset = 1;  // the default character set
        std::int32_t Pitch = 0;    // 0 default, 1 variable, 2 fixed
        std::int32_t Height = 0;   // pixels; negative: character height
        QColor Color = Qt::black;
    };

    TMyTextOut(TControlImage* canvas, TControlImage* canvas2, QFont* font);

    void SetCanvas(TControlImage* canvas);
    void SetFont(QFont* font);
    void Resize();
    void Write(const std::string& text);
    void SetPendingPosition(std::int32_t x, std::int32_t y)
    {
        PendingX = x;
        PendingY = y;
    }
    void ApplyPendingPosition()
    {
        x = PendingX;
        y = PendingY;
    }
    // Section "Font" and "Position" of the ini file.
    void SaveFont();
    void LoadFont();

    std::int32_t x = 0, y = 0;
    std::int32_t PendingX = 0, PendingY = 0;
    std::int32_t CharCount = 5;
    std::string IniFileName;
    FontExtras Extras;
    QImage TextBitmap;

private:
    // The file's values as the font and position stand now.
    TFontIni FileValues() const;

    QFont* Font = nullptr;
    TControlImage* Canvas = nullptr;
    TControlImage* Canvas2 = nullptr;
};

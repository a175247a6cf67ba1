/*
 * Renders one line of text into an off-screen RGB bitmap and copies it as palette greys into the
 * bytes of up to two control images. The bitmap's size follows from the font and CharCount, so
 * changing the font or loading its settings ends in Resize. Write then reuses that bitmap for each
 * text and asks each canvas to repaint the rows touched. Font settings and the text position go to
 * and from an ini file through TFontIni.
 */
#include "liveview/text_out_qt.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "liveview/view_line.h"
#include "platform/paths.h"

namespace {

constexpr int kMaxChars = 1000;
constexpr int kTopGrey = 249;

// Delphi-style colour numbers (0x00BBGGRR) as the file keeps them.
std::int32_t ColorNumber(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
// Lowest byte is red: 0x00FF8000 gives red 0, green 128, blue 255.
QColor NumberColor(std::int32_t n) { return QColor(n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF); }

} // namespace

TMyTextOut::TMyTextOut(TControlImage* canvas, TControlImage* canvas2, QFont* font)
    : IniFileName(platform::ProgramFolder() + "set/Font1Ini.ini"), Canvas2(canvas2)
{
    // Resize returns early on a null bitmap, so a 1 x 1 placeholder must exist before SetFont
    // calls it.
    TextBitmap = QImage(1, 1, QImage::Format_RGB32);
    SetCanvas(canvas);
    SetFont(font);
    Resize();
}

void TMyTextOut::SetCanvas(TControlImage* canvas) { Canvas = canvas; }

void TMyTextOut::SetFont(QFont* font)
{
    Font = font;
    Resize();
}

void TMyTextOut::Resize()
{
    if (Font == nullptr || Canvas == nullptr || TextBitmap.isNull()) return;
    CharCount = std::min(CharCount, kMaxChars);
    const QFontMetrics metrics(*Font);
    // Room for CharCount letters A; Write cuts off whatever runs past this width.
    const int w = metrics.horizontalAdvance(QString(std::max(CharCount, 0), QLatin1Char('A')));
    TextBitmap = QImage(w + 5, metrics.height() + 3, QImage::Format_RGB32);
    TextBitmap.fill(Qt::white);
}

void TMyTextOut::Write(const std::string& text)
{
    if (Canvas == nullptr || TextBitmap.isNull()) return;
    TextBitmap.fill(Qt::white);
    {
        // The inner block ends the painter before the bitmap's pixels are read below.
        QPainter painter(&TextBitmap);
        if (Font != nullptr) painter.setFont(*Font);
        painter.setPen(Extras.Color);
        const QFontMetrics metrics(painter.font());
        painter.drawText(1, 1 + metrics.ascent(), QString::fromLatin1(text.data(), int(text.size())));
    }
    // Into the palette's greys: white becomes the top grey.
    for (TControlImage* canvas : {Canvas, Canvas2}) {
        if (canvas == nullptr) continue;
        // Clips to the canvas while keeping the offset into the text: with x = -5, column 0 takes
        // bitmap column 5.
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + TextBitmap.width(), canvas->ImageWidth);
        const int y1 = std::min(y + TextBitmap.height(), canvas->ImageHeight);
        for (int row = y0; row < y1; ++row) {
            const auto* in = reinterpret_cast<const QRgb*>(TextBitmap.constScanLine(row - y));
            std::uint8_t* out = canvas->ImageBitmap.data() + static_cast<std::size_t>(row) * canvas->ImageWidth;
            for (int col = x0; col < x1; ++col)
                out[col] = static_cast<std::uint8_t>(std::min(qGray(in[col - x]), kTopGrey));
        }
        // Takes the first row and the row count; skipped when the text lies wholly above or below
        // the image.
        if (y1 > y0 && canvas->Invalidate) canvas->Invalidate(y0, y1 - y0);
    }
}

void TMyTextOut::SaveFont()
{
    if (Font == nullptr) return;
    WriteFontIni(IniFileName, FileValues());
}

// Reads Font unchecked, so callers must rule out null first, as SaveFont and LoadFont do.
TFontIni TMyTextOut::FileValues() const
{
    TFontIni f;
    f.Charset = Extras.Charset;
    f.Color = ColorNumber(Extras.Color);
    f.Height = Extras.Height;
    f.Pitch = Extras.Pitch;
    f.Size = Font->pointSize();
    f.Name = Font->family().toLatin1().toStdString();
    f.Bold = Font->bold();
    f.Italic = Font->italic();
    f.Underline = Font->underline();
    f.StrikeOut = Font->strikeOut();
    f.X = x;
    f.Y = y;
    return f;
}

void TMyTextOut::LoadFont()
{
    if (Font == nullptr) return;
    const TFontIni f = ReadFontIni(IniFileName, FileValues());
    // In the file's order; the size comes last and decides.
    Extras.Charset = f.Charset;
    Extras.Color = NumberColor(f.Color);
    Extras.Height = f.Height;
    // A negative height counts by its magnitude: -16 sets 16 pixels.
    if (f.Height != 0 && f.Height > -1000 && f.Height < 1000) Font->setPixelSize(f.Height < 0 ? -f.Height : f.Height);
    if (!f.Name.empty()) Font->setFamily(QString::fromLatin1(f.Name.data(), int(f.Name.size())));
    Extras.Pitch = f.Pitch;
    Font->setFixedPitch(f.Pitch == 2);
    // Replaces the pixel height set above. A font sized in pixels reports point size -1, which
    // fails this test, so its pixel height stays.
    if (f.Size > 0 && f.Size < 1000) Font->setPointSize(f.Size);
    Font->setBold(f.Bold);
    Font->setItalic(f.Italic);
    Font->setUnderline(f.Underline);
    Font->setStrikeOut(f.StrikeOut);
    x = f.X;
    y = f.Y;
    Resize();
}

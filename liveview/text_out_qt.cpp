#include "liveview/text_out_qt.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "core/ini_file.h"
#include "liveview/view_line.h"
#include "platform/paths.h"

namespace {

constexpr int kMaxChars = 1000;
constexpr int kTopGrey = 249;

// Delphi-style colour numbers (0x00BBGGRR) as the file keeps them.
std::int32_t ColorNumber(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
QColor NumberColor(std::int32_t n) { return QColor(n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF); }

} // namespace

TMyTextOut::TMyTextOut(TControlImage* canvas, TControlImage* canvas2, QFont* font)
    : IniFileName(platform::ProgramFolder() + "set/Font1Ini.ini"), Canvas2(canvas2)
{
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
    const int w = metrics.horizontalAdvance(QString(std::max(CharCount, 0), QLatin1Char('A')));
    TextBitmap = QImage(w + 5, metrics.height() + 3, QImage::Format_RGB32);
    TextBitmap.fill(Qt::white);
}

void TMyTextOut::Write(const std::string& text)
{
    if (Canvas == nullptr || TextBitmap.isNull()) return;
    TextBitmap.fill(Qt::white);
    {
        QPainter painter(&TextBitmap);
        if (Font != nullptr) painter.setFont(*Font);
        painter.setPen(Extras.Color);
        const QFontMetrics metrics(painter.font());
        painter.drawText(1, 1 + metrics.ascent(), QString::fromLatin1(text.data(), int(text.size())));
    }
    // Into the palette's greys: white becomes the top grey.
    for (TControlImage* canvas : {Canvas, Canvas2}) {
        if (canvas == nullptr) continue;
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + TextBitmap.width(), canvas->ImageWidth);
        const int y1 = std::min(y + TextBitmap.height(), canvas->ImageHeight);
        for (int row = y0; row < y1; ++row) {
            const auto* in = reinterpret_cast<const QRgb*>(TextBitmap.constScanLine(row - y));
            std::uint8_t* out = canvas->ImageBitmap.data() + static_cast<std::size_t>(row) * canvas->ImageWidth;
            for (int col = x0; col < x1; ++col)
                out[col] = static_cast<std::uint8_t>(std::min(qGray(in[col - x]), kTopGrey));
        }
        if (y1 > y0 && canvas->Invalidate) canvas->Invalidate(y0, y1 - y0);
    }
}

void TMyTextOut::SaveFont()
{
    if (Font == nullptr) return;
    core::IniFile ini(IniFileName);
    ini.WriteInteger("Font", "Charset", Extras.Charset);
    ini.WriteInteger("Font", "Color", ColorNumber(Extras.Color));
    ini.WriteInteger("Font", "Height", Extras.Height);
    ini.WriteInteger("Font", "Pitch", Extras.Pitch);
    ini.WriteInteger("Font", "Size", Font->pointSize());
    ini.WriteString("Font", "Name", Font->family().toLatin1().toStdString());
    ini.WriteInteger("Font", "Style_fsBold", Font->bold() ? 1 : 0);
    ini.WriteInteger("Font", "Style_fsItalic", Font->italic() ? 1 : 0);
    ini.WriteInteger("Font", "Style_fsUnderline", Font->underline() ? 1 : 0);
    ini.WriteInteger("Font", "Style_fsStrikeOut", Font->strikeOut() ? 1 : 0);
    ini.WriteInteger("Position", "x", x);
    ini.WriteInteger("Position", "y", y);
    ini.UpdateFile();
}

void TMyTextOut::LoadFont()
{
    if (Font == nullptr) return;
    const core::IniFile ini(IniFileName);
    Extras.Charset = ini.ReadInteger("Font", "Charset", Extras.Charset);
    Extras.Color = NumberColor(ini.ReadInteger("Font", "Color", ColorNumber(Extras.Color)));
    Extras.Height = ini.ReadInteger("Font", "Height", Extras.Height);
    const std::string name = ini.ReadString("Font", "Name", Font->family().toLatin1().toStdString());
    Extras.Pitch = ini.ReadInteger("Font", "Pitch", Extras.Pitch);
    const std::int32_t size = ini.ReadInteger("Font", "Size", Font->pointSize());
    // In the file's order; the size comes last and decides.
    if (Extras.Height != 0 && Extras.Height > -1000 && Extras.Height < 1000)
        Font->setPixelSize(Extras.Height < 0 ? -Extras.Height : Extras.Height);
    if (!name.empty()) Font->setFamily(QString::fromLatin1(name.data(), int(name.size())));
    Font->setFixedPitch(Extras.Pitch == 2);
    if (size > 0 && size < 1000) Font->setPointSize(size);
    Font->setBold(ini.ReadInteger("Font", "Style_fsBold", Font->bold() ? 1 : 0) != 0);
    Font->setItalic(ini.ReadInteger("Font", "Style_fsItalic", Font->italic() ? 1 : 0) != 0);
    Font->setUnderline(ini.ReadInteger("Font", "Style_fsUnderline", Font->underline() ? 1 : 0) != 0);
    Font->setStrikeOut(ini.ReadInteger("Font", "Style_fsStrikeOut", Font->strikeOut() ? 1 : 0) != 0);
    x = ini.ReadInteger("Position", "x", 100);
    y = ini.ReadInteger("Position", "y", 40);
    Resize();
}

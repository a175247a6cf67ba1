#include "liveview/control_image_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/band_workers.h"
#include "liveview/guide1.h"
#include "liveview/text_out_qt.h"

TForm_Image* Form_Image = nullptr;

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(20);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFixedHeight(20);
    return label;
}

QVector<QRgb> PaletteTable()
{
    QVector<QRgb> table;
    for (std::uint32_t entry : ControlImagePalette()) table.push_back(entry);
    return table;
}

// Palette indices into colours, one row's stretch.
void ToColoursOneByOne(const std::uint8_t* in, QRgb* out, int n, const std::uint32_t* palette)
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        out[x] = palette[in[x]];
        out[x + 1] = palette[in[x + 1]];
        out[x + 2] = palette[in[x + 2]];
        out[x + 3] = palette[in[x + 3]];
    }
    for (; x < n; ++x) out[x] = palette[in[x]];
}

// How many entries from the palette's start are the grey of their own
// index (the index in red, green and blue): those colours can be worked
// out instead of looked up.
int LeadingGreys(const std::uint32_t* palette)
{
    int greys = 0;
    while (greys < 256 && palette[greys] == (0xFF000000u | static_cast<std::uint32_t>(greys) * 0x010101u)) ++greys;
    return greys;
}

#if defined(__x86_64__)
// As ToColoursOneByOne, 32 indices at a time where all of them are greys
// (nearly all of a frame: only the marks are not), in the processor's wide
// registers; a stretch with a mark in it is looked up as before.
__attribute__((target("avx2"))) void ToColoursWide(const std::uint8_t* in, QRgb* out, int n,
                                                   const std::uint32_t* palette, int greys)
{
    const __m256i lastGrey = _mm256_set1_epi8(static_cast<char>(greys - 1));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const bool allGrey = _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, lastGrey), v)) == -1;
        if (!allGrey) {
            ToColoursOneByOne(in + x, out + x, 32, palette);
            continue;
        }
        for (int k = 0; k < 32; k += 8) {
            const __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x + k)));
            const __m256i colour = _mm256_or_si256(_mm256_or_si256(g, opaque),
                                                   _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(g, 16)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + k), colour);
        }
    }
    ToColoursOneByOne(in + x, out + x, n - x, palette);
}
#endif

void ToColours(const std::uint8_t* in, QRgb* out, int n)
{
    const std::uint32_t* palette = ControlImagePalette().data();
#if defined(__x86_64__)
    static const int greys = LeadingGreys(palette);
    static const bool wide = greys > 0 && __builtin_cpu_supports("avx2");
    if (wide) {
        ToColoursWide(in, out, n, palette, greys);
        return;
    }
#endif
    ToColoursOneByOne(in, out, n, palette);
}

} // namespace

TForm_Image::TForm_Image(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form_Image"));
    setWindowTitle(QStringLiteral("Control Image"));
    move(5, 5);

    Button1 = MakeButton(this, "Button1", "Button1");
    Button1->setVisible(false);
    Button2 = MakeButton(this, "Button2", "break / Esc");
    Label1 = MakeLabel(this, "Label1", "-");
    LabelViewImage = MakeLabel(this, "LabelViewImage", "-");
    Label2 = MakeLabel(this, "Label2", "-");
    Button6 = MakeButton(this, "Button6", "repaint");
    Button4 = MakeButton(this, "Button4", "Clear");
    Button3 = MakeButton(this, "Button3", "Hide");
    Label3 = MakeLabel(this, "Label3", "-");
    QFont big = Label3->font();
    big.setPixelSize(19);
    Label3->setFont(big);

    // The button bar: the top 21 rows, above the picture.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    for (QWidget* w : {static_cast<QWidget*>(Button2), static_cast<QWidget*>(Label1),
                       static_cast<QWidget*>(LabelViewImage), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Button6), static_cast<QWidget*>(Button4),
                       static_cast<QWidget*>(Button3), static_cast<QWidget*>(Label3)})
        bar->addWidget(w);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addStretch(1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { showMinimized(); });

    ControlImage.Invalidate = [this](int y, int rows) { update(0, y, width(), rows); };
    // The picture covers the window wherever it reaches, and paintEvent
    // fills the rest itself: Qt's own background fill before each paint
    // would write every pixel of a new frame once more for nothing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SizeImageBitmapToScreen();
    ControlImage.WindowHeight = height();
    BuildFocusMode();
}

TForm_Image::~TForm_Image()
{
    EndFocusMode();
    ControlImage.Invalidate = nullptr;
    if (Form_Image == this) Form_Image = nullptr;
}

void TForm_Image::SizeImageBitmap(int width, int height)
{
    ControlImage.SetImageSize(width, height);
    update();
}

void TForm_Image::SizeImageBitmapToScreen()
{
    QSize size(1024, 768);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) size = screen->size();
    SizeImageBitmap(size.width(), size.height());
}

void TForm_Image::Button1Click()
{
    const TSetting* settings = Settings != nullptr ? Settings : Sett1;
    const int length = settings != nullptr ? settings->PlanetaryModePixelLength : 0;
    ControlImage.PrepareLineBitmaps(length, Zoom);
}

void TForm_Image::Button4Click()
{
    ControlImage.Clear();
    StartMark.clear();
    update();
}

void TForm_Image::Button6Click()
{
    update();
    ShowControls();
}

void TForm_Image::HideControls()
{
    for (QWidget* w : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                       static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4),
                       static_cast<QWidget*>(Button6), static_cast<QWidget*>(Label1),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3)})
        w->setVisible(false);
}

void TForm_Image::ShowControls()
{
    for (QWidget* w : {static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                       static_cast<QWidget*>(Button4), static_cast<QWidget*>(Button6),
                       static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Label3)})
        w->setVisible(true);
}

QImage TForm_Image::ImageView() const
{
    if (ControlImage.ImageWidth <= 0 || ControlImage.ImageHeight <= 0) return {};
    QImage view(ControlImage.ImageBitmap.data(), ControlImage.ImageWidth, ControlImage.ImageHeight,
                ControlImage.ImageWidth, QImage::Format_Indexed8);
    static const QVector<QRgb> table = PaletteTable();
    view.setColorTable(table);
    return view;
}

QImage TForm_Image::ControlImageCopy() const
{
    return ImageView().copy();
}

void TForm_Image::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Only the region asked for is turned from palette indices into colours:
    // the backing image is the screen's size, a new line or frame a small
    // part of it.
    const QRect picture(0, 0, ControlImage.ImageWidth, ControlImage.ImageHeight);
    // Beyond the picture (a window larger than the backing image) the
    // window's background, as Qt would have filled it.
    if ((event->rect() & picture) != event->rect()) {
        const QBrush background = palette().brush(backgroundRole());
        for (const QRect& part : QRegion(event->rect()).subtracted(QRegion(picture))) painter.fillRect(part, background);
    }
    if (!PaintColoursInPlace(painter, event->region() & picture)) {
        // The colours go into a picture kept between paints, which the
        // painter then copies as it stands (no conversion of its own).
        const QRect dirty = event->rect() & picture;
        if (!dirty.isEmpty()) {
            if (Shown.width() != ControlImage.ImageWidth || Shown.height() != ControlImage.ImageHeight)
                Shown = QImage(ControlImage.ImageWidth, ControlImage.ImageHeight, QImage::Format_RGB32);
            PaintColours(Shown.bits(), Shown.bytesPerLine(), dirty, QPoint());
            painter.drawImage(dirty.topLeft(), Shown, dirty);
        }
    }
    if (ControlImage.CursorY >= 0)
        painter.fillRect(0, ControlImage.CursorY, static_cast<int>(ControlImage.CursorBitmap.size()), 1,
                         QColor::fromRgb(ControlImagePalette()[kMarkerIndex]));
    PaintFocusOverlay(painter);
}

bool TForm_Image::PaintColoursInPlace(QPainter& painter, const QRegion& region)
{
    // The painter's own device (the window's backing store, a picture the
    // window is rendered into) takes the colours straight into its rows when
    // it is a 32-bit picture reached by a whole-pixel shift: the palette's
    // colours are opaque, so those formats all hold the same words. Anything
    // else (a scaled screen, another format) is painted through `Shown`.
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->paintDevice() == nullptr ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto* device = static_cast<QImage*>(engine->paintDevice());
    const QImage::Format format = device->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (device->devicePixelRatio() != 1.0 || !device->isDetached()) return false;
    const QTransform shift = painter.deviceTransform();
    if (shift.type() > QTransform::TxTranslate) return false;
    const int dx = static_cast<int>(shift.dx()), dy = static_cast<int>(shift.dy());
    if (dx != shift.dx() || dy != shift.dy()) return false;
    const QRect deviceRect(-dx, -dy, device->width(), device->height());
    uchar* bits = device->bits();
    for (const QRect& part : region & deviceRect) PaintColours(bits, device->bytesPerLine(), part, QPoint(dx, dy));
    return true;
}

void TForm_Image::PaintColours(uchar* bits, qsizetype bytesPerLine, const QRect& part, QPoint shift) const
{
    // Bands of rows, each on its own thread; a band's first row is always
    // worked out, so the bands give the colours one band would.
    BandWorkers& workers = BandWorkers::Shared();
    const int bands = workers.Bands(static_cast<long long>(part.width()) * part.height());
    const int n = part.width();
    const std::uint8_t* indices = ControlImage.ImageBitmap.data();
    const int stride = ControlImage.ImageWidth;
    workers.Run(bands, [&](int band) {
        int first = 0, end = 0;
        BandRows(part.height(), bands, band, first, end);
        for (int y = part.top() + first; y < part.top() + end; ++y) {
            const std::uint8_t* in = indices + static_cast<std::size_t>(y) * stride + part.left();
            auto* out = reinterpret_cast<QRgb*>(bits + (y + shift.y()) * bytesPerLine) + part.left() + shift.x();
            // A row the same as the one above (a zoomed picture's repeated
            // rows, a cleared area) takes that row's colours as they stand.
            if (y > part.top() + first && std::memcmp(in, in - stride, static_cast<std::size_t>(n)) == 0) {
                std::memcpy(out, reinterpret_cast<const QRgb*>(reinterpret_cast<const uchar*>(out) - bytesPerLine),
                            static_cast<std::size_t>(n) * sizeof(QRgb));
                continue;
            }
            ToColours(in, out, n);
        }
    });
}

void TForm_Image::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ControlImage.WindowHeight = height();
}

void TForm_Image::closeEvent(QCloseEvent* event)
{
    // Closing only minimises: the window lives until the program ends.
    event->ignore();
    showMinimized();
}

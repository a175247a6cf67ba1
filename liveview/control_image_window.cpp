#include "liveview/control_image_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <cstring>

#include "core/settings.h"
#include "core/shared_globals.h"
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
    // part of it. The colours go into a picture kept between paints, which
    // the painter then copies as it stands (no conversion of its own).
    const QRect picture(0, 0, ControlImage.ImageWidth, ControlImage.ImageHeight);
    const QRect dirty = event->rect() & picture;
    // Beyond the picture (a window larger than the backing image) the
    // window's background, as Qt would have filled it.
    if (dirty != event->rect()) {
        const QBrush background = palette().brush(backgroundRole());
        for (const QRect& part : QRegion(event->rect()).subtracted(QRegion(picture))) painter.fillRect(part, background);
    }
    if (!dirty.isEmpty()) {
        if (Shown.width() != ControlImage.ImageWidth || Shown.height() != ControlImage.ImageHeight)
            Shown = QImage(ControlImage.ImageWidth, ControlImage.ImageHeight, QImage::Format_RGB32);
        const std::uint32_t* palette = ControlImagePalette().data();
        const int n = dirty.width();
        for (int y = dirty.top(); y <= dirty.bottom(); ++y) {
            const std::uint8_t* in = ControlImage.ImageBitmap.data() +
                                     static_cast<std::size_t>(y) * ControlImage.ImageWidth + dirty.left();
            auto* out = reinterpret_cast<QRgb*>(Shown.scanLine(y)) + dirty.left();
            // A row the same as the one above (a zoomed picture's repeated
            // rows, a cleared area) takes that row's colours as they stand.
            if (y > dirty.top() && std::memcmp(in, in - ControlImage.ImageWidth, static_cast<std::size_t>(n)) == 0) {
                std::memcpy(out, reinterpret_cast<const QRgb*>(Shown.constScanLine(y - 1)) + dirty.left(),
                            static_cast<std::size_t>(n) * sizeof(QRgb));
                continue;
            }
            int x = 0;
            for (; x + 4 <= n; x += 4) {
                out[x] = palette[in[x]];
                out[x + 1] = palette[in[x + 1]];
                out[x + 2] = palette[in[x + 2]];
                out[x + 3] = palette[in[x + 3]];
            }
            for (; x < n; ++x) out[x] = palette[in[x]];
        }
        painter.drawImage(dirty.topLeft(), Shown, dirty);
    }
    if (ControlImage.CursorY >= 0)
        painter.fillRect(0, ControlImage.CursorY, static_cast<int>(ControlImage.CursorBitmap.size()), 1,
                         QColor::fromRgb(ControlImagePalette()[kMarkerIndex]));
    PaintFocusOverlay(painter);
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

#include "core/window_placement_qt.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace core {

QRect PlaceOnScreen(const QRect& client, const QMargins& frame, const QRect& available)
{
    if (!available.isValid())
        return client;
    QRect placed = client;
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    placed.setWidth(std::max(1, std::min(client.width(), available.width() - frameWidth)));
    placed.setHeight(std::max(1, std::min(client.height(), available.height() - frameHeight)));
    // Past the right or bottom edge: back onto the screen ...
    const int right = placed.right() + frame.right();
    if (right > available.right())
        placed.moveLeft(placed.left() - (right - available.right()));
    const int bottom = placed.bottom() + frame.bottom();
    if (bottom > available.bottom())
        placed.moveTop(placed.top() - (bottom - available.bottom()));
    // ... and never above or left of it: the title bar must stay in reach.
    if (placed.left() - frame.left() < available.left())
        placed.moveLeft(available.left() + frame.left());
    if (placed.top() - frame.top() < available.top())
        placed.moveTop(available.top() + frame.top());
    return placed;
}

QMargins FrameOf(const QWidget* window)
{
    const QRect client = window->geometry();
    const QRect frameRect = window->frameGeometry();
    QMargins frame(client.left() - frameRect.left(), client.top() - frameRect.top(),
                   frameRect.right() - client.right(), frameRect.bottom() - client.bottom());
    // Before the window manager has framed the window its frame reads as
    // nothing (or the platform's thin border): the title bar it adds later
    // stands above the client area, so its room is taken there.
    if (frame.top() + frame.bottom() < kTitleBarRoom) {
        frame.setBottom(std::max(frame.bottom(), kFrameBorder));
        frame.setTop(std::max(frame.top(), kTitleBarRoom - frame.bottom()));
    }
    return frame;
}

void KeepOnScreen(QWidget* window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen() ||
        window->isMinimized())
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect client = window->geometry();
    const QRect placed = PlaceOnScreen(client, FrameOf(window), screen->availableGeometry());
    if (placed.size() != client.size())
        window->resize(placed.size());
    // move() places the frame as far as Qt knows it: the client's offset
    // within what Qt takes for the frame.
    const QPoint known = client.topLeft() - window->frameGeometry().topLeft();
    if (placed.topLeft() != client.topLeft())
        window->move(placed.topLeft() - known);
}

void ShowFillingScreen(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized() || window->isMaximized() || window->isFullScreen())
        window->showNormal();
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        window->setGeometry(screen->availableGeometry().adjusted(0, kTitleBarRoom - kFrameBorder, 0, -kFrameBorder));
    window->show();
}

WindowPlacementFilter::WindowPlacementFilter(QObject* parent) : QObject(parent) {}

bool WindowPlacementFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip) {
            // The window manager adds the frame after the show: look at once,
            // and again when its frame is surely known.
            QPointer<QWidget> window(widget);
            QTimer::singleShot(0, widget, [window] { KeepOnScreen(window); });
            QTimer::singleShot(300, widget, [window] { KeepOnScreen(window); });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace core

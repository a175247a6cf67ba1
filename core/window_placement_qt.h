#pragma once
// Windows stand on the screen: a window placed where its frame (the title
// bar a window manager adds) would start above or left of the screen's
// usable area, or reach past it, is moved onto it, and made smaller when it
// is larger than the area. A window that stands on the screen keeps the
// place it has, the one the user gave it too.

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace core {

// The client rectangle (what QWidget::geometry gives) a window with the
// frame margins `frame` takes on `available` when it asks for `client`.
QRect PlaceOnScreen(const QRect& client, const QMargins& frame, const QRect& available);

// Puts `window` on the usable area of its screen by PlaceOnScreen.
void KeepOnScreen(QWidget* window);

// Installed on the application: every top-level window is kept on the
// screen each time it is shown (once its frame is known).
class WindowPlacementFilter final : public QObject {
public:
    explicit WindowPlacementFilter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace core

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

// The room left for a title bar while a window's frame is not known yet
// (a window manager's title bar and borders take up to this much).
constexpr int kTitleBarRoom = 38;
// Of that room, the border below the client area; the rest stands above it.
constexpr int kFrameBorder = 4;

// The frame of `window` as a window manager adds it: the one it has, or,
// while that is not known yet (thinner than a title bar), a title bar and a
// border that take kTitleBarRoom together.
QMargins FrameOf(const QWidget* window);

// Puts `window` on the usable area of its screen by PlaceOnScreen with the
// frame FrameOf gives it, so a title bar added after the show stays on the
// screen too.
void KeepOnScreen(QWidget* window);

// Shows `window` over the whole usable area of its screen, its frame
// included (room is left for a title bar and a border): "maximised" for
// the long strips of the scans and the header viewer, also under a window
// manager that does not maximise a window itself.
void ShowFillingScreen(QWidget* window);

// Installed on the application: every top-level window is kept on the
// screen each time it is shown (once its frame is known).
class WindowPlacementFilter final : public QObject {
public:
    explicit WindowPlacementFilter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace core

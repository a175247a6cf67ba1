#pragma once
// Window steps under the image hold (core/image_hold.h): a button whose
// click waits, asks, measures or changes what an image depends on is
// connected here, so that while an image is being taken its click is
// refused with the one notice before its handler begins. Each such button
// carries the property kHeldDuringImageProperty, so every one can be found.

#include <functional>

class QAbstractButton;
class QObject;

namespace core {

inline constexpr char kHeldDuringImageProperty[] = "heldDuringImage";

// Connects `button`'s click to `handler` (run in `context`) as such a step;
// the notice names the button's caption.
void ConnectHeldDuringImage(QAbstractButton* button, QObject* context, std::function<void()> handler);

} // namespace core

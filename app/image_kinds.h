#pragma once
// The image kinds the program takes, one row each: what the kind is called,
// and the control that starts it (an item of the main window's Image menu,
// or the multi-camera window's button) with its caption and handler. The
// windows build those controls from this list, so a kind added here has its
// control, and whatever goes over every kind (the read-out sweeps) finds it
// without being told.

#include <span>

class TForm_CCD_control;
class TFormMultiCamera;

// Where a kind's control stands.
enum class ImageKindWindow { Main, MultiCamera };

struct TImageKindStart {
    // The kind as texts name it ("drift scan").
    const char* name;
    ImageKindWindow window;
    // The object name of its control (a menu item, a button) and its text.
    const char* control;
    const char* caption;
    // The handler of the window the control stands in (the other is null).
    void (TForm_CCD_control::*mainStart)() = nullptr;
    void (TFormMultiCamera::*setStart)() = nullptr;
};

// Every image kind, in the order of its window's controls.
std::span<const TImageKindStart> ImageKinds();

#pragma once
// The door of every step that changes the camera, its link, a device or
// what an image records. Such a step asks here before it changes any state:
//  - while an image is being taken the step is refused with the image's
//    notice naming it, before anything is sent, shown or written (unless
//    it is the image's own: its read-out, its start and end events);
//  - a command the step sends that the driver refuses because an image
//    owns the camera (DeviceRefused) has changed nothing in the camera, so
//    the step changes nothing in the program either: no state cleared, no
//    failure path taken, no box (the driver's notice said it all).
// What a step shows or records afterwards is what the device confirmed, or
// the unknown state when the device failed midway; never what was asked.
// GUI thread.

#include <string>
#include <utility>

#include "core/image_hold.h"

// True (after the image's notice naming `what`) when the step may not begin.
bool CameraStepRefused(const std::string& what);

// The driver's answer `result` refused the command because an image owns
// the camera: nothing happened.
bool DeviceRefused(short result);

// Runs `step` when its door is open; false (nothing run) when it is refused.
// A command of the step that the driver refuses names the step.
template <class Step>
bool RunCameraStep(const std::string& what, Step&& step)
{
    if (CameraStepRefused(what))
        return false;
    core::TNamedStep named(what);
    std::forward<Step>(step)();
    return true;
}

#pragma once
// For the scope of one object an image is being taken and owns the camera,
// as from an image's start to its end: the image hold refuses the steps
// that would change what it records, and the driver refuses every command
// that changes the camera from anyone but the image.

#include "core/image_hold.h"
#include "platform/main_thread.h"

namespace camera_test {

class ImageRunning {
public:
    ImageRunning()
    {
        core::SetImageBeingTaken(true);
        platform::SetCameraOwned(true);
    }
    ~ImageRunning()
    {
        platform::SetCameraOwned(false);
        core::SetImageBeingTaken(false);
    }
    ImageRunning(const ImageRunning&) = delete;
    ImageRunning& operator=(const ImageRunning&) = delete;
};

} // namespace camera_test

#include "camera/camera_step.h"

#include "core/image_hold.h"
#include "driver/sbig_driver.h"
#include "platform/main_thread.h"

bool CameraStepRefused(const std::string& what)
{
    // The image's own steps (its start and end events, what its read-out
    // does) are the image's: only what runs beside it is refused.
    if (platform::OnImageThread() || platform::ActingForImage())
        return false;
    return core::RefusedDuringImage(what);
}

bool DeviceRefused(short result)
{
    return result == sbig::CE_SHARE_ERROR;
}

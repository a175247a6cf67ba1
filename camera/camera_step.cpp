#include "camera/camera_step.h"

#include "core/image_hold.h"
#include "driver/sbig_driver.h"

bool CameraStepRefused(const std::string& what)
{
    return core::RefusedDuringImage(what);
}

bool DeviceRefused(short result)
{
    return result == sbig::CE_SHARE_ERROR;
}

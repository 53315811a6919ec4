/*
 * Swaps in the simulated camera's operations when the platform setting asks for them.
 */
#include "sim/install_camera.h"

#include "platform/paths.h"
#include "platform/video_device.h"
#include "sim/virtual_camera.h"

bool install_camera_from_environment()
{
    if (!platform_camera_simulated())
        return false;
    video_device_set_ops(virtual_camera_ops());
    return true;
}

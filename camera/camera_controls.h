// What the camera's driver understands beyond plain V4L2: its private
// controls and its identity request. Shared by the engine and the simulated
// camera, so both sides speak from one table.
#pragma once

#include "platform/paths.h"

#include <cstddef>
#include <cstdint>
#include <linux/videodev2.h>
#include <string>
#include <sys/ioctl.h>

enum : uint32_t {
    CAM_CID_TRIGGER_MODE = V4L2_CID_PRIVATE_BASE + 0x07,   // 0 free run, 1 trigger mode
    CAM_CID_TRIGGER_SOURCE = V4L2_CID_PRIVATE_BASE + 0x08, // 0 ignore trigger, 1 software trigger
    CAM_CID_EXPOSURE_START = V4L2_CID_PRIVATE_BASE + 0x0B, // 1 begins a host-timed exposure
    CAM_CID_NO_FRAME = V4L2_CID_PRIVATE_BASE + 0x14,       // 1 after a wait that got no frame
    CAM_CID_EXPOSURE_STOP = V4L2_CID_PRIVATE_BASE + 0x17,  // 1 ends a host-timed exposure
    CAM_CID_EXPOSURE_MODE = V4L2_CID_PRIVATE_BASE + 0x18,  // 0 EDGE, 2 START/STOP
    CAM_CID_ON_PAUSE = V4L2_CID_PRIVATE_BASE + 0x1F,       // 0 right after a pause's stream-off
    CAM_CID_EXPOSURE_TIME = V4L2_CID_PRIVATE_BASE + 0x26,  // microseconds
    CAM_CID_AUTO_SHUTTER = V4L2_CID_PRIVATE_BASE + 0x46,   // 0 automatic shutter off
};

enum : int32_t {
    CAM_TRIGGER_MODE_FREE_RUN = 0,
    CAM_TRIGGER_MODE_TRIGGER = 1,
    CAM_TRIGGER_SOURCE_IGNORE = 0,
    CAM_TRIGGER_SOURCE_SOFTWARE = 1,
    CAM_EXPOSURE_MODE_EDGE = 0,
    CAM_EXPOSURE_MODE_START_STOP = 2,
};

// The identity record the driver fills (1536 bytes).
struct camera_id {
    uint8_t product_info[256];
    uint32_t camera_ID;
    uint8_t type;
    uint8_t length;
    char name[250];
    uint8_t user_data[1024];
};
static_assert(sizeof(camera_id) == 1536, "the driver's identity record is 1536 bytes");
static_assert(offsetof(camera_id, camera_ID) == 256 && offsetof(camera_id, type) == 260 &&
                  offsetof(camera_id, length) == 261 && offsetof(camera_id, name) == 262 &&
                  offsetof(camera_id, user_data) == 512,
              "field offsets as the driver lays them out");

#define CAM_IOC_GET_ID _IOR('Z', 0xE2, struct camera_id)

// The camera's device node, a fixed path like any other: under TAVO_ROOT a
// development run must never open the machine's own camera.
constexpr const char *kCameraDevicePath = "/dev/video0";
inline std::string camera_device_path()
{
    return sys_path(kCameraDevicePath);
}

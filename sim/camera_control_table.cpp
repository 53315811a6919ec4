/*
 * Holds one constant table of controls and answers lookups and value checks against it. An id or a
 * code name is turned into an index, which then selects the record in the array that sim_controls
 * returns. The value check takes such a record, so it needs no lookup of its own. Nothing here
 * changes after start.
 */
#include "sim/camera_control_table.h"

#include "camera/camera_controls.h"

#include <cerrno>
#include <iterator>
#include <linux/videodev2.h>

namespace {

// Buttons act on being written; V4L2 reports their range as 0..0.
const SimControlInfo kControls[] = {
    {CAM_CID_TRIGGER_MODE, "CAM_CID_TRIGGER_MODE", "Trigger Mode", V4L2_CTRL_TYPE_INTEGER, 0, 1, 1, 0},
    {CAM_CID_TRIGGER_SOURCE, "CAM_CID_TRIGGER_SOURCE", "Trigger Source", V4L2_CTRL_TYPE_INTEGER, 0, 1, 1, 0},
    {CAM_CID_EXPOSURE_START, "CAM_CID_EXPOSURE_START", "Exposure Start", V4L2_CTRL_TYPE_BUTTON, 0, 0, 0, 0},
    {CAM_CID_NO_FRAME, "CAM_CID_NO_FRAME", "No Frame", V4L2_CTRL_TYPE_BUTTON, 0, 0, 0, 0},
    {CAM_CID_EXPOSURE_STOP, "CAM_CID_EXPOSURE_STOP", "Exposure Stop", V4L2_CTRL_TYPE_BUTTON, 0, 0, 0, 0},
    // 1 would be a level-timed mode this camera does not have.
    {CAM_CID_EXPOSURE_MODE, "CAM_CID_EXPOSURE_MODE", "Exposure Mode", V4L2_CTRL_TYPE_INTEGER, 0, 2, 2, 0},
    {CAM_CID_ON_PAUSE, "CAM_CID_ON_PAUSE", "On Pause", V4L2_CTRL_TYPE_INTEGER, 0, 1, 1, 0},
    {CAM_CID_EXPOSURE_TIME, "CAM_CID_EXPOSURE_TIME", "Exposure Time (us)", V4L2_CTRL_TYPE_INTEGER, 10, 30000000, 1,
     10000},
    {CAM_CID_AUTO_SHUTTER, "CAM_CID_AUTO_SHUTTER", "Auto Shutter", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1},
    {V4L2_CID_AUTO_WHITE_BALANCE, "V4L2_CID_AUTO_WHITE_BALANCE", "White Balance, Automatic", V4L2_CTRL_TYPE_BOOLEAN, 0,
     1, 1, 1},
    {V4L2_CID_AUTOGAIN, "V4L2_CID_AUTOGAIN", "Gain, Automatic", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1},
    {V4L2_CID_GAIN, "V4L2_CID_GAIN", "Gain", V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 0},
};

} // namespace

const SimControlInfo *sim_controls()
{
    return kControls;
}

size_t sim_control_count()
{
    return std::size(kControls);
}

// A linear scan; the result must be tested for -1 before it is used as an index.
int sim_control_index(uint32_t id)
{
    for (size_t i = 0; i < std::size(kControls); ++i) {
        if (kControls[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

int sim_control_index_by_code_name(const std::string &code_name)
{
    for (size_t i = 0; i < std::size(kControls); ++i) {
        if (code_name == kControls[i].code_name)
            return static_cast<int>(i);
    }
    return -1;
}

int sim_control_check(const SimControlInfo &info, int32_t value)
{
    if (info.type == V4L2_CTRL_TYPE_BUTTON)
        return 0;
    // Both limits are accepted: exposure time takes 10 and 30000000 but refuses 9.
    if (value < info.minimum || value > info.maximum)
        return ERANGE;
    // Steps count from the minimum, not from zero. Exposure mode has minimum 0 and step 2, so 0
    // and 2 pass while 1 leaves remainder 1 and is refused. Testing step > 1 first also keeps a
    // zero step out of the division, and the 64-bit subtraction cannot overflow.
    if (info.step > 1 && (static_cast<int64_t>(value) - info.minimum) % info.step != 0)
        return ERANGE;
    return 0;
}

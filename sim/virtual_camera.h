// The simulated camera: a V4L2 capture device behind the video device seam,
// answering for "/dev/video0" (under TAVO_ROOT when set, where the engine
// looks for it) the requests the camera engine sends, so the engine's own
// code runs in the demo and in tests.
//
// The device
// - stat: a character device; access: read and write allowed; open: a real
//   descriptor (an eventfd, close-on-exec when O_CLOEXEC is asked for) that
//   polls readable while a filled buffer waits to be dequeued. One open at
//   a time (EBUSY otherwise). Paths and descriptors that are not the
//   camera's go to the real system calls.
// - formats: "GREY" (bytesperline 1600, sizeimage 1 920 000) and "Y12 "
//   (16-bit little-endian words 0..4095, bytesperline 3200, sizeimage
//   3 840 000), both 1600 x 1200 whatever size is asked; any other pixel
//   format is refused with EINVAL; EBUSY while buffers are allocated.
// - buffers: MMAP only, up to 8 (fewer when told), page-aligned offsets,
//   shared memory that the engine maps with mmap; a request for 0 frees
//   them (buffers still mapped are orphaned: their memory stays valid until
//   unmapped). Allocation and freeing work with the stream on: the engine
//   switches formats that way.
// - stream: STREAMON needs buffers (EINVAL without); STREAMON and STREAMOFF
//   are idempotent. STREAMOFF stops free run but leaves every buffer where
//   it is: queued ones stay queued, filled ones can still be dequeued (the
//   engine never requeues after a pause).
// - dequeue: the oldest filled buffer; EAGAIN when none is ready on a
//   non-blocking open; a blocking open waits (EINVAL when no buffer is
//   queued or filled, since none could ever come).
// - controls (VIDIOC_S_CTRL): the private ones of camera/camera_controls.h,
//   V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CID_AUTOGAIN and V4L2_CID_GAIN.
//   Unknown ids EINVAL, values out of range ERANGE. VIDIOC_QUERYCTRL
//   answers for the same table (CAM_CID_EXPOSURE_TIME: "Exposure Time
//   (us)", 10 to 30 000 000 microseconds). CAM_IOC_GET_ID fills the
//   identity record. Every other request: ENOTTY.
//
// Exposure regimes
// - Free run (trigger mode 0): while streaming, a frame every
//   max(exposure time, 1/15 s), timed from STREAMON (or from the last
//   change of the exposure time or of the regime). Frames that find no
//   queued buffer are dropped, as a camera drops them.
// - Trigger mode (1) with the software source (1) and START/STOP exposure
//   mode (2): EXPOSURE_START opens an exposure, EXPOSURE_STOP closes it and
//   at once delivers exactly one frame into the oldest queued buffer, with
//   the stream on or off (a paused engine takes its stills that way). A
//   second START restarts the exposure; a STOP with none open, and START or
//   STOP in any other mode, do nothing; changing any of the three mode
//   controls abandons an open exposure. No queued buffer: the frame is
//   dropped. No frame is produced by free run in trigger mode.
// - Brightness: exposure / 10 ms x 2^(gain / 51), the exposure being the
//   exposure time control in free run and the host-timed START to STOP
//   interval in trigger mode. In free run either automatic function
//   (CAM_CID_AUTO_SHUTTER, V4L2_CID_AUTOGAIN) holds the picture at
//   brightness 1 whatever the exposure and gain; they start on, as the
//   camera powers up. Automatic white balance is kept but does nothing to a
//   monochrome picture; CAM_CID_NO_FRAME and CAM_CID_ON_PAUSE are recorded
//   and change nothing.
//
// Controls and settings survive close and reopen (the camera keeps them
// while powered); buffers and the stream do not. virtual_camera_reset()
// powers it up afresh.
//
// Thread-safe: every request is one whole step under one lock; a poll waits
// without holding it, so a STOP from another thread wakes it.
#pragma once

#include "platform/video_device.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The device's calls, for video_device_set_ops().
const VideoDeviceOps *virtual_camera_ops();

// Brightness of a frame exposed for `seconds` at `gain` (1 at 10 ms, gain 0).
double virtual_camera_brightness(double seconds, int gain);
constexpr double kVirtualCameraReferenceExposure = 0.010;
constexpr int kVirtualCameraMaxBuffers = 8;
// The control record keeps this many entries, dropping the oldest: the
// engine's free-run poll sends CAM_CID_NO_FRAME ten times a second while no
// frame comes, for as long as the camera stays silent.
constexpr size_t kVirtualCameraRecordLimit = 65536;

// Factory state: controls at their power-up values, no faults, empty
// record, real clock, device closed (an open descriptor is closed).
// TAVO_SIM_CAMERA_FAULTS is read again at the next look-up.
void virtual_camera_reset();

// ---- Test knobs ------------------------------------------------------------
//
// The same knobs for the real binary: TAVO_SIM_CAMERA_FAULTS, read once, at
// the first stat, access or open of the device after start (or after a
// reset), holds a comma-separated list of:
//
//   absent              stat, access and open of "/dev/video0" fail (ENOENT)
//   no-frames           no frame is ever delivered, in either regime
//   dqbuf-eio=N         the next N dequeues fail with EIO
//   dqbuf-eagain=N      the next N dequeues fail with EAGAIN
//   refuse-ctrl=ID      S_CTRL and QUERYCTRL of that control fail (EINVAL);
//                       ID is a number (0x... allowed) or a name of the
//                       control table, e.g. CAM_CID_EXPOSURE_TIME or
//                       V4L2_CID_GAIN; may be repeated
//   refuse-id           the identity request fails (EIO)
//   max-buffers=N       a buffer request is granted at most N buffers
//   refuse=REQUEST      that request fails (EIO): S_FMT, G_FMT, REQBUFS,
//                       QUERYBUF, QBUF, DQBUF, STREAMON, STREAMOFF,
//                       QUERYCTRL, or mmap; may be repeated
//   refuse-format=FOURCC  S_FMT to GREY or Y12 fails (EINVAL)
//   size=WxH            the format is reported (and frames laid out) at
//                       W x H instead of 1600 x 1200
//   light=PERCENT       the scene gives this percent of its light (a
//                       fainter or brighter gel, 0 a dark cabinet), 0 to
//                       1000
//
// e.g. TAVO_SIM_CAMERA_FAULTS=max-buffers=2,refuse-ctrl=V4L2_CID_GAIN
// The failing dequeues leave the ready frame in place: the next dequeue
// gets it.

void virtual_camera_set_absent(bool absent);
void virtual_camera_set_no_frames(bool no_frames);
// The scene's light as a fraction of the standard gel's (1 by default).
void virtual_camera_set_light(double fraction);
// error is EIO or EAGAIN; count 0 clears.
void virtual_camera_fail_dequeues(int count, int error);
void virtual_camera_refuse_control(uint32_t id, bool refuse = true);
void virtual_camera_refuse_identity(bool refuse);
// 0: the device's own limit.
void virtual_camera_set_max_buffers(int count);
// request: one of the VIDIOC_ codes above.
void virtual_camera_refuse_request(unsigned long request, bool refuse = true);
void virtual_camera_refuse_mmap(bool refuse);
void virtual_camera_refuse_format(uint32_t pixelformat, bool refuse = true);
// From the next format request; 0 x 0: the sensor's own size.
void virtual_camera_set_reported_size(uint32_t width, uint32_t height);
// Applies a list in the TAVO_SIM_CAMERA_FAULTS syntax. Items it does not
// understand are skipped and named in *error (if given); returns FALSE then.
bool virtual_camera_apply_faults(const std::string &list, std::string *error = nullptr);

// A clock the test moves by hand: free-run pacing and host-timed exposures
// then follow it alone, so they can be checked to the frame.
void virtual_camera_use_manual_clock(bool manual);
void virtual_camera_advance_clock(std::chrono::microseconds step);

// ---- What the device was told ------------------------------------------------

struct VirtualCameraControl {
    uint32_t id;
    int32_t value;
    int error; // 0 when the control was accepted, else the errno returned
};

// Every VIDIOC_S_CTRL since the last clear, oldest first (the newest
// kVirtualCameraRecordLimit of them).
std::vector<VirtualCameraControl> virtual_camera_controls();
void virtual_camera_clear_controls();

struct VirtualCameraState {
    bool absent = false;
    bool open = false;
    bool nonblocking = false;
    bool streaming = false;
    uint32_t pixelformat = 0, width = 0, height = 0, bytesperline = 0, sizeimage = 0;
    int buffers = 0;   // allocated
    int queued = 0;    // waiting for a frame
    int filled = 0;    // waiting to be dequeued
    int mapped = 0;    // mappings the engine holds
    int32_t trigger_mode = 0, trigger_source = 0, exposure_mode = 0;
    int32_t exposure_time_us = 0, gain = 0;
    bool auto_shutter = false, auto_white_balance = false, autogain = false;
    bool exposing = false;              // START seen, STOP not yet
    uint32_t sequence = 0;              // frames produced (delivered or dropped)
    uint64_t frames_delivered = 0, frames_dropped = 0;
    double last_brightness = 0.0;       // of the last frame produced
    double last_trigger_seconds = 0.0;  // START to STOP of the last triggered frame
};
VirtualCameraState virtual_camera_state();

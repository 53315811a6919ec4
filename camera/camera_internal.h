// What the three parts of the camera engine share among themselves: the
// mapped capture buffers and the device helpers (camera_device.cpp), the
// display buffers and the X side (live_display.cpp). For the engine's own
// files and its tests only.
#pragma once

#include "camera/camera.h"
#include "camera/picture_steps.h"

#include <cstddef>
#include <cstdint>
#include <linux/videodev2.h>
#include <string>
#include <vector>

// Argument checks in the g_return_val_if_fail form, naming the entry point
// as its callers know it rather than by its C++ signature.
#define CAMERA_RETURN_VAL_IF_FAIL(func, expr, val)                                                                     \
    do {                                                                                                               \
        if (G_LIKELY(expr)) {                                                                                          \
        } else {                                                                                                       \
            g_return_if_fail_warning(G_LOG_DOMAIN, func, #expr);                                                       \
            return (val);                                                                                              \
        }                                                                                                              \
    } while (0)

// Scoped holds of the engine's reader-writer locks.
class WriterLock {
public:
    explicit WriterLock(GRWLock &lock) : lock_(lock) { g_rw_lock_writer_lock(&lock_); }
    ~WriterLock() { g_rw_lock_writer_unlock(&lock_); }
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

private:
    GRWLock &lock_;
};

class ReaderLock {
public:
    explicit ReaderLock(GRWLock &lock) : lock_(lock) { g_rw_lock_reader_lock(&lock_); }
    ~ReaderLock() { g_rw_lock_reader_unlock(&lock_); }
    ReaderLock(const ReaderLock &) = delete;
    ReaderLock &operator=(const ReaderLock &) = delete;

private:
    GRWLock &lock_;
};

// ---- Device (camera_device.cpp) ----

// One mapped capture buffer; start is nullptr when its query or mapping failed.
struct buffer {
    void *start;
    size_t length;
};
extern std::vector<buffer> buffers;

// The messages of a failing device, which may come every pass (a camera
// readable while every dequeue fails): each distinct text at most once a
// second, the ones held back counted in the next. A warning goes to the
// log, a note to standard output; text ends in its newline.
void device_warning(const std::string &text);
void device_note(const std::string &text);
// Forgets what was reported (tests).
void reset_device_message_limits();

// The device's request on cam_fd: 0 (or the driver's non-negative result) on
// success, -errno on failure. Never logs: callers say what failed.
int cam_ioctl(unsigned long request, void *arg);

// Sets one control; true when the driver accepted it.
bool set_control(uint32_t id, int32_t value);

// The control sequences of the two exposure regimes, each message printed
// only for an accepted control. The free-run mode controls are sent only
// when with_modes is set; the exposure time always.
void send_free_run_sequence(double exposure, bool with_modes);
void send_trigger_sequence();
// The sequence of the regime the exposure belongs to, in full.
void send_regime_sequence(double exposure);
// START, the exposure timed here, STOP. The exposure is timed in short
// slices; give_way (nullptr: never) is asked between them and ends the
// exposure early when it returns true. True when it ran its full time.
bool host_timed_exposure(double exposure, bool (*give_way)() = nullptr);

// Stills waiting for the polling lock: a live exposure gives way to them.
extern std::atomic<int> stills_waiting;

bool stream_on();
bool stream_off();

// The outcome of waiting for the device to become readable, or for a
// request (request_fd readable; -1: none is waited for).
enum class DeviceWait { Readable, NotReadable, TimedOut, Interrupted, Failed, Requested };
DeviceWait wait_readable(int timeout_ms, int request_fd = -1);

// Dequeues one filled buffer into buf: 0 or -errno.
int dequeue_buffer(v4l2_buffer &buf);
// Hands a dequeued buffer back to the driver.
void queue_buffer(v4l2_buffer &buf);
// Logs a failed dequeue by its error, in the driver's three classes.
void log_dequeue_error(int err);
// The frame of a dequeued buffer when it can be read whole and fits
// capacity bytes; otherwise logs why and returns nullptr (the caller still
// queues the buffer again).
const guchar *dequeued_frame(const v4l2_buffer &buf, size_t capacity);

// The wait for a triggered still's frame: 0.1 s attempts of at most
// still_timing.attempt_wait_ms each, up to 3 x exposure. True with buf filled when a frame came.
bool wait_for_still_frame(double exposure, v4l2_buffer &buf);

// A frame has come from the camera since it was opened: until then the
// frame buffers hold only their zeros, and no still is made of them.
extern std::atomic<bool> frame_arrived;

// ---- Display (live_display.cpp) ----

// The reduced 600 x 800 plane (the Y plane), followed by the two colour
// planes of a YV12 picture of that size.
extern guchar *y_plane;
extern guchar *ximage_buf_tmp; // 450 x 600 grey
extern guchar *ximage_buf;     // 450 x 600 32-bit pixels, the data of the shown image

constexpr int xvimage_w = kPlaneWidth, xvimage_h = kPlaneHeight;
constexpr size_t kPlaneBytes = size_t(kPlaneWidth) * kPlaneHeight;      // 480 000
constexpr size_t kYv12Bytes = kPlaneBytes * 3 / 2;                       // 720 000
constexpr size_t kViewSamples = size_t(kViewWidth) * kViewHeight;       // 270 000
constexpr size_t kViewBufferBytes = kViewSamples * 4;                    // 1 080 000

// The hook, called on each new portrait frame; nullptr for none.
BeforeDisplayCallback before_display_callback();

// The window the camera area was given to PlayCamera.
void set_attached_window(XID xid);

// The display buffers and the window of the camera area (PlayCamera's last
// step).
void create_display_buffers();

// The marks of the live picture as the flags stand now.
DisplayMarks live_marks();

// Callers hold xvimage_lock as writer for these two.
// Puts the shown image into the camera area and waits for the server.
void put_ximage();
// The paused picture: the plane rebuilt from the last portrait frame, the
// gamma curve applied, shown when the view is frozen.
void refresh_paused_picture(double gamma);

// The capture device: opening it, the sensor format, the mapped buffers,
// streaming, and the driver's controls for the two exposure regimes.
#define G_LOG_DOMAIN "camera"

#include "camera/camera_internal.h"

#include "camera/camera_controls.h"
#include "platform/report_limit.h"
#include "platform/video_device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Drives the capture device through one descriptor, cam_fd, which the helpers below share.
// PlayCamera opens it, fixes the grey format, maps and queues the buffers, and starts the stream.
// From then on a frame is waited for with wait_readable, taken with dequeue_buffer, checked by
// dequeued_frame and returned with queue_buffer. Exposure runs in two regimes: short ones are
// timed by the camera in free run, longer ones between a START and a STOP control sent from here.
// StopCamera ends the stream before it unmaps and frees the buffers. Messages that may repeat on
// every pass go through a shared limiter.
int cam_fd = 0;
int g_nImgSizeX = kSensorWidth, g_nImgSizeY = kSensorHeight;
std::atomic<double> exposure_sv{CCD_EXPOSURE_MIN};
// Starts at 0.0, which lies below CCD_EXPOSURE_MIN and so equals no exposure that SetExposure
// accepts.
double exposure_running = 0.0;
std::atomic<double> gamma_factor{1.0};
std::atomic<bool> camera_paused{false};

// The position in this vector is the driver's buffer index, so a buffer that failed to map keeps
// its place with a null start instead of being removed.
std::vector<buffer> buffers;
std::atomic<bool> frame_arrived{false};

namespace {

// ---- Limited device messages ----

constexpr size_t kLimitedMessages = 16;

// One remembered message with its own rate limit. The complete text is the key, so two messages
// that differ only in a number are limited separately.
struct LimitedMessage {
    std::string text;
    ReportLimit limit;
};

// Guards the list and the limits inside it. It is released before the message is printed, because
// limited() returns the finished string first.
std::mutex limited_mutex;
// Under limited_mutex; when full, the oldest text makes room.
std::deque<LimitedMessage> limited_messages;

// The text to print now, or "" when it is held back.
std::string limited(const std::string &text)
{
    std::lock_guard<std::mutex> lock(limited_mutex);
    auto it = std::find_if(limited_messages.begin(), limited_messages.end(),
                           [&](const LimitedMessage &m) { return m.text == text; });
    if (it == limited_messages.end()) {
        // Dropping the oldest entry also drops its held-back count; if that text comes again, it
        // starts with a new limit.
        if (limited_messages.size() == kLimitedMessages)
            limited_messages.pop_front();
        limited_messages.emplace_back();
        limited_messages.back().text = text;
        // Adding to a deque invalidates its iterators, so the position of the new entry is taken
        // afresh.
        it = limited_messages.end() - 1;
    }
    unsigned held_back = 0;
    if (!it->limit.admit(&held_back))
        return std::string();
    if (held_back == 0)
        return text;
    // The count goes before the newline, on the message's own line.
    const bool newline = !text.empty() && text.back() == '\n';
    // With 12 held back, "Unknown error\n" becomes "Unknown error (12 more since the last
    // report)\n".
    return text.substr(0, text.size() - (newline ? 1 : 0)) + " (" + std::to_string(held_back) +
           " more since the last report)" + (newline ? "\n" : "");
}

constexpr int kRequestedBuffers = 4;
constexpr int kIdentityAttempts = 3;

// The four characters of a pixel format, for the messages.
struct FourCC {
    // Lowest byte first, the order in which V4L2 packs a format code, so V4L2_PIX_FMT_GREY gives
    // G, R, E, Y. There is no terminating zero: print the characters one by one, not as a string.
    char c[4];
    explicit FourCC(uint32_t f)
        : c{char(f & 0xFF), char((f >> 8) & 0xFF), char((f >> 16) & 0xFF), char((f >> 24) & 0xFF)}
    {
    }
};

// Stops at the first attempt that succeeds. The identity is only printed, so a camera that does
// not answer is still used.
void request_camera_id()
{
    camera_id id;
    memset(&id, 0, sizeof id);
    int r = -1;
    for (int attempt = 0; attempt < kIdentityAttempts && r < 0; attempt++)
        r = cam_ioctl(CAM_IOC_GET_ID, &id);
    if (r < 0)
        printf("Request camera ID failed!\n");
    // A failed request leaves the zeroed record, so the name prints empty;
    // a driver that fills all 250 characters still gets its end.
    id.name[sizeof id.name - 1] = '\0';
    printf("The camera ID name is [%s].\n", id.name);
}

// The fields not set here stay zero, which leaves the line length, image size and field order to
// the driver.
v4l2_format capture_format(uint32_t pixelformat)
{
    v4l2_format fmt;
    memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = kSensorWidth;
    fmt.fmt.pix.height = kSensorHeight;
    fmt.fmt.pix.pixelformat = pixelformat;
    return fmt;
}

void set_grey_format()
{
    v4l2_format fmt = capture_format(V4L2_PIX_FMT_GREY);
    if (cam_ioctl(VIDIOC_S_FMT, &fmt) >= 0)
        printf("Set format to Grey 8-bit ok!\n");

    // VIDIOC_S_FMT may have written the driver's own choice into the structure, so it is cleared
    // before the format in force is read back. That read-back, not the result of the set request,
    // decides whether the size is accepted.
    memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (cam_ioctl(VIDIOC_G_FMT, &fmt) < 0) {
        g_warning("Get format failed!\n");
        return;
    }
    const FourCC pf(fmt.fmt.pix.pixelformat);
    printf("Get format:\n");
    printf("  type = %d\n", fmt.type);
    printf("  dimension = %d x %d\n", fmt.fmt.pix.width, fmt.fmt.pix.height);
    printf("  pixformat = %c%c%c%c\n", pf.c[0], pf.c[1], pf.c[2], pf.c[3]);
    printf("  bytesperline = %d\n", fmt.fmt.pix.bytesperline);
    printf("  frame size = %d\n", fmt.fmt.pix.sizeimage);
    // Every frame buffer is made for the sensor's size; another size would
    // send the rotation and the stills past their ends, so it is not taken.
    if (fmt.fmt.pix.width != uint32_t(kSensorWidth) || fmt.fmt.pix.height != uint32_t(kSensorHeight)) {
        g_warning("The driver reports %u x %u frames; only %d x %d frames are read.\n", fmt.fmt.pix.width,
                  fmt.fmt.pix.height, kSensorWidth, kSensorHeight);
        return;
    }
    g_nImgSizeX = int(fmt.fmt.pix.width);
    g_nImgSizeY = int(fmt.fmt.pix.height);
}

// Each control is tried on its own: a refused one merely prints nothing, and the rest are still
// sent. Autogain goes off before the gain is set, so that the fixed value is not left to the
// automatic control.
void turn_off_automatics()
{
    if (set_control(CAM_CID_AUTO_SHUTTER, 0))
        printf("Turn off auto shutters.\n");
    if (set_control(V4L2_CID_AUTO_WHITE_BALANCE, 0))
        printf("Turn off auto white balance.\n");
    if (set_control(V4L2_CID_AUTOGAIN, 0))
        printf("Turn off auto gain.\n");
    if (set_control(V4L2_CID_GAIN, 0))
        printf("Set gain = 0.\n");

    // Asks for the range of the exposure control for the printout only; the limits that
    // SetExposure checks are the constants in camera.h.
    v4l2_queryctrl q;
    memset(&q, 0, sizeof q);
    q.id = CAM_CID_EXPOSURE_TIME;
    if (cam_ioctl(VIDIOC_QUERYCTRL, &q) >= 0) {
        q.name[sizeof q.name - 1] = '\0';
        printf(" EXP name: %s, min=%d, max=%d\n", reinterpret_cast<const char *>(q.name), q.minimum, q.maximum);
    }
}

// Unmaps every mapped buffer and drops the records; reports each unmap
// when asked to.
void release_mappings(bool report)
{
    for (size_t i = 0; i < buffers.size(); i++) {
        if (buffers[i].start == nullptr)
            continue;
        if (video_munmap(buffers[i].start, buffers[i].length) == 0 && report)
            printf("Unmap buffers[%d] successfully!\n", int(i));
    }
    // The records go even when an unmap failed. With the list empty, dequeued_frame refuses any
    // index until request_buffers and map_buffers have run again.
    buffers.clear();
}

// Asks for the usual four buffers and keeps one record per buffer granted.
void request_buffers()
{
    // The driver writes the number it granted back into req.count, and this may differ from the
    // number asked for. After a failure the count is set to 0, so the mapping and queueing loops
    // that follow do nothing.
    v4l2_requestbuffers req;
    memset(&req, 0, sizeof req);
    req.count = kRequestedBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    const int r = cam_ioctl(VIDIOC_REQBUFS, &req);
    if (r < 0) {
        g_warning("Request buffers failed! (%s)\n", strerror(-r));
        req.count = 0;
    }
    printf("System has %d buffers.\n", int(req.count));
    buffers.assign(req.count, buffer{nullptr, 0});
}

// In V4L2 a request for zero buffers releases those allocated earlier. Call release_mappings
// first.
bool free_driver_buffers()
{
    v4l2_requestbuffers req;
    memset(&req, 0, sizeof req);
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    return cam_ioctl(VIDIOC_REQBUFS, &req) >= 0;
}

// The first mapping at start and the one after a format change say their
// failures in their own words.
void map_buffers(bool after_format_change)
{
    for (size_t i = 0; i < buffers.size(); i++) {
        v4l2_buffer b;
        memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = uint32_t(i);
        if (cam_ioctl(VIDIOC_QUERYBUF, &b) < 0) {
            g_warning("Query buffer #%d failed!\n", int(i));
            // The slot keeps its null start and the loop goes on. queue_buffers still queues that
            // index, and dequeued_frame later drops the frames that arrive in it.
            continue;
        }
        // The offset is a token from VIDIOC_QUERYBUF that tells the driver which buffer to map,
        // not a position in a file.
        void *start = video_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, cam_fd, off_t(b.m.offset));
        if (start == MAP_FAILED) {
            if (after_format_change)
                g_warning("mmap buffers #%d failed!\n", int(i));
            else
                g_warning("mmap buffer #%d failed!\n", int(i));
            continue;
        }
        buffers[i] = buffer{start, b.length};
        printf("mmap buffer #%d successed. Length = %d\n", int(i), int(b.length));
    }
}

// Hands the buffers to the driver in index order and stops at the first refusal, so the ones after
// it stay unqueued.
void queue_buffers(bool after_format_change)
{
    const int count = int(buffers.size());
    for (int i = 0; i < count; i++) {
        v4l2_buffer b;
        memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = uint32_t(i);
        const int r = cam_ioctl(VIDIOC_QBUF, &b);
        if (r < 0) {
            g_warning("Error: %s buf(%d/%d)\n", strerror(-r), i, count);
            return;
        }
        if (after_format_change)
            printf("Success: in QBUF %d/%d\n", i, count);
        else
            printf("Success:in QBUF %d/%d\n", i, count);
    }
}

int stream_request(unsigned long request)
{
    // The stream requests take a pointer to the buffer type, not the type itself.
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return cam_ioctl(request, &type);
}

} // namespace

void device_warning(const std::string &text)
{
    const std::string shown = limited(text);
    // The text is passed as an argument to "%s", so a percent sign in it is not read as a format.
    if (!shown.empty())
        g_warning("%s", shown.c_str());
}

void device_note(const std::string &text)
{
    const std::string shown = limited(text);
    if (!shown.empty())
        fputs(shown.c_str(), stdout);
}

void reset_device_message_limits()
{
    std::lock_guard<std::mutex> lock(limited_mutex);
    limited_messages.clear();
}

// A request interrupted by a signal is repeated. The error is returned negated, so callers can
// compare it with -EAGAIN or pass -r to strerror without depending on errno, which a later call
// may change.
int cam_ioctl(unsigned long request, void *arg)
{
    int r;
    do {
        r = video_ioctl(cam_fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r == -1 ? -errno : r;
}

bool set_control(uint32_t id, int32_t value)
{
    v4l2_control ctrl;
    memset(&ctrl, 0, sizeof ctrl);
    ctrl.id = id;
    ctrl.value = value;
    return cam_ioctl(VIDIOC_S_CTRL, &ctrl) >= 0;
}

// Without with_modes only the exposure time is sent, which suits a camera already in free run. An
// exposure of 0.05 s goes out as 50000; the largest one, 30 s, gives 30000000 and fits the 32-bit
// control value.
void send_free_run_sequence(double exposure, bool with_modes)
{
    if (with_modes) {
        if (set_control(CAM_CID_TRIGGER_MODE, CAM_TRIGGER_MODE_FREE_RUN))
            printf("Enter free run mode.\n");
        if (set_control(CAM_CID_TRIGGER_SOURCE, CAM_TRIGGER_SOURCE_IGNORE))
            printf("Use ignore trigger for trigger mode.\n");
        if (set_control(CAM_CID_EXPOSURE_MODE, CAM_EXPOSURE_MODE_EDGE))
            printf("Use EDGE exposure mode.\n");
    }
    // The driver takes microseconds.
    if (set_control(CAM_CID_EXPOSURE_TIME, int32_t(exposure * 1000000.0)))
        printf("Set exposure time = %.3f.\n", exposure);
}

// Sends no exposure time: in START/STOP mode the length is set by the gap between the two controls
// in host_timed_exposure.
void send_trigger_sequence()
{
    if (set_control(CAM_CID_TRIGGER_MODE, CAM_TRIGGER_MODE_TRIGGER))
        printf("Enter trigger mode.\n");
    if (set_control(CAM_CID_TRIGGER_SOURCE, CAM_TRIGGER_SOURCE_SOFTWARE))
        printf("Use software trigger for trigger mode.\n");
    if (set_control(CAM_CID_EXPOSURE_MODE, CAM_EXPOSURE_MODE_START_STOP))
        printf("Use START/STOP exposure mode.\n");
}

void send_regime_sequence(double exposure)
{
    // The limit belongs to free run: exactly 0.065 s is still timed by the camera, anything longer
    // by the host.
    if (exposure <= CCD_FREE_RUN_MAX_EXPOSURE)
        send_free_run_sequence(exposure, true);
    else
        send_trigger_sequence();
}

bool host_timed_exposure(double exposure, bool (*give_way)())
{
    // Short enough that closing the program or a freeze is not kept
    // waiting by a long exposure, long enough to cost nothing.
    constexpr long kSliceUs = 10000;
    set_control(CAM_CID_EXPOSURE_START, 1);
    const long total_us = long(exposure * 1000000.0);
    // Timed against a deadline: neither a signal nor the slicing makes the
    // exposure shorter than asked.
    const gint64 deadline = g_get_monotonic_time() + total_us;
    bool full = true;
    // The time left is computed anew from the deadline after each slice, so oversleeping in one
    // shortens the next. For 0.025 s the slices are 10000, 10000 and at most 5000 microseconds.
    // give_way is asked before the first slice too, so a request already pending ends the exposure
    // at once.
    for (gint64 left = total_us; left > 0; left = deadline - g_get_monotonic_time()) {
        if (give_way != nullptr && give_way()) {
            full = false;
            break;
        }
        const long step = long(std::min<gint64>(left, kSliceUs));
        // A slice is at most 10000 microseconds, so the nanoseconds stay at or below 10000000,
        // well under the one second that nanosleep allows in this field.
        timespec pause{0, step * 1000};
        nanosleep(&pause, nullptr);
    }
    // Sent after an early end as well, so that the exposure begun by START does not stay open.
    set_control(CAM_CID_EXPOSURE_STOP, 1);
    return full;
}

bool stream_on()
{
    return stream_request(VIDIOC_STREAMON) >= 0;
}

// In V4L2, stopping the stream also takes back every queued buffer, so the buffers must be queued
// again before the next stream_on.
bool stream_off()
{
    return stream_request(VIDIOC_STREAMOFF) >= 0;
}

// Unlike cam_ioctl, this does not retry after a signal: the caller gets Interrupted and decides.
// With a negative request_fd only the first entry is polled.
DeviceWait wait_readable(int timeout_ms, int request_fd)
{
    pollfd p[2];
    p[0].fd = cam_fd;
    p[0].events = POLLIN;
    p[0].revents = 0;
    p[1].fd = request_fd;
    p[1].events = POLLIN;
    p[1].revents = 0;
    const int r = video_poll(p, request_fd >= 0 ? 2 : 1, timeout_ms);
    if (r < 0)
        return errno == EINTR ? DeviceWait::Interrupted : DeviceWait::Failed;
    if (r == 0)
        return DeviceWait::TimedOut;
    // Something was ready, and if it was not the device it can only be the request. When both are
    // ready, the device wins.
    if (p[0].revents == 0)
        return DeviceWait::Requested;
    // An error or hang-up flag without POLLIN means there is no frame to take.
    return (p[0].revents & POLLIN) ? DeviceWait::Readable : DeviceWait::NotReadable;
}

// The device is opened non-blocking, so with no filled buffer this returns -EAGAIN instead of
// waiting. On success the buffer is the caller's until queue_buffer returns it.
int dequeue_buffer(v4l2_buffer &buf)
{
    memset(&buf, 0, sizeof buf);
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    const int r = cam_ioctl(VIDIOC_DQBUF, &buf);
    return r < 0 ? r : 0;
}

// A refusal is only reported; that buffer then stays out of the driver's queue and the stream goes
// on with fewer.
void queue_buffer(v4l2_buffer &buf)
{
    const int r = cam_ioctl(VIDIOC_QBUF, &buf);
    if (r < 0)
        device_warning(std::string("Error: ") + strerror(-r) + " buf(" + std::to_string(buf.index) + "/" +
                       std::to_string(buffers.size()) + ")\n");
}

void log_dequeue_error(int err)
{
    if (err == -EIO)
        device_warning("Image grab failed - dequeue !\n");
    else if (err == -EAGAIN)
        device_warning("Try again...\n");
    else
        device_warning("Unknown error\n");
}

// The pointer leads into the mapped buffer itself, so copy the frame before queue_buffer lets the
// driver fill it again. Capacity is the size of the caller's destination; the byte count is
// checked against both it and the mapping.
const guchar *dequeued_frame(const v4l2_buffer &buf, size_t capacity)
{
    if (buf.index >= buffers.size() || buffers[buf.index].start == nullptr) {
        device_warning("Buffer #" + std::to_string(buf.index) + " is not mapped; its frame is dropped.\n");
        return nullptr;
    }
    const buffer &b = buffers[buf.index];
    if (buf.bytesused > b.length || buf.bytesused > capacity) {
        device_warning("A frame of " + std::to_string(buf.bytesused) + " bytes does not fit the " +
                       std::to_string(capacity) + "-byte frame buffer; it is dropped.\n");
        return nullptr;
    }
    return static_cast<const guchar *>(b.start);
}

bool wait_for_still_frame(double exposure, v4l2_buffer &buf)
{
    // 3 x exposure counted in 0.1 s attempts, whatever an attempt really
    // took; the small allowance keeps 0.3 s (3 x 0.1) at three attempts
    // despite its binary rounding.
    const int attempts = int(std::ceil(exposure * 30.0 - 1e-9));
    for (int i = 0; i < attempts; i++) {
        switch (wait_readable(still_timing.attempt_wait_ms)) {
        case DeviceWait::Interrupted:
            device_warning("Capture Interrupted. Retry...\n");
            break;
        case DeviceWait::TimedOut:
            set_control(CAM_CID_NO_FRAME, 1);
            break;
        case DeviceWait::NotReadable:
        case DeviceWait::Failed:
            device_note("It's not my turn!\n");
            break;
        case DeviceWait::Requested: // no request is waited for here
            break;
        case DeviceWait::Readable: {
            const int r = dequeue_buffer(buf);
            if (r == 0)
                return true;
            log_dequeue_error(r);
            break;
        }
        }
    }
    return false;
}

// Returns FALSE only when the device cannot be accessed or opened, and cam_fd is then left as it
// was. Later failures, in the format, the buffers or the stream, are logged and still end in TRUE.
gboolean PlayCamera(XID attached_xid)
{
    set_attached_window(attached_xid);
    printf("Detecting cameras...\n");
    const std::string device = camera_device_path();
    const char *path = device.c_str();
    struct stat st;
    // Only decides whether the find is printed; the access check below is what ends the call.
    if (video_stat(path, &st) == 0 && S_ISCHR(st.st_mode))
        printf("%s was found!\n", path);
    if (video_access(path, R_OK | W_OK) != 0) {
        printf("%s is not accessable!\n", path);
        return FALSE;
    }

    // Not handed on to the commands the program runs (tar, du, cp, sh).
    const int fd = video_open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd <= 0) {
        // Descriptor 0 means standard input was closed: not ours to keep.
        if (fd == 0)
            video_close(fd);
        printf("Cannot open the device %s\n", path);
        return FALSE;
    }
    // Set before the steps below, since the ioctls and the mapping all go through cam_fd.
    cam_fd = fd;
    frame_arrived = false;
    printf(" We got the camera device.\n");

    request_camera_id();
    set_grey_format();
    turn_off_automatics();

    // Clears records left from an earlier run before request_buffers overwrites the list;
    // otherwise their mappings could no longer be released.
    release_mappings(false);
    request_buffers();
    map_buffers(false);
    // The buffers are queued before the stream starts, so the driver has somewhere to put the
    // first frames.
    queue_buffers(false);

    if (!stream_on())
        g_warning("Camera is not stream on!\n");
    else
        printf("Camera is running...\n");

    create_display_buffers();
    printf(" Playing %dx%d image\n", g_nImgSizeX, g_nImgSizeY);
    return TRUE;
}

// Buffers come first because V4L2 drivers refuse a new format while buffers are allocated. The
// stream is neither stopped nor started here; the caller does both. On FALSE the old mappings are
// already gone and no new buffers have been requested.
gboolean Change_v4l2_format(uint32_t format)
{
    release_mappings(true);
    if (free_driver_buffers())
        printf("Free buffers by REQBUFS successfully!\n");

    v4l2_format fmt = capture_format(format);
    if (cam_ioctl(VIDIOC_S_FMT, &fmt) < 0)
        return FALSE;
    const FourCC pf(format);
    printf("Set format to %c%c%c%c for capturing image!\n", pf.c[0], pf.c[1], pf.c[2], pf.c[3]);

    request_buffers();
    map_buffers(true);
    queue_buffers(true);
    return TRUE;
}

// Discards at most one waiting frame and waits no longer than 100 ms for it. The picture is not
// looked at; the buffer goes straight back to the driver.
void CameraClearBuffers()
{
    switch (wait_readable(100)) {
    case DeviceWait::Interrupted:
        device_warning("Capture Interrupted. Retry...\n");
        return;
    case DeviceWait::TimedOut:
        set_control(CAM_CID_NO_FRAME, 1);
        return;
    case DeviceWait::NotReadable:
    case DeviceWait::Failed:
        device_note("It's not my turn!\n");
        return;
    case DeviceWait::Requested: // no request is waited for here
        return;
    case DeviceWait::Readable:
        break;
    }
    v4l2_buffer buf;
    const int r = dequeue_buffer(buf);
    if (r < 0) {
        log_dequeue_error(r);
        return;
    }
    queue_buffer(buf);
    printf("One frame was dropped!\n");
}

gboolean StopCamera()
{
    // If the stream does not stop, the mappings stay, since the driver may still be filling them.
    if (!stream_off())
        return FALSE;
    // The driver frees no buffer that is still mapped. The device itself
    // stays open until the process ends.
    release_mappings(false);
    if (free_driver_buffers())
        printf("Free buffers.\n");
    return TRUE;
}

gboolean SetExposure(double value)
{
    // The limits themselves are allowed; a NaN fails both comparisons and is refused as well.
    CAMERA_RETURN_VAL_IF_FAIL("SetExposure", value >= CCD_EXPOSURE_MIN && value <= CCD_EXPOSURE_MAX, FALSE);
    // Applied by the poll before its next frame.
    exposure_sv = value;
    return TRUE;
}

// Goes to the device at once, unlike the exposure, which is only stored for the poll.
gboolean SetGain(gint value)
{
    CAMERA_RETURN_VAL_IF_FAIL("SetGain", value >= CCD_GAIN_MIN && value <= CCD_GAIN_MAX, FALSE);
    if (!set_control(V4L2_CID_GAIN, value)) {
        g_warning("Set GAIN failed! (%d)\n", value);
        return FALSE;
    }
    return TRUE;
}

void SetGamma(gint value)
{
    // The value counts tenths: 10 gives an exponent of 1.0, and 22 gives 2.2.
    gamma_factor = value / 10.0;
}

/*
 * Emulates one V4L2 capture device inside the process: the functions gathered in kOps answer calls
 * for the camera's path or descriptor and hand others to the system. The descriptor is an eventfd,
 * and the frames live in a memfd that the caller maps. QBUF queues a buffer, produce_frame() fills
 * the oldest queued one, and DQBUF hands it back. No thread runs here: free-run frames are made
 * when a call passes through advance(), triggered ones when the exposure is stopped. The state is
 * one set of globals under g_mutex, which the test knobs at the end take too, so internal helpers
 * that take the lock must be called without it.
 */
#include "sim/virtual_camera.h"

#include "camera/camera_controls.h"
#include "sim/camera_control_table.h"
#include "sim/frame_generator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <mutex>
#include <set>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// The camera's own pace limit in free run.
constexpr microseconds kFastestFramePeriod{66667};
// A poll waits until the next free-run frame falls due, and at most this,
// so a change made by another thread (stream on, a buffer queued) is seen
// within it. (A triggered frame makes the descriptor readable itself.)
constexpr int kPollSliceMs = 100;
// Linux gives video4linux character devices major number 81; vc_stat() reports it so the path
// looks like a video node.
constexpr int kVideoMajor = 81;

// State and queue membership change together: a Queued buffer's index is in g_queued, a Filled
// one's in g_filled, an Idle one's in neither.
enum class BufferState { Idle, Queued, Filled };

struct SimBuffer {
    // Serves both as the buffer's place in the memfd and as the value the caller passes to mmap.
    size_t offset = 0;
    BufferState state = BufferState::Idle;
    uint32_t bytesused = 0;
    uint32_t sequence = 0;
    timeval timestamp{};
    // Counts live mappings made through vc_mmap(); it only decides whether V4L2_BUF_FLAG_MAPPED is
    // reported.
    int mappings = 0;
};

struct Mapping {
    void *addr;
    size_t length;
    size_t index;
};

// The defaults mean a healthy camera, so assigning Faults() clears every fault. Zero in
// max_buffers, width or height means no override.
struct Faults {
    bool absent = false;
    bool no_frames = false;
    bool refuse_id = false;
    bool refuse_mmap = false;
    // Counts down by one with each dequeue attempt that is made to fail.
    int fail_dequeues = 0;
    int fail_errno = EIO;
    int max_buffers = 0;
    uint32_t width = 0, height = 0;
    double light = 1.0;
    std::set<uint32_t> refused_controls;
    std::set<unsigned long> refused_requests;
    std::set<uint32_t> refused_formats;
};

std::mutex g_mutex;
// Everything below is guarded by g_mutex.
Faults g_faults;
// Cleared by virtual_camera_reset(), so the next stat, access or open of the camera reads the
// environment again.
bool g_env_read = false;

int g_fd = -1;
bool g_nonblocking = false;
bool g_readable = false; // the eventfd holds a count

// A pixelformat of 0 means not chosen yet; read it through format(), which fills in the default.
SimFrameFormat g_format;
int g_memfd = -1;
uint8_t *g_memory = nullptr; // the device's own view of the buffers
size_t g_memory_size = 0;
std::vector<SimBuffer> g_buffers;
// Both hold indices into g_buffers, oldest at the front, so frames are filled and handed out in
// order.
std::deque<size_t> g_queued, g_filled;
std::vector<Mapping> g_mappings;
bool g_streaming = false;

// Runs parallel to the sim_controls() table, indexed by sim_control_index(); empty until
// ensure_values() loads the defaults.
std::vector<int32_t> g_values;
// Means something only in free run. Each way into free run must call restart_free_run(), or
// advance() would count frames from a stale time.
Clock::time_point g_next_frame;
bool g_exposing = false;
Clock::time_point g_exposure_start;

uint32_t g_sequence = 0;
uint64_t g_delivered = 0, g_dropped = 0;
double g_last_brightness = 0.0, g_last_trigger_seconds = 0.0;

std::deque<VirtualCameraControl> g_record;

bool g_manual_clock = false;
Clock::time_point g_manual_now;

// Device time. Frame pacing and exposure lengths use this, so a test can step them by hand; poll
// timeouts use the real clock instead.
Clock::time_point now()
{
    return g_manual_clock ? g_manual_now : Clock::now();
}

// Lets a call set errno and return -1 in a single statement.
int fail(int error)
{
    errno = error;
    return -1;
}

bool is_camera_path(const char *path)
{
    return path != nullptr && camera_device_path() == path;
}

// The controls at their power-up values, the first time they are needed.
void ensure_values()
{
    if (g_values.empty()) {
        for (size_t i = 0; i < sim_control_count(); ++i)
            g_values.push_back(sim_controls()[i].default_value);
    }
}

// id is one of the table's.
int32_t value_of(uint32_t id)
{
    ensure_values();
    return g_values[sim_control_index(id)];
}

// Rows are packed without padding: 1600 x 1200 gives 1600 bytes a line and 1,920,000 a frame in
// GREY, twice both in Y12.
SimFrameFormat sensor_format(uint32_t pixelformat)
{
    SimFrameFormat f;
    f.pixelformat = pixelformat;
    f.width = g_faults.width != 0 ? g_faults.width : kSimSensorWidth;
    f.height = g_faults.height != 0 ? g_faults.height : kSimSensorHeight;
    f.bytesperline = f.width * (pixelformat == V4L2_PIX_FMT_Y12 ? 2 : 1);
    f.sizeimage = f.bytesperline * f.height;
    return f;
}

const SimFrameFormat &format()
{
    // The layout is worked out once and kept, so a size set later through
    // virtual_camera_set_reported_size() shows only after the next successful S_FMT.
    if (g_format.pixelformat == 0)
        g_format = sensor_format(V4L2_PIX_FMT_GREY);
    return g_format;
}

// The descriptor polls readable exactly while a filled buffer waits.
void update_readable()
{
    // g_fd must be open here. g_readable mirrors the eventfd's counter, which therefore stays at 0
    // or 1 however many frames wait.
    const bool want = !g_filled.empty();
    if (want && !g_readable) {
        uint64_t one = 1;
        ssize_t n = ::write(g_fd, &one, sizeof one);
        (void)n;
        g_readable = true;
    } else if (!want && g_readable) {
        uint64_t count = 0;
        // Reading an eventfd takes its whole count and sets it to zero, which ends POLLIN.
        ssize_t n = ::read(g_fd, &count, sizeof count);
        (void)n;
        g_readable = false;
    }
}

bool free_running()
{
    return g_streaming && value_of(CAM_CID_TRIGGER_MODE) == CAM_TRIGGER_MODE_FREE_RUN;
}

// START and STOP have an effect only while all three modes agree; otherwise set_control() accepts
// them and does nothing.
bool trigger_armed()
{
    return value_of(CAM_CID_TRIGGER_MODE) == CAM_TRIGGER_MODE_TRIGGER &&
           value_of(CAM_CID_TRIGGER_SOURCE) == CAM_TRIGGER_SOURCE_SOFTWARE &&
           value_of(CAM_CID_EXPOSURE_MODE) == CAM_EXPOSURE_MODE_START_STOP;
}

microseconds frame_period()
{
    // The exposure time is in microseconds: 20000 still gives a period of 66667, while 200000
    // gives 200000.
    return std::max(microseconds(value_of(CAM_CID_EXPOSURE_TIME)), kFastestFramePeriod);
}

void restart_free_run(Clock::time_point t)
{
    // The first frame comes a full period after the start, not at once.
    g_next_frame = t + frame_period();
}

double free_run_brightness()
{
    // With either automatic on, the frame comes out at reference brightness and the light fault
    // has no influence.
    if (value_of(CAM_CID_AUTO_SHUTTER) != 0 || value_of(V4L2_CID_AUTOGAIN) != 0)
        return 1.0;
    return g_faults.light * virtual_camera_brightness(value_of(CAM_CID_EXPOSURE_TIME) * 1e-6, value_of(V4L2_CID_GAIN));
}

timeval to_timeval(Clock::time_point t)
{
    // On Linux the steady clock is the monotonic clock, which matches the timestamp flag
    // fill_buffer() sets.
    auto us = std::chrono::duration_cast<microseconds>(t.time_since_epoch()).count();
    timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

// One exposure read out: into the oldest queued buffer, or lost.
void produce_frame(double brightness, Clock::time_point t)
{
    // Leaves before a number is taken, so suppressed frames show neither as a sequence gap nor as
    // dropped.
    if (g_faults.no_frames)
        return;
    // The number is used up even when no buffer is waiting, so the caller can see lost frames as
    // gaps in the sequence.
    const uint32_t sequence = g_sequence++;
    g_last_brightness = brightness;
    if (g_queued.empty()) {
        ++g_dropped;
        return;
    }
    const size_t index = g_queued.front();
    g_queued.pop_front();
    SimBuffer &b = g_buffers[index];
    // The generator writes as many bytes as its configured layout asks for, so it must be given
    // the current format first. That format still fits the buffer because set_format() refuses
    // changes while buffers exist.
    frame_generator_configure(format());
    frame_generator_generate(g_memory + b.offset, brightness, sequence);
    b.bytesused = format().sizeimage;
    b.sequence = sequence;
    b.timestamp = to_timeval(t);
    b.state = BufferState::Filled;
    g_filled.push_back(index);
    ++g_delivered;
    // Comes after the index is in g_filled, since that queue decides readability; this is also
    // what wakes a poll in another thread.
    update_readable();
}

// Free-run frames fall due on the clock; they are produced when someone
// next looks (a poll, a request), with the times they were due.
void advance(Clock::time_point t)
{
    if (!free_running() || t < g_next_frame)
        return;
    const microseconds period = frame_period();
    // Counts the frame at g_next_frame plus each whole period since. With the next frame due at
    // 100 ms, a period of 66.667 ms and t at 250 ms, 150 / 66.667 rounds down to 2, so 3 are due:
    // at 100, 166.667 and 233.334 ms.
    const int64_t due = (t - g_next_frame) / period + 1;
    const double brightness = free_run_brightness();
    // Only as many as there are buffers to take them; the rest are lost
    // without being drawn.
    const int64_t drawn = std::min<int64_t>(due, static_cast<int64_t>(g_queued.size()));
    // The earliest due frames get the buffers. In the example above with one buffer queued, the
    // 100 ms frame is drawn and the other two are lost.
    for (int64_t k = 0; k < drawn; ++k)
        produce_frame(brightness, g_next_frame + k * period);
    // The lost frames still use up numbers, as in produce_frame(); with no_frames set they count
    // for nothing there, so they must not count here either.
    if (!g_faults.no_frames) {
        g_sequence += static_cast<uint32_t>(due - drawn);
        g_dropped += static_cast<uint64_t>(due - drawn);
    }
    // Stepping by whole periods keeps the original rhythm however late the call came; the example
    // moves on to 300.001 ms.
    g_next_frame += due * period;
}

// Milliseconds until the next free-run frame falls due, rounded up; -1
// when none will without a change.
int ms_until_next_frame()
{
    if (!free_running())
        return -1;
    auto left = g_next_frame - now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounding up means a poll of this length does not wake just short of the frame: 1 microsecond
    // left gives 1 ms.
    return static_cast<int>((std::chrono::duration_cast<microseconds>(left).count() + 999) / 1000);
}

// Drops the device's own view and the memfd. The caller's mappings keep the pages alive, and
// g_mappings is left for the callers of this function to clear.
void free_buffers()
{
    if (g_memory != nullptr)
        ::munmap(g_memory, g_memory_size);
    if (g_memfd >= 0)
        ::close(g_memfd);
    g_memory = nullptr;
    g_memory_size = 0;
    g_memfd = -1;
    g_buffers.clear();
    g_queued.clear();
    g_filled.clear();
    // With the queue now empty, this drains the eventfd so the descriptor does not stay readable
    // for frames that are gone.
    if (g_fd >= 0)
        update_readable();
}

// Expects the previous buffers to be freed already. Returns an errno value, not -1, and sets the
// globals only once each step has worked, so a failure leaves no half-made set.
int allocate_buffers(uint32_t count)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Buffer offsets are passed to mmap and must be page multiples. With 4096-byte pages a frame
    // of 1,920,000 bytes takes 469 pages, so buffers lie 1,921,024 bytes apart.
    const size_t stride = (format().sizeimage + page - 1) / page * page;
    int fd = memfd_create("tavo-sim-camera", MFD_CLOEXEC);
    if (fd < 0)
        return ENOMEM;
    const size_t size = stride * count;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return ENOMEM;
    }
    // Must be shared: the caller maps the same memfd separately and sees what produce_frame()
    // writes here only through shared pages.
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return ENOMEM;
    }
    g_memfd = fd;
    g_memory = static_cast<uint8_t *>(memory);
    g_memory_size = size;
    g_buffers.assign(count, SimBuffer());
    for (uint32_t i = 0; i < count; ++i)
        g_buffers[i].offset = i * stride;
    return 0;
}

// The device is let go: stream off, buffers freed. Mappings the engine
// still holds stay valid memory, as they do on a real device.
void teardown()
{
    // The control values and g_format are not touched, so they survive a close and the next open.
    g_streaming = false;
    g_exposing = false;
    g_mappings.clear();
    free_buffers();
    g_readable = false;
}

void fill_pix(v4l2_format *f)
{
    const SimFrameFormat &cur = format();
    // Clears only the format union; the caller's type stays as it was given.
    std::memset(&f->fmt, 0, sizeof f->fmt);
    f->fmt.pix.width = cur.width;
    f->fmt.pix.height = cur.height;
    f->fmt.pix.pixelformat = cur.pixelformat;
    f->fmt.pix.field = V4L2_FIELD_NONE;
    f->fmt.pix.bytesperline = cur.bytesperline;
    f->fmt.pix.sizeimage = cur.sizeimage;
    f->fmt.pix.colorspace = V4L2_COLORSPACE_RAW;
}

// Reports the buffer as its state stands now, so callers must change the state before or after
// this call according to what the caller should see.
void fill_buffer(v4l2_buffer *b, size_t index)
{
    const SimBuffer &sb = g_buffers[index];
    // The index comes by value, so callers may pass b->index although the record is wiped here.
    std::memset(b, 0, sizeof *b);
    b->index = static_cast<uint32_t>(index);
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    b->m.offset = static_cast<uint32_t>(sb.offset);
    // The length is the image size, not the page-rounded spacing; vc_mmap() accepts nothing
    // longer.
    b->length = format().sizeimage;
    b->field = V4L2_FIELD_NONE;
    b->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
    if (sb.mappings > 0)
        b->flags |= V4L2_BUF_FLAG_MAPPED;
    if (sb.state == BufferState::Queued)
        b->flags |= V4L2_BUF_FLAG_QUEUED;
    if (sb.state == BufferState::Filled) {
        b->flags |= V4L2_BUF_FLAG_DONE;
        b->bytesused = sb.bytesused;
        b->sequence = sb.sequence;
        b->timestamp = sb.timestamp;
    }
}

void record_control(uint32_t id, int32_t value, int error)
{
    // The record is bounded: at the limit the oldest entry makes room for the new one.
    if (g_record.size() >= kVirtualCameraRecordLimit)
        g_record.pop_front();
    g_record.push_back({id, value, error});
}

// The modes decide what a START/STOP means; changing one abandons an
// exposure in progress.
void set_mode(uint32_t id, int32_t value)
{
    int i = sim_control_index(id);
    // Setting a mode to the value it already has keeps a running exposure and the free-run rhythm.
    if (g_values[i] == value)
        return;
    g_values[i] = value;
    g_exposing = false;
    if (id == CAM_CID_TRIGGER_MODE && free_running())
        restart_free_run(now());
}

int set_control(v4l2_control *c)
{
    ensure_values();
    const int i = sim_control_index(c->id);
    int error = 0;
    // The index must be tested before the table is used: an id that is not in the table has no
    // entry to check against.
    if (i < 0 || g_faults.refused_controls.count(c->id) != 0)
        error = EINVAL;
    else
        error = sim_control_check(sim_controls()[i], c->value);
    // Recorded before the error return, so tests see refused settings too, with their error.
    record_control(c->id, c->value, error);
    if (error != 0)
        return fail(error);

    switch (c->id) {
    case CAM_CID_TRIGGER_MODE:
    case CAM_CID_TRIGGER_SOURCE:
    case CAM_CID_EXPOSURE_MODE:
        set_mode(c->id, c->value);
        break;
    case CAM_CID_EXPOSURE_TIME:
        g_values[i] = c->value;
        // A changed exposure changes the period, so the pace starts over and the next frame is one
        // full new period away.
        if (free_running())
            restart_free_run(now());
        break;
    case CAM_CID_EXPOSURE_START:
        // A second START without a STOP begins the exposure again from now.
        if (trigger_armed()) {
            g_exposing = true;
            g_exposure_start = now();
        }
        break;
    case CAM_CID_EXPOSURE_STOP:
        // A STOP without a START, or after a mode change dropped the exposure, succeeds but gives
        // no frame.
        if (trigger_armed() && g_exposing) {
            const Clock::time_point t = now();
            g_exposing = false;
            g_last_trigger_seconds = std::chrono::duration<double>(t - g_exposure_start).count();
            // Brightness follows the measured time between START and STOP, not the exposure time
            // control, and uses the gain in force at STOP.
            produce_frame(g_faults.light * virtual_camera_brightness(g_last_trigger_seconds, value_of(V4L2_CID_GAIN)),
                          t);
        }
        break;
    case CAM_CID_NO_FRAME:
        break;
    default:
        g_values[i] = c->value;
        break;
    }
    return 0;
}

int query_control(v4l2_queryctrl *q)
{
    // Enumerating controls is not offered; callers have to ask for each id directly.
    if ((q->id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0)
        return fail(EINVAL);
    const int i = sim_control_index(q->id);
    if (i < 0 || g_faults.refused_controls.count(q->id) != 0)
        return fail(EINVAL);
    const SimControlInfo &info = sim_controls()[i];
    std::memset(q, 0, sizeof *q);
    q->id = info.id;
    q->type = info.type;
    std::snprintf(reinterpret_cast<char *>(q->name), sizeof q->name, "%s", info.name);
    q->minimum = info.minimum;
    q->maximum = info.maximum;
    q->step = info.step;
    q->default_value = info.default_value;
    // Buttons hold no value, hence write-only, and they act on each write even if the value is the
    // same.
    if (info.type == V4L2_CTRL_TYPE_BUTTON)
        q->flags = V4L2_CTRL_FLAG_WRITE_ONLY | V4L2_CTRL_FLAG_EXECUTE_ON_WRITE;
    return 0;
}

int identify(camera_id *id)
{
    if (g_faults.refuse_id)
        return fail(EIO);
    std::memset(id, 0, sizeof *id);
    std::snprintf(reinterpret_cast<char *>(id->product_info), sizeof id->product_info,
                  "Simulated monochrome CCD, 1600 x 1200, 12 bit");
    id->camera_ID = 0x00C0FFEE;
    id->type = 1;
    std::snprintf(id->name, sizeof id->name, "SIM-CCD-1600M");
    id->length = static_cast<uint8_t>(std::strlen(id->name));
    return 0;
}

bool capture_type(uint32_t type)
{
    return type == V4L2_BUF_TYPE_VIDEO_CAPTURE;
}

int set_format(v4l2_format *f)
{
    if (!capture_type(f->type))
        return fail(EINVAL);
    // Only the pixel format is taken from the request. The size asked for is ignored, and
    // fill_pix() writes back the one in force.
    const uint32_t pf = f->fmt.pix.pixelformat;
    if ((pf != V4L2_PIX_FMT_GREY && pf != V4L2_PIX_FMT_Y12) || g_faults.refused_formats.count(pf) != 0)
        return fail(EINVAL);
    // The buffers were sized for the current format; a larger one would make produce_frame() write
    // past them.
    if (!g_buffers.empty())
        return fail(EBUSY);
    g_format = sensor_format(pf);
    fill_pix(f);
    return 0;
}

int request_buffers(v4l2_requestbuffers *r)
{
    if (!capture_type(r->type) || r->memory != V4L2_MEMORY_MMAP)
        return fail(EINVAL);
    // Buffers still mapped are orphaned, as current kernels do: the memory
    // stays valid until its mapping goes (the engine frees its buffers at
    // the end without unmapping them).
    g_mappings.clear();
    // The old buffers go even when the new allocation then fails, and a count of 0 simply frees
    // them.
    free_buffers();
    int limit = kVirtualCameraMaxBuffers;
    if (g_faults.max_buffers > 0)
        limit = std::min(limit, g_faults.max_buffers);
    // The grant may be smaller than the request, so the caller must read count back: with
    // max_buffers at 2, asking for 4 yields at most 2.
    const uint32_t count = std::min<uint32_t>(r->count, static_cast<uint32_t>(limit));
    if (count > 0) {
        int error = allocate_buffers(count);
        if (error != 0)
            return fail(error);
    }
    r->count = count;
    r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
    r->flags = 0;
    std::memset(r->reserved, 0, sizeof r->reserved);
    return 0;
}

int query_buffer(v4l2_buffer *b)
{
    if (!capture_type(b->type) || b->index >= g_buffers.size())
        return fail(EINVAL);
    fill_buffer(b, b->index);
    return 0;
}

int queue_buffer(v4l2_buffer *b)
{
    if (!capture_type(b->type) || b->memory != V4L2_MEMORY_MMAP || b->index >= g_buffers.size())
        return fail(EINVAL);
    SimBuffer &sb = g_buffers[b->index];
    // Refusing a buffer that is already queued or filled keeps each index in the queues at most
    // once.
    if (sb.state != BufferState::Idle)
        return fail(EINVAL);
    sb.state = BufferState::Queued;
    g_queued.push_back(b->index);
    fill_buffer(b, b->index);
    return 0;
}

// Takes g_mutex itself, so it must be called with the lock released.
int wait_for_device(int timeout_ms);

// Takes the caller's lock by reference because it has to let go of it while it waits. Each pass
// starts from the current state, since other threads may have changed it meanwhile.
int dequeue_buffer(std::unique_lock<std::mutex> &lock, v4l2_buffer *b)
{
    if (!capture_type(b->type) || b->memory != V4L2_MEMORY_MMAP)
        return fail(EINVAL);
    for (;;) {
        // Comes before the queue is looked at, so an injected failure costs no frame: one already
        // filled is still there for the next call.
        if (g_faults.fail_dequeues > 0) {
            --g_faults.fail_dequeues;
            return fail(g_faults.fail_errno);
        }
        advance(now());
        if (!g_filled.empty()) {
            const size_t index = g_filled.front();
            g_filled.pop_front();
            // Must run before the state turns Idle, because bytesused, sequence and timestamp are
            // reported only for a Filled buffer.
            fill_buffer(b, index);
            g_buffers[index].state = BufferState::Idle;
            // V4L2 hands a dequeued buffer back with neither DONE nor QUEUED set.
            b->flags &= ~V4L2_BUF_FLAG_DONE;
            update_readable();
            return 0;
        }
        if (g_nonblocking)
            return fail(EAGAIN);
        // Nothing is filled and nothing can be, so a blocking wait would have no frame to wait
        // for.
        if (g_queued.empty())
            return fail(EINVAL);
        // The wait takes g_mutex, which is not recursive, so holding it would deadlock; other
        // threads also need it to stop an exposure or queue a buffer.
        lock.unlock();
        wait_for_device(kPollSliceMs);
        lock.lock();
        // The device may have been closed during the wait.
        if (g_fd < 0)
            return fail(EBADF);
    }
}

int stream(unsigned long request, const int *type)
{
    if (type == nullptr || !capture_type(static_cast<uint32_t>(*type)))
        return fail(EINVAL);
    if (request == VIDIOC_STREAMON) {
        if (g_buffers.empty())
            return fail(EINVAL);
        // Starting a stream that already runs succeeds without shifting the next frame's due time.
        if (!g_streaming) {
            g_streaming = true;
            if (free_running())
                restart_free_run(now());
        }
    } else {
        g_streaming = false;
    }
    return 0;
}

// ---- The calls behind the seam ---------------------------------------------

// TAVO_SIM_CAMERA_FAULTS is applied through the knobs, which take the lock
// themselves.
void read_environment_once()
{
    {
        // The lock is held only for the flag and must be gone before virtual_camera_apply_faults()
        // runs, which would otherwise block on it.
        std::lock_guard<std::mutex> guard(g_mutex);
        if (g_env_read)
            return;
        g_env_read = true;
    }
    const char *list = std::getenv("TAVO_SIM_CAMERA_FAULTS");
    if (list == nullptr || *list == '\0')
        return;
    std::string error;
    if (!virtual_camera_apply_faults(list, &error))
        std::fprintf(stderr, "virtual camera: TAVO_SIM_CAMERA_FAULTS: %s\n", error.c_str());
}

int vc_stat(const char *path, struct stat *st)
{
    if (!is_camera_path(path))
        return ::stat(path, st);
    read_environment_once();
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_faults.absent)
        return fail(ENOENT);
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(kVideoMajor, 0);
    st->st_nlink = 1;
    st->st_blksize = 4096;
    return 0;
}

int vc_access(const char *path, int mode)
{
    if (!is_camera_path(path))
        return ::access(path, mode);
    read_environment_once();
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_faults.absent)
        return fail(ENOENT);
    // Reading and writing are allowed, but a device node is not executable.
    if ((mode & X_OK) != 0)
        return fail(EACCES);
    return 0;
}

int vc_open(const char *path, int flags)
{
    if (!is_camera_path(path))
        return ::open(path, flags);
    read_environment_once();
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_faults.absent)
        return fail(ENOENT);
    // One opener at a time, as the state exists only once.
    if (g_fd >= 0)
        return fail(EBUSY);
    // Close-on-exec only when asked for, as a real device node opens.
    int fd = eventfd(0, EFD_NONBLOCK | ((flags & O_CLOEXEC) != 0 ? EFD_CLOEXEC : 0));
    if (fd < 0)
        return -1;
    g_fd = fd;
    // The eventfd itself is always non-blocking so that update_readable() cannot hang; what the
    // caller asked for is kept here and decides whether DQBUF waits.
    g_nonblocking = (flags & O_NONBLOCK) != 0;
    g_readable = false;
    // Called for its side effect: it settles the default layout if none was chosen yet.
    format();
    ensure_values();
    return fd;
}

int vc_close(int fd)
{
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        if (fd >= 0 && fd == g_fd) {
            teardown();
            // Forgotten before the real close, so that if the system reuses the number for another
            // file, calls on it are not taken for the camera's.
            g_fd = -1;
        }
    }
    return ::close(fd);
}

int vc_ioctl(int fd, unsigned long request, void *arg)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    if (fd < 0 || fd != g_fd) {
        // A real ioctl may block, so it must not hold up the simulated device.
        lock.unlock();
        return ::ioctl(fd, request, arg);
    }
    if (arg == nullptr)
        return fail(EFAULT);
    if (g_faults.refused_requests.count(request) != 0)
        return fail(EIO);
    // Due frames are produced before the request acts, so a new gain or exposure time does not
    // reach back to frames that fell due under the old one.
    advance(now());
    switch (request) {
    case VIDIOC_S_FMT:
        return set_format(static_cast<v4l2_format *>(arg));
    case VIDIOC_G_FMT: {
        auto *f = static_cast<v4l2_format *>(arg);
        if (!capture_type(f->type))
            return fail(EINVAL);
        fill_pix(f);
        return 0;
    }
    case VIDIOC_REQBUFS:
        return request_buffers(static_cast<v4l2_requestbuffers *>(arg));
    case VIDIOC_QUERYBUF:
        return query_buffer(static_cast<v4l2_buffer *>(arg));
    case VIDIOC_QBUF:
        return queue_buffer(static_cast<v4l2_buffer *>(arg));
    case VIDIOC_DQBUF:
        return dequeue_buffer(lock, static_cast<v4l2_buffer *>(arg));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
        return stream(request, static_cast<const int *>(arg));
    case VIDIOC_S_CTRL:
        return set_control(static_cast<v4l2_control *>(arg));
    case VIDIOC_QUERYCTRL:
        return query_control(static_cast<v4l2_queryctrl *>(arg));
    case CAM_IOC_GET_ID:
        return identify(static_cast<camera_id *>(arg));
    default:
        return fail(ENOTTY);
    }
}

void *vc_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (fd < 0 || fd != g_fd)
        return ::mmap(addr, length, prot, flags, fd, offset);
    if (g_faults.refuse_mmap) {
        errno = EIO;
        return MAP_FAILED;
    }
    // V4L2 buffers are only ever shared with the device.
    if ((flags & MAP_SHARED) == 0 || length == 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    for (size_t i = 0; i < g_buffers.size(); ++i) {
        SimBuffer &b = g_buffers[i];
        // The offset selects the buffer and must be exactly the start that QUERYBUF reported.
        if (static_cast<off_t>(b.offset) != offset)
            continue;
        if (length > format().sizeimage) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        // The pages come from the memfd, since an eventfd cannot be mapped; the buffer's offset is
        // also its true position in that file.
        void *p = ::mmap(addr, length, prot, flags, g_memfd, offset);
        if (p != MAP_FAILED) {
            ++b.mappings;
            g_mappings.push_back({p, length, i});
        }
        return p;
    }
    errno = EINVAL;
    return MAP_FAILED;
}

int vc_munmap(void *addr, size_t length)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Looked up by start address. The lock is kept until the entry is erased, so vc_mmap() cannot
    // be given the same address and record it in between.
    auto it = std::find_if(g_mappings.begin(), g_mappings.end(), [&](const Mapping &m) { return m.addr == addr; });
    int r = ::munmap(addr, length);
    if (r == 0 && it != g_mappings.end()) {
        // Mappings orphaned by REQBUFS have already left g_mappings, so unmapping one later does
        // not lower the count of a new buffer.
        if (it->index < g_buffers.size())
            --g_buffers[it->index].mappings;
        g_mappings.erase(it);
    }
    return r;
}

// A real poll on the real descriptor, in slices: between them free-run
// frames that fell due are produced, which makes the descriptor readable.
int poll_device(struct pollfd *fds, nfds_t nfds, int timeout_ms)
{
    // Runs on the real clock even under the manual one, so timeouts still expire. With a negative
    // timeout the deadline is not used and the loop goes on until poll returns something.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        int until_frame;
        {
            std::lock_guard<std::mutex> guard(g_mutex);
            advance(now());
            until_frame = ms_until_next_frame();
        }
        int slice = kPollSliceMs;
        // Sleeps no longer than until the next frame: one due in 40 ms shortens the slice from 100
        // to 40.
        if (until_frame >= 0)
            slice = std::min(slice, until_frame);
        bool last = false;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now()).count();
            int left_ms = static_cast<int>(std::max<int64_t>(0, (left + 999) / 1000));
            // If the caller's timeout ends within this slice, it is the last: 30 ms left against a
            // slice of 40 waits 30.
            if (left_ms <= slice) {
                slice = left_ms;
                last = true;
            }
        }
        int r = ::poll(fds, nfds, slice);
        // Ready descriptors and errors, an interrupted call among them, go straight to the caller.
        if (r != 0)
            return r;
        if (last) {
            // A frame may have fallen due in the last slice.
            {
                std::lock_guard<std::mutex> guard(g_mutex);
                advance(now());
            }
            // Looks once more without waiting, so a frame produced just above is reported instead
            // of a timeout.
            return ::poll(fds, nfds, 0);
        }
    }
}

int wait_for_device(int timeout_ms)
{
    int fd;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        fd = g_fd;
    }
    // If the camera was closed meanwhile, fd is -1; poll ignores negative descriptors and just
    // sleeps out the time, after which dequeue_buffer() notices the close.
    pollfd p{fd, POLLIN, 0};
    return poll_device(&p, 1, timeout_ms);
}

int vc_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms)
{
    bool ours = false;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        // The g_fd test keeps entries with fd -1, which poll allows, from matching a closed
        // camera.
        for (nfds_t i = 0; i < nfds && g_fd >= 0; ++i)
            ours = ours || fds[i].fd == g_fd;
    }
    if (!ours)
        return ::poll(fds, nfds, timeout_ms);
    return poll_device(fds, nfds, timeout_ms);
}

// Filled by position, so the order must follow the members of VideoDeviceOps.
const VideoDeviceOps kOps = {vc_stat, vc_access, vc_open, vc_close, vc_ioctl, vc_mmap, vc_munmap, vc_poll};

} // namespace

const VideoDeviceOps *virtual_camera_ops()
{
    return &kOps;
}

// Linear in time, exponential in gain: the reference exposure at gain 0 gives 1, twice that
// exposure at gain 51 gives 4.
double virtual_camera_brightness(double seconds, int gain)
{
    // The gain control spans 30 dB: a doubling every 51 steps.
    return seconds / kVirtualCameraReferenceExposure * std::exp2(gain / 51.0);
}

void virtual_camera_reset()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_fd >= 0) {
        // Closes directly instead of through vc_close(), which would wait for the lock already
        // held here.
        teardown();
        ::close(g_fd);
        g_fd = -1;
    }
    g_faults = Faults();
    g_env_read = false;
    g_format = SimFrameFormat();
    // An empty list makes ensure_values() load the power-up values at the next use.
    g_values.clear();
    g_exposing = false;
    g_sequence = 0;
    g_delivered = g_dropped = 0;
    g_last_brightness = g_last_trigger_seconds = 0.0;
    g_record.clear();
    g_manual_clock = false;
}

void virtual_camera_set_absent(bool absent)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Checked by stat, access and open only; a descriptor that is already open goes on working.
    g_faults.absent = absent;
}

void virtual_camera_set_light(double fraction)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_faults.light = fraction;
}

void virtual_camera_set_no_frames(bool no_frames)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_faults.no_frames = no_frames;
}

void virtual_camera_fail_dequeues(int count, int error)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // A negative count is taken as 0, which cancels failures still outstanding.
    g_faults.fail_dequeues = std::max(count, 0);
    g_faults.fail_errno = error;
}

// A refused control fails both when set and when queried, as if the camera did not have it.
void virtual_camera_refuse_control(uint32_t id, bool refuse)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (refuse)
        g_faults.refused_controls.insert(id);
    else
        g_faults.refused_controls.erase(id);
}

void virtual_camera_refuse_identity(bool refuse)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_faults.refuse_id = refuse;
}

void virtual_camera_set_max_buffers(int count)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Zero or less lifts the limit. It applies from the next REQBUFS; buffers already granted
    // stay.
    g_faults.max_buffers = std::max(count, 0);
}

void virtual_camera_refuse_request(unsigned long request, bool refuse)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (refuse)
        g_faults.refused_requests.insert(request);
    else
        g_faults.refused_requests.erase(request);
}

void virtual_camera_refuse_mmap(bool refuse)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_faults.refuse_mmap = refuse;
}

void virtual_camera_refuse_format(uint32_t pixelformat, bool refuse)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (refuse)
        g_faults.refused_formats.insert(pixelformat);
    else
        g_faults.refused_formats.erase(pixelformat);
}

void virtual_camera_set_reported_size(uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_faults.width = width;
    // Either dimension at 0 falls back to the sensor's own.
    g_faults.height = height;
}

void virtual_camera_use_manual_clock(bool manual)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Starts from the present so due times already set remain meaningful; switching on a second
    // time does not move the clock.
    if (manual && !g_manual_clock)
        g_manual_now = Clock::now();
    g_manual_clock = manual;
}

void virtual_camera_advance_clock(microseconds step)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Only moves the time. Frames that fall due by it are produced at the next camera ioctl, poll
    // or state query.
    g_manual_now += step;
}

std::vector<VirtualCameraControl> virtual_camera_controls()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Returns a copy, oldest first, which stays unchanged while further controls are recorded.
    return std::vector<VirtualCameraControl>(g_record.begin(), g_record.end());
}

void virtual_camera_clear_controls()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_record.clear();
}

VirtualCameraState virtual_camera_state()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    // Brings free run up to date first, so asking for the state can itself fill buffers and make
    // the descriptor readable.
    advance(now());
    VirtualCameraState s;
    s.absent = g_faults.absent;
    s.open = g_fd >= 0;
    s.nonblocking = g_nonblocking;
    s.streaming = g_streaming;
    const SimFrameFormat &f = format();
    s.pixelformat = f.pixelformat;
    s.width = f.width;
    s.height = f.height;
    s.bytesperline = f.bytesperline;
    s.sizeimage = f.sizeimage;
    s.buffers = static_cast<int>(g_buffers.size());
    s.queued = static_cast<int>(g_queued.size());
    s.filled = static_cast<int>(g_filled.size());
    s.mapped = static_cast<int>(g_mappings.size());
    s.trigger_mode = value_of(CAM_CID_TRIGGER_MODE);
    s.trigger_source = value_of(CAM_CID_TRIGGER_SOURCE);
    s.exposure_mode = value_of(CAM_CID_EXPOSURE_MODE);
    s.exposure_time_us = value_of(CAM_CID_EXPOSURE_TIME);
    s.gain = value_of(V4L2_CID_GAIN);
    s.auto_shutter = value_of(CAM_CID_AUTO_SHUTTER) != 0;
    s.auto_white_balance = value_of(V4L2_CID_AUTO_WHITE_BALANCE) != 0;
    s.autogain = value_of(V4L2_CID_AUTOGAIN) != 0;
    s.exposing = g_exposing;
    // The number the next frame will get, not that of the last one.
    s.sequence = g_sequence;
    s.frames_delivered = g_delivered;
    s.frames_dropped = g_dropped;
    s.last_brightness = g_last_brightness;
    s.last_trigger_seconds = g_last_trigger_seconds;
    return s;
}

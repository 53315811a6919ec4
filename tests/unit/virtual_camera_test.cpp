// The simulated camera, driven through the video device seam the way the
// camera engine drives it.
#include "camera/camera_controls.h"
#include "platform/paths.h"
#include "platform/video_device.h"
#include "sim/frame_generator.h"
#include "sim/install_camera.h"
#include "sim/virtual_camera.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <set>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr uint32_t kCapture = V4L2_BUF_TYPE_VIDEO_CAPTURE;
// One GREY frame is 1600 x 1200 pixels of one byte, 1,920,000 bytes. Y12 takes two bytes a pixel
// and so doubles that to 3,840,000.
constexpr size_t kGreyBytes = 1600 * 1200;
constexpr size_t kY12Bytes = 1600 * 1200 * 2;

// Returns what the request returned and leaves errno as the device set it, so a test that expects
// a refusal must read errno before it makes another call.
int set_ctrl(int fd, uint32_t id, int32_t value)
{
    v4l2_control c;
    std::memset(&c, 0xff, sizeof c);
    c.id = id;
    c.value = value;
    return video_ioctl(fd, VIDIOC_S_CTRL, &c);
}

// The engine's three control sequences, and its auto functions off.
void free_run_sequence(int fd, int32_t exposure_us)
{
    // The ASSERT macros return from this helper, not from the test that called it, so a failed
    // step here is reported while the test body runs on. The same holds for the other void helpers
    // that assert.
    ASSERT_EQ(set_ctrl(fd, CAM_CID_TRIGGER_MODE, 0), 0);
    ASSERT_EQ(set_ctrl(fd, CAM_CID_TRIGGER_SOURCE, 0), 0);
    ASSERT_EQ(set_ctrl(fd, CAM_CID_EXPOSURE_MODE, 0), 0);
    ASSERT_EQ(set_ctrl(fd, CAM_CID_EXPOSURE_TIME, exposure_us), 0);
}

// After this the host times the exposure: START opens it and STOP ends it with one frame. Exposure
// mode 2 is part of the bargain; with mode 0 left from the free-run sequence, START and STOP give
// no frame even when trigger mode and source are both 1.
void trigger_sequence(int fd)
{
    ASSERT_EQ(set_ctrl(fd, CAM_CID_TRIGGER_MODE, 1), 0);
    ASSERT_EQ(set_ctrl(fd, CAM_CID_TRIGGER_SOURCE, 1), 0);
    ASSERT_EQ(set_ctrl(fd, CAM_CID_EXPOSURE_MODE, 2), 0);
}

// With the auto functions on, a free-run frame keeps brightness 1 whatever exposure time is set.
// Tests that expect a level to follow exposure or gain call this first; gain is also put to 0 so
// that 10 ms means brightness 1.
void autos_off(int fd)
{
    ASSERT_EQ(set_ctrl(fd, CAM_CID_AUTO_SHUTTER, 0), 0);
    ASSERT_EQ(set_ctrl(fd, V4L2_CID_AUTO_WHITE_BALANCE, 0), 0);
    ASSERT_EQ(set_ctrl(fd, V4L2_CID_AUTOGAIN, 0), 0);
    ASSERT_EQ(set_ctrl(fd, V4L2_CID_GAIN, 0), 0);
}

// The device as the engine holds it: open, buffers mapped.
class Device {
public:
    // Non-blocking by default, so a dequeue with no frame ready fails with EAGAIN instead of
    // waiting. The open is not checked here: a constructor cannot use ASSERT, so tests or start()
    // check fd.
    explicit Device(int flags = O_RDWR | O_NONBLOCK) : fd(video_open(camera_device_path().c_str(), flags)) {}
    // Mappings go before the descriptor. A test that closes the device itself must set fd to -1,
    // or it would be closed a second time here. As a local of the test body, the object is
    // destroyed before the fixture's TearDown, while the simulated operations are still installed.
    ~Device()
    {
        unmap_all();
        if (fd >= 0)
            video_close(fd);
    }
    // A copy would unmap the same memory and close the same descriptor twice.
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Asks for the sensor's own size. The device may answer with another one, as it does when a
    // reported size has been set, and that answer is dropped here; read it back with VIDIOC_G_FMT
    // when it matters.
    int set_format(uint32_t pixelformat)
    {
        v4l2_format f;
        std::memset(&f, 0, sizeof f);
        f.type = kCapture;
        f.fmt.pix.width = 1600;
        f.fmt.pix.height = 1200;
        f.fmt.pix.pixelformat = pixelformat;
        return video_ioctl(fd, VIDIOC_S_FMT, &f);
    }

    // Granted count, or -1.
    int request(uint32_t count)
    {
        // The device writes the number it really granted back into r.count, which can be lower
        // than asked: 4 asked with a limit of 2 gives 2. A count of 0 frees the buffers and
        // returns 0, so 0 is a success here and -1 the failure.
        v4l2_requestbuffers r;
        std::memset(&r, 0, sizeof r);
        r.count = count;
        r.type = kCapture;
        r.memory = V4L2_MEMORY_MMAP;
        return video_ioctl(fd, VIDIOC_REQBUFS, &r) == 0 ? static_cast<int>(r.count) : -1;
    }

    // QUERYBUF supplies the length and the offset that mmap needs for buffer i. Entries are
    // appended in index order, so maps[i] is buffer i provided maps was empty at the start; take()
    // and queue_all() count on that. If a step fails, the mappings made so far stay in maps for
    // unmap_all() to release.
    bool map_all(int count)
    {
        for (int i = 0; i < count; ++i) {
            v4l2_buffer b;
            std::memset(&b, 0, sizeof b);
            b.index = static_cast<uint32_t>(i);
            b.type = kCapture;
            b.memory = V4L2_MEMORY_MMAP;
            if (video_ioctl(fd, VIDIOC_QUERYBUF, &b) != 0)
                return false;
            void *p = video_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
            if (p == MAP_FAILED)
                return false;
            maps.push_back({static_cast<uint8_t *>(p), b.length});
        }
        return true;
    }

    // Clearing the list makes a second call harmless, so a test may unmap early and still leave
    // the destructor to do its part.
    void unmap_all()
    {
        for (const Map &m : maps)
            video_munmap(m.start, m.length);
        maps.clear();
    }

    int queue(uint32_t index)
    {
        v4l2_buffer b;
        std::memset(&b, 0, sizeof b);
        b.index = index;
        b.type = kCapture;
        b.memory = V4L2_MEMORY_MMAP;
        return video_ioctl(fd, VIDIOC_QBUF, &b);
    }

    // Goes by the number of mapped buffers, so map_all() must have run first; with nothing mapped
    // it queues nothing and still returns true.
    bool queue_all()
    {
        for (size_t i = 0; i < maps.size(); ++i) {
            if (queue(static_cast<uint32_t>(i)) != 0)
                return false;
        }
        return true;
    }

    int stream(bool on)
    {
        int type = kCapture;
        return video_ioctl(fd, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &type);
    }

    // Format, buffers, queued; the stream as asked.
    void start(uint32_t pixelformat, int count, bool stream_on)
    {
        // Maps and queues the granted count rather than the requested one, so the helper also
        // works when the device gives fewer buffers. Callers that need controls in place before
        // the first frame pass stream_on as false and start the stream themselves.
        ASSERT_GT(fd, 0);
        ASSERT_EQ(set_format(pixelformat), 0);
        int granted = request(static_cast<uint32_t>(count));
        ASSERT_GT(granted, 0);
        ASSERT_TRUE(map_all(granted));
        ASSERT_TRUE(queue_all());
        if (stream_on) {
            ASSERT_EQ(stream(true), 0);
        }
    }

    // The engine's format switch: unmap, free, set, request, map, queue.
    void switch_format(uint32_t pixelformat, int count)
    {
        // The order matters: the device refuses a new format with EBUSY while buffers are
        // allocated, so they are freed before set_format. The stream is not touched, which lets a
        // test switch while it is on.
        unmap_all();
        ASSERT_EQ(request(0), 0);
        ASSERT_EQ(set_format(pixelformat), 0);
        int granted = request(static_cast<uint32_t>(count));
        ASSERT_GT(granted, 0);
        ASSERT_TRUE(map_all(granted));
        ASSERT_TRUE(queue_all());
    }

    // Returns 0 when the timeout passes with nothing ready and a negative number when the poll
    // fails. A timeout of 0 just asks for the present state, which is what the tests on the manual
    // clock need.
    int wait(int timeout_ms)
    {
        pollfd p{fd, POLLIN, 0};
        int r = video_poll(&p, 1, timeout_ms);
        return r > 0 && (p.revents & POLLIN) != 0 ? 1 : r;
    }

    // The struct is filled with 0xff first, so a field the device forgets to write shows up as
    // nonsense: an unwritten bytesused would read 4294967295, not a believable 0.
    int dequeue(v4l2_buffer *b)
    {
        std::memset(b, 0xff, sizeof *b);
        b->type = kCapture;
        b->memory = V4L2_MEMORY_MMAP;
        return video_ioctl(fd, VIDIOC_DQBUF, b);
    }

    // The next ready frame, its buffer queued again; empty when none.
    std::vector<uint8_t> take(v4l2_buffer *out = nullptr)
    {
        // The pixels are copied before the buffer is queued again, because from then on the device
        // may write the next frame into it. When the dequeue fails, *out is left as it was and
        // errno still tells why.
        v4l2_buffer b;
        if (dequeue(&b) != 0)
            return {};
        std::vector<uint8_t> frame(maps[b.index].start, maps[b.index].start + b.bytesused);
        queue(b.index);
        if (out != nullptr)
            *out = b;
        return frame;
    }

    // The length is kept beside the address because munmap needs it, and it differs between the
    // two formats.
    struct Map {
        uint8_t *start;
        size_t length;
    };
    int fd;
    std::vector<Map> maps;
};

// Builds the picture the camera should have delivered, for byte-by-byte comparison. The generate
// call is given no dimensions, so configure must come first. The sequence number is an input too:
// pass the one from the dequeued buffer, or the frames will not match.
std::vector<uint8_t> expected_frame(uint32_t pixelformat, double brightness, uint32_t sequence)
{
    SimFrameFormat f;
    f.pixelformat = pixelformat;
    f.width = 1600;
    f.height = 1200;
    f.bytesperline = pixelformat == V4L2_PIX_FMT_Y12 ? 3200 : 1600;
    f.sizeimage = f.bytesperline * 1200;
    std::vector<uint8_t> frame(f.sizeimage);
    frame_generator_configure(f);
    frame_generator_generate(frame.data(), brightness, sequence);
    return frame;
}

// Samples are stored low byte first. Pixel (1, 0) sits at bytes 2 and 3; with 0xff and 0x0f there
// the value is 0x0fff, or 4095, the top of the 12-bit range.
uint16_t y12_at(const std::vector<uint8_t> &frame, int x, int y)
{
    size_t i = (static_cast<size_t>(y) * 1600 + x) * 2;
    return static_cast<uint16_t>(frame[i] | (frame[i + 1] << 8));
}

// Both ends of each range are included, hence the + 1 in the divisor: columns 300 to 600 and rows
// 154 to 165 are 301 x 12 = 3612 pixels. Meant for GREY frames 1600 wide, since it reads one byte
// per pixel.
double mean_grey(const std::vector<uint8_t> &frame, int x0, int x1, int y0, int y1)
{
    double sum = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x)
            sum += frame[static_cast<size_t>(y) * 1600 + x];
    }
    return sum / ((x1 - x0 + 1) * (y1 - y0 + 1));
}

// A patch of plain gel between lanes: never saturated at short exposures.
double background(const std::vector<uint8_t> &frame)
{
    return mean_grey(frame, 300, 600, 154, 165);
}

// One host-timed exposure on the manual clock.
void expose(int fd, microseconds duration)
{
    // Between START and STOP just the manual clock moves, so the measured exposure is exactly the
    // given duration. The test must have switched to the manual clock beforehand.
    ASSERT_EQ(set_ctrl(fd, CAM_CID_EXPOSURE_START, 1), 0);
    virtual_camera_advance_clock(duration);
    ASSERT_EQ(set_ctrl(fd, CAM_CID_EXPOSURE_STOP, 1), 0);
}

// Gives each test a camera in its reset state behind the video calls. The camera and the installed
// operations are process-wide, so both are put back afterwards; otherwise a fault or control set
// by one test would leak into the next.
class VirtualCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the reset, because after a reset the fault list is taken from the
        // environment again at the first look-up.
        unsetenv("TAVO_SIM_CAMERA_FAULTS");
        virtual_camera_reset();
        video_device_set_ops(virtual_camera_ops());
    }
    void TearDown() override
    {
        virtual_camera_reset();
        // With no operations installed the video calls go to the system again, which the seam
        // tests further down depend on.
        video_device_set_ops(nullptr);
        unsetenv("TAVO_SIM_CAMERA_FAULTS");
    }
    TempRoot root_;
};

// ---- The engine's start-up requests ------------------------------------------

TEST_F(VirtualCamera, AnswersTheEngineStartSequence)
{
    struct stat st;
    ASSERT_EQ(video_stat(camera_device_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(video_access(camera_device_path().c_str(), R_OK | W_OK), 0);

    Device dev;
    ASSERT_GT(dev.fd, 0);

    camera_id id;
    // Filled with 0xff so that the terminator found below must have been written by the device.
    // The memchr check has to pass before strlen is used, or strlen could run past the end of the
    // name.
    std::memset(&id, 0xff, sizeof id);
    ASSERT_EQ(video_ioctl(dev.fd, CAM_IOC_GET_ID, &id), 0);
    ASSERT_NE(std::memchr(id.name, '\0', sizeof id.name), nullptr);
    EXPECT_GT(std::strlen(id.name), 0u);
    EXPECT_EQ(id.length, std::strlen(id.name));
    EXPECT_EQ(id.user_data[0], 0);

    ASSERT_EQ(dev.set_format(V4L2_PIX_FMT_GREY), 0);
    v4l2_format f;
    std::memset(&f, 0xff, sizeof f);
    f.type = kCapture;
    ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_G_FMT, &f), 0);
    EXPECT_EQ(f.fmt.pix.width, 1600u);
    EXPECT_EQ(f.fmt.pix.height, 1200u);
    EXPECT_EQ(f.fmt.pix.pixelformat, V4L2_PIX_FMT_GREY);
    EXPECT_EQ(f.fmt.pix.bytesperline, 1600u);
    EXPECT_EQ(f.fmt.pix.sizeimage, 1920000u);
    EXPECT_EQ(f.fmt.pix.field, static_cast<uint32_t>(V4L2_FIELD_NONE));
    EXPECT_EQ(f.fmt.pix.priv, 0u);
    EXPECT_EQ(f.fmt.pix.flags, 0u);

    autos_off(dev.fd);
    v4l2_queryctrl q;
    std::memset(&q, 0xff, sizeof q);
    q.id = CAM_CID_EXPOSURE_TIME;
    ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYCTRL, &q), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(q.name), "Exposure Time (us)");
    EXPECT_EQ(q.minimum, 10);
    // In microseconds: from 10 us up to 30 s.
    EXPECT_EQ(q.maximum, 30000000);
    EXPECT_EQ(q.reserved[0], 0u);

    v4l2_requestbuffers r;
    std::memset(&r, 0xff, sizeof r);
    r.count = 4;
    r.type = kCapture;
    r.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_REQBUFS, &r), 0);
    ASSERT_GE(r.count, 1u);
    ASSERT_LE(r.count, 4u);
    EXPECT_EQ(r.reserved[0], 0);

    // mmap accepts page-aligned offsets, so each buffer's offset must be a multiple of the page
    // size. Collecting them in a set shows they are distinct: a repeated offset would make the set
    // smaller than the buffer count.
    const long page = sysconf(_SC_PAGESIZE);
    std::set<uint32_t> offsets;
    for (uint32_t i = 0; i < r.count; ++i) {
        v4l2_buffer b;
        std::memset(&b, 0xff, sizeof b);
        b.index = i;
        b.type = kCapture;
        b.memory = V4L2_MEMORY_MMAP;
        ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYBUF, &b), 0);
        EXPECT_EQ(b.length, 1920000u);
        EXPECT_EQ(b.m.offset % page, 0u);
        EXPECT_EQ(b.bytesused, 0u);
        EXPECT_EQ(b.flags & (V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE), 0u);
        EXPECT_EQ(b.reserved2, 0u);
        offsets.insert(b.m.offset);
    }
    EXPECT_EQ(offsets.size(), r.count);
    ASSERT_TRUE(dev.map_all(static_cast<int>(r.count)));
    ASSERT_TRUE(dev.queue_all());
    ASSERT_EQ(dev.stream(true), 0);

    // The first free-run frame: 10 ms, gain 0, autos off is brightness 1.
    ASSERT_EQ(dev.wait(2000), 1);
    v4l2_buffer b;
    ASSERT_EQ(dev.dequeue(&b), 0);
    EXPECT_LT(b.index, r.count);
    EXPECT_EQ(b.bytesused, 1920000u);
    EXPECT_EQ(b.field, static_cast<uint32_t>(V4L2_FIELD_NONE));
    EXPECT_NE(b.flags & V4L2_BUF_FLAG_MAPPED, 0u);
    EXPECT_EQ(b.flags & (V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE), 0u);
    EXPECT_EQ(b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK, V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC);
    // Compared in the mapping itself, before the buffer is queued again and could be overwritten.
    std::vector<uint8_t> want = expected_frame(V4L2_PIX_FMT_GREY, 1.0, b.sequence);
    EXPECT_EQ(std::memcmp(dev.maps[b.index].start, want.data(), want.size()), 0);
    ASSERT_EQ(dev.queue(b.index), 0);

    ASSERT_EQ(dev.stream(false), 0);
    dev.unmap_all();
    EXPECT_EQ(dev.request(0), 0);
    EXPECT_EQ(virtual_camera_state().buffers, 0);
    ASSERT_EQ(video_close(dev.fd), 0);
    // Tells the destructor that the descriptor is already closed.
    dev.fd = -1;
    EXPECT_FALSE(virtual_camera_state().open);
}

TEST_F(VirtualCamera, ServesBothFormatsAndRefusesOthers)
{
    Device dev;
    ASSERT_GT(dev.fd, 0);
    struct Case {
        uint32_t pixelformat;
        uint32_t bytesperline, sizeimage;
    };
    // Y12 goes first and GREY last, so the camera is left in GREY and the loop of refused formats
    // below can check that a refusal does not change it. The sizes follow from the format: 3200 x
    // 1200 = 3,840,000 and 1600 x 1200 = 1,920,000.
    for (const Case &c : {Case{V4L2_PIX_FMT_Y12, 3200, 3840000}, Case{V4L2_PIX_FMT_GREY, 1600, 1920000}}) {
        v4l2_format f;
        std::memset(&f, 0xff, sizeof f);
        f.type = kCapture;
        f.fmt.pix.width = 640; // the sensor's size whatever is asked
        f.fmt.pix.height = 480;
        f.fmt.pix.pixelformat = c.pixelformat;
        ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_S_FMT, &f), 0);
        EXPECT_EQ(f.fmt.pix.width, 1600u);
        EXPECT_EQ(f.fmt.pix.height, 1200u);
        EXPECT_EQ(f.fmt.pix.bytesperline, c.bytesperline);
        EXPECT_EQ(f.fmt.pix.sizeimage, c.sizeimage);
        EXPECT_EQ(f.fmt.pix.priv, 0u);
        EXPECT_EQ(virtual_camera_state().pixelformat, c.pixelformat);
    }
    for (uint32_t other : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_Y16, V4L2_PIX_FMT_RGB24, 0u}) {
        // Cleared so that an EINVAL left over from the previous round cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(dev.set_format(other), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(virtual_camera_state().pixelformat, V4L2_PIX_FMT_GREY);
    }
    v4l2_format out;
    std::memset(&out, 0, sizeof out);
    out.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    out.fmt.pix.pixelformat = V4L2_PIX_FMT_GREY;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_S_FMT, &out), -1);
    EXPECT_EQ(errno, EINVAL);

    // Not while buffers are allocated.
    ASSERT_EQ(dev.request(2), 2);
    EXPECT_EQ(dev.set_format(V4L2_PIX_FMT_Y12), -1);
    EXPECT_EQ(errno, EBUSY);
}

TEST_F(VirtualCamera, Y12FramesHoldTheGreySceneInTwelveBits)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 1, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    // Both frames are exposed for the same 20 ms at gain 0, so they show the same scene at the
    // same brightness and can be compared pixel by pixel.
    expose(dev.fd, milliseconds(20));
    std::vector<uint8_t> grey = dev.take();
    ASSERT_EQ(grey.size(), kGreyBytes);

    dev.switch_format(V4L2_PIX_FMT_Y12, 1);
    expose(dev.fd, milliseconds(20));
    std::vector<uint8_t> y12 = dev.take();
    ASSERT_EQ(y12.size(), kY12Bytes);

    std::set<uint16_t> levels;
    int max_level = 0;
    double diff_sum = 0;
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x) {
            uint16_t v = y12_at(y12, x, y);
            ASSERT_LE(v, 4095) << x << "," << y;
            max_level = std::max<int>(max_level, v);
            levels.insert(v);
            // Dividing by 16 brings the 12-bit value to the 8-bit scale: 1000 becomes 62.5,
            // against a grey of 62 once the fraction is cut, so d is 0.5. A single pixel may be
            // off by up to 6, but the mean over the frame must stay between 0 and 1.
            double d = v / 16.0 - grey[static_cast<size_t>(y) * 1600 + x];
            ASSERT_LE(std::abs(d), 6.0) << x << "," << y;
            diff_sum += d;
        }
    }
    EXPECT_EQ(max_level, 4095);
    // Finer than eight bits can carry.
    EXPECT_GT(levels.size(), 256u);
    // Over the frame the 12-bit level is sixteen times the 8-bit one, plus
    // the half step the 8-bit cut drops.
    EXPECT_NEAR(diff_sum / kGreyBytes, 0.5, 0.5);
}

// ---- Free run --------------------------------------------------------------

TEST_F(VirtualCamera, FreeRunPacesByTheExposureNoFasterThanFifteenASecond)
{
    struct Case {
        int32_t exposure_us;
        int64_t period_us;
    };
    // The period is the longer of the exposure and a fifteenth of a second, 66,667 us. An exposure
    // of 65,000 us is still just under that limit, while 100,000 us sets the pace itself.
    for (const Case &c : {Case{1000, 66667}, Case{10000, 66667}, Case{65000, 66667}, Case{100000, 100000},
                          Case{250000, 250000}}) {
        SCOPED_TRACE(c.exposure_us);
        virtual_camera_reset();
        virtual_camera_use_manual_clock(true);
        Device dev;
        // The stream stays off until the exposure time is set, so that the first frame is already
        // paced by it.
        dev.start(V4L2_PIX_FMT_GREY, 4, false);
        autos_off(dev.fd);
        free_run_sequence(dev.fd, c.exposure_us);
        ASSERT_EQ(dev.stream(true), 0);
        int frames = 0;
        v4l2_buffer b, previous{};
        // Small steps with a full drain after each keep buffers free, so no frame is dropped and
        // the gaps between sequence numbers stay at 1.
        for (int step = 0; step < 400; ++step) { // 2 s in 5 ms steps
            virtual_camera_advance_clock(milliseconds(5));
            while (dev.wait(0) == 1) {
                ASSERT_FALSE(dev.take(&b).empty());
                if (frames > 0) {
                    int64_t dt = (b.timestamp.tv_sec - previous.timestamp.tv_sec) * 1000000LL +
                                 (b.timestamp.tv_usec - previous.timestamp.tv_usec);
                    // Timestamps are in whole microseconds, so a period may round by one either
                    // way.
                    EXPECT_NEAR(dt, c.period_us, 1);
                    EXPECT_EQ(b.sequence, previous.sequence + 1);
                }
                previous = b;
                ++frames;
            }
        }
        // Integer division gives the whole periods in 2 s: 2,000,000 / 66,667 is 29, as the 30th
        // frame would be due at 2,000,010 us. The 100 ms case gives 20 and the 250 ms case 8.
        EXPECT_EQ(frames, 2000000 / c.period_us);
        EXPECT_EQ(virtual_camera_state().frames_dropped, 0u);
    }
}

TEST_F(VirtualCamera, FreeRunInRealTimeStaysUnderTheCap)
{
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, false);
    free_run_sequence(dev.fd, 1000);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(dev.stream(true), 0);
    int frames = 0;
    while (std::chrono::steady_clock::now() - t0 < milliseconds(700)) {
        if (dev.wait(50) == 1 && !dev.take().empty())
            ++frames;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound is loose on purpose of real time: a busy machine may take few frames. The
    // upper bound comes from the time really spent; 0.7 s gives 10 whole frames plus one, so 11.
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, static_cast<int>(elapsed * 15) + 1);
}

TEST_F(VirtualCamera, FramesThatFindNoBufferAreDropped)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 2, true);
    // The 14th frame is due at 933,338 us and the 15th at 1,000,005 us, just past the second. The
    // first two frames take the two buffers and the other 12 are lost.
    virtual_camera_advance_clock(milliseconds(1000)); // 14 frames due, 2 buffers
    VirtualCameraState s = virtual_camera_state();
    EXPECT_EQ(s.filled, 2);
    EXPECT_EQ(s.frames_delivered, 2u);
    EXPECT_EQ(s.frames_dropped, 12u);
    // Dropped frames use up sequence numbers too, so a reader can see a loss as a gap. The buffers
    // keep the oldest frames, 0 and 1; later ones do not replace them.
    EXPECT_EQ(s.sequence, 14u);
    v4l2_buffer b;
    ASSERT_FALSE(dev.take(&b).empty());
    EXPECT_EQ(b.sequence, 0u);
    ASSERT_FALSE(dev.take(&b).empty());
    EXPECT_EQ(b.sequence, 1u);
    EXPECT_EQ(dev.wait(0), 0);
}

TEST_F(VirtualCamera, NoFreeRunWithTheStreamOffOrInTriggerMode)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, false);
    virtual_camera_advance_clock(milliseconds(1000));
    EXPECT_EQ(dev.wait(0), 0);

    trigger_sequence(dev.fd);
    ASSERT_EQ(dev.stream(true), 0);
    virtual_camera_advance_clock(milliseconds(1000));
    EXPECT_EQ(dev.wait(0), 0);
    v4l2_buffer b;
    EXPECT_EQ(dev.dequeue(&b), -1);
    EXPECT_EQ(errno, EAGAIN);
    // No frame was even begun: a dropped frame would have raised the sequence number.
    EXPECT_EQ(virtual_camera_state().sequence, 0u);
}

TEST_F(VirtualCamera, AutoFunctionsHoldTheFreeRunBrightness)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    VirtualCameraState s = virtual_camera_state();
    ASSERT_TRUE(s.auto_shutter && s.autogain); // as the camera powers up
    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_EXPOSURE_TIME, 40000), 0);
    // 70 ms is just over one period of 66.667 ms, so one frame falls due.
    virtual_camera_advance_clock(milliseconds(70));
    ASSERT_FALSE(dev.take().empty());
    EXPECT_DOUBLE_EQ(virtual_camera_state().last_brightness, 1.0);

    autos_off(dev.fd);
    virtual_camera_advance_clock(milliseconds(70));
    ASSERT_FALSE(dev.take().empty());
    // 40 ms is four times the 10 ms that give brightness 1 at gain 0.
    EXPECT_DOUBLE_EQ(virtual_camera_state().last_brightness, 4.0);
}

// ---- Trigger mode ------------------------------------------------------------

TEST_F(VirtualCamera, TriggerGivesOneFramePerStartStop)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);

    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_EXPOSURE_START, 1), 0);
    EXPECT_TRUE(virtual_camera_state().exposing);
    virtual_camera_advance_clock(milliseconds(100));
    EXPECT_EQ(dev.wait(0), 0); // nothing before the stop
    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_EXPOSURE_STOP, 1), 0);
    EXPECT_EQ(dev.wait(0), 1);
    EXPECT_FALSE(dev.take().empty());
    v4l2_buffer b;
    EXPECT_EQ(dev.dequeue(&b), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_DOUBLE_EQ(virtual_camera_state().last_trigger_seconds, 0.1);

    // A stop with no exposure open, and time passing: nothing.
    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_EXPOSURE_STOP, 1), 0);
    virtual_camera_advance_clock(milliseconds(1000));
    EXPECT_EQ(dev.wait(0), 0);

    // START and STOP mean nothing in free run, nor with the camera timing
    // the exposure itself.
    free_run_sequence(dev.fd, 10000);
    // Stream off, so that the clock moved by expose() does not bring free-run frames that would be
    // mistaken for triggered ones.
    ASSERT_EQ(dev.stream(false), 0);
    expose(dev.fd, milliseconds(100));
    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_TRIGGER_MODE, 1), 0);
    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_TRIGGER_SOURCE, 1), 0);
    expose(dev.fd, milliseconds(100)); // still EDGE mode
    EXPECT_EQ(dev.wait(0), 0);
    EXPECT_EQ(virtual_camera_state().frames_delivered, 1u);
}

TEST_F(VirtualCamera, TriggeredBrightnessFollowsDurationAndGain)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    struct Case {
        int duration_ms;
        int gain;
    };
    // Below any possible grey level, so the first case passes the rising check whatever its
    // background is.
    double previous = -1;
    for (const Case &c : {Case{5, 0}, Case{10, 0}, Case{20, 0}, Case{20, 60}, Case{20, 120}}) {
        SCOPED_TRACE(testing::Message() << c.duration_ms << " ms, gain " << c.gain);
        ASSERT_EQ(set_ctrl(dev.fd, V4L2_CID_GAIN, c.gain), 0);
        expose(dev.fd, milliseconds(c.duration_ms));
        v4l2_buffer b;
        std::vector<uint8_t> frame = dev.take(&b);
        ASSERT_EQ(frame.size(), kGreyBytes);
        const double brightness = virtual_camera_brightness(c.duration_ms / 1000.0, c.gain);
        EXPECT_DOUBLE_EQ(virtual_camera_state().last_brightness, brightness);
        // The brightness puts 5, 10 and 20 ms at 0.5, 1 and 2, with the gain raising it further.
        // Comparing whole frames shows that this value really reached the pixels; the background
        // check then shows the picture getting lighter from case to case.
        EXPECT_TRUE(frame == expected_frame(V4L2_PIX_FMT_GREY, brightness, b.sequence));
        double level = background(frame);
        EXPECT_GT(level, previous);
        previous = level;
    }
}

TEST_F(VirtualCamera, LongExposuresSaturate)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 1, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    // 2000 ms is 200 times the exposure that gives brightness 1. More than 99 in 100 pixels, or
    // 1,900,800 of 1,920,000, must be at 255; the rest leaves room for noise.
    expose(dev.fd, milliseconds(2000));
    std::vector<uint8_t> frame = dev.take();
    ASSERT_EQ(frame.size(), kGreyBytes);
    size_t full = static_cast<size_t>(std::count(frame.begin(), frame.end(), 255));
    EXPECT_GT(full, kGreyBytes * 99 / 100);
}

TEST_F(VirtualCamera, TriggerCompletesWithTheStreamOff)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    expose(dev.fd, milliseconds(80)); // filled while streaming

    // The pause: stream off; buffers stay queued, the filled one stays.
    ASSERT_EQ(dev.stream(false), 0);
    VirtualCameraState s = virtual_camera_state();
    EXPECT_FALSE(s.streaming);
    // Of the four buffers one holds the frame and three wait. This camera keeps both kinds across
    // a stream-off, whereas a usual V4L2 driver hands its queued buffers back at that point, so
    // the pause depends on this behaviour.
    EXPECT_EQ(s.queued, 3);
    EXPECT_EQ(s.filled, 1);
    EXPECT_FALSE(dev.take().empty());

    // A triggered exposure is completed into a queued buffer even though the stream is still off.
    expose(dev.fd, milliseconds(80));
    EXPECT_EQ(dev.wait(0), 1);
    EXPECT_FALSE(dev.take().empty());
    EXPECT_EQ(virtual_camera_state().queued, 4);
    // Stream on again (twice, as a resume may): accepted.
    EXPECT_EQ(dev.stream(true), 0);
    EXPECT_EQ(dev.stream(true), 0);
}

TEST_F(VirtualCamera, TriggerWithNoQueuedBufferLosesTheFrame)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 1, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    expose(dev.fd, milliseconds(80));
    v4l2_buffer b;
    // With a single buffer in the test's hands, the next exposure has nowhere to go: it counts as
    // dropped, and the poll finds nothing.
    ASSERT_EQ(dev.dequeue(&b), 0); // kept, not queued again
    expose(dev.fd, milliseconds(80));
    VirtualCameraState s = virtual_camera_state();
    EXPECT_EQ(s.frames_delivered, 1u);
    EXPECT_EQ(s.frames_dropped, 1u);
    EXPECT_EQ(dev.wait(0), 0);
}

// The engine waits for a still's frame on the worker or GUI thread while
// the other may be the one that stopped the exposure.
TEST_F(VirtualCamera, StopOnAnotherThreadWakesAWaitingPoll)
{
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    // -2 is a value wait() does not give for a timeout or a failed poll, so a thread that did not
    // store its result would be noticed. The result is read after the join.
    std::atomic<int> polled{-2};
    std::thread waiter([&] { polled = dev.wait(5000); });
    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_EXPOSURE_START, 1), 0);
    // This test runs on the real clock. sleep_for lasts at least the time asked, so the measured
    // exposure can be checked from below, but not for an exact value.
    std::this_thread::sleep_for(milliseconds(70));
    ASSERT_EQ(set_ctrl(dev.fd, CAM_CID_EXPOSURE_STOP, 1), 0);
    waiter.join();
    EXPECT_EQ(polled.load(), 1);
    EXPECT_FALSE(dev.take().empty());
    EXPECT_GE(virtual_camera_state().last_trigger_seconds, 0.07);
}

TEST_F(VirtualCamera, BlockingDequeueWaitsForTheFrame)
{
    // Opened without O_NONBLOCK, so the dequeue sleeps until the other thread has ended the
    // exposure.
    Device dev(O_RDWR);
    dev.start(V4L2_PIX_FMT_GREY, 1, true);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    std::thread trigger([&] {
        std::this_thread::sleep_for(milliseconds(30));
        set_ctrl(dev.fd, CAM_CID_EXPOSURE_START, 1);
        set_ctrl(dev.fd, CAM_CID_EXPOSURE_STOP, 1);
    });
    v4l2_buffer b;
    // The dequeue has to come before the join: it is the wait under test, and joining first would
    // have the frame ready beforehand.
    EXPECT_EQ(dev.dequeue(&b), 0);
    trigger.join();
    EXPECT_EQ(b.bytesused, 1920000u);
    // Nothing queued: no frame could ever come.
    EXPECT_EQ(dev.dequeue(&b), -1);
    EXPECT_EQ(errno, EINVAL);
}

// ---- Buffers and the format switch -------------------------------------------

TEST_F(VirtualCamera, SwitchesFormatWhileStreaming)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    autos_off(dev.fd);
    free_run_sequence(dev.fd, 10000);

    dev.switch_format(V4L2_PIX_FMT_Y12, 4);
    // Freeing and requesting buffers anew does not stop the stream, so no new STREAMON is needed
    // after the switch.
    EXPECT_TRUE(virtual_camera_state().streaming);
    trigger_sequence(dev.fd);
    expose(dev.fd, milliseconds(100));
    v4l2_buffer b;
    std::vector<uint8_t> y12 = dev.take(&b);
    EXPECT_EQ(b.bytesused, 3840000u);
    EXPECT_EQ(b.length, 3840000u);
    ASSERT_EQ(y12.size(), kY12Bytes);

    dev.switch_format(V4L2_PIX_FMT_GREY, 4);
    free_run_sequence(dev.fd, 10000);
    virtual_camera_advance_clock(milliseconds(70));
    std::vector<uint8_t> grey = dev.take(&b);
    EXPECT_EQ(grey.size(), kGreyBytes);
}

TEST_F(VirtualCamera, RefusesMisusedBuffers)
{
    Device dev;
    ASSERT_GT(dev.fd, 0);
    EXPECT_EQ(dev.stream(true), -1); // no buffers yet
    EXPECT_EQ(errno, EINVAL);
    // A request above the limit is cut down to it, not refused. The next request replaces this set
    // with two buffers.
    EXPECT_EQ(dev.request(20), kVirtualCameraMaxBuffers);
    ASSERT_EQ(dev.request(2), 2);
    ASSERT_TRUE(dev.map_all(2));

    ASSERT_EQ(dev.queue(0), 0);
    // Buffer 0 is already queued and may not be queued twice. Index 2 is one past the end of a set
    // of two.
    EXPECT_EQ(dev.queue(0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(dev.queue(2), -1);
    EXPECT_EQ(errno, EINVAL);

    v4l2_buffer b;
    std::memset(&b, 0, sizeof b);
    b.index = 5;
    b.type = kCapture;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYBUF, &b), -1);
    EXPECT_EQ(errno, EINVAL);
    // Index 1 exists and is not queued, so the memory type is what is refused.
    b.index = 1;
    b.memory = V4L2_MEMORY_USERPTR;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_QBUF, &b), -1);
    EXPECT_EQ(errno, EINVAL);

    v4l2_requestbuffers r;
    std::memset(&r, 0, sizeof r);
    r.count = 2;
    r.type = kCapture;
    r.memory = V4L2_MEMORY_USERPTR;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_REQBUFS, &r), -1);
    EXPECT_EQ(errno, EINVAL);

    // Three ways for a mapping to fail: an offset that belongs to no buffer, a private mapping in
    // place of a shared one, and a length of 4,000,000 bytes, more than a buffer of either format
    // holds.
    EXPECT_EQ(video_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, dev.fd, 12345), MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(video_mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, dev.fd, 0), MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(video_mmap(nullptr, 4000000, PROT_READ, MAP_SHARED, dev.fd, 0), MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);

    dev.unmap_all();
    EXPECT_EQ(dev.request(0), 0);
    EXPECT_EQ(virtual_camera_state().mapped, 0);
}

// The engine's stop frees the buffers without unmapping them first.
TEST_F(VirtualCamera, FreeingMappedBuffersOrphansThem)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 2, true);
    virtual_camera_advance_clock(milliseconds(70));
    v4l2_buffer b;
    ASSERT_EQ(dev.dequeue(&b), 0);
    ASSERT_EQ(dev.stream(false), 0);
    // The request succeeds although both buffers are still mapped. They stop counting as the
    // device's, so mapped drops to 0, but the memory lives on until it is unmapped.
    EXPECT_EQ(dev.request(0), 0);
    VirtualCameraState s = virtual_camera_state();
    EXPECT_EQ(s.buffers, 0);
    EXPECT_EQ(s.mapped, 0);
    // The frame is still there to read, and the mapping can go later.
    EXPECT_EQ(dev.maps[b.index].start[kSimMarkY0 * 1600 + kSimMarkX0], 255);
    dev.unmap_all();
    // A new set after that is fresh.
    EXPECT_EQ(dev.request(2), 2);
}

TEST_F(VirtualCamera, MappingsShareTheDeviceMemory)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 1, true);
    v4l2_buffer q;
    std::memset(&q, 0, sizeof q);
    // The index stays 0 from the memset, so this describes the one buffer, which start() has
    // already mapped; the second mapping makes two.
    q.type = kCapture;
    ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYBUF, &q), 0);
    void *second = video_mmap(nullptr, q.length, PROT_READ, MAP_SHARED, dev.fd, q.m.offset);
    ASSERT_NE(second, MAP_FAILED);
    EXPECT_EQ(virtual_camera_state().mapped, 2);
    virtual_camera_advance_clock(milliseconds(70));
    v4l2_buffer b;
    ASSERT_EQ(dev.dequeue(&b), 0);
    EXPECT_EQ(std::memcmp(second, dev.maps[0].start, q.length), 0);
    // Two blank mappings would also compare equal, so one pixel of the scene's mark must be lit.
    EXPECT_NE(static_cast<const uint8_t *>(second)[kSimMarkY0 * 1600 + kSimMarkX0], 0);
    // This mapping is not in dev.maps, so the destructor would not release it.
    EXPECT_EQ(video_munmap(second, q.length), 0);
    EXPECT_EQ(virtual_camera_state().mapped, 1);
}

TEST_F(VirtualCamera, OneOpenAtATimeAndSettingsSurviveReopening)
{
    {
        Device dev;
        ASSERT_GT(dev.fd, 0);
        // Tried while dev still holds the camera. Leaving the scope closes it, which stops the
        // stream and frees the buffers but keeps the gain.
        EXPECT_EQ(video_open(camera_device_path().c_str(), O_RDWR | O_NONBLOCK), -1);
        EXPECT_EQ(errno, EBUSY);
        dev.start(V4L2_PIX_FMT_GREY, 4, true);
        ASSERT_EQ(set_ctrl(dev.fd, V4L2_CID_GAIN, 77), 0);
    }
    VirtualCameraState s = virtual_camera_state();
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.streaming);
    EXPECT_EQ(s.buffers, 0);
    Device again;
    ASSERT_GT(again.fd, 0);
    EXPECT_EQ(virtual_camera_state().gain, 77);
}

// ---- Controls ------------------------------------------------------------------

TEST_F(VirtualCamera, RecordsEveryControlInOrder)
{
    Device dev;
    ASSERT_GT(dev.fd, 0);
    autos_off(dev.fd);
    trigger_sequence(dev.fd);
    EXPECT_EQ(set_ctrl(dev.fd, V4L2_CID_GAIN, 300), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(set_ctrl(dev.fd, CAM_CID_EXPOSURE_MODE, 1), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(set_ctrl(dev.fd, V4L2_CID_PRIVATE_BASE + 0x99, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(set_ctrl(dev.fd, CAM_CID_NO_FRAME, 1), 0);

    std::vector<VirtualCameraControl> r = virtual_camera_controls();
    // Calls are recorded whether or not they were accepted, with the errno value or 0. The four
    // from autos_off() come first, then three from trigger_sequence(), then the four made
    // directly, 11 in total.
    const std::vector<std::tuple<uint32_t, int32_t, int>> want = {
        {CAM_CID_AUTO_SHUTTER, 0, 0},  {V4L2_CID_AUTO_WHITE_BALANCE, 0, 0},
        {V4L2_CID_AUTOGAIN, 0, 0},     {V4L2_CID_GAIN, 0, 0},
        {CAM_CID_TRIGGER_MODE, 1, 0},  {CAM_CID_TRIGGER_SOURCE, 1, 0},
        {CAM_CID_EXPOSURE_MODE, 2, 0}, {V4L2_CID_GAIN, 300, ERANGE},
        {CAM_CID_EXPOSURE_MODE, 1, ERANGE}, {V4L2_CID_PRIVATE_BASE + 0x99, 1, EINVAL},
        {CAM_CID_NO_FRAME, 1, 0},
    };
    ASSERT_EQ(r.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r[i].id, std::get<0>(want[i])) << i;
        EXPECT_EQ(r[i].value, std::get<1>(want[i])) << i;
        EXPECT_EQ(r[i].error, std::get<2>(want[i])) << i;
    }
    VirtualCameraState s = virtual_camera_state();
    EXPECT_EQ(s.trigger_mode, 1);
    EXPECT_EQ(s.exposure_mode, 2);
    // The refused 300 did not replace the last accepted gain.
    EXPECT_EQ(s.gain, 0);

    virtual_camera_clear_controls();
    EXPECT_TRUE(virtual_camera_controls().empty());
}

TEST_F(VirtualCamera, RecordKeepsTheNewestEntries)
{
    Device dev;
    ASSERT_GT(dev.fd, 0);
    // With the gain call below, the record is offered 11 entries more than it holds. It stays at
    // its limit by letting the oldest go, so the gain call must be the last entry.
    for (size_t i = 0; i < kVirtualCameraRecordLimit + 10; ++i)
        set_ctrl(dev.fd, CAM_CID_NO_FRAME, 1);
    set_ctrl(dev.fd, V4L2_CID_GAIN, 9);
    std::vector<VirtualCameraControl> r = virtual_camera_controls();
    ASSERT_EQ(r.size(), kVirtualCameraRecordLimit);
    EXPECT_EQ(r.back().id, static_cast<uint32_t>(V4L2_CID_GAIN));
    EXPECT_EQ(r.back().value, 9);
}

TEST_F(VirtualCamera, QueriesEveryControlAndRefusesUnknownRequests)
{
    Device dev;
    ASSERT_GT(dev.fd, 0);
    const uint32_t ids[] = {CAM_CID_TRIGGER_MODE,   CAM_CID_TRIGGER_SOURCE,      CAM_CID_EXPOSURE_MODE,
                            CAM_CID_EXPOSURE_START, CAM_CID_EXPOSURE_STOP,       CAM_CID_NO_FRAME,
                            CAM_CID_ON_PAUSE,       CAM_CID_EXPOSURE_TIME,       CAM_CID_AUTO_SHUTTER,
                            V4L2_CID_AUTOGAIN,      V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CID_GAIN};
    for (uint32_t id : ids) {
        v4l2_queryctrl q;
        std::memset(&q, 0xff, sizeof q);
        q.id = id;
        EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYCTRL, &q), 0) << std::hex << id;
        EXPECT_GT(std::strlen(reinterpret_cast<const char *>(q.name)), 0u);
        EXPECT_LE(q.minimum, q.maximum);
    }
    v4l2_queryctrl q;
    std::memset(&q, 0, sizeof q);
    q.id = V4L2_CID_BRIGHTNESS;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYCTRL, &q), -1);
    EXPECT_EQ(errno, EINVAL);
    // V4L2 uses this flag to walk through a driver's controls. It is refused here, so controls
    // must be queried by their own id.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYCTRL, &q), -1);
    EXPECT_EQ(errno, EINVAL);

    v4l2_control c{V4L2_CID_GAIN, 0};
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_G_CTRL, &c), -1);
    // Reading a control back is not supported, which is why the tests look at
    // virtual_camera_state() for the current values.
    EXPECT_EQ(errno, ENOTTY);
    v4l2_capability cap;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYCAP, &cap), -1);
    EXPECT_EQ(errno, ENOTTY);
}

// ---- Faults ------------------------------------------------------------------

TEST_F(VirtualCamera, AbsentDeviceIsNotFound)
{
    virtual_camera_set_absent(true);
    struct stat st;
    EXPECT_EQ(video_stat(camera_device_path().c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(video_access(camera_device_path().c_str(), R_OK | W_OK), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(video_open(camera_device_path().c_str(), O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENOENT);
    // Other paths are the system's.
    EXPECT_EQ(video_stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(VirtualCamera, NoFramesInEitherRegime)
{
    // Without the fault, 500 ms of free run would bring 7 frames, the last due at 466,669 us, and
    // the exposure after it one more.
    virtual_camera_set_no_frames(true);
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    virtual_camera_advance_clock(milliseconds(500));
    EXPECT_EQ(dev.wait(0), 0);
    trigger_sequence(dev.fd);
    expose(dev.fd, milliseconds(100));
    EXPECT_EQ(dev.wait(0), 0);
    EXPECT_EQ(virtual_camera_state().frames_delivered, 0u);
}

TEST_F(VirtualCamera, FailedDequeuesLeaveTheFrameForTheNext)
{
    for (int error : {EIO, EAGAIN}) {
        SCOPED_TRACE(error);
        // The reset also runs between the two rounds, after the previous round's Device has been
        // closed at the end of its scope. The manual clock is chosen after the reset.
        virtual_camera_reset();
        virtual_camera_use_manual_clock(true);
        Device dev;
        dev.start(V4L2_PIX_FMT_GREY, 4, true);
        trigger_sequence(dev.fd);
        virtual_camera_fail_dequeues(2, error);
        expose(dev.fd, milliseconds(80));
        v4l2_buffer b;
        for (int i = 0; i < 2; ++i) {
            // The poll goes on reporting the frame as ready during the injected failures, and the
            // third dequeue gets it. A caller that retries therefore loses nothing.
            EXPECT_EQ(dev.wait(0), 1);
            EXPECT_EQ(dev.dequeue(&b), -1);
            EXPECT_EQ(errno, error);
        }
        EXPECT_EQ(dev.wait(0), 1);
        EXPECT_EQ(dev.dequeue(&b), 0);
    }
}

TEST_F(VirtualCamera, RefusedControlsAndIdentity)
{
    virtual_camera_refuse_control(V4L2_CID_GAIN);
    virtual_camera_refuse_identity(true);
    Device dev;
    ASSERT_GT(dev.fd, 0);
    EXPECT_EQ(set_ctrl(dev.fd, V4L2_CID_GAIN, 10), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(set_ctrl(dev.fd, V4L2_CID_AUTOGAIN, 0), 0);
    v4l2_queryctrl q;
    std::memset(&q, 0, sizeof q);
    q.id = V4L2_CID_GAIN;
    EXPECT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYCTRL, &q), -1);
    std::vector<VirtualCameraControl> r = virtual_camera_controls();
    // Two entries for two S_CTRL calls: the refused query is not recorded, while the refused set
    // is, with its error.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].error, EINVAL);
    EXPECT_EQ(r[1].error, 0);
    EXPECT_EQ(virtual_camera_state().gain, 0);

    camera_id id;
    EXPECT_EQ(video_ioctl(dev.fd, CAM_IOC_GET_ID, &id), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(VirtualCamera, RefusedRequestsFormatsAndFewerBuffers)
{
    virtual_camera_set_max_buffers(2);
    virtual_camera_refuse_format(V4L2_PIX_FMT_Y12);
    Device dev;
    ASSERT_GT(dev.fd, 0);
    EXPECT_EQ(dev.set_format(V4L2_PIX_FMT_Y12), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(dev.set_format(V4L2_PIX_FMT_GREY), 0);
    ASSERT_EQ(dev.request(4), 2);

    // The refusal covers the mapping alone: QUERYBUF still answers, and once it is lifted the same
    // buffers can be mapped.
    virtual_camera_refuse_mmap(true);
    v4l2_buffer q;
    std::memset(&q, 0, sizeof q);
    q.type = kCapture;
    ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_QUERYBUF, &q), 0);
    EXPECT_EQ(video_mmap(nullptr, q.length, PROT_READ, MAP_SHARED, dev.fd, q.m.offset), MAP_FAILED);
    virtual_camera_refuse_mmap(false);
    ASSERT_TRUE(dev.map_all(2));
    ASSERT_TRUE(dev.queue_all());

    // STREAMON comes first, so the stream is on when STREAMOFF has its turn. In both rounds the
    // refusal gives EIO, and the same request works as soon as it is lifted.
    for (unsigned long request : {VIDIOC_STREAMON, VIDIOC_STREAMOFF}) {
        virtual_camera_refuse_request(request);
        EXPECT_EQ(dev.stream(request == VIDIOC_STREAMON), -1);
        EXPECT_EQ(errno, EIO);
        virtual_camera_refuse_request(request, false);
        EXPECT_EQ(dev.stream(request == VIDIOC_STREAMON), 0);
    }
}

TEST_F(VirtualCamera, ReportedSizeOverridesTheSensor)
{
    virtual_camera_set_reported_size(2000, 1500);
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 2, true);
    v4l2_format f;
    std::memset(&f, 0xff, sizeof f);
    f.type = kCapture;
    ASSERT_EQ(video_ioctl(dev.fd, VIDIOC_G_FMT, &f), 0);
    EXPECT_EQ(f.fmt.pix.width, 2000u);
    EXPECT_EQ(f.fmt.pix.height, 1500u);
    // 2000 x 1500 at one byte a pixel, although start() asked for 1600 x 1200. The delivered frame
    // has this size too, so kGreyBytes does not hold here.
    EXPECT_EQ(f.fmt.pix.sizeimage, 3000000u);
    virtual_camera_advance_clock(milliseconds(70));
    v4l2_buffer b;
    ASSERT_EQ(dev.take(&b).size(), 3000000u);
    EXPECT_EQ(b.bytesused, 3000000u);
}

TEST_F(VirtualCamera, FaultListSpelling)
{
    struct Case {
        const char *list;
        bool ok;
    };
    // Blanks around items are accepted, as is an empty list. A wrong number, an unknown name, a
    // value where none belongs or an incomplete size makes the call fail, and the error text is
    // filled in exactly when it does.
    for (const Case &c : {Case{"", true}, Case{" absent , no-frames ", true}, Case{"dqbuf-eio=3", true},
                          Case{"dqbuf-eagain=1,refuse-id", true}, Case{"refuse-ctrl=CAM_CID_EXPOSURE_TIME", true},
                          Case{"refuse-ctrl=0x980913", true}, Case{"refuse=STREAMON,refuse=mmap", true},
                          Case{"refuse-format=Y12,size=2000x1500", true}, Case{"max-buffers=2", true},
                          Case{"max-buffers=0", false}, Case{"max-buffers=9", false}, Case{"dqbuf-eio=x", false},
                          Case{"refuse-ctrl=CAM_CID_NOPE", false}, Case{"refuse=QUERYCAP", false},
                          Case{"refuse-format=YUYV", false}, Case{"size=2000", false}, Case{"absent=1", false},
                          Case{"bogus", false}}) {
        SCOPED_TRACE(c.list);
        virtual_camera_reset();
        std::string error;
        EXPECT_EQ(virtual_camera_apply_faults(c.list, &error), c.ok);
        EXPECT_EQ(error.empty(), c.ok) << error;
    }

    // What the items do, all at once.
    virtual_camera_reset();
    std::string error;
    // refuse-ctrl appears twice and both controls end up refused, so repeated items add up. A
    // control may be given by name or by number.
    ASSERT_TRUE(virtual_camera_apply_faults("max-buffers=2,refuse-ctrl=V4L2_CID_GAIN,refuse-ctrl=0x08000007,"
                                            "dqbuf-eio=1,size=800x600",
                                            &error));
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    EXPECT_EQ(virtual_camera_state().buffers, 2);
    // 800 x 600 at one byte a pixel.
    EXPECT_EQ(virtual_camera_state().sizeimage, 480000u);
    EXPECT_EQ(set_ctrl(dev.fd, V4L2_CID_GAIN, 1), -1);
    EXPECT_EQ(set_ctrl(dev.fd, CAM_CID_TRIGGER_MODE, 1), -1); // 0x08000000 + 7
    v4l2_buffer b;
    EXPECT_EQ(dev.dequeue(&b), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(VirtualCamera, FaultsComeFromTheEnvironmentAtFirstLookUp)
{
    setenv("TAVO_SIM_CAMERA_FAULTS", "absent,max-buffers=2", 1);
    // The reset after setenv makes the camera look at the environment again; the video_stat below
    // is the first look-up that does so.
    virtual_camera_reset();
    struct stat st;
    EXPECT_EQ(video_stat(camera_device_path().c_str(), &st), -1);
    EXPECT_TRUE(virtual_camera_state().absent);
    // Read once: changing it now does nothing.
    unsetenv("TAVO_SIM_CAMERA_FAULTS");
    // Still absent although the variable is gone. It takes another reset, as below, for a new list
    // to count.
    EXPECT_EQ(video_stat(camera_device_path().c_str(), &st), -1);

    setenv("TAVO_SIM_CAMERA_FAULTS", "max-buffers=2", 1);
    virtual_camera_reset();
    Device dev;
    ASSERT_GT(dev.fd, 0);
    EXPECT_EQ(dev.request(4), 2);
}

// ---- The scene -----------------------------------------------------------------

// In portrait terms, as the engine turns the frame: row r, column c is the
// sensor's column 1599 - r of row c.
uint8_t portrait(const std::vector<uint8_t> &frame, int r, int c)
{
    // Portrait row 0 is the sensor's last column, 1599, and the portrait column picks the sensor
    // row. Row 440, column 4 is thus sensor x = 1159, y = 4, at byte 4 x 1600 + 1159 = 7559.
    return frame[static_cast<size_t>(c) * 1600 + (1599 - r)];
}

TEST_F(VirtualCamera, SceneLiesInSensorOrientationWithItsMark)
{
    virtual_camera_use_manual_clock(true);
    Device dev;
    dev.start(V4L2_PIX_FMT_GREY, 4, true);
    autos_off(dev.fd);
    std::vector<uint8_t> frame;
    for (int i = 0; i < 3; ++i) { // several noise draws
        virtual_camera_advance_clock(milliseconds(70));
        frame = dev.take();
        ASSERT_EQ(frame.size(), kGreyBytes);
        // The tab: full scale at brightness 1, whatever the noise.
        for (int y = kSimMarkY0; y <= kSimMarkY1; ++y) {
            for (int x = kSimMarkX0; x <= kSimMarkX1; ++x)
                ASSERT_EQ(frame[static_cast<size_t>(y) * 1600 + x], 255) << x << "," << y;
        }
    }
    // Nothing like it where any other turn or flip would put it.
    const int w = kSimMarkX1 - kSimMarkX0, h = kSimMarkY1 - kSimMarkY0;
    // The three places are the mark's rectangle mirrored in x, in y, and in both, found as 1599 -
    // x and 1199 - y. A picture with the wrong orientation would light up one of them.
    EXPECT_LT(mean_grey(frame, 1599 - kSimMarkX1, 1599 - kSimMarkX1 + w, kSimMarkY0, kSimMarkY1), 128);
    EXPECT_LT(mean_grey(frame, kSimMarkX0, kSimMarkX1, 1199 - kSimMarkY1, 1199 - kSimMarkY1 + h), 128);
    EXPECT_LT(mean_grey(frame, 1599 - kSimMarkX1, 1599 - kSimMarkX1 + w, 1199 - kSimMarkY1, 1199 - kSimMarkY1 + h),
              128);

    // Turned upright: the tab at the left edge, in the upper half of the
    // band a 50 % mask keeps (rows 400 to 1199).
    EXPECT_EQ(portrait(frame, 440, 4), 255);
    // This is sensor x = 960, y = 35, inside the tab; the next check, at x = 959, is one column
    // beyond its edge.
    EXPECT_EQ(portrait(frame, 639, 35), 255);
    EXPECT_LT(portrait(frame, 640, 20), 255);

    // Lanes are strips of sensor rows: the ladder's reference band is
    // bright across lane 0's rows and dark in the gap below the lane.
    const int band = sim_ladder_band_x(kSimLadderReferenceBand);
    const int lane_mid = kSimLaneY0 + kSimLaneWidth / 2;
    // Lanes repeat every kSimLanePitch rows, so what the lane width leaves over is the gap; half
    // of that below the lane is the gap's middle.
    const int gap = kSimLaneY0 + kSimLaneWidth + (kSimLanePitch - kSimLaneWidth) / 2;
    EXPECT_GT(frame[static_cast<size_t>(lane_mid) * 1600 + band], 200);
    EXPECT_LT(frame[static_cast<size_t>(gap) * 1600 + band], 40);
    // Along the lane, the band stands out of the gel between bands.
    const int between = (band + sim_ladder_band_x(kSimLadderReferenceBand + 1)) / 2;
    EXPECT_LT(frame[static_cast<size_t>(lane_mid) * 1600 + between], 40);
    // Migration runs from the wells at the right towards x = 0: the ladder's
    // bands crowd at the left.
    EXPECT_GT(sim_ladder_band_x(0) - sim_ladder_band_x(1), sim_ladder_band_x(10) - sim_ladder_band_x(11));
    // Band 0 lies nearest the wells, at the high-x end. The spacing check before it compares the
    // first pair of bands with a later pair, which must be closer together.
    EXPECT_GT(sim_ladder_band_x(0), 1000);
}

TEST_F(VirtualCamera, FastFramesMatchThePlainLoops)
{
    for (uint32_t pf : {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_Y12}) {
        SimFrameFormat f;
        f.pixelformat = pf;
        f.width = 1600;
        f.height = 1200;
        f.bytesperline = pf == V4L2_PIX_FMT_Y12 ? 3200 : 1600;
        f.sizeimage = f.bytesperline * 1200;
        frame_generator_configure(f);
        std::vector<uint8_t> fast(f.sizeimage), plain(f.sizeimage);
        // From black through ordinary levels to 300, far into saturation. The sequence
        // 4,000,000,000 is above the largest signed 32-bit number, so a mix-up of signed and
        // unsigned in either version would show.
        for (double brightness : {0.0, 0.5, 1.0, 7.3, 300.0}) {
            for (uint32_t sequence : {0u, 17u, 4000000000u}) {
                frame_generator_generate(fast.data(), brightness, sequence);
                frame_generator_generate_plain(plain.data(), brightness, sequence);
                ASSERT_TRUE(fast == plain) << pf << " " << brightness << " " << sequence;
            }
        }
    }
}

// ---- The seam and the selection ------------------------------------------------

TEST(VideoDeviceSeam, WithoutOpsTheSystemCallsAnswer)
{
    video_device_set_ops(nullptr);
    struct stat st, real;
    EXPECT_EQ(video_stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The camera's path may or may not exist on the machine that runs the test, so the result is
    // compared with the system's own answer.
    EXPECT_EQ(video_stat(camera_device_path().c_str(), &st), ::stat(camera_device_path().c_str(), &real));
    EXPECT_EQ(video_access("/dev/null", R_OK | W_OK), 0);
    int fd = video_open("/dev/null", O_RDWR);
    ASSERT_GT(fd, 0);
    v4l2_capability cap;
    EXPECT_EQ(video_ioctl(fd, VIDIOC_QUERYCAP, &cap), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(video_close(fd), 0);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // One byte in the pipe makes its read end ready, so the poll returns at once even with a
    // timeout of 0.
    ASSERT_EQ(write(p[1], "x", 1), 1);
    pollfd pf{p[0], POLLIN, 0};
    EXPECT_EQ(video_poll(&pf, 1, 0), 1);
    close(p[0]);
    close(p[1]);

    void *m = video_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    static_cast<char *>(m)[0] = 1;
    EXPECT_EQ(video_munmap(m, 4096), 0);
}

TEST(VideoDeviceSeam, TavoCameraSimSelectsTheSimulatedDevice)
{
    TempRoot root;
    struct Case {
        const char *value; // nullptr: unset
        bool simulated;
    };
    // The value must be exactly "sim"; another case or word counts as the real camera.
    for (const Case &c : {Case{"sim", true}, Case{nullptr, false}, Case{"real", false}, Case{"SIM", false}}) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        // This test does not use the fixture, so it clears the operations itself. Without that,
        // the ones installed in the first round would still answer in the later rounds that expect
        // the system.
        video_device_set_ops(nullptr);
        virtual_camera_reset();
        if (c.value != nullptr)
            setenv("TAVO_CAMERA", c.value, 1);
        else
            unsetenv("TAVO_CAMERA");
        // Must follow the change of TAVO_CAMERA and come before the install: it takes up the new
        // value for the two checks below.
        platform_init();
        EXPECT_EQ(platform_camera_simulated(), c.simulated);
        EXPECT_EQ(install_camera_from_environment(), c.simulated);
        struct stat st, real;
        int got = video_stat(camera_device_path().c_str(), &st);
        if (c.simulated) {
            ASSERT_EQ(got, 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            // 81 is the major number Linux gives to video devices.
            EXPECT_EQ(major(st.st_rdev), 81u);
        } else {
            EXPECT_EQ(got, ::stat(camera_device_path().c_str(), &real));
        }
    }
    unsetenv("TAVO_CAMERA");
    // Run once more with the variable unset, so that later tests do not inherit a choice made
    // here.
    platform_init();
    video_device_set_ops(nullptr);
}

} // namespace

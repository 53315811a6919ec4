// Pause and resume, the triggered stills in 8 and 12 bit, and the stills
// made from the last portrait frame.
#define G_LOG_DOMAIN "camera"

#include "camera/camera_internal.h"

#include "camera/camera_controls.h"
#include "shell/flags.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

std::atomic<int> stills_waiting{0};

namespace {

constexpr int kPortraitWidth = kSensorHeight, kPortraitHeight = kSensorWidth;
constexpr size_t kStillSamples = size_t(kFrameBytes);
constexpr size_t kRawStillBytes = size_t(kFrameBytes) * 2;

// The band of the portrait frame the mask keeps.
struct Band {
    int rows;
    int first_row;
};

Band visible_band()
{
    const double mask = i_mask_size;
    return Band{mask_band_rows(mask, kPortraitHeight), mask_band_first_row(mask, kPortraitHeight)};
}

// A still buffer of the full frame's samples, 16-byte aligned; the caller
// frees it with g_free.
guint16 *alloc_still_samples()
{
    void *p = nullptr;
    const int err = posix_memalign(&p, 16, kStillSamples * sizeof(guint16));
    if (err != 0) {
        fprintf(stderr, "posix_memalign: %s\n", strerror(err));
        return nullptr;
    }
    return static_cast<guint16 *>(p);
}

// The band of the last portrait frame through a table of 12-bit values;
// the samples past the band are zero.
guint16 *still_from_band(const guint16 table[256])
{
    guint16 *still = alloc_still_samples();
    if (still == nullptr)
        return nullptr;
    const Band band = visible_band();
    const size_t n = size_t(band.rows) * kPortraitWidth;
    {
        ReaderLock lock(xvimage_lock);
        const guchar *src = g_pImg_CClock + size_t(band.first_row) * kPortraitWidth;
        for (size_t i = 0; i < n; i++)
            still[i] = table[src[i]];
    }
    memset(still + n, 0, (kStillSamples - n) * sizeof(guint16));
    return still;
}

// Takes the polling lock, asking a live exposure that holds it to give way;
// lets it go when the session ends.
class PollingLockForStill {
public:
    PollingLockForStill()
    {
        stills_waiting.fetch_add(1);
        // The live pass waiting for a frame holds the lock: the ring ends
        // its wait.
        ring_camera_worker();
        g_rw_lock_writer_lock(&polling_lock);
        stills_waiting.fetch_sub(1);
    }
    ~PollingLockForStill() { g_rw_lock_writer_unlock(&polling_lock); }
    PollingLockForStill(const PollingLockForStill &) = delete;
    PollingLockForStill &operator=(const PollingLockForStill &) = delete;
};

// Puts the 12-bit still's format back whatever way the still ends, then
// lets the live poll in again.
class Y12Session {
public:
    Y12Session() = default;
    ~Y12Session()
    {
        printf("********* Changing to Grey 8-bit ************\n");
        if (Change_v4l2_format(V4L2_PIX_FMT_GREY))
            printf("Change to Grey 8-bit successully!\n");
    }
    Y12Session(const Y12Session &) = delete;
    Y12Session &operator=(const Y12Session &) = delete;

private:
    PollingLockForStill lock_;
};

gboolean start_stream_in_regime()
{
    send_regime_sequence(exposure_sv);
    return stream_on() ? TRUE : FALSE;
}

} // namespace

gboolean CameraPause(gboolean paused)
{
    if (!paused) {
        if (!camera_paused)
            return TRUE;
        if (!start_stream_in_regime())
            return FALSE;
        camera_paused = false;
        printf("Camera resumed!\n");
        return TRUE;
    }

    if (camera_paused)
        return TRUE;
    if (!stream_off())
        return FALSE;
    set_control(CAM_CID_ON_PAUSE, 0);
    camera_paused = true;
    printf("Camera paused!\n");
    for (int i = 0; i < 3; i++)
        CameraClearBuffers();

    WriterLock lock(xvimage_lock);
    refresh_paused_picture(gamma_factor);
    return TRUE;
}

gboolean CameraPauseResume()
{
    if (!start_stream_in_regime())
        return FALSE;
    printf("Camera resumed only!\n");
    return TRUE;
}

const StillTiming kStillRealTiming = {200, 100};
StillTiming still_timing = kStillRealTiming;

GdkPixbuf *OneShotCapture(double exp)
{
    v4l2_buffer buf;
    // A frame already waiting was exposed before this still was asked for.
    if (wait_readable(still_timing.leftover_wait_ms) == DeviceWait::Readable && dequeue_buffer(buf) == 0) {
        printf("Drop a garbage frame!\n");
        queue_buffer(buf);
    }

    send_trigger_sequence();
    host_timed_exposure(exp);

    if (!wait_for_still_frame(exp, buf)) {
        g_warning("Waiting for a frame timeout!(8bit)");
        return nullptr;
    }
    printf("OneShotCapture got a frame!\n");
    const guchar *frame = dequeued_frame(buf, kFrameBytes);
    if (frame != nullptr && g_pImg != nullptr)
        memcpy(g_pImg, frame, buf.bytesused);
    queue_buffer(buf);
    if (frame == nullptr || g_pImg == nullptr || g_pImg_CClock == nullptr)
        return nullptr;

    {
        WriterLock lock(xvimage_lock);
        rotate_cclock(g_pImg_CClock, g_pImg, kSensorWidth, kSensorHeight);
        frame_arrived = true;
        if (BeforeDisplayCallback cb = before_display_callback())
            cb(g_pImg_CClock, kPortraitWidth, kPortraitHeight, FALSE);
    }
    return GetStillImage();
}

guint16 *OneShotCapture_16bit(double exp)
{
    Y12Session session;
    printf("********* Changing to Y12 ************\n");
    // Without the new format no buffer is mapped, so nothing may be read.
    if (!Change_v4l2_format(V4L2_PIX_FMT_Y12))
        return nullptr;
    printf("Change to Y12 successully!\n");

    send_trigger_sequence();
    host_timed_exposure(exp);

    v4l2_buffer buf;
    if (!wait_for_still_frame(exp, buf)) {
        g_warning("Waiting for a frame timeout!(16bit)");
        return nullptr;
    }
    printf("OneShotCapture 16 bit got a frame!\n");
    printf("we got #%d - %d bytes of frame!\n", int(buf.index), int(buf.bytesused));

    const guchar *frame = dequeued_frame(buf, kRawStillBytes);
    if (frame == nullptr) {
        queue_buffer(buf);
        return nullptr;
    }
    // Callers read a whole 1600 x 1200 frame of words; a shorter frame from
    // the driver is padded with zeros rather than read past.
    void *raw = nullptr;
    const int err = posix_memalign(&raw, 16, kRawStillBytes);
    if (err != 0) {
        fprintf(stderr, "posix_memalign: %s\n", strerror(err));
        queue_buffer(buf);
        return nullptr;
    }
    memcpy(raw, frame, buf.bytesused);
    memset(static_cast<guchar *>(raw) + buf.bytesused, 0, kRawStillBytes - buf.bytesused);
    queue_buffer(buf);
    return static_cast<guint16 *>(raw);
}

GdkPixbuf *GetStillImage()
{
    if (g_pImg_CClock == nullptr || !frame_arrived)
        return nullptr;
    const Band band = visible_band();
    if (band.rows == 0)
        return nullptr;
    const size_t row_bytes = size_t(kPortraitWidth) * 3;
    guchar *rgb = static_cast<guchar *>(g_malloc(size_t(band.rows) * row_bytes));
    guint8 table[256];
    gamma_table_8bit(table, gamma_factor);
    {
        ReaderLock lock(xvimage_lock);
        const guchar *src = g_pImg_CClock + size_t(band.first_row) * kPortraitWidth;
        guchar *dest = rgb;
        for (size_t i = 0, n = size_t(band.rows) * kPortraitWidth; i < n; i++) {
            const guchar g = table[src[i]];
            *dest++ = g;
            *dest++ = g;
            *dest++ = g;
        }
    }
    return gdk_pixbuf_new_from_data(
        rgb, GDK_COLORSPACE_RGB, FALSE, 8, kPortraitWidth, band.rows, int(row_bytes),
        [](guchar *pixels, gpointer) { g_free(pixels); }, nullptr);
}

guint16 *GetRAW8Image()
{
    if (g_pImg_CClock == nullptr || !frame_arrived)
        return nullptr;
    guint16 table[256];
    gamma_table_12bit(table, gamma_factor);
    return still_from_band(table);
}

guint16 *GetRAW8Image_freeze()
{
    if (g_pImg == nullptr || !frame_arrived)
        return nullptr;
    guint16 *still = alloc_still_samples();
    if (still == nullptr)
        return nullptr;
    // The frame as the sensor gave it, before the hook: its stamps are put
    // on when it is captured, after the curve, which would bend them.
    // Portrait row r, column x is sensor column 1599 - r of row x.
    const Band band = visible_band();
    guint16 *dest = still;
    {
        ReaderLock lock(xvimage_lock);
        for (int r = band.first_row; r < band.first_row + band.rows; r++)
            for (int x = 0; x < kPortraitWidth; x++)
                *dest++ = guint16(g_pImg[size_t(x) * kSensorWidth + size_t(kSensorWidth - 1 - r)] * 16);
    }
    memset(dest, 0, (kStillSamples - size_t(dest - still)) * sizeof(guint16));
    return still;
}

namespace {

// The raw frame goes with it: a freeze after the series takes its still
// from the raw frame of the picture shown.
std::vector<guchar> kept_raw, kept_portrait;
bool kept_arrived = false, kept = false;

} // namespace

void KeepShownFrame()
{
    ReaderLock lock(xvimage_lock);
    kept = g_pImg != nullptr && g_pImg_CClock != nullptr;
    if (!kept)
        return;
    kept_raw.assign(g_pImg, g_pImg + kFrameBytes);
    kept_portrait.assign(g_pImg_CClock, g_pImg_CClock + kFrameBytes);
    kept_arrived = frame_arrived;
}

void RestoreShownFrame()
{
    WriterLock lock(xvimage_lock);
    if (!kept || g_pImg == nullptr || g_pImg_CClock == nullptr)
        return;
    memcpy(g_pImg, kept_raw.data(), kFrameBytes);
    memcpy(g_pImg_CClock, kept_portrait.data(), kFrameBytes);
    frame_arrived = kept_arrived;
    kept = false;
}

guint16 GetLastRAWImage_width()
{
    return guint16(g_nImgSizeY);
}

int GetLastRAWImage_height()
{
    return visible_band().rows;
}

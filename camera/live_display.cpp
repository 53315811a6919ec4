// The live picture: each frame turned to portrait, handed to the hook,
// masked and reduced, and put into the camera area through the engine's own
// X connection; the paused picture and the repaint.
//
// The server needs no XVideo port: the 600 x 800 plane is a buffer of ours
// (an XVideo image, when a YV12 port exists, is only set up beside it), and
// the 450 x 600 picture goes out through a shared-memory image when the
// server has MIT-SHM, with a plain image put otherwise.
#define G_LOG_DOMAIN "camera"

#include "camera/camera_internal.h"

#include "camera/camera_controls.h"
#include "camera/exposure_search.h"
#include "shell/flags.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xvlib.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

std::atomic<bool> grid_flag{false};
std::atomic<bool> b_saturated{false}, b_saturated_freeze{false};
std::atomic<bool> camera_area_invalidate_from_source{false};

guchar *g_pImg = nullptr;
guchar *g_pImg_CClock = nullptr;
guchar *y_plane = nullptr;
guchar *ximage_buf_tmp = nullptr;
guchar *ximage_buf = nullptr;

GRWLock xvimage_lock, polling_lock, freeze_lock;

namespace {
// The locks are ready before any thread exists: the GUI thread's repaint
// and stills may take them before the camera worker has got as far as
// InitCameraVariables.
[[maybe_unused]] const bool camera_locks_ready = [] {
    g_rw_lock_init(&xvimage_lock);
    g_rw_lock_init(&polling_lock);
    g_rw_lock_init(&freeze_lock);
    return true;
}();
} // namespace

namespace {

std::atomic<BeforeDisplayCallback> display_callback{nullptr};
std::atomic<LivePassEndRequest> pass_end_request{nullptr};

// The factor last applied to the paused picture; -1 while live, so that the
// first paused pass always refreshes. Camera worker only.
double old_gamma_factor = -1.0;

// X side, guarded by xvimage_lock.
Display *x_display = nullptr;
// The same, for the error handler, which runs on whichever thread reads a
// connection's errors.
std::atomic<Display *> x_display_for_errors{nullptr};
int screen_num = 0;
XvPortID xv_port_id = 0;
int yuv_format_id = 0;
XvImage *xvimage = nullptr;
XShmSegmentInfo SHMInfo;
XImage *ximage = nullptr;
bool ximage_shared = false; // ximage and ximage_buf live in ximage_shm
XShmSegmentInfo ximage_shm;
Window xwin = 0;
GC xwin_gc = nullptr;
XID attached_window = 0;

constexpr uint32_t kFourccYV12 = uint32_t('Y') | uint32_t('V') << 8 | uint32_t('1') << 16 | uint32_t('2') << 24;

// ---- X errors on the engine's connection ----

// Xlib's error handler is one for the whole process; the toolkit's ends the
// program. An error on this connection (a shared-memory attach the server
// refuses, a put into a window the toolkit has just destroyed) must not.
std::atomic<XErrorHandler> toolkit_error_handler{nullptr};
std::atomic<int> x_error_code{0};
std::atomic<bool> x_errors_expected{false};
std::atomic<int> last_reported_error{0};

int camera_x_error(Display *display, XErrorEvent *event)
{
    if (display != x_display_for_errors.load()) {
        const XErrorHandler toolkit = toolkit_error_handler.load();
        return toolkit != nullptr ? toolkit(display, event) : 0;
    }
    x_error_code = event->error_code;
    if (!x_errors_expected && last_reported_error.exchange(event->error_code) != event->error_code)
        g_warning("X error %d (request %d.%d) on the camera display\n", event->error_code, event->request_code,
                  event->minor_code);
    return 0;
}

void install_error_handler()
{
    const XErrorHandler previous = XSetErrorHandler(camera_x_error);
    if (previous != camera_x_error)
        toolkit_error_handler = previous;
}

// ---- Buffers ----

bool alloc_aligned(guchar **buf, size_t size)
{
    void *p = nullptr;
    const int err = posix_memalign(&p, 16, size);
    if (err != 0) {
        fprintf(stderr, "posix_memalign: %s\n", strerror(err));
        return false;
    }
    memset(p, 0, size);
    *buf = static_cast<guchar *>(p);
    return true;
}

void free_buffers()
{
    for (guchar **buf : {&g_pImg, &g_pImg_CClock, &y_plane, &ximage_buf_tmp, &ximage_buf}) {
        free(*buf);
        *buf = nullptr;
    }
}

bool pipeline_buffers_ready()
{
    return g_pImg != nullptr && g_pImg_CClock != nullptr && y_plane != nullptr && ximage_buf_tmp != nullptr &&
           ximage_buf != nullptr;
}

// ---- Shared memory ----

// A private segment for the server to read from, attached on both sides.
// It is marked for removal at once, so it goes with the last detach even if
// the program dies. Only the owner may use it.
bool attach_segment(XShmSegmentInfo &info, size_t size, int width, int height)
{
    memset(&info, 0, sizeof info);
    info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        printf("(shmget)Failed to create output image buffer of %dx%d pixels\n", width, height);
        return false;
    }
    info.shmaddr = static_cast<char *>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char *>(-1)) {
        printf("(shmat)Failed to create output image buffer of %dx%d pixels\n", width, height);
        shmctl(info.shmid, IPC_RMID, nullptr);
        return false;
    }
    info.readOnly = False;
    x_error_code = 0;
    x_errors_expected = true;
    const bool attached = XShmAttach(x_display, &info) && (XSync(x_display, False), x_error_code == 0);
    x_errors_expected = false;
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        printf("(XShmAttach)Failed to create output image buffer of %dx%d pixels\n", width, height);
        shmdt(info.shmaddr);
        memset(&info, 0, sizeof info);
        return false;
    }
    printf("XServer ShmAttached to 0x%x, id 0x%lx\n", unsigned(reinterpret_cast<uintptr_t>(info.shmaddr)),
           info.shmseg);
    return true;
}

void detach_segment(XShmSegmentInfo &info)
{
    XShmDetach(x_display, &info);
    XSync(x_display, False);
    shmdt(info.shmaddr);
    memset(&info, 0, sizeof info);
}

// ---- XVideo ----

void list_encodings()
{
    unsigned int count = 0;
    XvEncodingInfo *encodings = nullptr;
    if (XvQueryEncodings(x_display, xv_port_id, &count, &encodings) != Success)
        return;
    for (unsigned int i = 0; i < count; i++)
        printf("Encoding %d, name %s, max wxh %lux%lu rate %d/%d\n", int(i), encodings[i].name, encodings[i].width,
               encodings[i].height, encodings[i].rate.numerator, encodings[i].rate.denominator);
    if (encodings != nullptr)
        XvFreeEncodingInfo(encodings);
}

void choose_yv12_format()
{
    int count = 0;
    XvImageFormatValues *formats = XvListImageFormats(x_display, xv_port_id, &count);
    for (int i = 0; i < count; i++) {
        const XvImageFormatValues &f = formats[i];
        printf("  0x%x (%4.4s) %s\n", unsigned(f.id), reinterpret_cast<const char *>(&f.id),
               f.format == XvPlanar ? "planar" : "packed");
        if (yuv_format_id == 0 && f.type == XvYUV && uint32_t(f.id) == kFourccYV12) {
            yuv_format_id = f.id;
            printf("We have YV12 format shader.\n");
        }
    }
    if (formats != nullptr)
        XFree(formats);
    if (yuv_format_id == 0)
        printf("We have no YV12 format shader.\n");
}

// The port and the YV12 format, when the server offers them.
void choose_xv_port()
{
    unsigned int version, release, request_base, event_base, error_base;
    if (XvQueryExtension(x_display, &version, &release, &request_base, &event_base, &error_base) != Success) {
        printf("XVideo extension is not available.\n");
        return;
    }
    printf("XVideo extension is found.\n");

    unsigned int count = 0;
    XvAdaptorInfo *adaptors = nullptr;
    if (XvQueryAdaptors(x_display, DefaultRootWindow(x_display), &count, &adaptors) != Success) {
        printf("Failed getting XV adaptors list\n");
        return;
    }
    printf("Found %u XV adaptor(s)\n", count);
    if (count == 0) {
        printf("XV: No port available\n");
        if (adaptors != nullptr)
            XvFreeAdaptorInfo(adaptors);
        return;
    }
    for (unsigned int i = 0; i < count; i++)
        printf("\tadaptors[%d] = %s\n", int(i), adaptors[i].name);
    xv_port_id = adaptors[0].base_id;
    printf("We are now using adaptors[%d] = %s, port ID = %d\n", 0, adaptors[0].name, int(xv_port_id));
    XvFreeAdaptorInfo(adaptors);

    list_encodings();
    choose_yv12_format();
}

// The shared-memory YV12 image of the plane's size. The pipeline never
// shows it: the plane itself is y_plane.
void create_xv_image()
{
    if (xv_port_id != 0 && yuv_format_id != 0)
        xvimage = XvShmCreateImage(x_display, xv_port_id, yuv_format_id, nullptr, xvimage_w, xvimage_h, &SHMInfo);
    if (xvimage == nullptr) {
        printf("(XvShmCreateImage)Failed to create output image buffer of %dx%d pixels\n", xvimage_w, xvimage_h);
        return;
    }
    printf("XShm image size is %u\n", unsigned(xvimage->data_size));
    const int expected = ((xvimage_w + 1) & ~1) * ((xvimage_h + 3) & ~3) * 3 / 2;
    if (xvimage->data_size != expected)
        printf("unexpected XShm image size (got %u, expected %d)\n", unsigned(xvimage->data_size), expected);
    for (int i = 0; i < xvimage->num_planes; i++)
        printf("  -- Plane %u has a pitch of %d bytes, offset of %d\n", unsigned(i), xvimage->pitches[i],
               xvimage->offsets[i]);
}

void attach_xv_image()
{
    if (xvimage == nullptr)
        return;
    if (!attach_segment(SHMInfo, size_t(xvimage->data_size), xvimage_w, xvimage_h)) {
        XFree(xvimage);
        xvimage = nullptr;
        return;
    }
    xvimage->data = SHMInfo.shmaddr;
}

// ---- The shown image ----

Visual *screen_visual()
{
    return DefaultVisual(x_display, screen_num);
}

int screen_depth()
{
    return DefaultDepth(x_display, screen_num);
}

// The 450 x 600 image in shared memory; ximage_buf moves into the segment
// so that the pipeline writes where the server reads.
void create_shared_ximage()
{
    ximage = XShmCreateImage(x_display, screen_visual(), unsigned(screen_depth()), ZPixmap, nullptr, &ximage_shm,
                             kViewWidth, kViewHeight);
    if (ximage == nullptr)
        return;
    const size_t size = std::max(size_t(ximage->bytes_per_line) * size_t(ximage->height), kViewBufferBytes);
    if (!attach_segment(ximage_shm, size, kViewWidth, kViewHeight)) {
        XDestroyImage(ximage);
        ximage = nullptr;
        return;
    }
    memcpy(ximage_shm.shmaddr, ximage_buf, kViewBufferBytes);
    free(ximage_buf);
    ximage_buf = reinterpret_cast<guchar *>(ximage_shm.shmaddr);
    ximage->data = ximage_shm.shmaddr;
    ximage_shared = true;
}

void create_plain_ximage()
{
    ximage = XCreateImage(x_display, screen_visual(), unsigned(screen_depth()), ZPixmap, 0,
                          reinterpret_cast<char *>(ximage_buf), kViewWidth, kViewHeight, 32, 0);
    if (ximage == nullptr)
        g_warning("Cannot create the camera image of %dx%d pixels\n", kViewWidth, kViewHeight);
}

// Takes the camera area's window for the puts.
void attach_window()
{
    if (attached_window == 0 || xwin != 0)
        return;
    memset(y_plane, 255, kPlaneBytes);
    memset(y_plane + kPlaneBytes, 128, kPlaneBytes / 2);
    XWindowAttributes attr;
    if (XGetWindowAttributes(x_display, attached_window, &attr))
        printf("Get Window attr %d*%d\n", attr.width, attr.height);
    xwin = attached_window;
    XMapWindow(x_display, xwin);
    xwin_gc = XCreateGC(x_display, xwin, 0, nullptr);
    printf("XCreateGC successful\n");
    XSync(x_display, False);
    printf("XSync\n");
    XFlush(x_display);
}

// Gives back the X resources of an earlier initialisation.
void release_display()
{
    if (x_display == nullptr)
        return;
    if (xvimage != nullptr) {
        detach_segment(SHMInfo);
        XFree(xvimage);
        xvimage = nullptr;
    }
    if (ximage != nullptr) {
        // The data is ours (or the segment's), not Xlib's to free.
        ximage->data = nullptr;
        XDestroyImage(ximage);
        ximage = nullptr;
    }
    if (ximage_shared) {
        detach_segment(ximage_shm);
        ximage_buf = nullptr;
        ximage_shared = false;
    }
    if (xwin_gc != nullptr)
        XFreeGC(x_display, xwin_gc);
    xwin_gc = nullptr;
    xwin = 0;
    xv_port_id = 0;
    yuv_format_id = 0;
    x_display_for_errors = nullptr;
    XCloseDisplay(x_display);
    x_display = nullptr;
}

void open_display()
{
    x_display = XOpenDisplay(nullptr);
    if (x_display == nullptr) {
        printf("Cannot Open XDisplay!\n");
        return;
    }
    x_display_for_errors = x_display;
    install_error_handler();
    screen_num = DefaultScreen(x_display);
    printf("Screen num: %d\n", screen_num);

    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(x_display, &count);
    if (formats == nullptr) {
        printf("Could not get pixel formats!\n");
        return;
    }
    for (int i = 0; i < count; i++) {
        if (formats[i].depth == screen_depth()) {
            printf("Using px_formats[%d].depth=%d\tbpp=%d\n", i, formats[i].depth, formats[i].bits_per_pixel);
            break;
        }
    }
    XFree(formats);
    printf(ImageByteOrder(x_display) == MSBFirst ? "Using BIG endian\n" : "Using LITTLE endian\n");
    const Visual *visual = screen_visual();
    printf("(R,G,B) mask = (%X, %X, %X)\n", unsigned(visual->red_mask), unsigned(visual->green_mask),
           unsigned(visual->blue_mask));

    choose_xv_port();
}

} // namespace

BeforeDisplayCallback before_display_callback()
{
    return display_callback.load();
}

void set_attached_window(XID xid)
{
    WriterLock lock(xvimage_lock);
    attached_window = xid;
}

DisplayMarks live_marks()
{
    return DisplayMarks{grid_flag.load(), b_saturated.load(), b_reversed.load()};
}

void put_ximage()
{
    if (x_display == nullptr || ximage == nullptr || xwin == 0)
        return;
    if (ximage_shared)
        XShmPutImage(x_display, xwin, xwin_gc, ximage, 0, 0, 0, 0, kViewWidth, kViewHeight, False);
    else
        XPutImage(x_display, xwin, xwin_gc, ximage, 0, 0, 0, 0, kViewWidth, kViewHeight);
    // The server has read the image when the sync returns, so the next frame
    // may overwrite it.
    XSync(x_display, False);
    XFlush(x_display);
}

void refresh_paused_picture(double gamma)
{
    if (!pipeline_buffers_ready())
        return;
    reduce_image_both(y_plane, ximage_buf_tmp, g_pImg_CClock, i_mask_size);
    // The curve goes on the reduced picture, not on the plane: a sample's
    // curve does not depend on its neighbours, so the picture is the same,
    // and the plane stays as the frame was for the repaint, which applies
    // the gamma itself.
    apply_gamma(ximage_buf_tmp, kViewSamples, gamma);
    if (s_freeze)
        mono_convert_rgba(ximage_buf, ximage_buf_tmp, kViewWidth, kViewHeight, live_marks());
    put_ximage();
}

void create_display_buffers()
{
    WriterLock lock(xvimage_lock);
    if (x_display == nullptr || !pipeline_buffers_ready())
        return;
    XLockDisplay(x_display);
    if (!XShmQueryExtension(x_display) || ximage != nullptr || xvimage != nullptr) {
        printf("No XShm extension or already have XVImage space! \n");
    } else {
        printf("using XShm extension\n");
        create_xv_image();
        create_shared_ximage();
        attach_xv_image();
    }
    if (ximage == nullptr)
        create_plain_ximage();
    attach_window();
    XUnlockDisplay(x_display);
}

void InitCameraVariables()
{
    display_callback = nullptr;
    exposure_sv = CCD_EXPOSURE_MIN;
    // A camera opened afresh starts in free run, streaming.
    exposure_running = 0.0;
    camera_paused = false;
    frame_arrived = false;
    g_nImgSizeX = kSensorWidth;
    g_nImgSizeY = kSensorHeight;

    WriterLock lock(xvimage_lock);
    release_display();
    free_buffers();
    if (!alloc_aligned(&g_pImg, kFrameBytes) || !alloc_aligned(&g_pImg_CClock, kFrameBytes) ||
        !alloc_aligned(&y_plane, kYv12Bytes) || !alloc_aligned(&ximage_buf_tmp, kViewBufferBytes) ||
        !alloc_aligned(&ximage_buf, kViewBufferBytes))
        return;
    open_display();
}

void SetBeforeDisplayCallback(BeforeDisplayCallback cb)
{
    display_callback = cb;
}

void SetLivePassEndRequest(LivePassEndRequest request)
{
    pass_end_request = request;
}

namespace {

// The measurement the automatic exposure asked for; camera worker only.
struct ExposureMeter {
    bool armed = false;
    bool ready = false;
    double exposure = 0.0;
    // When the device was first set up for the exposure (monotonic
    // microseconds), -1 until then: a frame counts only if it ended at
    // least one exposure later.
    gint64 running_since = -1;
    ExposureMeasure measure;
} meter;

gint64 frame_end_us(const v4l2_buffer &buf)
{
    const gint64 stamp = gint64(buf.timestamp.tv_sec) * G_USEC_PER_SEC + buf.timestamp.tv_usec;
    // A driver that stamps nothing: the frame ended no later than now.
    return stamp > 0 ? stamp : g_get_monotonic_time();
}

void note_exposure_running()
{
    if (meter.armed && meter.running_since < 0 && exposure_running == meter.exposure)
        meter.running_since = g_get_monotonic_time();
}

// The band of the portrait frame as it came from the camera (no hook yet).
void measure_if_armed(gint64 frame_end)
{
    if (!meter.armed || meter.running_since < 0)
        return;
    // A little slack for the clock's granularity against the driver's.
    const gint64 needed = meter.running_since + gint64(meter.exposure * G_USEC_PER_SEC) - 1000;
    if (frame_end < needed)
        return;
    const int rows = std::clamp(int(i_mask_size.load() * kSensorWidth / 100.0), 1, kSensorWidth);
    const int first = (kSensorWidth - rows) / 2;
    meter.measure = measure_band_8bit(g_pImg_CClock + size_t(first) * kSensorHeight, kSensorHeight, rows,
                                      kSensorHeight);
    meter.armed = false;
    meter.ready = true;
}

// One frame from a dequeued buffer through the whole pipeline.
void show_frame(v4l2_buffer &buf)
{
    const guchar *frame = dequeued_frame(buf, kFrameBytes);
    if (frame == nullptr) {
        queue_buffer(buf);
        return;
    }
    // Read before the buffer goes back to the driver, which clears it.
    const gint64 frame_end = frame_end_us(buf);
    WriterLock lock(xvimage_lock);
    // The raw frame is read by the frozen still, under the same lock.
    if (g_pImg != nullptr)
        memcpy(g_pImg, frame, buf.bytesused);
    queue_buffer(buf);
    if (!pipeline_buffers_ready())
        return;
    rotate_cclock(g_pImg_CClock, g_pImg, kSensorWidth, kSensorHeight);
    frame_arrived = true;
    measure_if_armed(frame_end);
    if (BeforeDisplayCallback cb = display_callback.load())
        cb(g_pImg_CClock, kSensorHeight, kSensorWidth, TRUE);
    reduce_image_both(y_plane, ximage_buf_tmp, g_pImg_CClock, i_mask_size);
    // While frozen the shown picture stays as it was.
    if (!s_freeze)
        mono_convert_rgba(ximage_buf, ximage_buf_tmp, kViewWidth, kViewHeight, live_marks());
    put_ximage();
}

// A live pass is only a picture for the screen: anything that waits for the
// camera worker or the device comes first. (A pass is live, so a freeze
// request seen here is one not yet served.)
bool live_exposure_gives_way()
{
    if (s_freeze || stills_waiting.load() > 0)
        return true;
    const LivePassEndRequest request = pass_end_request.load();
    return request != nullptr && request();
}

// How long a live pass waits for the device.
constexpr int kFrameWaitMs = 100;

// A device that keeps failing its reads (readable, yet every dequeue
// fails; an error condition on the descriptor) answers at once: a short
// pause between the attempts keeps the worker from spinning, and a request
// still ends it.
void pause_after_failed_read()
{
    constexpr unsigned kRetryPauseMs = 10;
    wait_for_camera_request(kRetryPauseMs);
}

// The regime of the requested exposure, sent only when it changed.
void apply_exposure_regime()
{
    const double wanted = exposure_sv;
    if (wanted == exposure_running)
        return;
    if (wanted <= CCD_FREE_RUN_MAX_EXPOSURE)
        send_free_run_sequence(wanted, exposure_running > CCD_FREE_RUN_MAX_EXPOSURE);
    else if (exposure_running <= CCD_FREE_RUN_MAX_EXPOSURE)
        send_trigger_sequence();
    exposure_running = wanted;
}

} // namespace

gboolean PollCameraDisplay()
{
    CAMERA_RETURN_VAL_IF_FAIL("PollCameraDisplay", cam_fd, FALSE);

    if (camera_paused) {
        const double gamma = gamma_factor;
        if (gamma != old_gamma_factor) {
            old_gamma_factor = gamma;
            WriterLock lock(xvimage_lock);
            refresh_paused_picture(gamma);
        }
        return FALSE;
    }

    old_gamma_factor = -1.0;
    // A still waiting for the device goes first: the pass leaves the lock
    // to it (it rang to end the last wait) instead of taking it back.
    if (stills_waiting.load() > 0) {
        g_usleep(1000);
        return TRUE;
    }
    WriterLock poll_lock(polling_lock);
    apply_exposure_regime();
    note_exposure_running();
    const bool triggered = exposure_running > CCD_FREE_RUN_MAX_EXPOSURE;
    // An exposure cut short brings a frame too dark to show; it is not
    // waited for, and the pause's drain or the still's own drop takes it.
    if (triggered && !host_timed_exposure(exposure_running, live_exposure_gives_way))
        return TRUE;

    // In free run the frame comes when it comes: the wait ends early for a
    // request, so the worker serves it at once and sleeps otherwise. The
    // bound is longer than the slowest free-run frame (one every 1/15 s),
    // so a timeout still means that no frame came. After a triggered
    // exposure the frame is due now, and it is waited for alone.
    switch (wait_readable(kFrameWaitMs, triggered ? -1 : camera_request_fd())) {
    case DeviceWait::Requested:
        return TRUE;
    case DeviceWait::Interrupted:
        device_note("E");
        device_warning("Capture Interrupted. Retry...\n");
        return TRUE;
    case DeviceWait::TimedOut:
        set_control(CAM_CID_NO_FRAME, 1);
        return TRUE;
    case DeviceWait::Failed:
        device_note("EIt's not my turn!\n");
        pause_after_failed_read();
        return TRUE;
    case DeviceWait::NotReadable:
        device_note("It's not my turn!\n");
        pause_after_failed_read();
        return TRUE;
    case DeviceWait::Readable:
        break;
    }

    v4l2_buffer buf;
    const int r = dequeue_buffer(buf);
    if (r < 0) {
        log_dequeue_error(r);
        pause_after_failed_read();
        return TRUE;
    }
    show_frame(buf);
    return TRUE;
}

void ArmExposureMeasure(double exposure)
{
    SetExposure(exposure);
    meter = ExposureMeter{};
    meter.armed = true;
    meter.exposure = exposure_sv;
}

bool TakeExposureMeasure(ExposureMeasure *out)
{
    if (!meter.ready)
        return false;
    meter.ready = false;
    if (out != nullptr)
        *out = meter.measure;
    return true;
}

void DisarmExposureMeasure()
{
    meter = ExposureMeter{};
}

void PollCameraDisplay_one()
{
    WriterLock lock(xvimage_lock);
    put_ximage();
}

namespace {

void free_pixels(guchar *pixels, gpointer)
{
    g_free(pixels);
}

} // namespace

gboolean camera_area_expose_callback(GtkWidget *widget, GdkEventExpose *event, gpointer data)
{
    while (gtk_events_pending())
        gtk_main_iteration();

    {
        ReaderLock lock(xvimage_lock);
        if (x_display == nullptr || xwin == 0 || !pipeline_buffers_ready())
            return FALSE;
    }
    // The mask size changed: the plane follows the last frame's new band.
    if (camera_area_invalidate_from_source.exchange(false)) {
        WriterLock lock(xvimage_lock);
        reduce_image_half(y_plane, g_pImg_CClock, i_mask_size);
    }

    guchar *rgb = static_cast<guchar *>(g_malloc(kPlaneBytes * 3));
    {
        ReaderLock lock(xvimage_lock);
        mono_convert_rgb(rgb, y_plane, gamma_factor,
                         DisplayMarks{grid_flag.load(), b_saturated_freeze.load(), b_reversed.load()});
    }
    GdkPixbuf *plane = gdk_pixbuf_new_from_data(rgb, GDK_COLORSPACE_RGB, FALSE, 8, kPlaneWidth, kPlaneHeight,
                                                kPlaneWidth * 3, free_pixels, nullptr);
    GdkPixbuf *shown = gdk_pixbuf_scale_simple(plane, kViewWidth, kViewHeight, GDK_INTERP_BILINEAR);
    g_object_unref(plane);
    if (shown == nullptr)
        return FALSE;
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window != nullptr)
        gdk_draw_pixbuf(window, gtk_widget_get_style(widget)->black_gc, shown, 0, 0, 0, 0, kViewWidth, kViewHeight,
                        GDK_RGB_DITHER_NORMAL, 0, 0);
    g_object_unref(shown);
    return FALSE;
}

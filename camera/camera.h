// The camera engine: the capture device, the live picture in the camera
// area, and the stills.
//
// Runs on the camera worker, except the stills and CameraPauseResume, which
// run on the GUI thread. Lock order: polling_lock before xvimage_lock.
#pragma once

#include <X11/X.h>
#include <atomic>
#include <cstdint>
#include <gtk/gtk.h>

// The frame hook: may change the 8-bit portrait frame in place.
typedef void (*BeforeDisplayCallback)(guchar *buffer, gint width, gint height, gboolean skip_in_pause);
// The caller's own reason to end a live pass now (the camera worker told to
// end); called from within the live poll's host-timed exposure.
typedef bool (*LivePassEndRequest)();

constexpr double CCD_EXPOSURE_MIN = 0.001, CCD_EXPOSURE_MAX = 30.0; // seconds
constexpr int CCD_GAIN_MIN = 0, CCD_GAIN_MAX = 255;
// Above this exposure the camera runs in trigger mode with host-timed exposures.
constexpr double CCD_FREE_RUN_MAX_EXPOSURE = 0.065;

// Sensor frame and portrait sizes.
constexpr int kSensorWidth = 1600, kSensorHeight = 1200;
constexpr int kFrameBytes = kSensorWidth * kSensorHeight; // 1 920 000
constexpr int kPlaneWidth = 600, kPlaneHeight = 800;      // the reduced Y plane
constexpr int kViewWidth = 450, kViewHeight = 600;        // the camera area

// Device state (camera worker).
extern int cam_fd;
extern int g_nImgSizeX, g_nImgSizeY;
extern std::atomic<double> exposure_sv;   // requested, seconds
extern double exposure_running;           // what the camera is set up for
extern std::atomic<double> gamma_factor;  // display and still gamma exponent
extern std::atomic<bool> camera_paused;

// Display flags read by the pipeline.
extern std::atomic<bool> grid_flag;
extern std::atomic<bool> b_saturated, b_saturated_freeze;
extern std::atomic<bool> camera_area_invalidate_from_source;

// Frame buffers (16-byte aligned, allocated by InitCameraVariables;
// g_pImg_CClock under xvimage_lock).
extern guchar *g_pImg;        // last raw frame, 1600 x 1200
extern guchar *g_pImg_CClock; // last portrait frame, 1200 x 1600, after the hook

extern GRWLock xvimage_lock, polling_lock, freeze_lock;

// Device and streaming.
gboolean PlayCamera(XID attached_xid);
gboolean Change_v4l2_format(uint32_t format);
void CameraClearBuffers();
gboolean StopCamera();
gboolean SetExposure(double value);
gboolean SetGain(gint value);
void SetGamma(gint value);

// Live display.
void InitCameraVariables();
void SetBeforeDisplayCallback(BeforeDisplayCallback cb);
// A live host-timed exposure (up to 30 s) gives way, ending the pass early
// without its frame, to a freeze request, to a still waiting for the device
// and to this request; nullptr for none of the caller's.
void SetLivePassEndRequest(LivePassEndRequest request);
gboolean PollCameraDisplay();
void PollCameraDisplay_one();
// The automatic exposure's measurement (camera worker): asks for
// `exposure` and measures the first live frame taken wholly at it (begun
// after the exposure was set, never one under way then), before the hook,
// over the mask's band. TakeExposureMeasure hands it over once, and false
// until then. A new arm replaces the one before; disarm forgets it.
struct ExposureMeasure;
void ArmExposureMeasure(double exposure);
bool TakeExposureMeasure(ExposureMeasure *out);
void DisarmExposureMeasure();
gboolean camera_area_expose_callback(GtkWidget *widget, GdkEventExpose *event, gpointer data);

// Pause and stills. The 16-bit buffers returned are 16-byte aligned and
// belong to the caller, who frees them with g_free; the pixbuf goes with
// its last reference. The stills of the last frame are NULL while no frame
// has come since the camera opened (absent, or none yet).
gboolean CameraPause(gboolean paused);
gboolean CameraPauseResume();
// The device waits of a still: the look for a frame left over from before
// the trigger, and each attempt of the wait for its frame (3 x exposure
// counted in attempts of a tenth of a second, however long one took). The
// program keeps the real figures; a test of stills that get no frame
// shortens them, the count of attempts staying. Set while no still is taken.
struct StillTiming {
    int leftover_wait_ms;
    int attempt_wait_ms;
};
extern StillTiming still_timing;
// The figures the program runs with (200 ms, 100 ms), for restoring them.
extern const StillTiming kStillRealTiming;

GdkPixbuf *OneShotCapture(double exp);
guint16 *OneShotCapture_16bit(double exp);
GdkPixbuf *GetStillImage();
// GetRAW8Image: the last portrait frame (after the hook) with the gamma
// curve; GetRAW8Image_freeze: the last frame before the hook, no curve.
guint16 *GetRAW8Image();
guint16 *GetRAW8Image_freeze();
guint16 GetLastRAWImage_width();
int GetLastRAWImage_height();

// The frame the camera area shows, kept aside while the stills of a series
// replace the last frame one after another, and put back when the series
// ends: the screen still shows it (frozen, or live until the next frame),
// so the Print of the main window, a repaint at another gamma and a freeze
// read that frame, not the series' last. GUI thread, with the live poll
// stopped (a series runs frozen).
void KeepShownFrame();
void RestoreShownFrame();

// The operator's side of a capture, for the in-process tests: the program
// with its camera worker on the simulated camera, and a driver that answers
// the preview, the save window and the series window from the main loop as
// they come up.
#pragma once

#include "platform/video_device.h"
#include "tests/support/pil_reader.h"

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// The cabinet as start-up leaves it, in the current TAVO_ROOT: settings
// file defaults, the main window, the glyph cache, the simulated camera
// opened by the camera worker (and the display refresh worker), through
// `camera` when given (a test's layer over the simulated device). Call
// holding the toolkit lock, as the GUI thread does; the workers are
// stopped the same way.
void start_capture_cabinet(const VideoDeviceOps *camera = nullptr);
void stop_capture_cabinet();

// The live values as the entries hand them over, waited for until the
// camera worker has applied them (exposure, gamma in tenths).
void set_live_exposure(double seconds);
void set_live_gamma(int tenths);

// How one save window is filled in: a name, a type (IMG_TYPE_*), a depth
// (0 for 8 bit, 1 for 16 bit), and Save or Cancel.
struct SaveChoice {
    std::string name;
    int type;
    int bits;
    bool save = true;
};

// One touch in the series window: a thumbnail (whose frame may have no
// preview to give) or Cancel.
struct SeriesStep {
    enum Kind { Choose, Cancel } kind;
    int frame = -1;
    bool opens_preview = true;
};

class CaptureFlow {
public:
    CaptureFlow();
    ~CaptureFlow();
    CaptureFlow(const CaptureFlow &) = delete;
    CaptureFlow &operator=(const CaptureFlow &) = delete;

    // What the operator will do, in order. A dialog that comes with its
    // queue empty is counted in `unexpected` and cancelled; so is a
    // question before a file is replaced (answered Yes) and a save that
    // failed (its window is cancelled).
    std::deque<gint> preview_answers;
    std::deque<SaveChoice> saves;
    std::deque<SeriesStep> series_steps;
    // Sees the series window once its frames are all taken, before the
    // first step.
    std::function<void(GtkWidget *)> on_series_ready;

    // What came up.
    int previews = 0;
    int save_windows = 0;
    int series_windows = 0;
    int unexpected = 0;
    // The files written, as mapped paths under TAVO_ROOT.
    std::vector<std::string> saved;
    // Messages that came up unasked for (answered with Close).
    std::vector<std::string> messages;

private:
    static gboolean watch(gpointer self);
    static gboolean click_save(gpointer self);
    void tick();
    bool answer_preview();
    bool fill_save_window();
    bool step_series();

    guint source_ = 0;
    guint click_source_ = 0;
    bool awaiting_preview_ = false;
    bool give_up_save_ = false;
    std::string pending_path_;
};

// The series window's parts: the event box of a thumbnail (its child is
// the image) and the exposure label under it.
GtkWidget *series_thumbnail_box(GtkWidget *dialog, int frame);
GtkWidget *series_label(GtkWidget *dialog, int frame);
// The series window's table (4 x 3), or null.
GtkWidget *series_table(GtkWidget *dialog);

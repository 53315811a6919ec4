// Freeze, capture and the multiple capture: the main window's buttons that
// turn the live view into kept images and hand them to the save path.
//
// Everything here runs on the GUI thread, holding the toolkit lock as the
// button handlers do. Requests to the camera and PLC workers go through the
// flags of shell/flags.h; the waits for their acknowledgements let the
// toolkit lock go, so the workers can take it meanwhile.
#pragma once

#include <gtk/gtk.h>

// Stills of a longer exposure are triggered 12-bit frames; at this exposure
// or below a still is the 8-bit live frame on the 12-bit scale.
constexpr double kStill16bitThreshold = 0.065; // seconds

// A still buffer: 1200 x 1600 samples of room, of which the mask band's
// rows are used (GetLastRAWImage_width() x GetLastRAWImage_height()).
constexpr size_t kStillBufferSamples = size_t(1200) * 1600;

// The frozen still while the view is frozen (without gamma), or null when
// the camera did not deliver one; also the working still of a single
// capture when not frozen. Released with g_free.
extern guint16 *freeze_pixbuf;
// The raw 1600 x 1200 frame of a 12-bit still, between its exposure and
// its turn into a still buffer.
extern guint16 *freeze_pixbuf_16bit;
// The gamma-corrected copy of the frozen still that a capture while frozen
// saves.
extern guint16 *freeze_pixbuf_clicked;

// The BG-LED was on when freeze was pressed and is off for the freeze.
extern gboolean b_freeze_bgled;
// A freeze or unfreeze is being handled; a second press meanwhile is a no-op.
extern gboolean freeze_run_flag;

// The series window while a multiple capture runs, else null; the frame
// chosen in it, -1 while none is.
extern GtkWidget *multi_capture_dialog;
extern int multi_capture_sel_idx;

// "button-release-event" handlers of btn_freeze and btn_capture. Both
// return TRUE; freeze_clicked returns FALSE without doing anything while an
// earlier press is still being handled.
gboolean freeze_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean capture_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);

// One multiple capture: the series window with six bracketed exposures, the
// operator's choice saved. Called by capture_clicked with the live feed
// stopped.
void multi_capture();
// "button-release-event" handler of a thumbnail; data is the frame index
// 0 to 5. A thumbnail whose frame never came does nothing.
gboolean multi_capture_selected(GtkWidget *widget, GdkEventButton *event, gpointer data);

// The series of a multiple capture: base E and step r = interval / 100 give
// E, E(1 - r), E(1 - 2r), E(1 + 3r), E(1 + 2r), E(1 + r), in frame order,
// each clamped to 0.001 .. 30 s.
constexpr int kMultiCaptureFrames = 6;
void multi_capture_exposures(double base, int interval_percent, double out[kMultiCaptureFrames]);

// The frozen-still hook: the negative (when b_reversed); no gamma and no
// stamps, which a capture applies in that order.
void frozen_still_hook(guint16 *still, gint width, gint height);

// The texts of the BG-LED question, of the message that the camera did
// not stop for a series, and of the series window's frame.
extern const char *const kBgLedQuestionMarkup;
extern const char *const kCameraNotPausedMarkup;
extern const char *const kSeriesFrameMarkup;
// printf format of a thumbnail's exposure label.
extern const char *const kSeriesLabelFormat;

// The multiple capture: six bracketed exposures shown as thumbnails in the
// series window, of which the operator saves one.
#define G_LOG_DOMAIN "capture"

#include "acquisition/capture.h"
#include "acquisition/capture_internal.h"

#include "acquisition/frame_hooks.h"
#include "acquisition/stamps.h"
#include "camera/camera.h"
#include "saving/savefile.h"
#include "settings/settings.h"
#include "shell/flags.h"

#include <cstdio>

using namespace capture_steps;

const char *const kSeriesFrameMarkup = " <span foreground=\"blue\"><b>Capture preview</b></span> ";
const char *const kSeriesLabelFormat = "%.3fs";

GtkWidget *multi_capture_dialog = nullptr;
int multi_capture_sel_idx = -1;

namespace {

const char kSeriesBackground[] = "#00BBBB";
constexpr int kThumbnailWidth = 180, kThumbnailHeight = 240;
constexpr int kTableRows = 4, kTableColumns = 3;
constexpr double kThrowAwayExposure = 0.001;
constexpr int kAttempts = 10;

// Frame i is exposed base x (1 + k x r): the base, two steps below it,
// then the three above it from the farthest down.
constexpr int kSteps[kMultiCaptureFrames] = {0, -1, -2, 3, 2, 1};

struct SeriesFrame {
    double exposure;
    GdkPixbuf *rgb;       // the 8-bit still as shown, null when it never came
    GdkPixbuf *thumbnail; // rgb scaled to the thumbnail's width
    guint16 *still;       // what is saved; null when the camera gave none
    GtkWidget *box;       // the event box that takes the touch
    GtkWidget *image;
};

SeriesFrame series[kMultiCaptureFrames];

// Cancel or a close of the window, also while the frames are being taken:
// the series ends without saving as soon as the frame in hand is done.
bool series_closed = false;

void series_response(GtkDialog *dialog, gint response, gpointer data)
{
    if (response != GTK_RESPONSE_OK)
        series_closed = true;
}

// The window is destroyed here, with the frames it shows, never by a close.
gboolean series_delete(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
    return TRUE;
}

GtkWidget *build_series_window()
{
    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, kSeriesBackground);
    // Two rows of thumbnails, their labels and Cancel take the screen's
    // height: the border around them would push the window past it.
    drop_dialog_content_border(dialog);

    GtkWidget *frame = gtk_frame_new(nullptr);
    GtkWidget *title = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(title), kSeriesFrameMarkup);
    gtk_frame_set_label_widget(GTK_FRAME(frame), title);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), frame, TRUE, TRUE, 2);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 10);
    gtk_container_add(GTK_CONTAINER(frame), vbox);
    GtkWidget *table = gtk_table_new(kTableRows, kTableColumns, FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(table), 5);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 3);
    gtk_box_pack_start(GTK_BOX(vbox), table, TRUE, TRUE, 0);

    for (int i = 0; i < kMultiCaptureFrames; i++) {
        SeriesFrame &f = series[i];
        const guint row = guint(i / kTableColumns) * 2, column = guint(i % kTableColumns);
        f.box = gtk_event_box_new();
        f.image = gtk_image_new();
        gtk_widget_set_size_request(f.image, kThumbnailWidth, kThumbnailHeight);
        gtk_container_add(GTK_CONTAINER(f.box), f.image);
        gtk_table_attach_defaults(GTK_TABLE(table), f.box, column, column + 1, row, row + 1);

        gchar *text = g_strdup_printf(kSeriesLabelFormat, f.exposure);
        GtkWidget *label = gtk_label_new(text);
        g_free(text);
        gtk_table_attach_defaults(GTK_TABLE(table), label, column, column + 1, row + 1, row + 2);
    }

    gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL);
    g_signal_connect(dialog, "response", G_CALLBACK(series_response), nullptr);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(series_delete), nullptr);
    return dialog;
}

// Up to ten tries for the frame's 8-bit still; its saved still comes with
// each try, from a 12-bit exposure when the base exposure calls for one.
void take_frame(SeriesFrame &f)
{
    for (int attempt = 1;; attempt++) {
        f.rgb = OneShotCapture(f.exposure);
        g_free(f.still);
        if (s_integ_level > kStill16bitThreshold) {
            f.still = still_from_16bit_exposure(f.exposure);
            if (f.still != nullptr)
                ccd_new_frame_16bit_callback(f.still, GetLastRAWImage_width(), GetLastRAWImage_height());
        } else {
            f.still = GetRAW8Image();
        }
        if (f.rgb != nullptr || attempt >= kAttempts || series_closed)
            return;
        g_warning("Capture retry:%d \n", attempt);
    }
}

void show_thumbnail(SeriesFrame &f)
{
    const int width = gdk_pixbuf_get_width(f.rgb), height = gdk_pixbuf_get_height(f.rgb);
    const int thumbnail_height = width > 0 ? height * kThumbnailWidth / width : 0;
    f.thumbnail = gdk_pixbuf_scale_simple(f.rgb, kThumbnailWidth, thumbnail_height > 0 ? thumbnail_height : 1,
                                          GDK_INTERP_NEAREST);
    gtk_image_set_from_pixbuf(GTK_IMAGE(f.image), f.thumbnail);
}

// Runs the window until a frame is saved or the operator leaves it. A
// frame without a still has nothing to save: the window comes back.
void run_series_window(GtkWidget *dialog)
{
    while (!series_closed) {
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        run_pending_events();
        if (response != GTK_RESPONSE_OK)
            return;
        const int chosen = multi_capture_sel_idx;
        if (chosen < 0 || chosen >= kMultiCaptureFrames)
            continue;
        SeriesFrame &f = series[chosen];
        if (f.rgb == nullptr || f.still == nullptr)
            continue;
        if (saveFileFunction_multi(f.rgb, f.still))
            return;
    }
}

void release_series()
{
    for (SeriesFrame &f : series) {
        if (f.rgb != nullptr)
            g_object_unref(f.rgb);
        if (f.thumbnail != nullptr)
            g_object_unref(f.thumbnail);
        g_free(f.still);
        f = SeriesFrame{};
    }
}

} // namespace

void multi_capture_exposures(double base, int interval_percent, double out[kMultiCaptureFrames])
{
    const double r = interval_percent / 100.0;
    for (int i = 0; i < kMultiCaptureFrames; i++) {
        const double e = base * (1 + kSteps[i] * r);
        out[i] = e > CCD_EXPOSURE_MAX ? CCD_EXPOSURE_MAX : e < CCD_EXPOSURE_MIN ? CCD_EXPOSURE_MIN : e;
    }
}

void multi_capture()
{
    double exposures[kMultiCaptureFrames];
    multi_capture_exposures(s_integ_level, i_multi_exp_interval, exposures);
    release_series();
    for (int i = 0; i < kMultiCaptureFrames; i++)
        series[i].exposure = exposures[i];
    series_closed = false;
    b_multi_capture = true;
    multi_capture_sel_idx = -1;

    multi_capture_dialog = build_series_window();
    gtk_widget_show_all(multi_capture_dialog);
    set_root_cursor(GDK_WATCH);
    run_pending_events();

    // The first exposure after the stream stopped is not to be trusted.
    if (GdkPixbuf *dropped = OneShotCapture(kThrowAwayExposure)) {
        g_object_unref(dropped);
        printf("Drop a image frame!\n");
    }

    for (int i = 0; i < kMultiCaptureFrames && !series_closed; i++) {
        SeriesFrame &f = series[i];
        // The frame's exposure stamp prints its own exposure.
        d_multi_capture = f.exposure;
        take_frame(f);
        if (f.rgb != nullptr)
            show_thumbnail(f);
        run_pending_events();
    }

    set_root_cursor(GDK_LEFT_PTR);
    for (int i = 0; i < kMultiCaptureFrames; i++)
        g_signal_connect(series[i].box, "button-release-event", G_CALLBACK(multi_capture_selected),
                         GINT_TO_POINTER(i));

    run_series_window(multi_capture_dialog);

    gtk_widget_destroy(multi_capture_dialog);
    release_series();
    b_multi_capture = false;
    multi_capture_dialog = nullptr;
}

gboolean multi_capture_selected(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    const int index = GPOINTER_TO_INT(data);
    if (multi_capture_dialog == nullptr || index < 0 || index >= kMultiCaptureFrames ||
        series[index].rgb == nullptr)
        return TRUE;
    multi_capture_sel_idx = index;
    gtk_dialog_response(GTK_DIALOG(multi_capture_dialog), GTK_RESPONSE_OK);
    printf("Response click %d\n", index);
    return TRUE;
}

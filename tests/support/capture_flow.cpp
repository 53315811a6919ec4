/*
 * Runs the program in-process on a simulated camera and plays the operator for it. The start
 * function builds the window once, then starts the camera and screen workers; the stop function
 * ends them before the camera is taken away, so the two belong in pairs. In between, a CaptureFlow
 * polls the toplevel windows from a main loop timeout and answers what it finds from its queues,
 * one action per tick. A mark left on each answered window keeps later ticks from answering it
 * twice. Everything here expects the toolkit lock to be held, and the waits let go of it so that
 * the workers can get on.
 */
#include "tests/support/capture_flow.h"

#include "acquisition/capture.h"
#include "camera/camera.h"
#include "camera/camera_internal.h"
#include "images/images.h"
#include "platform/paths.h"
#include "platform/video_device.h"
#include "saving/image_types.h"
#include "saving/savefile.h"
#include "shell/camera_worker.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/workers.h"
#include "sim/virtual_camera.h"
#include "tests/support/gui_util.h"

#include <cstdio>
#include <cstring>
#include <glib/gstdio.h>
#include <sys/stat.h>

namespace {

// The program's texts, written out: a changed wording fails the tests.
const char kBgLedQuestionText[] =
    "<span foreground=\"white\">Do you want to turn on BG-LED for Multiple Capture?</span>";

constexpr int kWorkerTimeoutMs = 20000;
const char kAnsweredKey[] = "capture-flow-answered";

// The mark is data on the widget itself, so it vanishes with the widget, and a new dialog starts
// unmarked even at a reused address.
bool answered(GtkWidget *widget)
{
    return g_object_get_data(G_OBJECT(widget), kAnsweredKey) != nullptr;
}

// Set before the response is sent: a dialog may still be visible on the next tick, 10 ms later,
// and would use up a second answer.
void mark_answered(GtkWidget *widget)
{
    g_object_set_data(G_OBJECT(widget), kAnsweredKey, GINT_TO_POINTER(1));
}

// The preview is the only dialog with a stock Save button for its OK.
bool is_preview(GtkWidget *window)
{
    // The toplevel list holds hidden windows as well, so visibility has to be checked here.
    if (!GTK_IS_DIALOG(window) || !gtk_widget_get_visible(window))
        return false;
    GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    if (ok == nullptr || !GTK_IS_BUTTON(ok))
        return false;
    // A stock button keeps its stock id as its label, so this compares the id and not the
    // translated text on screen.
    const gchar *label = gtk_button_get_label(GTK_BUTTON(ok));
    return label != nullptr && std::strcmp(label, GTK_STOCK_SAVE) == 0;
}

// Searches depth first and stops at the first match. The label is read as it was set, markup
// included, so a part that contains tags, like the BG-LED question, can be found.
bool holds_label_with(GtkWidget *widget, const char *part)
{
    if (GTK_IS_LABEL(widget)) {
        const gchar *label = gtk_label_get_label(GTK_LABEL(widget));
        return label != nullptr && std::strstr(label, part) != nullptr;
    }
    if (!GTK_IS_CONTAINER(widget))
        return false;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    bool found = false;
    for (GList *c = children; c != nullptr && !found; c = c->next)
        found = holds_label_with(GTK_WIDGET(c->data), part);
    // The list belongs to the caller, the widgets in it do not: only the list is freed.
    g_list_free(children);
    return found;
}

// The save window's question before it replaces a file.
bool is_replace_question(GtkWidget *window)
{
    return GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(window) &&
           holds_label_with(window, "already exists!");
}

// Any other message: nothing in a capture the tests drive should bring one.
bool is_other_message(GtkWidget *window)
{
    // The BG-LED question is the test's own to answer.
    return GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(window) && !is_replace_question(window) &&
           !holds_label_with(window, kBgLedQuestionText);
}

// Gives the first match that has no mark yet, or null. No reference is taken, so the result is for
// use at once and not for keeping across main loop turns.
GtkWidget *find_toplevel(bool (*match)(GtkWidget *))
{
    GList *windows = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *w = windows; w != nullptr && found == nullptr; w = w->next)
        if (match(GTK_WIDGET(w->data)) && !answered(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// Null or a widget that is no container gives null, which lets series_table chain its steps
// without a check after each one.
GtkWidget *first_child(GtkWidget *container)
{
    if (container == nullptr || !GTK_IS_CONTAINER(container))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(container));
    GtkWidget *child = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return child;
}

// Matches on the top left cell alone: a child that spans several cells is found only by the cell
// it starts in.
GtkWidget *table_child(GtkWidget *table, guint row, guint column)
{
    if (table == nullptr)
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(table));
    GtkWidget *found = nullptr;
    for (GList *c = children; c != nullptr && found == nullptr; c = c->next) {
        guint top = 0, left = 0;
        gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(c->data), "top-attach", &top, "left-attach", &left,
                                nullptr);
        if (top == row && left == column)
            found = GTK_WIDGET(c->data);
    }
    g_list_free(children);
    return found;
}

// The window is up while its frames are still being taken. The selection handler on the first
// thumbnail is the sign that touches will be acted on; a release sent earlier would not reach it.
bool series_ready(GtkWidget *dialog)
{
    GtkWidget *box = series_thumbnail_box(dialog, 0);
    return box != nullptr && g_signal_handler_find(box, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                   reinterpret_cast<gpointer>(multi_capture_selected), nullptr) != 0;
}

} // namespace

// The images and the main window are built once per process and reused by later starts, so state
// left in the widgets carries over unless it is reset here or in stop_capture_cabinet.
void start_capture_cabinet(const VideoDeviceOps *camera)
{
    platform_init();
    static bool built = false;
    if (!built) {
        initialize_images();
        createMainWindow();
        built = true;
    }
    reset_shared_flags();
    // The defaults of a cabinet without a settings file, then the start-up
    // values they give (entries, stamps, mask). Emptied first, as a fresh
    // window has them, so each value is handed over again.
    for (GtkWidget *entry : {en_exposure, en_gain, en_gamma})
        gtk_entry_set_text(GTK_ENTRY(entry), "");
    apply_start_settings();
    g_mkdir_with_parents(sys_path("/var/tavo_images").c_str(), 0755);

    // The device must be in place before the camera worker starts, since the worker opens the
    // camera through these operations.
    virtual_camera_reset();
    video_device_set_ops(camera != nullptr ? camera : virtual_camera_ops());
    // Cleared before the thread exists, so that nothing the new worker does with the flag is
    // overwritten from here.
    CCD_comm_terminated = false;
    CCD_comm_tag = start_worker("CCD_comm", CCD_comm_thread);
    CLS_screen_terminated = false;
    CLS_screen_tag = start_worker("CLS_screen", CLS_screen_thread);
    // No events until the camera is open: the camera area's expose handler
    // reads the engine's locks, which the worker is still setting up. The
    // toolkit lock is let go meanwhile, since opening the camera needs it.
    // Then the first frame: until one has come there is no still to capture
    // (a slow build, under the thread sanitizer, may take a while).
    const gint64 end = g_get_monotonic_time() + gint64(kWorkerTimeoutMs) * 1000;
    while (!(camera_worked && frame_arrived) && g_get_monotonic_time() < end) {
        gdk_threads_leave();
        g_usleep(1000);
        gdk_threads_enter();
    }
}

// Both workers are stopped first: they may be using the device operations, the simulated camera
// and the frozen picture that are taken away below.
void stop_capture_cabinet()
{
    stop_worker(CCD_comm_tag, CCD_comm_terminated);
    stop_worker(CLS_screen_tag, CLS_screen_terminated);
    camera_worked = false;
    video_device_set_ops(nullptr);
    virtual_camera_reset();
    g_free(freeze_pixbuf);
    // Cleared after the free, so that stopping again without a new picture frees nothing twice.
    freeze_pixbuf = nullptr;
    b_freeze_bgled = FALSE;
    for (GtkWidget *button : {btn_freeze, btn_capture, btn_bg_led, btn_bg_led_disable, btn_led, btn_white_plate})
        gtk_widget_set_state(button, GTK_STATE_NORMAL);
    gtk_widget_hide(btn_bg_led_disable);
    reset_shared_flags();
    // What is still queued is handled now, against the reset state, and not in the middle of the
    // next test.
    process_pending_events();
}

void set_live_exposure(double seconds)
{
    char text[32];
    // Three decimals reach the entry, so 0.0334 is handed over as 0.033. The wait therefore
    // compares with s_integ_level, read back after the text is set, and not with the argument.
    snprintf(text, sizeof text, "%.3f", seconds);
    gtk_entry_set_text(GTK_ENTRY(en_exposure), text);
    const double wanted = s_integ_level;
    // The count starts from here: with 10 frames delivered so far, the wait below ends at 12 or
    // later.
    const uint64_t frames = virtual_camera_state().frames_delivered;
    // Two frames after the new exposure was taken: the live poll runs in
    // the regime of the new value.
    wait_until(
        [&] {
            // While the picture is frozen the frame count is not waited for; the applied value is
            // enough.
            return !s_integ_level_changed && exposure_sv == wanted &&
                   (s_freeze || virtual_camera_state().frames_delivered >= frames + 2);
        },
        kWorkerTimeoutMs);
}

// 22 is written as "2.2" and compared with 22 / 10.0. The value must not be negative: -5 would be
// written as "0.-5".
void set_live_gamma(int tenths)
{
    char text[16];
    snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
    gtk_entry_set_text(GTK_ENTRY(en_gamma), text);
    wait_until([&] { return !s_gamma_changed && gamma_factor == tenths / 10.0; }, kWorkerTimeoutMs);
}

// The timeout holds a bare pointer to this object, which is why the class cannot be copied and the
// destructor has to remove the source.
CaptureFlow::CaptureFlow()
{
    source_ = gdk_threads_add_timeout(10, watch, this);
}

CaptureFlow::~CaptureFlow()
{
    // The click source is removed only if its id is set; click_save clears the id when it is done,
    // so a finished source is not removed again.
    g_source_remove(source_);
    if (click_source_ != 0)
        g_source_remove(click_source_);
}

// GLib does not dispatch a source again while its callback is still running. Nothing called from
// tick may therefore wait in a nested main loop for a dialog that tick itself has to answer.
gboolean CaptureFlow::watch(gpointer self)
{
    static_cast<CaptureFlow *>(self)->tick();
    return TRUE;
}

// The order matters. Questions and messages come first because they can hold up a Save click that
// is still running; the save window, the preview and the series wait until that click has
// returned.
void CaptureFlow::tick()
{
    if (GtkWidget *question = find_toplevel(is_replace_question)) {
        mark_answered(question);
        ++unexpected;
        gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_YES);
        return;
    }
    if (GtkWidget *message = find_toplevel(is_other_message)) {
        mark_answered(message);
        ++unexpected;
        gchar *text = nullptr;
        g_object_get(message, "text", &text, nullptr);
        messages.push_back(text != nullptr ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_CLOSE);
        // A save that failed keeps its window open: given up on below.
        give_up_save_ = saveFileWin != nullptr;
        return;
    }
    // Until the Save button has been clicked, the rest waits.
    if (click_source_ != 0)
        return;
    // Reached only once the click has returned, so the save window is not cancelled from under its
    // own Save handler.
    if (give_up_save_) {
        give_up_save_ = false;
        if (saveFileWin != nullptr)
            gtk_button_clicked(GTK_BUTTON(saveFileCancel));
        return;
    }
    // The series window can stay visible beneath a preview or a save window, so it gets its turn
    // only when neither needed an answer.
    if (answer_preview() || fill_save_window())
        return;
    step_series();
}

bool CaptureFlow::answer_preview()
{
    GtkWidget *preview = find_toplevel(is_preview);
    if (preview == nullptr)
        return false;
    mark_answered(preview);
    ++previews;
    // Lets step_series go on: the preview its last touch was to open has come.
    awaiting_preview_ = false;
    gint response = GTK_RESPONSE_CANCEL;
    if (preview_answers.empty())
        ++unexpected;
    else {
        response = preview_answers.front();
        preview_answers.pop_front();
    }
    gtk_dialog_response(GTK_DIALOG(preview), response);
    return true;
}

// A save window is filled in once, from the front of the queue; with the queue empty it is counted
// as unexpected and cancelled.
bool CaptureFlow::fill_save_window()
{
    if (saveFileWin == nullptr || !gtk_widget_get_visible(saveFileWin) || answered(saveFileWin))
        return false;
    mark_answered(saveFileWin);
    ++save_windows;
    if (saves.empty()) {
        ++unexpected;
        gtk_button_clicked(GTK_BUTTON(saveFileCancel));
        return true;
    }
    // Copied, because pop_front destroys the element a reference would point to.
    const SaveChoice choice = saves.front();
    saves.pop_front();
    // The type and depth index the button arrays unchecked, so a test must give values that have a
    // button.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type[choice.type]), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type_bit[choice.bits]), TRUE);
    gtk_entry_set_text(GTK_ENTRY(saveFileName), choice.name.c_str());
    if (!choice.save) {
        gtk_button_clicked(GTK_BUTTON(saveFileCancel));
        return true;
    }
    // Taken after the type, depth and name are set and before the click, which may close the
    // window.
    pending_path_ = sys_path(save_filepath);
    // The Save button may ask before it replaces a file: clicked from a
    // source of its own, so this watch stays free to answer.
    click_source_ = gdk_threads_add_idle(click_save, this);
    return true;
}

// The source id stays set while the click runs, even through a replace question, and that is what
// holds tick back from the other windows.
gboolean CaptureFlow::click_save(gpointer data)
{
    auto *self = static_cast<CaptureFlow *>(data);
    if (saveFileEnter != nullptr)
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
    struct stat st;
    // A path is listed only if a file is there after the click; a save that left none adds
    // nothing.
    if (stat(self->pending_path_.c_str(), &st) == 0)
        self->saved.push_back(self->pending_path_);
    // Returning FALSE destroys the source, so the id must not outlive this call.
    self->click_source_ = 0;
    return FALSE;
}

bool CaptureFlow::step_series()
{
    GtkWidget *dialog = multi_capture_dialog;
    if (dialog == nullptr || !gtk_widget_get_visible(dialog) || !series_ready(dialog))
        return false;
    // Here the mark only keeps the count and the callback to one time; the same window goes on
    // taking steps on later ticks.
    if (!answered(dialog)) {
        mark_answered(dialog);
        ++series_windows;
        if (on_series_ready)
            on_series_ready(dialog);
    }
    if (awaiting_preview_)
        return false;
    // Cancel is the fallback, so a series without steps left closes instead of staying open.
    SeriesStep step{SeriesStep::Cancel};
    if (series_steps.empty())
        ++unexpected;
    else {
        step = series_steps.front();
        series_steps.pop_front();
    }
    if (step.kind == SeriesStep::Cancel) {
        GtkWidget *cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        gtk_button_clicked(GTK_BUTTON(cancel));
    } else {
        // Recorded before the touch is delivered. A frame with no preview to give leaves it false,
        // and the next tick takes the next step.
        awaiting_preview_ = step.opens_preview;
        release(series_thumbnail_box(dialog, step.frame));
    }
    return true;
}

// Walks content area, frame, box and table by first children. A change to that nesting gives null
// here, and so null from the two functions below.
GtkWidget *series_table(GtkWidget *dialog)
{
    if (dialog == nullptr)
        return nullptr;
    GtkWidget *frame = first_child(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    GtkWidget *vbox = frame != nullptr && GTK_IS_FRAME(frame) ? first_child(frame) : nullptr;
    GtkWidget *table = first_child(vbox);
    return table != nullptr && GTK_IS_TABLE(table) ? table : nullptr;
}

// Three frames to a line, and two table rows to each line: frame 4 has its thumbnail in row 2,
// column 1.
GtkWidget *series_thumbnail_box(GtkWidget *dialog, int frame)
{
    return table_child(series_table(dialog), guint(frame / 3) * 2, guint(frame % 3));
}

// The label sits one row below its thumbnail: row 3, column 1 for frame 4.
GtkWidget *series_label(GtkWidget *dialog, int frame)
{
    return table_child(series_table(dialog), guint(frame / 3) * 2 + 1, guint(frame % 3));
}

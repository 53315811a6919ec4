/*
 * Helpers that let a test act on the GTK interface from the GUI thread: they run the main loop,
 * send button events, wait for conditions and read widget trees. The caller holds the toolkit lock
 * throughout; wait_until lets go of it between checks so that workers can take it. A
 * DialogAnswerer polls for its dialog from a timeout, so it works only while some main loop turns,
 * be it the dialog's own or process_pending_events. All living answerers share one list of awaited
 * texts, by which a modal message box nobody expects is told apart, failed and closed.
 */
#include "tests/support/gui_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

void process_pending_events()
{
    gdk_flush();
    // Pending covers due timeouts and idle sources as well as X events, so dialog answerers and
    // delayed clicks also run here. An idle source that never ends would keep this loop going.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// Emits the signal straight on the widget, without a trip through the X server, so the handlers
// have run when this returns. The result is what they returned, or FALSE if there were none.
gboolean send_button_event(GtkWidget *widget, GdkEventType type)
{
    GdkEvent *event = gdk_event_new(type);
    // The event needs a reference of its own, because gdk_event_free drops one on the window.
    event->button.window = widget->window != nullptr ? GDK_WINDOW(g_object_ref(widget->window)) : nullptr;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    gint x = 0, y = 0;
    // The root position is that of the real pointer, so a test can choose it with warp_pointer
    // first. The position within the window stays at 0, 0.
    gdk_display_get_pointer(gdk_display_get_default(), nullptr, &x, &y, nullptr);
    event->button.x_root = x;
    event->button.y_root = y;
    event->button.device = gdk_device_get_core_pointer();
    const char *signal = type == GDK_BUTTON_PRESS ? "button-press-event" : "button-release-event";
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget, signal, event, &handled);
    gdk_event_free(event);
    return handled;
}

void touch(GtkWidget *widget)
{
    press(widget);
    release(widget);
}

// For a click whose handler blocks, such as one that runs a dialog: the caller returns first and
// can go on to wait or answer. The reference keeps the button alive until the idle source has run.
void click_later(GtkWidget *button)
{
    g_object_ref(button);
    gdk_threads_add_idle(
        [](gpointer b) -> gboolean {
            gtk_button_clicked(GTK_BUTTON(b));
            // Dropped only after the click, whose handler may destroy the button.
            g_object_unref(b);
            return FALSE;
        },
        button);
}

void warp_pointer(int x, int y)
{
    GdkDisplay *display = gdk_display_get_default();
    gdk_display_warp_pointer(display, gdk_display_get_default_screen(display), x, y);
    // Waits until the server has handled the move, so a position read next is the new one.
    gdk_display_sync(display);
}

// The condition is checked before the deadline, so it gets at least one check even with a timeout
// of 0, and one that comes true during the last sleep still counts.
bool wait_until(const std::function<bool()> &condition, int timeout_ms)
{
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
    for (;;) {
        process_pending_events();
        if (condition())
            return true;
        if (g_get_monotonic_time() >= end)
            return false;
        // A worker that needs the toolkit lock to make the condition true could never do so if it
        // were held through the sleep.
        gdk_threads_leave();
        g_usleep(5000);
        gdk_threads_enter();
    }
}

namespace {

// The whole label must be equal, tags included; a label that merely contains the text does not
// match.
bool holds_markup(GtkWidget *widget, const std::string &markup)
{
    if (GTK_IS_LABEL(widget)) {
        const gchar *label = gtk_label_get_label(GTK_LABEL(widget));
        return label != nullptr && markup == label;
    }
    if (!GTK_IS_CONTAINER(widget))
        return false;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    bool found = false;
    for (GList *c = children; c != nullptr && !found; c = c->next)
        found = holds_markup(GTK_WIDGET(c->data), markup);
    g_list_free(children);
    return found;
}

} // namespace

// Looks through all visible toplevels, not just dialogs, so a caller that needs a dialog must
// check the type. The window returned carries no reference.
GtkWidget *find_shown_dialog(const std::string &markup)
{
    GList *windows = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *w = windows; w != nullptr && found == nullptr; w = w->next) {
        GtkWidget *window = GTK_WIDGET(w->data);
        if (gtk_widget_get_visible(window) && holds_markup(window, markup))
            found = window;
    }
    g_list_free(windows);
    return found;
}

namespace {

void collect_buttons(GtkWidget *widget, std::vector<GtkWidget *> &buttons)
{
    // Toggle, check and radio buttons count too, being derived from GtkButton. What is inside a
    // button is not searched.
    if (GTK_IS_BUTTON(widget)) {
        buttons.push_back(widget);
        return;
    }
    if (!GTK_IS_CONTAINER(widget))
        return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *c = children; c != nullptr; c = c->next)
        collect_buttons(GTK_WIDGET(c->data), buttons);
    g_list_free(children);
}

// Takes the position first but writes the size first: (5, 10, 60, 20) reads "60 x 20 at (5, 10)".
std::string rect_text(int x, int y, int w, int h)
{
    return std::to_string(w) + " x " + std::to_string(h) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

} // namespace

// An empty result means that everything fits; otherwise each part that does not is named, for the
// test's failure message.
std::string off_screen_parts(GtkWidget *dialog)
{
    constexpr int kScreenWidth = 800, kScreenHeight = 600;
    if (!gtk_widget_get_realized(dialog))
        return "the dialog is not realised";
    GtkAllocation window;
    gtk_widget_get_allocation(dialog, &window);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(dialog), &x, &y);
    std::string off;
    // Touching the edge still fits: a dialog 400 wide at x 400 ends at 800 and passes, at x 401 it
    // is reported.
    if (x < 0 || y < 0 || x + window.width > kScreenWidth || y + window.height > kScreenHeight)
        off += "the dialog, " + rect_text(x, y, window.width, window.height) + "; ";
    std::vector<GtkWidget *> buttons;
    collect_buttons(dialog, buttons);
    for (GtkWidget *button : buttons) {
        if (!gtk_widget_get_visible(button))
            continue;
        // A button has no window of its own: its place is in the dialog's.
        GtkAllocation b;
        gtk_widget_get_allocation(button, &b);
        if (b.x < 0 || b.y < 0 || b.x + b.width > window.width || b.y + b.height > window.height) {
            const char *label = gtk_button_get_label(GTK_BUTTON(button));
            off += std::string("button ") + (label != nullptr ? label : "") + ", " +
                   rect_text(b.x, b.y, b.width, b.height) + " in the dialog; ";
        }
    }
    if (buttons.empty())
        off += "no button; ";
    return off;
}

namespace {

// The answerers alive, and what each waits for.
std::vector<const std::string *> &awaited_markups()
{
    // Holds pointers to the answerers' own strings, so an entry is valid only between an
    // answerer's constructor and destructor.
    static std::vector<const std::string *> markups;
    return markups;
}

// The value has three meanings: 0 for a box not seen before, a positive monotonic time in
// microseconds for when it was first seen, and -1 once it has been reported.
const char kSeenSinceKey[] = "tavo-test-unawaited-since";
// How long a message box no answerer waits for may stay up while one waits:
// far longer than any answer takes, far shorter than a hung test.
constexpr gint64 kUnawaitedLimitUs = 5 * G_USEC_PER_SEC;

void collect_label_markups(GtkWidget *widget, std::string &said)
{
    if (GTK_IS_LABEL(widget)) {
        const char *markup = gtk_label_get_label(GTK_LABEL(widget));
        if (markup != nullptr && *markup != '\0')
            said += std::string("\n  ") + markup;
    }
    if (!GTK_IS_CONTAINER(widget))
        return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *c = children; c != nullptr; c = c->next)
        collect_label_markups(GTK_WIDGET(c->data), said);
    g_list_free(children);
}

// Asks for every living answerer, not just the one polling, so that one does not fail a box that
// another is about to answer.
bool awaited(GtkWidget *dialog)
{
    for (const std::string *markup : awaited_markups())
        if (holds_markup(dialog, *markup))
            return true;
    return false;
}

// A modal message box that no answerer waits for would keep the code under
// test in its dialog run forever, so a changed wording hangs the test
// instead of failing it. Once one has stayed up past the limit it fails
// the test, with what it says, and is closed for the code to go on.
void fail_unawaited_message_boxes()
{
    const gint64 now = g_get_monotonic_time();
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next) {
        GtkWidget *window = GTK_WIDGET(w->data);
        if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_mapped(window) ||
            !gtk_window_get_modal(GTK_WINDOW(window)) || awaited(window))
            continue;
        auto since = reinterpret_cast<gintptr>(g_object_get_data(G_OBJECT(window), kSeenSinceKey));
        // The first sight only starts the clock: a box first seen at 10 s is failed by the first
        // poll at 15 s or later.
        if (since == 0) {
            g_object_set_data(G_OBJECT(window), kSeenSinceKey, reinterpret_cast<gpointer>(gintptr(now)));
            continue;
        }
        if (since < 0 || now - since < kUnawaitedLimitUs)
            continue;
        // Marked before the response, so a box that stays open in spite of it is not reported on
        // each poll.
        g_object_set_data(G_OBJECT(window), kSeenSinceKey, reinterpret_cast<gpointer>(gintptr(-1)));
        std::string said;
        collect_label_markups(window, said);
        ADD_FAILURE() << "a message box that no answerer waits for stayed up:" << said;
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free(windows);
}

} // namespace

DialogAnswerer::DialogAnswerer(const std::string &markup, gint response, std::function<void(GtkWidget *)> inspect)
    : markup_(markup), response_(response), inspect_(std::move(inspect))
{
    // The list keeps the address of markup_, so the object has to stay where it was built.
    awaited_markups().push_back(&markup_);
    source_ = gdk_threads_add_timeout(20, watch, this);
}

DialogAnswerer::~DialogAnswerer()
{
    // Zero once the dialog has been answered, since that source is already gone.
    if (source_ != 0)
        g_source_remove(source_);
    auto &markups = awaited_markups();
    // Removed by address and not by text, so two answerers waiting for the same wording do not
    // remove each other.
    markups.erase(std::remove(markups.begin(), markups.end(), &markup_), markups.end());
}

// Polls every 20 ms until the dialog shows, and answers it once. The check for unawaited boxes
// runs only on polls that find nothing.
gboolean DialogAnswerer::watch(gpointer data)
{
    auto *self = static_cast<DialogAnswerer *>(data);
    GtkWidget *dialog = find_shown_dialog(self->markup_);
    if (dialog == nullptr || !GTK_IS_DIALOG(dialog)) {
        fail_unawaited_message_boxes();
        return TRUE;
    }
    // Called while the dialog is still open and unanswered, so its widgets can be read or changed.
    if (self->inspect_)
        self->inspect_(dialog);
    // Both fields are set before the response, whose handlers run inside that call and may already
    // look at the result. Returning FALSE ends the source, so its id is cleared too.
    self->answered_ = true;
    self->source_ = 0;
    gtk_dialog_response(GTK_DIALOG(dialog), self->response_);
    return FALSE;
}

bool image_shows_file(GtkWidget *image, const std::string &path)
{
    if (!GTK_IS_IMAGE(image) || gtk_image_get_storage_type(GTK_IMAGE(image)) != GTK_IMAGE_PIXBUF)
        return false;
    GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(image));
    // Loaded here and released below, unlike the shown picture, which the image widget keeps
    // owning.
    GdkPixbuf *file = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (file == nullptr)
        return false;
    bool same = gdk_pixbuf_get_width(shown) == gdk_pixbuf_get_width(file) &&
                gdk_pixbuf_get_height(shown) == gdk_pixbuf_get_height(file) &&
                gdk_pixbuf_get_n_channels(shown) == gdk_pixbuf_get_n_channels(file);
    if (same) {
        // Rows are compared without their padding, which is not picture data: three RGB pixels are
        // 9 bytes, though the rows may lie 12 bytes apart. Equal sizes and channels, checked
        // first, keep the comparison inside both pictures.
        const int row_bytes = gdk_pixbuf_get_width(file) * gdk_pixbuf_get_n_channels(file);
        for (int y = 0; same && y < gdk_pixbuf_get_height(file); ++y)
            same = std::memcmp(gdk_pixbuf_get_pixels(shown) + y * gdk_pixbuf_get_rowstride(shown),
                               gdk_pixbuf_get_pixels(file) + y * gdk_pixbuf_get_rowstride(file), row_bytes) == 0;
    }
    g_object_unref(file);
    return same;
}

// Reads column 0, which must hold strings. A row without text gives an empty string, so positions
// in the result match the rows of the model.
std::vector<std::string> combo_items(GtkWidget *combo)
{
    std::vector<std::string> items;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *text = nullptr;
        gtk_tree_model_get(model, &it, 0, &text, -1);
        items.push_back(text != nullptr ? text : "");
        g_free(text);
    }
    return items;
}

// The position is the one asked for in the parent, not the allocation, so it can be read before
// the widget is laid out. It stays -1, -1 when the parent is neither a layout nor a fixed.
LayoutPosition layout_position(GtkWidget *child)
{
    LayoutPosition p{-1, -1};
    GtkWidget *parent = gtk_widget_get_parent(child);
    if (parent != nullptr && (GTK_IS_LAYOUT(parent) || GTK_IS_FIXED(parent)))
        gtk_container_child_get(GTK_CONTAINER(parent), child, "x", &p.x, "y", &p.y, nullptr);
    return p;
}

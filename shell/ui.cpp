#include "shell/ui.h"

#include <atomic>
#include <cstdarg>

const char *const kWarningBackground = "#BB0000";

void set_widget_background(GtkWidget *widget, const char *colour, GtkStateType state)
{
    GdkColor c;
    gdk_color_parse(colour, &c);
    gtk_widget_modify_bg(widget, state, &c);
}

void fit_message_to_screen(GtkWidget *message_dialog)
{
    // The toolkit wraps a message's label at words, and at most half the
    // screen wide; a path has no spaces, so a long one made the dialog as
    // wide as itself (1387 pixels for a 128-character name) and pushed its
    // buttons off the screen. Breaking inside a word where it must keeps the
    // half-screen width.
    GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(message_dialog));
    GList *children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList *c = children; c != nullptr; c = c->next) {
        if (!GTK_IS_LABEL(c->data))
            continue;
        gtk_label_set_line_wrap(GTK_LABEL(c->data), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(c->data), PANGO_WRAP_WORD_CHAR);
    }
    g_list_free(children);
}

GtkWidget *new_red_message(GtkButtonsType buttons, const char *markup)
{
    // The message format stays null and the text is set as markup afterwards, so a percent sign in
    // a path is not read as a conversion.
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, buttons, nullptr);
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), markup);
    fit_message_to_screen(dialog);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, kWarningBackground);
    return dialog;
}

gint run_red_message(GtkButtonsType buttons, const char *markup)
{
    GtkWidget *dialog = new_red_message(buttons, markup);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

gint run_red_question(const char *markup) { return run_red_message(GTK_BUTTONS_YES_NO, markup); }

namespace {

// The toolkit sets a dialog's borders from its style properties whenever
// its style is set: a style of its own (given once) keeps them at 0.
void use_dialog_style(GtkWidget *dialog, const char *name, const char *properties, bool &given)
{
    if (!given) {
        gchar *rc = g_strdup_printf("style \"%s\" {\n%s}\nwidget \"%s\" style \"%s\"\n", name, properties, name, name);
        gtk_rc_parse_string(rc);
        g_free(rc);
        given = true;
    }
    gtk_widget_set_name(dialog, name);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 0);
}

} // namespace

void make_dialog_flush(GtkWidget *dialog)
{
    static bool given = false;
    use_dialog_style(dialog, "tavo-flush-dialog",
                     "  GtkDialog::content-area-border = 0\n  GtkDialog::action-area-border = 0\n", given);
    GtkWidget *actions = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
    gtk_widget_set_no_show_all(actions, TRUE);
    gtk_widget_hide(actions);
}

void drop_dialog_content_border(GtkWidget *dialog)
{
    static bool given = false;
    use_dialog_style(dialog, "tavo-borderless-dialog", "  GtkDialog::content-area-border = 0\n", given);
}

void set_root_cursor(GdkCursorType type)
{
    GdkCursor *cursor = gdk_cursor_new(type);
    gdk_window_set_cursor(gdk_get_default_root_window(), cursor);
    gdk_cursor_unref(cursor);
    gdk_flush();
}

std::string escaped_markup(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    gchar *text = g_markup_vprintf_escaped(format, args);
    va_end(args);
    std::string s = text;
    g_free(text);
    return s;
}

void run_pending_events()
{
    // Events queued by the handlers run here count too: the loop ends only once nothing is
    // pending.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

namespace {

bool redraws(GdkEventType type)
{
    switch (type) {
    case GDK_EXPOSE:
    case GDK_NO_EXPOSE:
    case GDK_DAMAGE:
    case GDK_CONFIGURE:
    case GDK_MAP:
    case GDK_UNMAP:
    case GDK_VISIBILITY_NOTIFY:
    case GDK_WINDOW_STATE:
    case GDK_PROPERTY_NOTIFY:
        return true;
    default:
        return false;
    }
}

} // namespace

void run_pending_redraws()
{
    GList *later = nullptr;
    while (GdkEvent *event = gdk_event_get()) {
        if (redraws(event->type)) {
            gtk_main_do_event(event);
            gdk_event_free(event);
        } else {
            // Put back at once, the event would be returned by gdk_event_get again and the loop
            // would not end.
            later = g_list_prepend(later, event);
        }
    }
    // The handlers may only have marked areas as invalid; this paints them now instead of when the
    // main loop is next idle.
    gdk_window_process_all_updates();
    // Prepending turned touches A, B into B, A; reversing restores A, B.
    later = g_list_reverse(later);
    for (GList *l = later; l != nullptr; l = l->next) {
        gdk_event_put(static_cast<GdkEvent *>(l->data));
        // gdk_event_put queues a copy, so the original still has to be freed.
        gdk_event_free(static_cast<GdkEvent *>(l->data));
    }
    g_list_free(later);
}

namespace {

std::atomic<int> s_long_works{0};

struct LongWork {
    const std::function<void()> *work;
    std::atomic<bool> done{false};
};

gpointer long_work_body(gpointer data)
{
    auto *w = static_cast<LongWork *>(data);
    (*w->work)();
    w->done = true;
    // Ends the GUI thread's wait for the next event.
    g_main_context_wakeup(nullptr);
    return nullptr;
}

gboolean hand_touch_to_control(GtkWidget *box, GdkEventButton *event, gpointer control)
{
    // An insensitive control answers nothing, around it neither.
    if (!gtk_widget_is_sensitive(GTK_WIDGET(control)))
        return TRUE;
    const bool release = event->type == GDK_BUTTON_RELEASE;
    // A button clicks on its own only when the pointer went into its own
    // input window, which the box covers.
    const bool clicks_itself = GTK_IS_BUTTON(control) && GTK_BUTTON(control)->in_button;
    gboolean handled = FALSE;
    g_signal_emit_by_name(control, release ? "button-release-event" : "button-press-event", event, &handled);
    // A finger that slid off the box before lifting clicks nothing.
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < box->allocation.width &&
                        event->y < box->allocation.height;
    if (release && inside && GTK_IS_BUTTON(control) && !clicks_itself)
        gtk_button_clicked(GTK_BUTTON(control));
    return TRUE;
}

void grow_to_touch_side(GtkWidget *, GtkRequisition *requisition, gpointer)
{
    requisition->width = MAX(requisition->width, kTouchSide);
    requisition->height = MAX(requisition->height, kTouchSide);
}

} // namespace

void run_long_work(const std::function<void()> &work)
{
    set_root_cursor(GDK_WATCH);
    // A widget that is never on the screen holds the grab: it takes every
    // touch and key meant for the program's windows, as a modal dialog
    // would, and drops them; redraws and the window manager's close still
    // come through.
    GtkWidget *catcher = gtk_invisible_new();
    gtk_widget_realize(catcher);
    gtk_grab_add(catcher);
    gdk_flush();

    LongWork w;
    w.work = &work;
    ++s_long_works;
    GThread *thread = g_thread_new("long_work", long_work_body, &w);
    gdk_threads_leave();
    while (!w.done)
        g_main_context_iteration(nullptr, TRUE);
    gdk_threads_enter();
    g_thread_join(thread);
    --s_long_works;

    gtk_grab_remove(catcher);
    gtk_widget_destroy(catcher);
    set_root_cursor(GDK_LEFT_PTR);
}

bool long_work_running()
{
    return s_long_works > 0;
}

GtkWidget *touch_box_new(GtkWidget *control, float xalign, float yalign)
{
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    // Above the control, so a touch lands in one place whether or not it
    // hit the drawn part.
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    GtkWidget *align = gtk_alignment_new(xalign, yalign, 0, 0);
    gtk_container_add(GTK_CONTAINER(align), control);
    gtk_container_add(GTK_CONTAINER(box), align);
    // The control's size is known only once its style has come: the box
    // grows from it each time it is measured.
    g_signal_connect_after(box, "size-request", G_CALLBACK(grow_to_touch_side), nullptr);
    g_signal_connect(box, "button-press-event", G_CALLBACK(hand_touch_to_control), control);
    g_signal_connect(box, "button-release-event", G_CALLBACK(hand_touch_to_control), control);
    return box;
}

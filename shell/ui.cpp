#include "shell/ui.h"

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
            later = g_list_prepend(later, event);
        }
    }
    gdk_window_process_all_updates();
    later = g_list_reverse(later);
    for (GList *l = later; l != nullptr; l = l->next) {
        gdk_event_put(static_cast<GdkEvent *>(l->data));
        gdk_event_free(static_cast<GdkEvent *>(l->data));
    }
    g_list_free(later);
}

namespace {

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

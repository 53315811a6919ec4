// A GTK module the end-to-end tests load into the real program
// (GTK_MODULES=<this library>) to read what its dialogs say, which a
// screenshot cannot tell exactly. It only looks: for every dialog that
// shows, it appends to the file named by TAVO_DIALOG_PROBE_LOG
//
//   dialog type=<GtkMessageType or -1>
//   label <the label's markup, "\n" written as \n>
//   button <stock id or label> <x> <y> <width> <height>   (screen coordinates)
//   end
//
// Without the variable it does nothing.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string g_log_path;
const char kReportedKey[] = "tavo-dialog-probe-reported";

std::string one_line(const char *text)
{
    std::string out;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

void collect(GtkWidget *widget, std::string &labels, std::string &buttons)
{
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget)) {
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        if (!gtk_widget_get_has_window(widget)) {
            x += a.x;
            y += a.y;
        }
        const char *label = gtk_button_get_label(GTK_BUTTON(widget));
        buttons += "button " + one_line(label != nullptr ? label : "") + " " + std::to_string(x) + " " +
                   std::to_string(y) + " " + std::to_string(a.width) + " " + std::to_string(a.height) + "\n";
        return;
    }
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
        const char *markup = gtk_label_get_label(GTK_LABEL(widget));
        if (markup != nullptr && *markup != '\0')
            labels += "label " + one_line(markup) + "\n";
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *c = children; c != nullptr; c = c->next)
            collect(GTK_WIDGET(c->data), labels, buttons);
        g_list_free(children);
    }
}

void report(GtkWidget *dialog)
{
    int type = -1;
    if (GTK_IS_MESSAGE_DIALOG(dialog)) {
        GtkMessageType t;
        g_object_get(dialog, "message-type", &t, nullptr);
        type = t;
    }
    std::string labels, buttons;
    collect(dialog, labels, buttons);
    FILE *f = std::fopen(g_log_path.c_str(), "a");
    if (f == nullptr)
        return;
    std::fprintf(f, "dialog type=%d\n%s%send\n", type, labels.c_str(), buttons.c_str());
    std::fclose(f);
}

// From the program's main loop, which runs timeouts without the toolkit
// lock: gdk_threads_add_timeout takes it.
gboolean scan(gpointer)
{
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next) {
        GtkWidget *window = GTK_WIDGET(w->data);
        if (!GTK_IS_DIALOG(window) || !gtk_widget_get_mapped(window) ||
            g_object_get_data(G_OBJECT(window), kReportedKey) != nullptr)
            continue;
        g_object_set_data(G_OBJECT(window), kReportedKey, GINT_TO_POINTER(1));
        report(window);
    }
    g_list_free(windows);
    return TRUE;
}

} // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv)
{
    const char *path = g_getenv("TAVO_DIALOG_PROBE_LOG");
    if (path == nullptr || *path == '\0')
        return;
    g_log_path = path;
    gdk_threads_add_timeout(50, scan, nullptr);
}

// A GTK module the end-to-end tests load into the real program
// (GTK_MODULES=<this library>) to read what its dialogs say, which a
// screenshot cannot tell exactly. It only looks: for every dialog that
// shows, it appends to the file named by TAVO_DIALOG_PROBE_LOG
//
//   dialog type=<GtkMessageType or -1>
//   label <the label's markup, "\n" written as \n>
//   button <stock id or label> <x> <y> <width> <height>   (screen coordinates)
//   entry <its text, or (hidden) for a masked one> <x> <y> <width> <height>
//   row <tree path> <x> <y> <width> <height>\t<text>\t<text>...
//   end
//
// A row line for every row of every tree view, in pre-order, with the
// screen area of its first column's cell (0 0 0 0 while the row is not
// shown: a collapsed folder's children) and the texts of its string
// columns. A dialog holding a list is reported again whenever its report
// changes, since its rows move as the list is rebuilt; any other dialog
// once.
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
        else if (*p == '\t')
            out += "\\t";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

std::string area_text(int x, int y, int width, int height)
{
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height);
}

// Every folder above the row expanded.
bool row_shown(GtkTreeView *view, GtkTreePath *path)
{
    GtkTreePath *above = gtk_tree_path_copy(path);
    bool shown = true;
    while (shown && gtk_tree_path_up(above) && gtk_tree_path_get_depth(above) > 0)
        shown = gtk_tree_view_row_expanded(view, above);
    gtk_tree_path_free(above);
    return shown;
}

void collect_rows(GtkTreeView *view, GtkTreeModel *model, GtkTreeIter *parent, std::string &rows)
{
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_iter_children(model, &it, parent); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        GtkTreePath *path = gtk_tree_model_get_path(model, &it);
        gchar *path_text = gtk_tree_path_to_string(path);
        GdkRectangle cell = {0, 0, 0, 0};
        gint x = 0, y = 0;
        if (row_shown(view, path) && gtk_widget_get_realized(GTK_WIDGET(view))) {
            gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
            gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &x, &y);
        }
        rows += std::string("row ") + path_text + " " + area_text(x + cell.x, y + cell.y, cell.width, cell.height);
        for (int c = 0; c < gtk_tree_model_get_n_columns(model); ++c) {
            if (gtk_tree_model_get_column_type(model, c) != G_TYPE_STRING)
                continue;
            gchar *text = nullptr;
            gtk_tree_model_get(model, &it, c, &text, -1);
            rows += "\t" + one_line(text);
            g_free(text);
        }
        rows += "\n";
        g_free(path_text);
        gtk_tree_path_free(path);
        collect_rows(view, model, &it, rows);
    }
}

// Where the widget lies on the screen: a widget without its own window is
// placed within its parent's.
std::string screen_area(GtkWidget *widget)
{
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    if (!gtk_widget_get_has_window(widget)) {
        x += a.x;
        y += a.y;
    }
    return area_text(x, y, a.width, a.height);
}

void collect(GtkWidget *widget, std::string &labels, std::string &buttons, std::string &rows)
{
    if (GTK_IS_TREE_VIEW(widget)) {
        if (GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget)))
            collect_rows(GTK_TREE_VIEW(widget), model, nullptr, rows);
        return;
    }
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget)) {
        const char *label = gtk_button_get_label(GTK_BUTTON(widget));
        buttons += "button " + one_line(label != nullptr ? label : "") + " " + screen_area(widget) + "\n";
        return;
    }
    if (GTK_IS_ENTRY(widget) && gtk_widget_get_visible(widget) && gtk_widget_get_realized(widget)) {
        const char *text = gtk_entry_get_visibility(GTK_ENTRY(widget)) ? gtk_entry_get_text(GTK_ENTRY(widget)) : "(hidden)";
        buttons += "entry " + one_line(text) + " " + screen_area(widget) + "\n";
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
            collect(GTK_WIDGET(c->data), labels, buttons, rows);
        g_list_free(children);
    }
}

bool holds_tree_view(GtkWidget *widget)
{
    if (GTK_IS_TREE_VIEW(widget))
        return true;
    bool found = false;
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *c = children; c != nullptr && !found; c = c->next)
            found = holds_tree_view(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return found;
}

// The dialog's report; has_list tells whether it holds a list.
std::string report_of(GtkWidget *dialog, bool &has_list)
{
    int type = -1;
    if (GTK_IS_MESSAGE_DIALOG(dialog)) {
        GtkMessageType t;
        g_object_get(dialog, "message-type", &t, nullptr);
        type = t;
    }
    std::string labels, buttons, rows;
    collect(dialog, labels, buttons, rows);
    has_list = holds_tree_view(dialog);
    return "dialog type=" + std::to_string(type) + "\n" + labels + buttons + rows + "end\n";
}

void append(const std::string &report)
{
    FILE *f = std::fopen(g_log_path.c_str(), "a");
    if (f == nullptr)
        return;
    std::fputs(report.c_str(), f);
    std::fclose(f);
}

// From the program's main loop, which runs timeouts without the toolkit
// lock: gdk_threads_add_timeout takes it.
gboolean scan(gpointer)
{
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next) {
        GtkWidget *window = GTK_WIDGET(w->data);
        if (!GTK_IS_DIALOG(window) || !gtk_widget_get_mapped(window))
            continue;
        // The last report of a dialog holding a list, which is reported
        // again whenever it changes (its rows move as the list is rebuilt);
        // "" for any other dialog, which is reported once.
        const auto *last = static_cast<const std::string *>(g_object_get_data(G_OBJECT(window), kReportedKey));
        if (last != nullptr && last->empty())
            continue;
        bool has_list = false;
        const std::string report = report_of(window, has_list);
        if (last != nullptr && *last == report)
            continue;
        append(report);
        g_object_set_data_full(G_OBJECT(window), kReportedKey, new std::string(has_list ? report : ""),
                               [](gpointer p) { delete static_cast<std::string *>(p); });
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

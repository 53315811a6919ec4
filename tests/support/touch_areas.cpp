/*
 * Walks a window's widgets depth first and collects the size of what answers a press. walk()
 * builds each path of names on the way down and hands lists, calendars and sliders to functions of
 * their own, because their touchable parts are not widgets. Buttons, and boxes or drawing areas
 * with a press handler, are measured by their allocation. All results go into the one vector that
 * touch_areas() owns, and small_touch_areas() turns the small ones into text. Lists are measured
 * by sending them events, so the application's own handlers may run during the walk.
 */
#include "tests/support/touch_areas.h"

#include <algorithm>

namespace {

// Gives the type's name, followed by the text in brackets when there is one, e.g. "GtkButton[OK]".
// The text is the first found of a button's own label, the label a bin holds and a label widget's
// text.
std::string widget_name(GtkWidget *widget)
{
    std::string name = G_OBJECT_TYPE_NAME(widget);
    const gchar *label = nullptr;
    if (GTK_IS_BUTTON(widget))
        label = gtk_button_get_label(GTK_BUTTON(widget));
    // A button built around a child widget has no label of its own, so the child is asked.
    // GTK_IS_LABEL is false for null, which covers an empty bin.
    if (label == nullptr && GTK_IS_BIN(widget) && GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(widget))))
        label = gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(widget))));
    if (label == nullptr && GTK_IS_LABEL(widget))
        label = gtk_label_get_text(GTK_LABEL(widget));
    if (label != nullptr) {
        std::string text = label;
        // A label of two lines would otherwise break the one-area-a-line text of
        // small_touch_areas().
        std::replace(text.begin(), text.end(), '\n', ' ');
        name += "[" + text + "]";
    }
    return name;
}

// A handler for either signal is enough. Blocked handlers don't count, because the last argument
// is FALSE.
bool has_press_handler(GtkWidget *widget)
{
    for (const char *signal : {"button-press-event", "button-release-event"}) {
        if (g_signal_has_handler_pending(widget, g_signal_lookup(signal, G_OBJECT_TYPE(widget)), 0, FALSE))
            return true;
    }
    return false;
}

void add(std::vector<TouchArea> *areas, const std::string &path, int width, int height)
{
    areas->push_back({path, width, height});
}

// A touch on the list at (x, y) of its rows' window, as the server sends
// it: a press and a release.
void touch_rows_at(GtkTreeView *view, int x, int y)
{
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        // gdk_event_free() drops a reference to the event's window, so the event needs one of its
        // own here. The tree view takes clicks on rows only from its bin window, and x and y are
        // relative to that window.
        event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
        event->button.button = 1;
        event->button.x = x;
        event->button.y = y;
        event->button.time = GDK_CURRENT_TIME;
        event->button.device = gdk_device_get_core_pointer();
        gtk_widget_event(GTK_WIDGET(view), event);
        gdk_event_free(event);
    }
}

// The row's boolean columns (its tick), as text.
std::string flags_of(GtkTreeModel *model, GtkTreeIter *iter)
{
    // One digit for each boolean column, in column order: a text column, a set one and an unset
    // one give "10". Comparing two such strings shows whether a touch changed the row.
    std::string flags;
    for (int c = 0; c < gtk_tree_model_get_n_columns(model); ++c) {
        if (gtk_tree_model_get_column_type(model, c) != G_TYPE_BOOLEAN)
            continue;
        gboolean on = FALSE;
        gtk_tree_model_get(model, iter, c, &on, -1);
        flags += on ? '1' : '0';
    }
    return flags;
}

// A row answers over the whole width of the list. Where the list has a tick
// column (its first, holding the expanders) and folders, they are measured
// by touching: a tick box answers over its whole column when a touch at the
// column's left edge ticks the row, else over its own cell; an expander
// answers over the row when a touch on the row's last column opens the
// folder, else over its triangle. Each touch is undone by a second one.
void tree_view_areas(GtkTreeView *view, const std::string &path, std::vector<TouchArea> *areas)
{
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter first_iter, folder;
    // Sizes are read off the first row, so a list without rows adds no areas.
    if (model == nullptr || !gtk_tree_model_get_iter_first(model, &first_iter))
        return;
    GtkTreePath *first = gtk_tree_model_get_path(model, &first_iter);
    GtkTreePath *folder_path = nullptr;
    // Looks at top-level rows only and stops at the first with children. The path is kept, not the
    // iter, because the loop's step moves the iter on once more before the condition ends it.
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &folder); ok && folder_path == nullptr;
         ok = gtk_tree_model_iter_next(model, &folder))
        if (gtk_tree_model_iter_has_child(model, &folder))
            folder_path = gtk_tree_model_get_path(model, &folder);
    GdkRectangle visible;
    gtk_tree_view_get_visible_rect(view, &visible);

    GList *columns = gtk_tree_view_get_columns(view);
    GtkTreeViewColumn *last = GTK_TREE_VIEW_COLUMN(g_list_last(columns)->data);
    GdkRectangle row;
    gtk_tree_view_get_background_area(view, first, last, &row);
    for (GList *c = columns; c != nullptr; c = c->next) {
        auto *column = GTK_TREE_VIEW_COLUMN(c->data);
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        bool ticks = false;
        for (GList *r = cells; r != nullptr; r = r->next) {
            GtkCellRendererMode mode = GTK_CELL_RENDERER_MODE_INERT;
            g_object_get(r->data, "mode", &mode, nullptr);
            // A cell that can be activated marks a tick column; one such cell among several is
            // enough.
            ticks = ticks || mode == GTK_CELL_RENDERER_MODE_ACTIVATABLE;
        }
        g_list_free(cells);
        if (!ticks || !gtk_tree_view_column_get_visible(column))
            continue;
        GdkRectangle cell, background;
        gtk_tree_view_get_cell_area(view, first, column, &cell);
        gtk_tree_view_get_background_area(view, first, column, &background);
        // The touch is judged by the model's values before and after it, so a press that is merely
        // accepted doesn't count as a tick.
        const std::string before = flags_of(model, &first_iter);
        touch_rows_at(view, background.x + 1, background.y + background.height / 2);
        const bool whole_column = flags_of(model, &first_iter) != before;
        // Only a touch that took effect is followed by a second. Without this check the second
        // would be the one that changes something or does nothing useful.
        if (whole_column)
            touch_rows_at(view, background.x + 1, background.y + background.height / 2);
        add(areas, path + "/tick box", whole_column ? background.width : cell.width, background.height);
    }
    if (folder_path != nullptr && gtk_tree_view_get_show_expanders(view)) {
        GdkRectangle far;
        gtk_tree_view_get_background_area(view, folder_path, last, &far);
        // The folder may be open already, in which case the touch closes it; a change either way
        // shows that the row answers.
        const gboolean was_open = gtk_tree_view_row_expanded(view, folder_path);
        touch_rows_at(view, far.x + far.width - 2, far.y + far.height / 2);
        const bool row_opens = gtk_tree_view_row_expanded(view, folder_path) != was_open;
        if (row_opens) {
            // Children open below their folder, so the same point still lies on its row.
            touch_rows_at(view, far.x + far.width - 2, far.y + far.height / 2);
            add(areas, path + "/expander", visible.width, far.height);
        } else {
            // The triangle's size is a style property and can differ between themes. With a size
            // of 12 the area is 16 wide, and as high as the row.
            gint expander_size = 0;
            gtk_widget_style_get(GTK_WIDGET(view), "expander-size", &expander_size, nullptr);
            add(areas, path + "/expander", expander_size + 4, far.height);
        }
        gtk_tree_path_free(folder_path);
    }
    g_list_free(columns);
    gtk_tree_path_free(first);
    add(areas, path + "/row", visible.width, row.height);
}

// The event box with a press handler, anywhere in the window, that covers
// the point (x, y) of the widget, or null.
GtkWidget *covering_box(GtkWidget *widget, int x, int y)
{
    // The box may sit in another branch of the window than the widget, so both are brought to the
    // toplevel's coordinates before they are compared.
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    int tx = 0, ty = 0;
    gtk_widget_translate_coordinates(widget, top, x, y, &tx, &ty);
    // A stack of widgets still to visit takes the place of recursion; the search ends at the first
    // box that fits.
    std::vector<GtkWidget *> pending = {top};
    while (!pending.empty()) {
        GtkWidget *w = pending.back();
        pending.pop_back();
        if (GTK_IS_EVENT_BOX(w) && has_press_handler(w) && gtk_widget_get_mapped(w)) {
            int bx = 0, by = 0;
            gtk_widget_translate_coordinates(w, top, 0, 0, &bx, &by);
            // The far edges are excluded: a box at 10 that is 40 wide covers 10 to 49.
            if (tx >= bx && ty >= by && tx < bx + w->allocation.width && ty < by + w->allocation.height)
                return w;
        }
        if (GTK_IS_CONTAINER(w)) {
            GList *children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *c = children; c != nullptr; c = c->next)
                pending.push_back(GTK_WIDGET(c->data));
            g_list_free(children);
        }
    }
    return nullptr;
}

// The day cells fill the calendar's largest inner window, 7 by 6; the
// arrows each have a window of their own inside the heading's, or answer
// in a touch box laid over them.
void calendar_areas(GtkWidget *calendar, const std::string &path, std::vector<TouchArea> *areas)
{
    GList *windows = gdk_window_get_children(calendar->window);
    int days_w = 0, days_h = 0;
    for (GList *w = windows; w != nullptr; w = w->next) {
        auto *window = GDK_WINDOW(w->data);
        if (!gdk_window_is_visible(window))
            continue;
        int width = 0, height = 0, x = 0, y = 0;
        gdk_drawable_get_size(window, &width, &height);
        gdk_window_get_position(window, &x, &y);
        GList *inner = gdk_window_get_children(window);
        for (GList *a = inner; a != nullptr; a = a->next) {
            if (!gdk_window_is_visible(GDK_WINDOW(a->data)))
                continue;
            int aw = 0, ah = 0, ax = 0, ay = 0;
            gdk_drawable_get_size(GDK_WINDOW(a->data), &aw, &ah);
            gdk_window_get_position(GDK_WINDOW(a->data), &ax, &ay);
            // The arrow's centre, relative to the calendar: a heading at x 2, with an arrow at 100
            // in it that is 20 wide, gives 2 + 100 + 10 = 112.
            GtkWidget *box = covering_box(calendar, x + ax + aw / 2, y + ay + ah / 2);
            if (box != nullptr)
                add(areas, path + "/arrow in its touch box", box->allocation.width, box->allocation.height);
            else
                add(areas, path + "/arrow", aw, ah);
        }
        // A window with inner windows is the heading, so only those without any compete; the day
        // cells' window wins by area.
        if (inner == nullptr && width * height > days_w * days_h) {
            days_w = width;
            days_h = height;
        }
        g_list_free(inner);
    }
    g_list_free(windows);
    // A window of 210 x 120 gives days of 30 x 20. The division rounds down, and with no window
    // found the day is 0 x 0, which shows up as too small instead of going unnoticed.
    add(areas, path + "/day", days_w / 7, days_h / 6);
}

void scale_areas(GtkWidget *scale, const std::string &path, std::vector<TouchArea> *areas)
{
    gint length = 0, width = 0, border = 0;
    gtk_widget_style_get(scale, "slider-length", &length, "slider-width", &width, "trough-border", &border, nullptr);
    const bool across = GTK_IS_HSCALE(scale);
    // The scale's size across the direction of travel, which caps the thumb: a slider width of 30
    // with a border of 1 makes 32, but a scale 24 high leaves 24.
    const int cross = across ? scale->allocation.height : scale->allocation.width;
    // The thumb is drawn no thicker than the trough gives it.
    const int thick = std::min(width + 2 * border, cross);
    if (across)
        add(areas, path + "/thumb", length, thick);
    else
        add(areas, path + "/thumb", thick, length);
}

// Buttons, lists, calendars and handled boxes are matched before the general container case.
// Several of them are containers too, and would otherwise be walked for children instead of being
// measured.
void walk(GtkWidget *widget, const std::string &parent, std::vector<TouchArea> *areas)
{
    // A hidden or insensitive widget ends the walk for everything below it as well.
    if (!gtk_widget_get_mapped(widget) || !gtk_widget_is_sensitive(widget))
        return;
    const std::string path = parent.empty() ? widget_name(widget) : parent + "/" + widget_name(widget);
    const GtkAllocation &a = widget->allocation;
    if (GTK_IS_BUTTON(widget)) {
        // The allocation includes the border, which doesn't belong to the button's own area: 60
        // wide with a border of 5 leaves 50.
        const int border = gtk_container_get_border_width(GTK_CONTAINER(widget));
        add(areas, path, a.width - 2 * border, a.height - 2 * border);
        return; // what a button holds answers as the button
    }
    if (GTK_IS_TREE_VIEW(widget)) {
        tree_view_areas(GTK_TREE_VIEW(widget), path, areas);
        return;
    }
    if (GTK_IS_CALENDAR(widget)) {
        calendar_areas(widget, path, areas);
        return;
    }
    if (GTK_IS_SCALE(widget)) {
        scale_areas(widget, path, areas);
        return;
    }
    // An event box without a press handler falls through to the container case, so its children
    // are still visited.
    if ((GTK_IS_DRAWING_AREA(widget) || GTK_IS_EVENT_BOX(widget)) && has_press_handler(widget)) {
        // A box around one control answers as long as the control does.
        GtkWidget *inner = widget;
        // Steps through nested boxes and alignments to the control inside. A drawing area stops
        // the loop at once and stands for itself.
        while ((GTK_IS_EVENT_BOX(inner) || GTK_IS_ALIGNMENT(inner)) && gtk_bin_get_child(GTK_BIN(inner)) != nullptr)
            inner = gtk_bin_get_child(GTK_BIN(inner));
        if (!gtk_widget_is_sensitive(inner))
            return;
        // The name comes from the control but the size from the outer box, since the box receives
        // the touch. Returning here keeps the control from being listed a second time at its
        // smaller size.
        add(areas, path + (inner != widget ? "/" + widget_name(inner) : ""), a.width, a.height);
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *c = children; c != nullptr; c = c->next)
            walk(GTK_WIDGET(c->data), path, areas);
        g_list_free(children);
    }
}

} // namespace

std::vector<TouchArea> touch_areas(GtkWidget *root)
{
    std::vector<TouchArea> areas;
    walk(root, "", &areas);
    return areas;
}

std::string small_touch_areas(GtkWidget *root, int side)
{
    std::string small;
    for (const TouchArea &a : touch_areas(root)) {
        // One short side is enough: with side 40, an area of 60 x 38 is listed and one of 40 x 40
        // is not.
        if (a.width < side || a.height < side)
            small += a.path + ": " + std::to_string(a.width) + " x " + std::to_string(a.height) + "\n";
    }
    return small;
}

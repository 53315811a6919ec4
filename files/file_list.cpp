// The file list: its columns, the walk that fills it, the preview, the
// check boxes and the disk choice.
#include "files/file_list.h"

#include "files/disk_usage.h"
#include "files/file_preview.h"
#include "files/system_window.h"
#include "platform/paths.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

int column_offset = 0;

namespace file_list {
GtkWidget *filelist = nullptr, *lb_disk_usage = nullptr, *btn_internal = nullptr, *btn_usb = nullptr,
          *btn_filename = nullptr;
} // namespace file_list

gboolean b_def_filename = FALSE;
gboolean b_loadimg_flag = FALSE;
int i_open_sys_flag = 0;
GtkWidget *btn_loadimg_open = nullptr;

using namespace file_list;

namespace {

GtkCellRenderer *renderer_checkbox = nullptr, *renderer_filename = nullptr, *renderer_size = nullptr,
                *renderer_date = nullptr;

// The root the list shows, as used (mapped, ending in "/"): the full names
// begin with it.
std::string list_root;

// Folders at this depth are listed but not opened: the store keeps three
// folder levels below its root.
constexpr int kDeepestLevel = 3;

// What the top of the image store holds for the web server's listing.
const char kWebHeaderName[] = "HEADER.txt";

const char kUsageFormat[] = "<span foreground=\"blue\">Disk usage: (%d%%) %.2fMB / %.2fMB</span>";

// The preview's box.
constexpr int kPreviewWidth = 192, kPreviewHeight = 256;

struct Row {
    bool folder = false;
    std::string name, size, date, full;
    time_t mtime = 0; // files only
};

// The deepest level (0 the disk root) that holds a listed row, as the last
// refresh found it: the first column's width in short mode covers it.
int listed_depth = 0;

// lstat, so a symbolic link is neither file nor folder and is not listed,
// and a link can never lead the walk (or an operation) out of the disk.
int examine(const std::string &folder, const char *name, Row &row)
{
    row.full = folder + name;
    struct stat st;
    if (lstat(row.full.c_str(), &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode)) {
        row.size = file_size_text(st.st_blocks);
        row.date = file_date_text(st.st_mtime);
        row.mtime = st.st_mtime;
    } else if (S_ISDIR(st.st_mode)) {
        row.folder = true;
    } else {
        return -1;
    }
    // The name is shown; a name that is not UTF-8 is shown mended. The full
    // name keeps the bytes the operations need.
    if (g_utf8_validate(name, -1, nullptr)) {
        row.name = name;
    } else {
        gchar *shown = g_utf8_make_valid(name, -1);
        row.name = shown;
        g_free(shown);
    }
    return row.folder ? 1 : 0;
}

// The columns and values of a row: a folder has no size and no date.
int row_values(const Row &row, gint columns[N_COLUMNS], GValue values[N_COLUMNS])
{
    int n = 0;
    if (column_offset == 0) {
        columns[n] = FILE_SEL;
        g_value_init(&values[n], G_TYPE_BOOLEAN);
        g_value_set_boolean(&values[n], FALSE);
        ++n;
    }
    auto text = [&](int column, const std::string &s) {
        columns[n] = column_offset + column;
        g_value_init(&values[n], G_TYPE_STRING);
        g_value_set_static_string(&values[n], s.c_str());
        ++n;
    };
    text(FILENAME_COLUMN, row.name);
    if (!row.folder) {
        text(SIZE_COLUMN, row.size);
        text(DATE_COLUMN, row.date);
    }
    text(FULLNAME_COLUMN, row.full);
    return n;
}

void unset_values(GValue values[], int n)
{
    for (int i = 0; i < n; ++i)
        g_value_unset(&values[i]);
}

void insert_row(GtkTreeStore *store, GtkTreeIter *iter, GtkTreeIter *parent, const Row &row)
{
    gint columns[N_COLUMNS];
    GValue values[N_COLUMNS] = {};
    const int n = row_values(row, columns, values);
    // At the front: the store finds a level's end by walking it.
    gtk_tree_store_insert_with_valuesv(store, iter, parent, 0, columns, values, n);
    unset_values(values, n);
}

// The list's order at every level: folders first, by name; then files,
// newest first; equal times by name. On the numbers themselves: the date
// texts are local time, whose hour repeats when the clocks go back.
bool listed_before(const Row &a, const Row &b)
{
    if (a.folder != b.folder)
        return a.folder;
    if (!a.folder && a.mtime != b.mtime)
        return a.mtime > b.mtime;
    return a.name < b.name;
}

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

// Each level is read whole, put in the list's order and inserted so: the
// store needs no sort afterwards. An unreadable folder keeps its row,
// without children.
void walk(GtkTreeStore *store, const std::string &folder, GtkTreeIter *parent, int depth)
{
    std::vector<Row> rows;
    {
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
        if (!dir)
            return;
        while (const dirent *entry = readdir(dir.get())) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (depth == 0 && std::strcmp(name, kWebHeaderName) == 0)
                continue;
            Row row;
            if (examine(folder, name, row) >= 0)
                rows.push_back(std::move(row));
        }
    }
    if (rows.empty())
        return;
    listed_depth = std::max(listed_depth, depth);
    // The rows' places are sorted, not the rows (four strings each).
    std::vector<const Row *> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        order[i] = &rows[i];
    std::sort(order.begin(), order.end(), [](const Row *a, const Row *b) { return listed_before(*a, *b); });
    // Last first, each at the front. Tree store iterators stay valid while
    // their rows exist.
    std::vector<GtkTreeIter> iters(order.size());
    for (size_t i = order.size(); i-- > 0;)
        insert_row(store, &iters[i], parent, *order[i]);
    if (depth >= kDeepestLevel)
        return;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i]->folder)
            walk(store, order[i]->full + "/", &iters[i], depth + 1);
}

GtkTreeStore *new_store()
{
    if (column_offset == 0)
        return gtk_tree_store_new(N_COLUMNS, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                  G_TYPE_STRING);
    return gtk_tree_store_new(N_COLUMNS - 1, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
}

void set_usage_label()
{
    if (lb_disk_usage == nullptr)
        return;
    long long used, total;
    if (disk_selection != 0) {
        stat_usb();
        used = usb_du;
        total = usb_size;
    } else {
        used = get_du_internal();
        total = get_size_internal();
    }
    gtk_label_set_markup(GTK_LABEL(lb_disk_usage), list_usage_markup(used, total).c_str());
}

// Pre-order, down to the deepest listed level.
template <typename Visit>
void visit_rows(GtkTreeModel *model, GtkTreeIter *parent, int depth, const Visit &visit)
{
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_iter_children(model, &iter, parent); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        visit(&iter);
        if (depth < kDeepestLevel)
            visit_rows(model, &iter, depth + 1, visit);
    }
}

bool ticked(GtkTreeModel *model, GtkTreeIter *iter)
{
    if (column_offset != 0)
        return false;
    gboolean on = FALSE;
    gtk_tree_model_get(model, iter, FILE_SEL, &on, -1);
    return on != FALSE;
}

// A full name without any "." in what lies below the disk root: the
// chooser's sign of a folder. Only the part below the root is looked at, so
// that a root under TAVO_ROOT with a "." in its path does not count.
bool looks_like_folder(const std::string &full)
{
    const size_t start = full.compare(0, list_root.size(), list_root) == 0 ? list_root.size() : 0;
    return full.find('.', start) == std::string::npos;
}

void set_open_sensitive(gboolean sensitive)
{
    if (i_open_sys_flag == 1 && btn_loadimg_open != nullptr)
        gtk_widget_set_sensitive(btn_loadimg_open, sensitive);
}

void show_preview(GtkImage *preview, const std::string &full)
{
    // A touch that comes while a large picture decodes is dropped, yet a
    // preview asked for meanwhile some other way replaces this one: only
    // the latest is shown.
    static unsigned latest = 0;
    const unsigned mine = ++latest;
    PreviewPicture picture;
    if (preview_decode_is_long(full)) {
        // The old picture goes from the screen while the new one decodes.
        gtk_image_clear(preview);
        g_object_add_weak_pointer(G_OBJECT(preview), reinterpret_cast<gpointer *>(&preview));
        run_long_work([&] { picture = load_file_preview(full, kPreviewWidth, kPreviewHeight); });
        if (preview != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(preview), reinterpret_cast<gpointer *>(&preview));
    } else {
        set_root_cursor(GDK_WATCH);
        run_pending_redraws();
        gtk_image_clear(preview);
        picture = load_file_preview(full, kPreviewWidth, kPreviewHeight);
        set_root_cursor(GDK_LEFT_PTR);
    }
    // A folder or a file that does not decode leaves the preview empty.
    GdkPixbuf *shown = picture.pixbuf;
    if (picture.outcome == PreviewOutcome::too_large)
        shown = no_preview_picture(kPreviewWidth, kPreviewHeight);
    if (shown == nullptr)
        return;
    if (preview != nullptr && mine == latest)
        gtk_image_set_from_pixbuf(preview, shown);
    g_object_unref(shown);
}

void add_text_column(GtkWidget *view, GtkCellRenderer *renderer, const char *title, int column)
{
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(
                                                          title, renderer, "text", column_offset + column, nullptr));
}

// Short mode: every renderer has a fixed width, so the columns' widths are
// known without measuring a row. Each is what the view sizes it to from its
// rows: each renderer's width with the focus line on both sides, and the
// view's separator; the first column (where the expanders are) also has
// room for an expander (the style's size and the view's own padding of 4)
// at each level down to the deepest listed one, and the indentation. Fixed
// columns let the view take every row's height from the first instead of
// measuring all. (A test checks the widths against the view's own.)
void fix_short_mode_widths(GtkTreeView *view)
{
    constexpr int kExpanderPadding = 4;
    gint separator = 0, expander = 0, focus_line = 0;
    gtk_widget_style_get(GTK_WIDGET(view), "horizontal-separator", &separator, "expander-size", &expander,
                         "focus-line-width", &focus_line, nullptr);
    const int indentation = gtk_tree_view_get_level_indentation(view);
    GList *columns = gtk_tree_view_get_columns(view);
    bool first = true;
    for (GList *c = columns; c != nullptr; c = c->next) {
        GtkTreeViewColumn *column = GTK_TREE_VIEW_COLUMN(c->data);
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        gint width = separator;
        for (GList *cell = cells; cell != nullptr; cell = cell->next) {
            gint w = 0;
            gtk_cell_renderer_get_fixed_size(GTK_CELL_RENDERER(cell->data), &w, nullptr);
            width += std::max(w, 0) + 2 * focus_line;
        }
        g_list_free(cells);
        if (first)
            width += (listed_depth + 1) * (expander + kExpanderPadding) + listed_depth * indentation;
        first = false;
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, width);
    }
    g_list_free(columns);
    gtk_tree_view_set_fixed_height_mode(view, TRUE);
}

// A finger answers on the whole row: a touch anywhere on a folder's row
// opens or closes it, and a touch on the tick box's cell ticks the row, as
// does one in a file's indent beside it. The list's own handling still
// selects the row, and opens a folder itself, on the release, when the
// touch hit its small expander; the release below opens it otherwise.
// The folder row the last press was on, "" when none.
std::string pressed_folder;

gboolean filelist_button_press(GtkWidget *view, GdkEventButton *event, gpointer)
{
    // A quick second touch comes as a press and then a double press: the
    // latter changes nothing here.
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    GtkTreeView *tree = GTK_TREE_VIEW(view);
    pressed_folder.clear();
    GtkTreePath *path = nullptr;
    GtkTreeViewColumn *column = nullptr;
    if (event->button != 1 || event->window != gtk_tree_view_get_bin_window(tree) ||
        !gtk_tree_view_get_path_at_pos(tree, int(event->x), int(event->y), &path, &column, nullptr, nullptr))
        return FALSE;
    GtkTreeIter iter;
    GtkTreeModel *model = gtk_tree_view_get_model(tree);
    const bool folder = gtk_tree_model_get_iter(model, &iter, path) && gtk_tree_model_iter_has_child(model, &iter);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(tree, path, column, &cell);
    gchar *text = gtk_tree_path_to_string(path);
    gtk_tree_path_free(path);
    // A folder's expander, beside its tick box, still opens it.
    if (renderer_checkbox != nullptr && column == gtk_tree_view_get_column(tree, 0) &&
        !(folder && event->x < cell.x)) {
        g_signal_emit_by_name(renderer_checkbox, "toggled", text);
        g_free(text);
        return TRUE;
    }
    if (folder)
        pressed_folder = text;
    g_free(text);
    return FALSE;
}

gboolean filelist_button_release(GtkWidget *view, GdkEventButton *event, gpointer)
{
    if (pressed_folder.empty() || event->button != 1)
        return FALSE;
    GtkTreeView *tree = GTK_TREE_VIEW(view);
    GtkTreePath *path = gtk_tree_path_new_from_string(pressed_folder.c_str());
    pressed_folder.clear();
    const gboolean was_open = gtk_tree_view_row_expanded(tree, path);
    GTK_WIDGET_GET_CLASS(view)->button_release_event(view, event);
    if (gtk_tree_view_row_expanded(tree, path) == was_open) {
        if (was_open)
            gtk_tree_view_collapse_row(tree, path);
        else
            gtk_tree_view_expand_row(tree, path, FALSE);
    }
    gtk_tree_path_free(path);
    return TRUE;
}

// Every row at least a finger high.
void set_touch_height(GtkCellRenderer *renderer)
{
    gint width = -1;
    gtk_cell_renderer_get_fixed_size(renderer, &width, nullptr);
    gtk_cell_renderer_set_fixed_size(renderer, width, kTouchSide);
}

} // namespace

std::string file_size_text(long long blocks)
{
    if (blocks < 2)
        return std::to_string(blocks * 512);
    if (blocks < 2048)
        return std::to_string(blocks / 2) + "KB";
    return std::to_string(blocks / 2048) + "MB";
}

std::string file_date_text(time_t mtime)
{
    struct tm t = {};
    localtime_r(&mtime, &t);
    const int year = t.tm_year + 1900;
    if (year >= 1000 && year <= 9999) {
        // Written digit by digit: the list makes one for every file, and a
        // formatted print is most of a row's cost.
        char text[] = "0000/00/00 00:00:00";
        auto two = [&text](int at, int v) {
            text[at] = char('0' + v / 10);
            text[at + 1] = char('0' + v % 10);
        };
        two(0, year / 100);
        two(2, year % 100);
        two(5, t.tm_mon + 1);
        two(8, t.tm_mday);
        two(11, t.tm_hour);
        two(14, t.tm_min);
        two(17, t.tm_sec);
        return std::string(text, sizeof text - 1);
    }
    char text[64];
    g_snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
               t.tm_min, t.tm_sec);
    return text;
}

std::string list_usage_markup(long long used_kib, long long total_kib)
{
    // No USB disk (or no figures for it) reads as a total of 0.
    const int percent = total_kib > 0 ? int(used_kib * 100 / total_kib) : 0;
    gchar *text = g_strdup_printf(kUsageFormat, percent, used_kib / 1024.0, total_kib / 1024.0);
    std::string markup = text;
    g_free(text);
    return markup;
}

void file_preview_size(int width, int height, int *preview_width, int *preview_height)
{
    preview_box_fit(width, height, kPreviewWidth, kPreviewHeight, preview_width, preview_height);
}

GtkWidget *init_filelist(GtkWidget *preview_image, gboolean has_checkbox)
{
    b_loadimg_flag = has_checkbox;
    column_offset = has_checkbox ? 0 : -1;
    GtkWidget *view = gtk_tree_view_new();

    renderer_checkbox = nullptr;
    if (has_checkbox) {
        renderer_checkbox = gtk_cell_renderer_toggle_new();
        // The tick box is drawn at 14 pixels; with the list's own margins
        // its cell is a finger wide (kTouchSide).
        g_object_set(renderer_checkbox, "width", 22, "indicator-size", 14, nullptr);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(
                                                              "", renderer_checkbox, "active", FILE_SEL, nullptr));
        g_signal_connect(renderer_checkbox, "toggled", G_CALLBACK(filecell_toggled_cb), nullptr);
    }

    renderer_filename = gtk_cell_renderer_text_new();
    renderer_size = gtk_cell_renderer_text_new();
    renderer_date = gtk_cell_renderer_text_new();
    if (!b_def_filename) {
        g_object_set(renderer_filename, "width", 200, nullptr);
        g_object_set(renderer_size, "width", 80, "xalign", 1.0, nullptr);
        gtk_cell_renderer_set_fixed_size(renderer_size, 60, -1);
        g_object_set(renderer_date, "width", 140, nullptr);
    }
    add_text_column(view, renderer_filename, "File Name", FILENAME_COLUMN);
    add_text_column(view, renderer_size, "Size", SIZE_COLUMN);
    add_text_column(view, renderer_date, "Created Date", DATE_COLUMN);
    for (GtkCellRenderer *r : {renderer_checkbox, renderer_filename, renderer_size, renderer_date})
        if (r != nullptr)
            set_touch_height(r);
    g_signal_connect(view, "button-press-event", G_CALLBACK(filelist_button_press), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(filelist_button_release), nullptr);

    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    if (preview_image != nullptr)
        g_signal_connect(selection, "changed", G_CALLBACK(listview_selection_changed), preview_image);
    gtk_widget_set_size_request(view, 460, 300);

    filelist = view;
    g_signal_connect(view, "destroy", G_CALLBACK(gtk_widget_destroyed), &filelist);
    return view;
}

void refresh_all_fileitems()
{
    if (filelist != nullptr) {
        list_root = sys_path(disk_selection != 0 ? kUsbDiskRoot : kImageStorePath) + "/";
        // Filled away from the view, in the list's order (walk).
        GtkTreeStore *store = new_store();
        listed_depth = 0;
        walk(store, list_root, nullptr, 0);
        // The system window's list; the chooser's columns still grow as its
        // folders are opened.
        if (!b_def_filename && column_offset == 0)
            fix_short_mode_widths(GTK_TREE_VIEW(filelist));
        // The list holds the only reference; the old model goes with its
        // expansion state.
        gtk_tree_view_set_model(GTK_TREE_VIEW(filelist), GTK_TREE_MODEL(store));
        g_object_unref(store);
    }
    set_usage_label();
}

int fileitem_fill_data(GtkTreeStore *model, GtkTreeIter *iter, const char *folder, const char *name)
{
    Row row;
    const int kind = examine(folder, name, row);
    if (kind < 0)
        return -1;
    gint columns[N_COLUMNS];
    GValue values[N_COLUMNS] = {};
    const int n = row_values(row, columns, values);
    gtk_tree_store_set_valuesv(model, iter, columns, values, n);
    unset_values(values, n);
    return kind;
}

void listview_selection_changed(GtkTreeSelection *selection, gpointer preview_image)
{
    GtkTreeModel *model = nullptr;
    GList *rows = gtk_tree_selection_get_selected_rows(selection, &model);
    bool have_name = false;
    std::string full;
    GtkTreeIter iter;
    if (rows != nullptr && gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(rows->data))) {
        gchar *text = nullptr;
        gtk_tree_model_get(model, &iter, column_offset + FULLNAME_COLUMN, &text, -1);
        if (text != nullptr) {
            full = text;
            have_name = true;
        }
        g_free(text);
    }
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));

    GtkImage *preview = preview_image != nullptr ? GTK_IMAGE(preview_image) : nullptr;
    if (have_name && !b_loadimg_flag && looks_like_folder(full)) {
        if (preview != nullptr)
            gtk_image_clear(preview);
        set_open_sensitive(FALSE);
        return;
    }
    set_open_sensitive(TRUE);
    if (have_name && preview != nullptr)
        show_preview(preview, full);
}

void filecell_toggled_cb(GtkCellRendererToggle *cell, gchar *path_string, gpointer data)
{
    if (filelist == nullptr || column_offset != 0)
        return;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(filelist));
    GtkTreeIter iter;
    if (model == nullptr || !gtk_tree_model_get_iter_from_string(model, &iter, path_string))
        return;
    // The store's set signals the row as changed.
    gtk_tree_store_set(GTK_TREE_STORE(model), &iter, FILE_SEL, !ticked(model, &iter), -1);
}

GList *get_file_selection(GtkTreeModel *model, gboolean is_return_all)
{
    GList *paths = nullptr;
    if (model == nullptr)
        return nullptr;
    visit_rows(model, nullptr, 0, [&](GtkTreeIter *iter) {
        if (is_return_all || ticked(model, iter))
            paths = g_list_prepend(paths, gtk_tree_model_get_string_from_iter(model, iter));
    });
    return g_list_reverse(paths);
}

std::vector<std::string> selected_full_names(GtkTreeModel *model, gboolean is_return_all)
{
    std::vector<std::string> names;
    if (model == nullptr)
        return names;
    visit_rows(model, nullptr, 0, [&](GtkTreeIter *iter) {
        if (!is_return_all && !ticked(model, iter))
            return;
        gchar *full = nullptr;
        gtk_tree_model_get(model, iter, column_offset + FULLNAME_COLUMN, &full, -1);
        if (full != nullptr)
            names.push_back(full);
        g_free(full);
    });
    return names;
}

void sys_disk_toggled(GtkToggleButton *button, gpointer data)
{
    const int before = disk_selection;
    const bool usb_chosen = btn_usb != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn_usb));
    if (!usb_chosen) {
        disk_selection = 0;
        if (b_loadimg_flag)
            sys_setup_disk_buttons(TRUE);
    } else if (hasUSBdisk()) {
        disk_selection = 1;
        if (b_loadimg_flag)
            sys_setup_disk_buttons(FALSE);
    } else {
        // Back to the internal disk without a word; that button's own
        // toggle settles the choice and the list.
        if (btn_internal != nullptr)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_internal), TRUE);
        return;
    }
    if (disk_selection != before)
        refresh_all_fileitems();
}

// The file list: a tree view over a tree store filled by walking the chosen
// disk (the image store or the USB disk) three folder levels deep. One
// component for two windows: the system window builds it with a check-box
// column, the image chooser without one.
//
// Everything here runs on the GUI thread. The widgets belong to whichever
// of the two (modal) windows is open; they are null while neither is.
#pragma once

#include <gtk/gtk.h>

#include <ctime>
#include <string>
#include <vector>

// Column identifiers. Every index used (store, renderers, reads) is
// column_offset plus the enumerator: without check boxes the store has four
// string columns, name 0, size 1, date 2, full name 3.
enum {
    FILE_SEL = 0,        // check box (system window only)
    FILENAME_COLUMN = 1, // entry name
    SIZE_COLUMN = 2,     // size text of a file; empty for a folder
    DATE_COLUMN = 3,     // "%d/%02d/%02d %02d:%02d:%02d", local time; empty for a folder
    FULLNAME_COLUMN = 4, // the disk root as used (sys_path) plus the relative path
    N_COLUMNS = 5,
};

// 0 with the check-box column, -1 without.
extern int column_offset;

// The list and the widgets of the window that owns it. They share their
// names with the save window's, hence the namespace.
namespace file_list {
extern GtkWidget *filelist, *lb_disk_usage, *btn_internal, *btn_usb, *btn_filename;
} // namespace file_list

// The name mode: false short (fixed widths), true long (sized to content,
// horizontal scroll bar). Starts short at every start.
extern gboolean b_def_filename;
// The has-check-box argument of the last list built.
extern gboolean b_loadimg_flag;
// 2 while the system window is built and used, 1 for the image chooser.
extern int i_open_sys_flag;
// The image chooser's open button (set by the chooser), made sensitive or
// not by the selection handler.
extern GtkWidget *btn_loadimg_open;

// Builds an empty file list; preview_image shows the selected file, or null.
GtkWidget *init_filelist(GtkWidget *preview_image, gboolean has_checkbox);
// Rebuilds the model from the chosen disk and updates the usage label. At
// every level folders come first (by name), then files, newest first (equal
// times by name). In the system window's short mode the columns get fixed
// widths and the rows one height, so that no row is measured.
// Also the text entry window's refresh callback and the operations' refresh.
void refresh_all_fileitems();
// Fills one row for the entry name of the folder path (the disk root as
// used, or a folder below it, ending in "/"), examined with lstat: 0 for a
// regular file, 1 for a folder, -1 for anything else (no values set).
// The folder is a plain prefix, never a format: names may hold "%".
int fileitem_fill_data(GtkTreeStore *model, GtkTreeIter *iter, const char *folder, const char *name);
// "changed" of the list's selection: the preview.
void listview_selection_changed(GtkTreeSelection *selection, gpointer preview_image);
// "toggled" of the check-box renderer.
void filecell_toggled_cb(GtkCellRendererToggle *cell, gchar *path_string, gpointer data);
// The tree paths ("0:2:1", newly allocated; the caller frees each and the
// list) of the ticked rows, or of all rows, in pre-order down to depth 3.
GList *get_file_selection(GtkTreeModel *model, gboolean is_return_all);
// The full names (column column_offset + 4) of those rows, in the same order.
std::vector<std::string> selected_full_names(GtkTreeModel *model, gboolean is_return_all);
// "toggled" of both disk radio buttons; also called with no button to
// re-check the USB disk before an operation.
void sys_disk_toggled(GtkToggleButton *button, gpointer data);
// The size text of a file of this many 512-byte blocks: "0", "512", "4KB", "1MB".
std::string file_size_text(long long blocks);
// The usage label's markup; a total of 0 shows 0 %.
std::string list_usage_markup(long long used_kib, long long total_kib);
// The date text of a modification time, local time: "2024/03/05 09:07:01".
std::string file_date_text(time_t mtime);
// The preview's size for a picture of width x height: 192 wide when it is
// wider than 3:4, else 256 high (never below 1).
void file_preview_size(int width, int height, int *preview_width, int *preview_height);

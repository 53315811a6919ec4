/*
 * Fills the three levels of folder lists from the disk and reads back what is chosen in them. Row
 * 0 is the fixed entry at every level, so an index above 0 marks a real folder. A lower list
 * depends on the choices above it at the time of the call, so levels are filled from the top down,
 * and again after a higher choice changes.
 */
#include "saving/folder_choosers.h"

#include "platform/paths.h"
#include "saving/file_naming.h"

namespace {

void fill_folders(GtkWidget *combo, const char *first, const std::string &fixed_dir)
{
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), first);
    // Moving the selection to row 0 emits "changed", so a connected handler runs while the folders
    // are not yet listed.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    for (const std::string &name : list_folders(sys_path(fixed_dir)))
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), name.c_str());
}

// A lower level without a choice above it holds only its first entry.
void only_child_entry(GtkWidget *combo)
{
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), kFolderChildEntry);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
}

} // namespace

int combo_active_index(GtkWidget *combo)
{
    return combo != nullptr ? gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) : -1;
}

std::string combo_active_text(GtkWidget *combo)
{
    if (combo == nullptr)
        return std::string();
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    // GTK hands over a copy to free, or null when nothing is selected, and a std::string cannot be
    // built from null.
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

// Goes by the row, not the text, so a folder really named "[root]" still counts as a choice.
std::string chosen_folder(GtkWidget *combo) { return combo_active_index(combo) > 0 ? combo_active_text(combo) : ""; }

void empty_combo(GtkWidget *combo)
{
    gtk_list_store_clear(GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo))));
}

void combo_box_text_append_folders(GtkWidget *combo_text)
{
    g_return_if_fail(GTK_IS_WIDGET(combo_text));
    fill_folders(combo_text, kFolderRootEntry, kImageStorePath);
}

void combo_box_text_append_folders_Layer2(GtkWidget *combo_text, GtkWidget *layer1)
{
    g_return_if_fail(GTK_IS_WIDGET(combo_text));
    const std::string folder = chosen_folder(layer1);
    if (folder.empty()) {
        only_child_entry(combo_text);
        return;
    }
    fill_folders(combo_text, kFolderChildEntry, std::string(kImageStorePath) + "/" + folder);
}

void combo_box_text_append_folders_Layer3(GtkWidget *combo_text, GtkWidget *layer1, GtkWidget *layer2)
{
    g_return_if_fail(GTK_IS_WIDGET(combo_text));
    // Both levels must hold a real folder, since -1 and 0 name none. With "a" and "b" chosen, the
    // list shows the folders in a/b under the store.
    if (combo_active_index(layer1) <= 0 || combo_active_index(layer2) <= 0) {
        only_child_entry(combo_text);
        return;
    }
    fill_folders(combo_text, kFolderChildEntry,
                 std::string(kImageStorePath) + "/" + combo_active_text(layer1) + "/" + combo_active_text(layer2));
}

/*
 * Records drawn texts as numbered files and steps through them with two buttons. Recording moves
 * only text_undo_cnt; leaving text mode sets text_undo_cntcmp level with it, and from then on the
 * clicks move text_undo_cntcmp between 0 and text_undo_cnt and load that step's file as the
 * current image. Closing the history resets the counters and removes the files together.
 */
#include "editor/text_history.h"

#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/work_files.h"

#include <cstdio>

int text_undo_cnt = 0, text_undo_cntcmp = 0;
// Empty means there is no step to replace, so the next drawing starts a new one.
std::string undo_filename;
GtkWidget *btn_text_redo = nullptr, *btn_text_undo = nullptr;

namespace {

constexpr int kOff = -2000;
constexpr int kButtonsX = 465, kBackY = 270, kForwardY = 320;

GtkWidget *history_button(const char *stock, GCallback handler, GtkWidget **handle)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_LARGE_TOOLBAR));
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_sensitive(button, FALSE);
    g_signal_connect(button, "clicked", handler, nullptr);
    *handle = button;
    // Nulls the handle when the button is destroyed, which is what place() tests.
    g_signal_connect(button, "destroy", G_CALLBACK(gtk_widget_destroyed), handle);
    return button;
}

void place(GtkWidget *button, int x, int y, gboolean sensitive)
{
    if (button == nullptr || ld_layout == nullptr)
        return;
    gtk_fixed_move(GTK_FIXED(ld_layout), button, x, y);
    gtk_widget_set_sensitive(button, sensitive);
}

std::string step_file(int k) { return k == 0 ? work_file(kTextBaseName) : text_step_file(k); }

// Shows the step text_undo_cntcmp; the dirty flag stays as it is.
void show_step()
{
    const std::string file = step_file(text_undo_cntcmp);
    printf("undo step:%d filename:%s\n", text_undo_cntcmp, file.c_str());
    // If the file cannot be read, the current image stays. Otherwise the new image must be in
    // place before the working copy is marked behind and the window redrawn from it.
    if (Image *image = read_private_image(file)) {
        set_current_image(image);
        write_working_copy();
        update_load_image_from_buffer();
    }
}

} // namespace

void build_history_buttons(GtkWidget *layout)
{
    // Each button shows the arrow of the way it goes: back is the undo
    // arrow, forward the redo arrow (the buttons' names say otherwise).
    gtk_fixed_put(GTK_FIXED(layout), history_button(GTK_STOCK_UNDO, G_CALLBACK(text_redo_clicked), &btn_text_redo),
                  kOff, kOff);
    gtk_fixed_put(GTK_FIXED(layout), history_button(GTK_STOCK_REDO, G_CALLBACK(text_undo_clicked), &btn_text_undo),
                  kOff, kOff);
}

// The first text saves the base and writes step 1; drawing it again with ifnew false overwrites
// step 1; the next new text writes step 2.
bool record_text_step(bool ifnew, const std::string &before, const std::string &drawn)
{
    bool ok = true;
    if (text_undo_cnt == 0)
        ok = copy_work_file(before, work_file(kTextBaseName));
    if (ifnew || undo_filename.empty()) {
        ++text_undo_cnt;
        undo_filename = text_step_file(text_undo_cnt);
    }
    // The copy stands before ok, so the step is still written when saving the base failed.
    return copy_work_file(drawn, undo_filename) && ok;
}

// The file stays on disk: after going from 3 steps to 2, the next drawing is step 3 again and
// overwrites it.
void drop_newest_text_step()
{
    if (text_undo_cnt > 0)
        --text_undo_cnt;
    undo_filename.clear();
}

void show_history_buttons()
{
    if (text_undo_cnt > 0) {
        place(btn_text_redo, kButtonsX, kBackY, TRUE);
        place(btn_text_undo, kButtonsX, kForwardY, FALSE);
    } else {
        place(btn_text_redo, kOff, kOff, FALSE);
        place(btn_text_undo, kOff, kOff, FALSE);
    }
    // The newest step is the one on show, which is why forward starts insensitive.
    text_undo_cntcmp = text_undo_cnt;
}

// Goes back one step. With two texts, the first click shows step 1 with both buttons live, the
// second shows the base and turns this one off.
void text_redo_clicked(GtkButton *button, gpointer data)
{
    if (text_undo_cntcmp <= 0)
        return;
    // The counter moves first, because show_step takes the step to load from it.
    --text_undo_cntcmp;
    gtk_widget_set_sensitive(btn_text_redo, text_undo_cntcmp > 0);
    gtk_widget_set_sensitive(btn_text_undo, TRUE);
    show_step();
}

void text_undo_clicked(GtkButton *button, gpointer data)
{
    if (text_undo_cntcmp >= text_undo_cnt)
        return;
    ++text_undo_cntcmp;
    gtk_widget_set_sensitive(btn_text_redo, TRUE);
    gtk_widget_set_sensitive(btn_text_undo, text_undo_cntcmp < text_undo_cnt);
    show_step();
}

// The current image is not touched, so the step last shown remains as the picture.
void close_text_undo()
{
    place(btn_text_redo, kOff, kOff, FALSE);
    place(btn_text_undo, kOff, kOff, FALSE);
    text_undo_cnt = text_undo_cntcmp = 0;
    undo_filename.clear();
    remove_text_history_files();
}

// Unlike close_text_undo, leaves the buttons and the files alone.
void reset_text_history()
{
    text_undo_cnt = text_undo_cntcmp = 0;
    undo_filename.clear();
}

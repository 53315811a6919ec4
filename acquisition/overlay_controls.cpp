/*
 * Reacts to the overlay buttons by changing shared settings: the mask size, the grid and info
 * flags, and the title text. The mask window works without a nested loop: size_clicked builds it
 * and returns, size_value_changed previews each move straight in i_mask_size, and size_reponsed
 * saves or restores the value and closes. The title window instead blocks in gtk_dialog_run, and
 * nothing is stored until the entry is accepted. Both windows keep their button lit while they are
 * open.
 */
#include "acquisition/overlay_controls.h"

#include "acquisition/live_texts.h"
#include "camera/camera.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/main_widgets.h"
#include "shell/ui.h"

#include <cstring>

double old_mask_size;
GtkWidget *size_dialog;
GtkWidget *en_title;

// Both start null as globals. title_clicked reads them while it builds the entry, so a handler set
// later takes effect at the next opening.
gboolean (*title_entry_release_handler)(GtkWidget *entry, GdkEventButton *event, gpointer data);
void (*title_entry_changed_handler)(GtkEditable *editable, gpointer data);

namespace {

constexpr double kMaskStep = 5;
constexpr int kMaskScaleWidth = 256, kMaskScaleHeight = 48;
constexpr int kTitleWindowWidth = 450, kTitleWindowHeight = 100;
constexpr int kTitleEntryWidth = 370, kTitleEntryHeight = 25;

// The expose handler rebuilds the picture from the last frame with the
// new mask; the camera area is its own window, so invalidate that.
void invalidate_camera_area()
{
    camera_area_invalidate_from_source = true;
    // A widget has no GDK window until it is realized, so an early call only leaves the flag set.
    if (ccdimage != nullptr && ccdimage->window != nullptr)
        gdk_window_invalidate_rect(ccdimage->window, nullptr, TRUE);
}

} // namespace

gboolean size_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    // A second open would take the moved value as the one to go back to.
    if (size_dialog != nullptr) {
        gtk_window_present(GTK_WINDOW(size_dialog));
        return TRUE;
    }
    mj_btn_set_on(btn_size, true);
    // Must be taken before the scale can move: from then on i_mask_size holds the previewed value.
    old_mask_size = i_mask_size;

    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);

    GtkWidget *frame = gtk_frame_new("Vertical Mask Size");
    gtk_frame_set_label_align(GTK_FRAME(frame), 0.5, 0.5);

    GtkWidget *scale = gtk_hscale_new_with_range(kMaskMin, kMaskMax, kMaskStep);
    gtk_scale_set_digits(GTK_SCALE(scale), 0);
    gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_BOTTOM);
    // Labels 50, 60 up to 100, while the scale steps by 5. The bounds repeat kMaskMin and kMaskMax
    // and have to change with them.
    for (int mark = 50; mark <= 100; mark += 10)
        gtk_scale_add_mark(GTK_SCALE(scale), mark, GTK_POS_TOP, nullptr);
    gtk_widget_set_size_request(scale, kMaskScaleWidth, kMaskScaleHeight);
    // Its thumb is sized for a finger by the resource file.
    gtk_widget_set_name(scale, "tavo-mask-scale");
    // Set before "value-changed" is connected, so opening the window neither rewrites i_mask_size
    // nor asks for a redraw.
    gtk_range_set_value(GTK_RANGE(scale), i_mask_size);
    gtk_container_add(GTK_CONTAINER(frame), scale);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), frame, TRUE, TRUE, 0);

    g_signal_connect(scale, "value-changed", G_CALLBACK(size_value_changed), nullptr);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "gtk-apply", GTK_RESPONSE_APPLY);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "gtk-cancel", GTK_RESPONSE_CANCEL);
    g_signal_connect(dialog, "response", G_CALLBACK(size_reponsed), nullptr);

    size_dialog = dialog;
    gtk_widget_show_all(dialog);
    return TRUE;
}

void size_value_changed(GtkRange *range, gpointer data)
{
    i_mask_size = gtk_range_get_value(range);
    invalidate_camera_area();
}

void size_reponsed(GtkDialog *dialog, gint response, gpointer data)
{
    if (response == GTK_RESPONSE_APPLY) {
        // i_mask_size already holds the previewed value, so applying only copies it to the saved
        // default; the cast drops any fraction.
        i_def_screensizeVal = static_cast<int>(i_mask_size);
        write_default();
    } else if (response == GTK_RESPONSE_CANCEL) {
        i_mask_size = old_mask_size;
        invalidate_camera_area();
    }
    // Cleared so that the next touch builds a new window instead of presenting a destroyed one.
    if (size_dialog == GTK_WIDGET(dialog))
        size_dialog = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    mj_btn_set_on(btn_size, false);
}

gboolean grid_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    const bool on = !grid_flag;
    grid_flag = on;
    mj_btn_set_on(btn_grid, on);
    return TRUE;
}

gboolean addinfo_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    const bool on = !s_addinfo;
    s_addinfo = on;
    // Lights the widget the signal came from, so this handler has to be connected to the button
    // itself.
    mj_btn_set_on(widget, on);
    return TRUE;
}

void set_title_text(const char *text)
{
    size_t n = std::strlen(text);
    if (n == 0)
        return;
    if (n > kTitleFieldSize - 1) {
        n = kTitleFieldSize - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx. If the first byte left out is one, the
        // cut would split a character, so it moves back to that character's lead byte. With a
        // limit of 99, a three-byte character at offsets 98 to 100 gives n = 98 and is dropped
        // whole.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    // Clearing comes first so that no tail of a longer old title remains; text must therefore not
    // point into c_def_title.
    std::memset(c_def_title, 0, sizeof c_def_title);
    std::memcpy(c_def_title, text, n);
    overlay_sync_title();
}

gboolean title_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    mj_btn_set_on(btn_title, true);

    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_widget_set_size_request(dialog, kTitleWindowWidth, kTitleWindowHeight);
    set_widget_background(dialog, "#E0E0E0");

    GtkWidget *hbox = gtk_hbox_new(FALSE, 10);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), hbox, TRUE, TRUE, 10);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new("Title string"), FALSE, FALSE, 0);

    en_title = gtk_entry_new();
    gtk_widget_set_size_request(en_title, kTitleEntryWidth, kTitleEntryHeight);
    char title[kTitleFieldSize];
    // The bounded length and the added terminator keep the copy within title even if the field
    // holds no zero byte.
    const size_t n = strnlen(c_def_title, sizeof title - 1);
    std::memcpy(title, c_def_title, n);
    title[n] = '\0';
    gtk_entry_set_text(GTK_ENTRY(en_title), title);
    if (title_entry_release_handler != nullptr)
        g_signal_connect(en_title, "button-release-event", G_CALLBACK(title_entry_release_handler), nullptr);
    if (title_entry_changed_handler != nullptr)
        g_signal_connect(en_title, "changed", G_CALLBACK(title_entry_changed_handler), nullptr);
    gtk_box_pack_start(GTK_BOX(hbox), en_title, FALSE, FALSE, 0);

    gtk_dialog_add_button(GTK_DIALOG(dialog), "gtk-apply", GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "gtk-cancel", GTK_RESPONSE_CANCEL);
    gtk_widget_show_all(dialog);

    // Held so that the destroy below is safe even if the window went away
    // while it ran.
    g_object_ref(dialog);
    // The text belongs to the entry, so it is stored before the window is destroyed. If the dialog
    // is destroyed during the run, the answer is GTK_RESPONSE_NONE and the entry is not touched.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        set_title_text(gtk_entry_get_text(GTK_ENTRY(en_title)));

    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    en_title = nullptr;
    mj_btn_set_on(btn_title, false);
    return TRUE;
}

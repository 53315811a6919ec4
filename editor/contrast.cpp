/*
 * Changes the contrast of the loaded image in steps, starting again from a private copy at each
 * step so that they do not pile up. The toggle handler takes that copy on entry and frees it on
 * exit. In between, a click reads the old value from the entry, writes the new one back and, if it
 * changed, applies it to a fresh clone that becomes the current image. The entry's text is the
 * only place the value is kept here. The widgets are built off the visible area and moved in and
 * out with the mode.
 */
#include "editor/contrast.h"

#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/text_history.h"
#include "shell/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

GtkWidget *en_contrast = nullptr, *btn_contrast_previouspage = nullptr, *btn_contrast_backward = nullptr,
          *btn_contrast_forward = nullptr, *btn_contrast_nextpage = nullptr;

namespace {

constexpr int kContrastMin = -30, kContrastMax = 30;
constexpr int kOffX = -2000;

// The table holds the address of the global handle, not the widget, since the buttons do not exist
// yet when it is set up.
struct Step {
    GtkWidget **widget;
    const char *stock;
    int step;
    int x;
};
const Step kSteps[] = {
    {&btn_contrast_previouspage, GTK_STOCK_MEDIA_REWIND, -5, 238},
    {&btn_contrast_backward, GTK_STOCK_MEDIA_PREVIOUS, -1, 270},
    {&btn_contrast_forward, GTK_STOCK_MEDIA_NEXT, +1, 334},
    {&btn_contrast_nextpage, GTK_STOCK_MEDIA_FORWARD, +5, 366},
};
// The entry is 32 wide and fills the gap the table leaves between 270 and 334.
constexpr int kEntryX = 302, kRowY = 50;

void keep(GtkWidget *widget, GtkWidget **handle)
{
    *handle = widget;
    // GTK sets the handle to null when the widget is destroyed, which the null checks in this file
    // rely on.
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), handle);
}

int entry_value()
{
    return en_contrast != nullptr ? int(strtol(gtk_entry_get_text(GTK_ENTRY(en_contrast)), nullptr, 10)) : 0;
}

void place_row(bool shown)
{
    for (const Step &s : kSteps)
        if (*s.widget != nullptr) {
            gtk_fixed_move(GTK_FIXED(ld_layout), *s.widget, shown ? s.x : kOffX, kRowY);
            gtk_widget_set_sensitive(*s.widget, shown);
        }
    if (en_contrast != nullptr) {
        gtk_fixed_move(GTK_FIXED(ld_layout), en_contrast, shown ? kEntryX : kOffX, kRowY);
        gtk_widget_set_sensitive(en_contrast, shown);
    }
}

} // namespace

int contrast_step_value(int old, int step) { return std::clamp(old + step, kContrastMin, kContrastMax); }

void build_contrast_widgets(GtkWidget *layout)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_widget_set_can_focus(entry, FALSE);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 0.5);
    gtk_widget_set_size_request(entry, 32, 32);
    gtk_entry_set_text(GTK_ENTRY(entry), "0");
    gtk_widget_set_sensitive(entry, FALSE);
    gtk_fixed_put(GTK_FIXED(layout), entry, kOffX, 344);
    keep(entry, &en_contrast);
    for (const Step &s : kSteps) {
        GtkWidget *button = gtk_button_new();
        gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_stock(s.stock, GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_can_focus(button, FALSE);
        gtk_widget_set_sensitive(button, FALSE);
        // The step travels inside the data pointer itself, so nothing is allocated or freed for
        // it.
        g_signal_connect(button, "clicked", G_CALLBACK(contrast_change_clicked), GINT_TO_POINTER(s.step));
        gtk_fixed_put(GTK_FIXED(layout), button, kOffX, 344);
        keep(button, s.widget);
    }
}

void adjust_contrast_image_toggled(GtkToggleButton *toggle, gpointer data)
{
    close_text_undo();
    if (gtk_toggle_button_get_active(toggle)) {
        place_row(true);
        enter_edit_mode(EditMode::contrast);
        if (ld_contrast_orig_image != nullptr)
            DestroyImage(ld_contrast_orig_image);
        ld_contrast_orig_image = ld_image != nullptr ? CloneImage(ld_image, 0, 0, MagickTrue, magick_exception) : nullptr;
        printf("Enter contrast adjustment\n");
        return;
    }
    place_row(false);
    // A value of 0 means no net change, so the flag is left as it was.
    if (entry_value() != 0)
        is_ld_image_duty = TRUE;
    leave_edit_mode();
    // DestroyImage returns null, which clears the handle for the check at the next entry.
    if (ld_contrast_orig_image != nullptr)
        ld_contrast_orig_image = DestroyImage(ld_contrast_orig_image);
    printf("Leave contrast adjustment\n");
}

void contrast_change_clicked(GtkButton *button, gpointer step)
{
    set_root_cursor(GDK_WATCH);
    run_pending_redraws();
    const int old = entry_value();
    const int now = contrast_step_value(old, GPOINTER_TO_INT(step));
    char text[16];
    g_snprintf(text, sizeof text, "%d", now);
    if (en_contrast != nullptr)
        gtk_entry_set_text(GTK_ENTRY(en_contrast), text);
    // A step at the limit skips the image work: 28 + 5 is held to 30, and a further +1 gives 30
    // again.
    if (now != old && ld_contrast_orig_image != nullptr) {
        if (Image *copy = CloneImage(ld_contrast_orig_image, 0, 0, MagickTrue, magick_exception)) {
            set_current_image(copy);
            if (BrightnessContrastImage(ld_image, 0.0, double(now)) != MagickFalse)
                printf("Contrast enhanced %d!\n", now);
            else
                g_warning("Adjust contrast failed!\n");
            write_working_copy();
            update_load_image_from_buffer();
            if (btn_save != nullptr)
                gtk_widget_set_sensitive(btn_save, FALSE);
        }
    }
    set_root_cursor(GDK_LEFT_PTR);
}

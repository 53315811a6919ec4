#include "editor/crop.h"

#include "editor/image_window.h"

void build_crop_widgets(GtkWidget *layout) {}

void crop_image_toggled(GtkToggleButton *toggle, gpointer data)
{
    if (gtk_toggle_button_get_active(toggle))
        gtk_toggle_button_set_active(toggle, FALSE);
}

void crop_window_closed() {}

#include "editor/text_mode.h"

#include "editor/text_history.h"

void build_text_widgets(GtkWidget *layout) { build_history_buttons(layout); }

void text_image_toggled(GtkToggleButton *toggle, gpointer data)
{
    if (gtk_toggle_button_get_active(toggle))
        gtk_toggle_button_set_active(toggle, FALSE);
}

void text_window_closed() {}

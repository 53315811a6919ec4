// Contrast mode of the editing window: four step buttons move a value
// between -30 and +30 that is applied, as a contrast change in percent, to
// the copy of the image taken when the mode was entered.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

extern GtkWidget *en_contrast, *btn_contrast_previouspage, *btn_contrast_backward, *btn_contrast_forward,
    *btn_contrast_nextpage;

// The value after a step from old, held to -30 .. +30.
int contrast_step_value(int old, int step);

// Creates the value entry and the step buttons off the visible area.
void build_contrast_widgets(GtkWidget *layout);
// "toggled" of the contrast button.
void adjust_contrast_image_toggled(GtkToggleButton *toggle, gpointer data);
// "clicked" of a step button; the step (-5, -1, +1, +5) is its data.
void contrast_change_clicked(GtkButton *button, gpointer step);

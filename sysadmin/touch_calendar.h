// The clock window's calendar sized for a finger: its day rows at least a
// finger high, and each of its four month and year arrows (which the
// toolkit draws 10 pixels wide) under an input-only touch box of a finger's
// size that hands every touch to the arrow.
#pragma once

#include <gtk/gtk.h>

// Returns what to pack: the calendar with its arrows' touch boxes.
GtkWidget *touch_calendar_new(GtkWidget *calendar);

// The editing window's one-touch transforms: invert, flip (top to bottom),
// flop (left to right), a quarter turn either way. Each marks the image
// changed, rewrites the working copy, shows the result and closes the text
// history.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

void invert_image_clicked(GtkButton *button, gpointer data);
void flip_image_clicked(GtkButton *button, gpointer data);
void flop_image_clicked(GtkButton *button, gpointer data);
void cclockwise_image_clicked(GtkButton *button, gpointer data);
void clockwise_image_clicked(GtkButton *button, gpointer data);

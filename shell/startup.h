// Start-up and shutdown of the application.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The heading the web server shows above its listing of the image store.
extern const std::string kWebHeadingPath;

// Writes the 20-byte heading the web server shows above the image store.
void write_web_heading();

// Mask size in percent for the start-up choice (0 takes the custom value,
// kept to the mask window's 50 to 100).
double mask_size_for_setting(int screensize, int custom_percent);

// Hands each subsystem the handlers it calls in another one above it or
// beside it: the title window's entry opens the text entry window (mode 55),
// the preview's Print prints, a settings file that cannot be stored is
// reported. Call once, before the main loop.
void install_subsystem_hooks();

// Start-up's first part: display power saving off, the settings, the
// entries and the values derived from the settings.
void apply_start_settings();

// The deferred start-up, run once from the main loop (returns FALSE):
// apply_start_settings, then the workers and the one-second monitor.
gboolean init_status(gpointer data);
// The main loop's quit hook: stops the workers (returns TRUE).
gboolean destroy_app(gpointer data);

// Takes the window manager's close of the main window ahead of the toolkit,
// which drops it while a modal window holds the input (the keypad, the text
// entry window, the PLC's error dialog), and ends the program at the close
// from wherever it arrives. Call once, after createMainWindow.
void install_close_handler();

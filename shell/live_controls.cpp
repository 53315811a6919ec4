/*
 * Keeps each entry's text, the text stamped into frames and the value the camera worker applies in
 * step. A "changed" handler parses and clamps the text, writes the normal form back, then
 * publishes the value and rings the worker. The arrows take the same path by setting the entry's
 * text.
 */
#include "shell/live_controls.h"

#include "acquisition/live_texts.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/live_values.h"
#include "shell/main_widgets.h"

#include <string>

namespace {

// Writes the normalised text back without re-entering the handler, and
// keeps the raw text's emission from reaching anyone else.
void write_back(GtkEditable *editable, GCallback handler, gpointer data, const std::string &text)
{
    // Handlers are matched by function and data together, so data must be the pointer used at
    // connection, or the new text would call the handler again.
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(handler), data);
    gtk_entry_set_text(GTK_ENTRY(editable), text.c_str());
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(handler), data);
    g_signal_stop_emission_by_name(editable, "changed");
}

int direction(gpointer data)
{
    // Zero counts as up.
    return GPOINTER_TO_INT(data) < 0 ? -1 : +1;
}

const char *entry_text(GtkWidget *entry)
{
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

} // namespace

void integ_exposure_changed(GtkEditable *editable, gpointer data)
{
    // "45" clamps to 30 and comes back as "30.000"; an empty entry parses as 0 and becomes
    // "0.001".
    const double value = clamp_exposure(parse_exposure(entry_text(GTK_WIDGET(editable))));
    const std::string shown = format_exposure(value);
    write_back(editable, G_CALLBACK(integ_exposure_changed), data, shown);
    // The camera worker stamps these texts; it must never read a widget.
    overlay_set_entry_texts(shown.c_str(), nullptr, nullptr);
    s_integ_level = value;
    // Set before the value, the flag could be cleared by the worker while it still reads the old
    // exposure.
    s_integ_level_changed = true;
    ring_camera_worker();
    if (b_remember_exp)
        write_default();
    gtk_entry_set_progress_fraction(GTK_ENTRY(editable), value / kExposureMax);
}

void gain_changed(GtkEditable *editable, gpointer data)
{
    const int value = clamp_gain(parse_gain(entry_text(GTK_WIDGET(editable))));
    const std::string shown = format_gain(value);
    write_back(editable, G_CALLBACK(gain_changed), data, shown);
    overlay_set_entry_texts(nullptr, shown.c_str(), nullptr);
    s_gain = value;
    s_gain_changed = true;
    ring_camera_worker();
    if (b_remember_gain)
        write_default();
    // The cast avoids integer division, which would give 0 for every gain below 255.
    gtk_entry_set_progress_fraction(GTK_ENTRY(editable), static_cast<double>(value) / kGainMax);
}

void gamma_changed(GtkEditable *editable, gpointer data)
{
    // Digits past the first decimal are dropped: "1.85" gives 18 tenths, shown as "1.8", and "3"
    // gives 30, clamped to 24 and shown as "2.4".
    const int value = clamp_gamma(parse_gamma(entry_text(GTK_WIDGET(editable))));
    const std::string shown = format_gamma(value);
    write_back(editable, G_CALLBACK(gamma_changed), data, shown);
    overlay_set_entry_texts(nullptr, nullptr, shown.c_str());
    s_gamma = value;
    s_gamma_changed = true;
    ring_camera_worker();
    if (b_remember_gamma)
        write_default();
    gtk_entry_set_progress_fraction(GTK_ENTRY(editable), static_cast<double>(value) / kGammaMax);
}

// The arrows only set the text; the entry's "changed" handler hands the
// value over, so what is applied is what is shown.
gboolean exp_updown_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    // The clamp follows the step, so values leave the step grid at the ends: 0.005 down gives
    // 0.001, and the next step up gives 0.011.
    const double value =
        clamp_exposure(parse_exposure(entry_text(en_exposure)) + direction(data) * kExposureStep);
    gtk_entry_set_text(GTK_ENTRY(en_exposure), format_exposure(value).c_str());
    return TRUE;
}

gboolean gain_updown_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    // Widened before the step, because a parsed gain may be the largest int and adding 10 would
    // overflow.
    const int value = clamp_gain(static_cast<long long>(parse_gain(entry_text(en_gain))) + direction(data) * kGainStep);
    gtk_entry_set_text(GTK_ENTRY(en_gain), format_gain(value).c_str());
    return TRUE;
}

gboolean gamma_updown_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    const int value = clamp_gamma(static_cast<long long>(parse_gamma(entry_text(en_gamma))) + direction(data) * kGammaStep);
    gtk_entry_set_text(GTK_ENTRY(en_gamma), format_gamma(value).c_str());
    return TRUE;
}

gboolean reverse_clicked(GtkWidget *widget)
{
    const bool on = !b_reversed;
    b_reversed = on;
    // Set from the flag, since the release feedback may just have put the button back to NORMAL.
    mj_btn_set_on(widget, on);
    return TRUE;
}

#include "cabinet/lights.h"

#include "cabinet/auto_shutoff.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/main_widgets.h"
#include "shell/ui.h"

#include <atomic>
#include <cstdio>

namespace {

const char kFreezeRefusalMarkup[] =
    "<span font_desc=\"Sans 12\" foreground=\"white\">Cancel \"Freeze Image\" to apply this function.</span>";

// One light: its request flag, its button, its countdown and its messages.
struct Light {
    std::atomic<bool> &request;
    GtkWidget *&button;
    std::atomic<int> &timerflag, &cnt, &cntmax;
    int &shutoff_disabled; // the settings' flag: TRUE means never switch off by itself
    const char *on_message, *off_message;
};

// In the order the countdown tick serves them.
Light room_light = {s_led, btn_led, roomlight_timerflag, roomlight_cnt, roomlight_cntmax, b_def_roomlight,
                    "Room light flag is TRUE.\n", "Room light flag is FALSE.\n"};
Light bg_led = {s_bg_led, btn_bg_led, bgled_timerflag, bgled_cnt, bgled_cntmax, b_def_bgled,
                "BG-LED flag is TRUE.\n", "BG-LED flag is FALSE.\n"};
Light white_plate = {s_white_plate, btn_white_plate, whitelight_timerflag, whitelight_cnt, whitelight_cntmax,
                     b_def_whitelight, "White light flag is TRUE.\n", "White light flag is FALSE.\n"};
Light *const lights[] = {&room_light, &bg_led, &white_plate};

void switch_off(Light &light)
{
    light.request = false;
    mj_btn_set_on(light.button, false);
    light.timerflag = 0;
    light.cnt = 0;
    fputs(light.off_message, stdout);
}

void switch_on(Light &light)
{
    light.request = true;
    mj_btn_set_on(light.button, true);
    if (!light.shutoff_disabled) {
        light.cnt = 0;
        light.timerflag = 1;
        fputs(light.on_message, stdout);
    }
}

void toggle(Light &light)
{
    if (light.request)
        switch_off(light);
    else
        switch_on(light);
}

void show_freeze_refusal() { run_red_message(GTK_BUTTONS_CLOSE, kFreezeRefusalMarkup); }

} // namespace

gboolean led_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    toggle(room_light);
    return TRUE;
}

gboolean bg_led_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    // The freeze has switched the BG-LED off for the still and switches it
    // back on when it ends; a hand in between would undo either.
    if (s_freeze)
        show_freeze_refusal();
    else
        toggle(bg_led);
    return TRUE;
}

gboolean white_plate_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    toggle(white_plate);
    return TRUE;
}

void auto_shutoff_timer()
{
    for (Light *light : lights) {
        if (!light->timerflag)
            continue;
        // Reaching or passing: the settings window may lower the limit of a
        // countdown that is already running.
        if (++light->cnt >= light->cntmax)
            switch_off(*light);
    }
}

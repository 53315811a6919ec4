#include "sysadmin/clock_window.h"

#include "platform/system_commands.h"
#include "shell/osk.h"
#include "shell/ui.h"
#include "sysadmin/touch_calendar.h"

#include <cstdio>
#include <ctime>

GtkWidget *cal_sys_time = nullptr, *en_sys_hour = nullptr, *en_sys_minute = nullptr;

namespace {

const char kMaintenanceBackground[] = "#00BBBB";

unsigned leading_number(const std::string &text, unsigned at_most)
{
    // Stays 0 for an empty text or one that starts with no digit; "1a5" gives 1.
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // With a limit of 59, "75" goes 7, then 75, and returns 59. As value is at most the limit
        // before each step, it cannot pass 599 here.
        value = value * 10 + unsigned(c - '0');
        // Anything longer is beyond the clamp anyway; this keeps it from
        // overflowing.
        if (value > at_most)
            return at_most;
    }
    return value;
}

std::string two_digits(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

GtkWidget *time_entry(int value, ClockField field)
{
    GtkWidget *entry = gtk_entry_new();
    PangoFontDescription *font = pango_font_description_from_string("Sans 10");
    gtk_widget_modify_font(entry, font);
    pango_font_description_free(font);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 0.5f);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 10);
    gtk_widget_set_size_request(entry, 36, 22);
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_entry_set_text(GTK_ENTRY(entry), two_digits(unsigned(value)).c_str());
    g_signal_connect(entry, "button-release-event", G_CALLBACK(osk_handler), GINT_TO_POINTER(0));
    // Connected after the first text is set, so filling in the current time does not run the
    // handler. The field travels as the handler's data.
    g_signal_connect(entry, "changed", G_CALLBACK(cali_sys_time_changed), GINT_TO_POINTER(static_cast<int>(field)));
    return entry;
}

void apply()
{
    guint year = 0, month = 0, day = 0;
    gtk_calendar_get_date(GTK_CALENDAR(cal_sys_time), &year, &month, &day);
    // The entries hold their clamped form already; read through the same
    // clamp, so only validated numbers reach the command.
    const unsigned hour = leading_number(gtk_entry_get_text(GTK_ENTRY(en_sys_hour)), 23);
    const unsigned minute = leading_number(gtk_entry_get_text(GTK_ENTRY(en_sys_minute)), 59);
    set_root_cursor(GDK_WATCH);
    // The calendar counts months from 0.
    set_system_clock(int(year), int(month) + 1, int(day), int(hour), int(minute));
    set_root_cursor(GDK_LEFT_PTR);
}

} // namespace

std::string clock_field_text(const std::string &text, ClockField field)
{
    // "24" becomes "23" for the hour, "99" becomes "59" for the minute, and "007" becomes "07" for
    // either.
    return two_digits(leading_number(text, field == ClockField::hour ? 23 : 59));
}

void set_system_clock(int year, int month, int day, int hour, int minute)
{
    char when[64];
    // The seconds are set to zero. Date and time form one argument with a space inside, as date -s
    // expects.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:00", year, month, day, hour, minute);
    // Must come first: hwclock -w copies the system clock into the hardware clock, so the other
    // order would store the old time.
    run_host_program({"date", "-s", when});
    // The hardware clock keeps local time.
    run_host_program({"hwclock", "-w", "--localtime"});
}

void cali_sys_time_changed(GtkEditable *editable, gpointer data)
{
    const ClockField field = GPOINTER_TO_INT(data) == 0 ? ClockField::hour : ClockField::minute;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    const std::string clamped = clock_field_text(text, field);
    // A text already in its clamped form needs no rewriting, which also leaves the entry alone on
    // most valid input.
    if (clamped == text)
        return;
    // Setting the text emits "changed" again, so the handler is blocked to keep it from running
    // inside itself. Blocking matches on function and data together, so data must be the value
    // given at the connect.
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(cali_sys_time_changed), data);
    gtk_entry_set_text(GTK_ENTRY(editable), clamped.c_str());
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(cali_sys_time_changed), data);
}

void run_sys_time_setup()
{
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    GtkWidget *dialog = gtk_dialog_new_with_buttons("System Time", nullptr, GTK_DIALOG_MODAL, GTK_STOCK_APPLY,
                                                    GTK_RESPONSE_ACCEPT, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, kMaintenanceBackground);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;

    cal_sys_time = gtk_calendar_new();
    PangoFontDescription *font = pango_font_description_from_string("Sans 10");
    gtk_widget_modify_font(cal_sys_time, font);
    pango_font_description_free(font);
    gtk_calendar_select_month(GTK_CALENDAR(cal_sys_time), guint(local.tm_mon), guint(local.tm_year + 1900));
    gtk_calendar_select_day(GTK_CALENDAR(cal_sys_time), guint(local.tm_mday));
    gtk_box_pack_start(GTK_BOX(content), touch_calendar_new(cal_sys_time), FALSE, FALSE, 10);

    GtkWidget *row = gtk_hbox_new(FALSE, 10);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("24hr. clock:"), FALSE, FALSE, 0);
    en_sys_hour = time_entry(local.tm_hour, ClockField::hour);
    gtk_box_pack_start(GTK_BOX(row), en_sys_hour, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("hour"), FALSE, FALSE, 5);
    en_sys_minute = time_entry(local.tm_min, ClockField::minute);
    gtk_box_pack_start(GTK_BOX(row), en_sys_minute, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("minute"), FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 10);

    gtk_widget_show_all(dialog);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        apply();
    gtk_widget_destroy(dialog);
    cal_sys_time = en_sys_hour = en_sys_minute = nullptr;
}

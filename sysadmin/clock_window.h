// The System Time dialog: a calendar and a 24-hour time, set into the
// system clock and the hardware clock.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The open dialog's widgets; null while it is closed.
extern GtkWidget *cal_sys_time, *en_sys_hour, *en_sys_minute;

// The System window's System Time handler.
void run_sys_time_setup();

// "changed" of the hour (data 0) and minute (data 1) entries: rewrites the
// text as its clamped two-digit form.
void cali_sys_time_changed(GtkEditable *editable, gpointer data);

enum class ClockField { hour = 0, minute = 1 };

// The text's leading digits as a number (an empty text is 0), at most 23
// for the hour and 59 for the minute, as two digits: "7" -> "07".
std::string clock_field_text(const std::string &text, ClockField field);

// Sets the system clock to that local time (month 1 to 12) and the
// hardware clock from it, each as a host command with its arguments
// ("date -s '2025-12-31 09:05:00'", "hwclock -w --localtime").
void set_system_clock(int year, int month, int day, int hour, int minute);

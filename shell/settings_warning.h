// The operator's word that the settings could not be stored.
#pragma once

// The red message, shown at most once a run and not waited for: a full or
// read-only disk fails every later write the same way, and the control that
// wrote keeps working. GUI thread, toolkit lock held.
void report_settings_not_stored(const char *reason);

// The same message for a store the operator asked for (the settings
// window's Save): shown every time, and waited for.
void run_settings_not_stored_message(const char *reason);

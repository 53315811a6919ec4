// The operator's word that the settings could not be stored.
#pragma once

// The red message, shown at most once a run and not waited for: a full or
// read-only disk fails every later write the same way, and the control that
// wrote keeps working. GUI thread, toolkit lock held.
void report_settings_not_stored(const char *reason);

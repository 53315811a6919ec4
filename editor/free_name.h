// The name a saved image takes beside the one it was opened from: never
// the opened file itself, never a file that exists.
#pragma once

#include <glib.h>

// The first of folder/main-N.extension (N = 1 to 9999) that does not
// exist, for filename folder/main.extension (the extension is what follows
// the name's last "."; a name without one takes main-N). Newly allocated
// (g_free), or NULL when all 9999 are taken.
gchar *get_available_filename(const char *filename);

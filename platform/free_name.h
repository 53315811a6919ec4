// The next free name beside a file that exists: the editor saves an edited
// image under it beside the one it opened, the save window proposes it
// for a capture whose proposed name is taken. Never a file that exists.
#pragma once

#include <glib.h>

// The first of folder/main-N.extension (N = 1 to 9999) that does not
// exist, for filename folder/main.extension (the extension is what follows
// the name's last "."; a name without one takes main-N). Newly allocated
// (g_free), or NULL when all 9999 are taken.
gchar *get_available_filename(const char *filename);

// How a capture's file is named and where it goes: the default name, the
// character check, the path forms, the folder lists and the disk usage line.
//
// Plain logic without the toolkit, so the save window's rules can be checked
// on their own. Paths here are the system's fixed paths ("/var/tavo_images");
// whoever touches the disk maps them with sys_path.
#pragma once

#include "platform/paths.h"

#include <ctime>
#include <string>
#include <vector>

// The first entry of the folder choosers: level 1, and levels 2 and 3.
extern const char *const kFolderRootEntry;  // "[root]"
extern const char *const kFolderChildEntry; // "[child]"

// Longest name the save window takes.
constexpr int kSaveNameMax = 128;
// Room for a composed path, the terminating zero included.
constexpr int kSaveFilepathSize = 4096;

// The name a save window starts with: the title when stamping and the title
// stamp are both on and the title is one name (is_one_name), otherwise the
// local time of now as 14 digits (YYYYMMDDhhmmss).
std::string default_save_name(bool stamping, bool title_on, const std::string &title, std::time_t now);

// The 29 characters a name must not end with: the printable ASCII
// punctuation other than "-", "." and "_".
bool is_rejected_name_char(char c);

// Whether a typed, pasted or stored text can name one entry of its folder:
// no "/" anywhere (it would lead into another folder, or out of the store)
// and neither "." nor ".." (the folder itself, its parent). The one check of
// every name before it becomes a path; a refused name brings up
// kRejectedCharMarkup. An empty name passes: the windows wait for one.
bool is_one_name(const std::string &name);

// The warning a rejected character brings up.
extern const char *const kRejectedCharMarkup;

// Only the last character is looked at: it is the one just typed. A rejected
// one becomes a space; returns whether that happened.
bool replace_rejected_last_char(std::string &name);

// root/name.type, root/folder/name.type, root/folder/sub/name.type or
// root/folder/sub/subsub/name.type, by how many folders are given (0 to 3;
// later ones are ignored).
std::string compose_save_path(const std::string &root, const std::vector<std::string> &folders,
                              const std::string &name, const std::string &type);

// The folders directly in dir, in the order the directory gives them: "."
// and ".." skipped, links not followed (a link to a folder is not one), other
// dot names kept. An unreadable dir has none.
std::vector<std::string> list_folders(const std::string &dir);

// The usage line's markup: the share used in whole percent (0 when the total
// is 0) and both figures in MiB with two decimals.
std::string disk_usage_markup(long long used_kib, long long total_kib);

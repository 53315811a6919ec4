// The removals of the system window: ticked files, ticked folders, the whole
// image store. Library calls on the listed names (listed_names.h), never a
// shell, so a name is removed as it is, whatever characters it holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Removes each listed name that is a regular file (lstat: a folder or a link
// stays); returns how many went.
int delete_regular_files(const std::vector<std::string> &full_names);

// The red message of a folder that could not be removed: its name, cut to
// its first 57 characters and "..." when the slash-prefixed name is longer
// than 60.
std::string folder_not_empty_markup(const std::string &full_name);

// rmdir on each listed name in order ("rmdir = %d\n" on standard output);
// each one that fails (not empty, not a folder) is handed to not_removed,
// which may wait for the operator, before the next is tried. Returns how
// many were removed.
int remove_folders(const std::vector<std::string> &full_names,
                   const std::function<void(const std::string &full_name)> &not_removed);

// Removes the folder and everything below it. Links are removed, never
// followed, and nothing on another file system mounted inside is touched.
// TRUE when nothing is left of it.
bool remove_tree(const std::string &path);

// Empties the image store: removes it whole and makes it again. TRUE when it
// stands empty afterwards.
bool remake_image_store();

// File-system steps that the program (as its own user) and the upgrade's
// root helper both take on whole trees. No toolkit.
#pragma once

#include <string>

// Puts staged where installed is; the old tree ends up at old_place (or at
// staged, when swapped in one step). FALSE, with installed untouched, when
// it could not be done. All three lie on one file system.
bool swap_in(const std::string &staged, const std::string &installed, const std::string &old_place);

// Removes name (a file, a link or a whole folder) in the folder dirfd,
// never following a symbolic link: a link is removed, not what it names.
// FALSE when something could not be removed (or the tree is deeper than
// any the upgrade makes).
bool remove_tree_at(int dirfd, const char *name);

// Removes everything inside the folder at path, which itself stays; a path
// that is not a real folder (a link) is left alone. FALSE when something
// is left.
bool empty_folder(const std::string &path);

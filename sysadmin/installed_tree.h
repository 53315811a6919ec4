// File-system steps that the program (as its own user) and the upgrade's
// root helper both take on whole trees. No toolkit.
#pragma once

#include <string>
#include <sys/types.h>

enum class Swap {
    done,               // staged is installed
    unchanged,          // installed is as it was
    rolled_back_failed, // installed is gone: the old tree is at old_place
};

// Puts staged where installed is; the old tree ends up at old_place (or at
// staged, when swapped in one step). All three lie on one file system.
Swap swap_in(const std::string &staged, const std::string &installed, const std::string &old_place);

// For the tests: the renames swap_in makes (the exchange in one step, the
// plain rename), to fail one on purpose. Default: renameat2 and rename.
extern int (*tree_exchange_for_test)(const char *from, const char *to);
extern int (*tree_rename_for_test)(const char *from, const char *to);

// Opens (making it, mode 0700, when missing) a root helper's private
// folder at path: a real folder of owner that no one else may enter.
// -1 with the one-line reason otherwise.
int open_private_folder(const std::string &path, uid_t owner, std::string *why);

// Removes name (a file, a link or a whole folder) in the folder dirfd,
// never following a symbolic link: a link is removed, not what it names.
// FALSE when something could not be removed (or the tree is deeper than
// any the upgrade makes).
bool remove_tree_at(int dirfd, const char *name);

// Removes everything inside the folder at path, which itself stays; a path
// that is not a real folder (a link) is left alone. FALSE when something
// is left.
bool empty_folder(const std::string &path);

// The hex SHA-256 of the file open on fd, read from its start.
bool sha256_of_fd(int fd, std::string *digest);

// The full names the file list shows, as the file operations may use them.
//
// The list names every entry by the disk root plus its relative path. Before
// an operation touches one, the name is checked to lie inside the image
// store or the USB disk (never a ".." step, never elsewhere) and mapped to
// the path the program really uses (under TAVO_ROOT, inside the root).
#pragma once

#include <string>

// The path to act on for a listed full name, taken as the mapped path or as
// the fixed one; "" when it lies outside both disks or names a disk root
// itself.
std::string listed_path(const std::string &full_name);

// The name as the operator knows it: the fixed path, whatever root the
// program runs under.
std::string shown_name(const std::string &full_name);

// The entry's own name: what follows the last "/".
std::string entry_name(const std::string &full_name);

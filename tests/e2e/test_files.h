// The files an end-to-end test reads and leaves behind outside its root:
// the source tree's shipped files, its screenshots in the build folder, and
// files it compares whole or by line.
#pragma once

#include <string>

// A file of the source tree (TAVO_TEST_SOURCE_DIR), by its relative path.
std::string source_file(const std::string &relative);
// Where a run's picture is kept for a look afterwards: e2e-NAME.EXTENSION
// in the build folder (TAVO_TEST_BINARY_DIR).
std::string shot_path(const std::string &name, const std::string &extension = "ppm");

// A whole file, bytes as they are ("" when it cannot be read).
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);
// Line n (from 1) of a text, without its line break; "" past the end.
std::string line_of(const std::string &text, int n);

// Test pictures written by a writer that is not ours (Python's PIL, as the
// reader in pil_reader.h): grey, 8 or 16 bits, every pixel its own value.
#pragma once

#include <string>

// The grey value the maker puts at (x, y) for the given depth.
unsigned picture_sample(int x, int y, int bits);
// Writes a width x height grey picture in the format the path's extension
// names (PIL's choice by extension): 16 bits as PIL's "I;16", else "L".
bool make_grey_picture(const std::string &path, int width, int height, int bits);

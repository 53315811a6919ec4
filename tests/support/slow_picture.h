// Real pictures that are small on disk yet slow to decode, for tests of
// what goes on while a decode runs.
#pragma once

#include <string>

// A PNG of width x height pixels of one colour at 16 bits a sample, RGBA,
// interlaced: the layout gdk-pixbuf's decoder takes longest over (a
// 10000 x 10000 one takes about 4 s on a current PC, and its file under a
// megabyte).
std::string slow_png(unsigned width, unsigned height);

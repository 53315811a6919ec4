// A job the stand-in printer spooled: a binary PGM of 8-bit grey rows, one
// byte per dot of the head.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpooledJob {
    int width = 0, height = 0;
    std::vector<uint8_t> rows;
    uint8_t at(int x, int y) const { return rows[size_t(y) * width + x]; }
};

// False when the file is missing, not a PGM of maxval 255, or cut short
// (a job still being written).
bool read_pgm(const std::string &path, SpooledJob &job);

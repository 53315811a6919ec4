// Image files read back with a reader that is not ours: Python's PIL, from
// Debian's interpreter (the module comes with it, not with whatever python3
// is first on the path).
#pragma once

#include <string>
#include <vector>

// The file's format and mode as PIL names them ("TIFF", "I;16"), its size,
// and the first channel of every pixel, row by row.
struct ReadImage {
    bool ok = false;
    std::string format, mode;
    int width = 0, height = 0;
    std::vector<unsigned> samples;
};
ReadImage read_with_pil(const std::string &path);

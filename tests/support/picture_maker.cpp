/*
 * Computes a pixel's expected value in C++ and has Python write pictures by the same formulas, so
 * the two must change together.
 */
#include "tests/support/picture_maker.h"

#include "platform/system_commands.h"

unsigned picture_sample(int x, int y, int bits)
{
    // At (300, 0), 16 bits give 78907 % 65536 = 13371 and 8 bits give 2100 % 256 = 52.
    const unsigned v = unsigned(x) * 263u + unsigned(y) * 1031u + 7u;
    return bits == 16 ? v % 65536u : (unsigned(x) * 7u + unsigned(y) * 31u) % 256u;
}

bool make_grey_picture(const std::string &path, int width, int height, int bits)
{
    static const char kScript[] = R"PY(
import sys
from PIL import Image
path, w, h, bits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
if bits == 16:
    im = Image.new("I;16", (w, h))
    im.putdata([(x * 263 + y * 1031 + 7) % 65536 for y in range(h) for x in range(w)])
else:
    im = Image.new("L", (w, h))
    im.putdata([(x * 7 + y * 31) % 256 for y in range(h) for x in range(w)])
im.save(path)
)PY";
    return run_program({"/usr/bin/python3", "-c", kScript, path, std::to_string(width), std::to_string(height),
                        std::to_string(bits)}) == 0;
}

/*
 * Has Python decode the picture, then takes the result over two ways: a header line on standard
 * output and the samples in a raw file beside the picture.
 */
#include "tests/support/pil_reader.h"

#include "platform/system_commands.h"

#include <glib/gstdio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

ReadImage read_with_pil(const std::string &path)
{
    // Array type "I" is the machine's own unsigned int, which is why the bytes can be copied
    // straight into a vector of unsigned.
    static const char kScript[] = R"PY(
import sys, array
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print("%s %s %d %d" % (im.format, im.mode, im.size[0], im.size[1]))
band = im.getchannel(0) if im.mode in ("RGB", "RGBA") else im
open(sys.argv[2], "wb").write(array.array("I", band.getdata()).tobytes())
)PY";
    ReadImage image;
    const std::string raw = path + ".samples";
    std::string out;
    const int status =
        run_program_output({"/usr/bin/python3", "-c", kScript, path, raw}, &out, ProgramErrors::shown);
    char format[32] = "", mode[32] = "";
    image.ok = status == 0 &&
               std::sscanf(out.c_str(), "%31s %31s %d %d", format, mode, &image.width, &image.height) == 4;
    if (!image.ok)
        return image;
    image.format = format;
    image.mode = mode;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image.samples.resize(bytes.size() / sizeof(unsigned));
    std::memcpy(image.samples.data(), bytes.data(), image.samples.size() * sizeof(unsigned));
    // A good header is not enough: a 4 x 3 picture must also have brought exactly 12 samples.
    image.ok = image.samples.size() == size_t(image.width) * size_t(image.height);
    g_unlink(raw.c_str());
    return image;
}

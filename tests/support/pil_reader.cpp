#include "tests/support/pil_reader.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

ReadImage read_with_pil(const std::string &path)
{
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
    const char *argv[] = {"/usr/bin/python3", "-c", kScript, path.c_str(), raw.c_str(), nullptr};
    gchar *out = nullptr;
    gint status = -1;
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                      &status, nullptr))
        return image;
    char format[32] = "", mode[32] = "";
    image.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && out != nullptr &&
               std::sscanf(out, "%31s %31s %d %d", format, mode, &image.width, &image.height) == 4;
    g_free(out);
    if (!image.ok)
        return image;
    image.format = format;
    image.mode = mode;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image.samples.resize(bytes.size() / sizeof(unsigned));
    std::memcpy(image.samples.data(), bytes.data(), image.samples.size() * sizeof(unsigned));
    image.ok = image.samples.size() == size_t(image.width) * size_t(image.height);
    g_unlink(raw.c_str());
    return image;
}

/*
 * Turns the machine's physical memory into size and memory limits and sets them in the library.
 * The size test then asks the library for the limits in force instead of computing them again.
 */
#include "editor/magick_limits.h"

#include <magick/MagickCore.h>
#include <unistd.h>

namespace {

constexpr unsigned long long kSide = 16000;
constexpr unsigned long long kBytesPerPixel = 8; // the library's 16-bit RGBA
// When the machine does not tell.
constexpr unsigned long long kAssumedMemory = 1ull << 30;

} // namespace

MagickLimits editor_magick_limits(unsigned long long physical_memory)
{
    if (physical_memory == 0)
        physical_memory = kAssumedMemory;
    MagickLimits l;
    l.width = l.height = kSide;
    // With 4 GiB, memory and map are 512 MiB each and area is 33,554,432 pixels, so a 16000 x
    // 16000 image passes on both sides but fails on area.
    l.memory = l.map = physical_memory / 8;
    l.area = l.memory / kBytesPerPixel / 2;
    l.disk = 0;
    return l;
}

void set_editor_magick_limits()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which would be huge as unsigned; 0 selects the assumed memory
    // instead.
    const unsigned long long physical =
        pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page) : 0;
    const MagickLimits l = editor_magick_limits(physical);
    SetMagickResourceLimit(WidthResource, MagickSizeType(l.width));
    SetMagickResourceLimit(HeightResource, MagickSizeType(l.height));
    SetMagickResourceLimit(AreaResource, MagickSizeType(l.area));
    SetMagickResourceLimit(MemoryResource, MagickSizeType(l.memory));
    SetMagickResourceLimit(MapResource, MagickSizeType(l.map));
    SetMagickResourceLimit(DiskResource, MagickSizeType(l.disk));
}

bool magick_size_allowed(unsigned long long width, unsigned long long height)
{
    // The sides are tested first, so huge values never reach the product, where they could wrap.
    return width <= GetMagickResourceLimit(WidthResource) && height <= GetMagickResourceLimit(HeightResource) &&
           width * height <= GetMagickResourceLimit(AreaResource);
}

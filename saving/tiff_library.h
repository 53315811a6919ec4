// libtiff as the TIFF writer reaches it: loaded on the first TIFF written,
// so the library and the compression libraries it brings stay out of the
// program's start-up. Loaded once and kept; any thread.
#pragma once

#include <tiffio.h>

struct TiffCalls {
    TIFF *(*fd_open)(int fd, const char *name, const char *mode);
    int (*set_field)(TIFF *tif, uint32_t tag, ...);
    int (*write_scanline)(TIFF *tif, void *buf, uint32_t row, uint16_t sample);
    int (*flush)(TIFF *tif);
    void (*close)(TIFF *tif);
};

// The calls, or null when the library cannot be loaded (the reason is
// printed once; every TIFF save then fails like an unwritable file).
const TiffCalls *tiff_calls();

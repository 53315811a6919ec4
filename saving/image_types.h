// The image file types a capture can be saved as, and the two bitmap file
// headers the BMP writer lays down by hand.
#pragma once

#include <glib.h>

enum {
    IMG_TYPE_TIFF = 0,
    IMG_TYPE_JPEG = 1,
    IMG_TYPE_BMP = 2,
    IMG_TYPE_PNG = 3,
    IMG_TYPES_COUNT = 4
};

// Type names, also the file extensions. The chosen type is compared by
// identity with these entries (getFiletype == img_types[IMG_TYPE_PNG]).
// Defined once (image_writers.cpp): a constant array in the header would let
// the compiler fold an entry into each file's own copy of the string.
extern const char *const img_types[IMG_TYPES_COUNT];

// The type the save window has chosen: one of the img_types entries.
// Defined with the writers; the save window sets it.
extern const char *getFiletype;

// Bitmap headers, exactly as they lie in the file: packed, and every field
// little-endian (fill them through GUINT16_TO_LE / GUINT32_TO_LE so the
// bytes are right whatever the host's order).
#pragma pack(push, 1)
struct BMFH {
    guint16 bfType;      // 0x4D42, the bytes "BM"
    guint32 bfSize;      // 54 + biSizeImage
    guint16 bfReserved1; // 0
    guint16 bfReserved2; // 0
    guint32 bfOffBits;   // 54: the two headers, no palette
};

struct BMIH {
    guint32 biSize;          // 40
    guint32 biWidth;
    guint32 biHeight;        // positive: rows stored bottom-up
    guint16 biPlanes;        // 1
    guint16 biBitCount;      // 24
    guint32 biCompression;   // 0, uncompressed
    guint32 biSizeImage;     // width x height x 3
    guint32 biXPelsPerMeter; // 3800
    guint32 biYPelsPerMeter; // 3800
    guint32 biClrUsed;       // 0
    guint32 biClrImportant;  // 0
};
#pragma pack(pop)

static_assert(sizeof(BMFH) == 14, "BMFH must be the 14 bytes of the file");
static_assert(sizeof(BMIH) == 40, "BMIH must be the 40 bytes of the file");

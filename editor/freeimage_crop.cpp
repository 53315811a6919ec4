#include "editor/freeimage_crop.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdio>

int crop_format_of(const std::string &filename)
{
    const std::string::size_type dot = filename.rfind('.');
    const std::string::size_type slash = filename.rfind('/');
    // A dot before the last slash belongs to a folder: /a.b/c has no extension and gives -1.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return -1;
    const std::string piece = filename.substr(dot + 1);
    if (piece == "png")
        return FIF_PNG;
    if (piece == "tiff")
        return FIF_TIFF;
    if (piece == "bmp")
        return FIF_BMP;
    if (piece == "jpeg")
        return FIF_JPEG;
    return -1;
}

int freeimage_crop(const char *src_image, const char *dest_image, int imgtype, int x, int y, int width, int height,
                   int jpeg_quality)
{
    FreeImage_Initialise(FALSE);
    const FREE_IMAGE_FORMAT format = FREE_IMAGE_FORMAT(imgtype);
    int written = 0;
    if (FIBITMAP *source = FreeImage_Load(format, src_image, 0)) {
        if (FIBITMAP *cut = FreeImage_Copy(source, x, y, width, height)) {
            // A JPEG's flags below 0x80 are its quality.
            const int flags = format == FIF_JPEG ? std::clamp(jpeg_quality, 1, 100) : 0;
            written = FreeImage_Save(format, cut, dest_image, flags) ? 1 : 0;
            FreeImage_Unload(cut);
        }
        FreeImage_Unload(source);
    }
    FreeImage_DeInitialise();
    if (written == 0)
        printf("Crop of %s failed\n", src_image);
    return written;
}

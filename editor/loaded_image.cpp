#include "editor/loaded_image.h"

#include "editor/image_coders.h"
#include "editor/magick_limits.h"
#include "editor/work_files.h"
#include "files/listed_names.h"

#include <cstdlib>
#include <cstring>

Image *ld_image = nullptr;
ImageInfo *ld_image_info = nullptr;
ExceptionInfo *magick_exception = nullptr;
Image *ld_contrast_orig_image = nullptr;
gboolean is_ld_image_duty = FALSE;

namespace {

std::string format;
bool working_copy_behind = false;
CompressionType compression = UndefinedCompression;
size_t quality = 0;
size_t depth = 0;

// A PNG's depth from its header (the library's own may differ), else the
// library's.
size_t file_depth(Image *image)
{
    for (const char *property : {"png:IHDR.bit-depth-orig", "png:IHDR.bit_depth"})
        if (const char *value = GetImageProperty(image, property))
            if (const long bits = strtol(value, nullptr, 10); bits > 0)
                return size_t(bits);
    return image->depth;
}

// The library takes "FORMAT:path" as the format to use whatever the name.
void set_filename(char *field, const std::string &path, const std::string &as)
{
    CopyMagickString(field, (as + ":" + path).c_str(), MaxTextExtent);
}

// A file of several pictures (the pages of a TIFF, the frames of a GIF):
// the editor works on the first. The list is cut after it before the rest
// goes, since releasing a list releases it from its first image on.
Image *first_picture_only(Image *image)
{
    if (image != nullptr && image->next != nullptr)
        DestroyImageList(SplitImageList(image));
    return image;
}

void refuse(ReadFailure *failure, const std::string &reason, const char *path)
{
    if (failure == nullptr)
        return;
    failure->severity = 0;
    failure->reason = reason;
    failure->description = shown_name(path);
}

// Without a work folder a work file has no name: nothing is written then.
bool write_as(Image *image, const std::string &path, const std::string &as)
{
    if (image == nullptr || ld_image_info == nullptr || path.empty())
        return false;
    ImageInfo *info = CloneImageInfo(ld_image_info);
    info->compression = NoCompression;
    SetImageOption(info, "png:compression-level", "0");
    SetImageOption(info, "png:compression-filter", "0");
    SetImageOption(info, "png:compression-strategy", "0");
    keep_loaded_depth(info, image);
    char kept[MaxTextExtent];
    CopyMagickString(kept, image->filename, MaxTextExtent);
    const CompressionType kept_compression = image->compression;
    image->compression = NoCompression;
    set_filename(image->filename, path, as);
    set_filename(info->filename, path, as);
    const MagickBooleanType ok = WriteImage(info, image);
    CopyMagickString(image->filename, kept, MaxTextExtent);
    image->compression = kept_compression;
    if (ok == MagickFalse)
        CatchException(&image->exception);
    DestroyImageInfo(info);
    return ok != MagickFalse;
}

Image *read_as(const std::string &path, const std::string &as)
{
    if (ld_image_info == nullptr || magick_exception == nullptr || path.empty())
        return nullptr;
    char kept[MaxTextExtent];
    CopyMagickString(kept, ld_image_info->filename, MaxTextExtent);
    set_filename(ld_image_info->filename, path, as);
    Image *image = ReadImage(ld_image_info, magick_exception);
    CopyMagickString(ld_image_info->filename, kept, MaxTextExtent);
    if (image == nullptr) {
        CatchException(magick_exception);
        ClearMagickException(magick_exception);
        return nullptr;
    }
    first_picture_only(image);
    // It stands for the opened file from now on.
    CopyMagickString(image->filename, kept, MaxTextExtent);
    return image;
}

} // namespace

bool open_loaded_image(const char *path, ReadFailure *failure)
{
    release_loaded_image();
    // The coder by the contents, from the editor's few: never by the name.
    const CoderLookup lookup = coder_of_file(path);
    if (lookup.coder.empty()) {
        refuse(failure, lookup.why, path);
        return false;
    }
    // The header's size first: a file claiming more than the limits is not
    // handed to the library at all (whose own refusal gives no reason).
    gint w = 0, h = 0;
    if (gdk_pixbuf_get_file_info(path, &w, &h) != nullptr &&
        !magick_size_allowed(static_cast<unsigned long long>(w), static_cast<unsigned long long>(h))) {
        refuse(failure, "The image is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")", path);
        return false;
    }
    magick_exception = AcquireExceptionInfo();
    ld_image_info = CloneImageInfo(nullptr);
    set_filename(ld_image_info->filename, path, lookup.coder);
    // Only the first picture is decoded (the coders stop after it), so the
    // pages of a long file cost nothing; the settings kept for the writes
    // stay without that limit.
    ImageInfo *first_only = CloneImageInfo(ld_image_info);
    first_only->scene = 0;
    first_only->number_scenes = 1;
    Image *image = first_picture_only(ReadImage(first_only, magick_exception));
    DestroyImageInfo(first_only);
    // A damaged file may read as an image of no pixels: nothing to edit.
    if (image != nullptr && (image->columns == 0 || image->rows == 0))
        image = DestroyImage(image);
    if (image == nullptr) {
        if (failure != nullptr) {
            failure->severity = int(magick_exception->severity);
            failure->reason = magick_exception->reason != nullptr ? magick_exception->reason : "";
            failure->description = magick_exception->description != nullptr ? magick_exception->description : "";
        }
        // Some coders give up on a cut-off file without saying why.
        if (failure != nullptr && failure->reason.empty())
            refuse(failure, "the file is damaged", path);
        CatchException(magick_exception);
        release_loaded_image();
        return false;
    }
    ld_image = image;
    // The reader names the variant it met (a version 3 BMP is "BMP3"), and
    // the work copy must be written as that variant: the crop's reader
    // refuses the newer BMP header of palette pictures. The name comes
    // from the coder chosen above, never from the file's name.
    const std::string variant = image->magick;
    format = variant.compare(0, lookup.coder.size(), lookup.coder) == 0 ? variant : lookup.coder;
    compression = image->compression;
    quality = image->quality;
    depth = file_depth(image);
    // The read may have taken a format prefix off; the file name is the path.
    CopyMagickString(ld_image_info->filename, path, MaxTextExtent);
    is_ld_image_duty = FALSE;
    working_copy_behind = true;
    return true;
}

// The library's destroy calls return null, so each pointer is reset as it is freed and a second
// call does nothing.
void release_loaded_image()
{
    if (ld_contrast_orig_image != nullptr)
        ld_contrast_orig_image = DestroyImage(ld_contrast_orig_image);
    if (ld_image != nullptr)
        ld_image = DestroyImage(ld_image);
    if (ld_image_info != nullptr)
        ld_image_info = DestroyImageInfo(ld_image_info);
    if (magick_exception != nullptr)
        magick_exception = DestroyExceptionInfo(magick_exception);
}

const std::string &loaded_format() { return format; }

CompressionType loaded_compression() { return compression; }

size_t loaded_quality() { return quality; }

void keep_loaded_depth(ImageInfo *info, Image *image)
{
    // Fewer bits than 8 were the file's own choice: the writer makes it again.
    if (info == nullptr || image == nullptr || (depth != 8 && depth != 16))
        return;
    SetImageOption(info, "png:bit-depth", depth == 16 ? "16" : "8");
    if (depth != 16)
        return;
    // At 16 bits the writer also needs the layout named: left to itself it
    // packs a black and white picture as 1-bit samples into the 16-bit file.
    const ImageType type = GetImageType(image, &image->exception);
    const bool grey = type == BilevelType || type == GrayscaleType || type == GrayscaleMatteType;
    const bool alpha = image->matte != MagickFalse;
    SetImageOption(info, "png:color-type", grey ? (alpha ? "4" : "0") : (alpha ? "6" : "2"));
}

const char *const kPrivateFormat = "MIFF";

// The format prefix, not the file name, decides how a file is decoded, so a file written here is
// read back with read_work_image, and one from write_private_image with read_private_image.
bool write_work_image(Image *image, const std::string &path) { return write_as(image, path, format); }

bool write_private_image(Image *image, const std::string &path) { return write_as(image, path, kPrivateFormat); }

Image *read_private_image(const std::string &path) { return read_as(path, kPrivateFormat); }

void write_working_copy() { working_copy_behind = true; }

// Returns true at once when the copy is up to date. After a failed write the mark stays, so the
// next call tries again.
bool flush_working_copy()
{
    if (!working_copy_behind)
        return true;
    const bool ok = write_work_image(ld_image, work_file(kWorkingCopyName));
    if (ok)
        working_copy_behind = false;
    else
        g_warning("Write image failed!\n");
    return ok;
}

Image *read_work_image(const std::string &path) { return read_as(path, format); }

// Takes ownership of the image and destroys the old one. Passing the current image again is
// ignored, since it would otherwise be freed while still in use. The dirty flag and the working
// copy are left for the caller to update.
void set_current_image(Image *image)
{
    if (image == nullptr || image == ld_image)
        return;
    if (ld_image != nullptr)
        DestroyImage(ld_image);
    ld_image = image;
}

GdkPixbuf *image_to_pixbuf(Image *image)
{
    if (image == nullptr)
        return nullptr;
    const int w = int(image->columns), h = int(image->rows);
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (pixbuf == nullptr) {
        g_warning("Export image failed!\n");
        return nullptr;
    }
    ExceptionInfo *exception = AcquireExceptionInfo();
    bool ok = true;
    // Packed rows go in one call: at 100 pixels wide that is a rowstride of 400. With padding,
    // each row is written at y times the rowstride instead.
    if (gdk_pixbuf_get_rowstride(pixbuf) == w * 4) {
        ok = ExportImagePixels(image, 0, 0, size_t(w), size_t(h), "RGBA", CharPixel, gdk_pixbuf_get_pixels(pixbuf),
                               exception) != MagickFalse;
    } else {
        for (int y = 0; ok && y < h; ++y)
            ok = ExportImagePixels(image, 0, ssize_t(y), size_t(w), 1, "RGBA", CharPixel,
                                   gdk_pixbuf_get_pixels(pixbuf) + size_t(y) * gdk_pixbuf_get_rowstride(pixbuf),
                                   exception) != MagickFalse;
    }
    DestroyExceptionInfo(exception);
    if (!ok) {
        g_warning("Export image failed!\n");
        g_object_unref(pixbuf);
        return nullptr;
    }
    return pixbuf;
}

// The image open in the editing window and the library records every call
// of the window shares; the working copy that mirrors it.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>
#include <magick/MagickCore.h>

#include <string>

// The current image: every edit replaces or changes it.
extern Image *ld_image;
// Read and write settings; its file name is the opened file's path.
extern ImageInfo *ld_image_info;
extern ExceptionInfo *magick_exception;
// The copy contrast mode starts every step from, while the mode is on.
extern Image *ld_contrast_orig_image;
// Set by every edit, cleared by a save and at load.
extern gboolean is_ld_image_duty;

// What a failed read reports: the library's severity, reason, description;
// or, when the editor refused the file itself, severity 0, its reason and
// the file's name as the operator knows it.
struct ReadFailure {
    int severity = 0;
    std::string reason, description;
};

// Creates the records and reads the file as the current image (its first
// picture): only a file of the editor's types (told by its contents),
// within the library's limits and with pixels. On failure releases the
// records again and fills *failure.
bool open_loaded_image(const char *path, ReadFailure *failure);
// Releases the image, the contrast copy, the settings and the exception record.
void release_loaded_image();

// The loaded file's format ("PNG", "TIFF", ...): the work files carry no
// extension, so they are written and read in it.
const std::string &loaded_format();
// The opened file's compression: the work files are written without any,
// the saved file as the opened one was.
CompressionType loaded_compression();
// The opened file's JPEG quality as the library estimates it; 0 when unknown.
size_t loaded_quality();
// Keeps a PNG of image written with these settings at the opened file's 8
// or 16 bits a sample: the library's writer otherwise takes fewer wherever
// the pixels allow it without loss (16-bit data that is 8-bit data spread
// out, black and white only), and the file would no longer be what was
// opened.
void keep_loaded_depth(ImageInfo *info, Image *image);

// Writes the image to a work file in the loaded format, with the format's
// quickest settings (no compression): the work files are read back at once.
bool write_work_image(Image *image, const std::string &path);
// The working copy follows the current image: marked behind after every
// change, written (in the loaded format) only when it is read, by the crop.
// A PNG of a 16-bit colour picture takes the library a tenth of a second
// even uncompressed, too long to spend on every edit.
void write_working_copy();
// Writes the working copy if it is behind; FALSE when that write fails
// (with the warning "Write image failed!\n").
bool flush_working_copy();
// Reads a work file (in the loaded format) as a new image, or NULL.
Image *read_work_image(const std::string &path);

// The text files (the image before and after a text, the history's steps)
// are read only by the editor: they are kept in the library's own
// uncompressed format, whatever the loaded one, which is quick at every
// depth and loses nothing, a JPEG's pixels included.
bool write_private_image(Image *image, const std::string &path);
Image *read_private_image(const std::string &path);
// The library's name of that format.
extern const char *const kPrivateFormat; // "MIFF"
// Makes image the current image, releasing the one before.
void set_current_image(Image *image);

// The image's pixels as an RGBA pixbuf, or NULL (with the warning "Export
// image failed!\n") when they cannot be exported.
GdkPixbuf *image_to_pixbuf(Image *image);

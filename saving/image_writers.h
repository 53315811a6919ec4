// The four writers that turn a still buffer into an image file.
//
// A still buffer is row-major 16-bit words holding 12-bit values (0-4095),
// GetLastRAWImage_width() (1200) samples a row and GetLastRAWImage_height()
// rows; both are read when the file is written. The writers never change the
// buffer, so a failed save can be tried again with the same still.
//
// Each writer returns TRUE when the whole file was written and FALSE
// otherwise (the file could not be created, the library reported an error,
// the disk filled up or went away). After FALSE nothing of the attempt is
// left: no partial file, and a file that already had the name is as it was.
// All run on the GUI thread.
#pragma once

#include <glib.h>

#include "saving/image_types.h"

// 0 = 8 bit, 1 = 16 bit, as chosen in the save window (which sets it).
// Only the TIFF and PNG writers honour it.
extern int getFileBits;

// Each sample v becomes the byte v >> 4, written three times (grey as RGB):
// width x height samples into 3 x width x height bytes.
void conv_MONO16_to_RGB(const guint16 *src, guchar *dest, int width, int height);
// The same in a plain loop: what runs where the processor has no byte
// shuffles, and the twin the fast form is checked against.
void conv_MONO16_to_RGB_plain(const guint16 *src, guchar *dest, int width, int height);

// Shifts the width samples of one row left by 4 bits in place
// (0-4095 becomes 0-65520).
void stretch_contrast(int width, guint16 *data);

// The writer of one type (IMG_TYPE_TIFF ..) at the depth given (0 = 8 bit,
// 1 = 16 bit; TIFF and PNG only), whatever the window shows by then. FALSE
// for a type outside the table.
gboolean save_still_as(const guint16 *image_data, const char *filename, int type, int bits);

// The writers at the window's depth (getFileBits).
gboolean SaveAsTIFF(const guint16 *image_data, const char *filename);
gboolean SaveAsJPEG(const guint16 *image_data, const char *filename);
gboolean SaveAsBMP(const guint16 *image_data, const char *filename);
gboolean SaveAsPNG(const guint16 *image_data, const char *filename);

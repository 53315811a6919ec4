// The file list's preview picture: a listed file decoded at about the size
// of the preview box, whatever its own size.
//
// The header is read first; a picture beyond kPreviewPixelLimit gets no
// decode at all, and the rest are decoded reduced while they load (JPEG
// reduces in the decoder itself), so a large photo costs about the
// preview's memory and a header claiming 65000 x 65000 costs nothing.
// The file is opened without following a link and without waiting (a FIFO
// or device put in place of a listed file is not waited on), and only a
// regular file, as the open descriptor shows it, is read.
//
// Only gdk-pixbuf and cairo: no widget, any thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

// Pictures of more pixels than this are not previewed.
constexpr long long kPreviewPixelLimit = 100LL * 1000 * 1000;
// Pictures of at most this many pixels decode in about a tenth of a second
// (a PNG of 3000 x 3000 takes 0.12 s on a current PC, the camera's own
// 1600 x 1200 pictures a quarter of that); larger ones may take seconds
// (a 10000 x 10000 PNG 1.4 s, at 16 bits interlaced 3.8 s).
constexpr long long kQuickPreviewPixels = 8LL * 1000 * 1000;

enum class PreviewOutcome {
    shown,     // the picture, scaled into the box
    too_large, // a picture of more than kPreviewPixelLimit pixels: "No preview"
    none,      // not a regular file, unreadable, or not a picture
};

struct PreviewPicture {
    PreviewOutcome outcome = PreviewOutcome::none;
    GdkPixbuf *pixbuf = nullptr; // the caller's reference; set when shown
    int width = 0, height = 0;   // the picture's own size, once its header was read
};

// The preview of the file at path (the name as used) for a box of
// box_width x box_height: scaled nearest-neighbour to the size
// file_preview_size gives for the picture's own size.
PreviewPicture load_file_preview(const std::string &path, int box_width, int box_height);

// Whether the preview of the file may take long: a picture whose header
// gives more than kQuickPreviewPixels (up to the limit, beyond which
// nothing is decoded), or a file whose header lies beyond the first
// megabytes. Reads the header only, opened as load_file_preview opens it.
bool preview_decode_is_long(const std::string &path);

// The preview's size for a picture of width x height in the box: the box's
// width when the picture is wider than the box, else its height (never
// below 1).
void preview_box_fit(int width, int height, int box_width, int box_height, int *preview_width, int *preview_height);

// The box filled with the words "No preview", centred, on a clear ground.
GdkPixbuf *no_preview_picture(int box_width, int box_height);

#include "files/file_preview.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

const char kNoPreview[] = "No preview";
const char kNoPreviewFont[] = "Sans 12";

// What the loader's header callback decided.
struct Header {
    int box_width, box_height;
    bool size_only = false; // the header is all that is wanted
    bool seen = false;
    bool too_large = false;
    bool stopped = false; // the decoder was told to stop after the header
    int width = 0, height = 0;
};

// A size pass that met no header within this much of the file gives up:
// the header of every format the list shows lies in its first bytes (a
// JPEG's after its metadata), and the pass must stay quick.
constexpr size_t kHeaderSearchBytes = 4 * 1024 * 1024;

long long ceil_div(long long a, long long b)
{
    return (a + b - 1) / b;
}

// Called once the header is read, before any pixel is decoded. The loader
// is asked for the original size divided by the largest of 8, 4, 2 that
// still leaves at least the preview's size: the JPEG decoder gives exactly
// that in its own reduced decode, so no filter of the loader touches the
// pixels and the last step stays the preview's nearest-neighbour scale.
// Other decoders decode whole and the loader reduces once at the end.
void header_read(GdkPixbufLoader *loader, gint width, gint height, gpointer data)
{
    Header &h = *static_cast<Header *>(data);
    h.seen = true;
    h.width = width;
    h.height = height;
    if (h.size_only) {
        h.stopped = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    if (width <= 0 || height <= 0 || (long long)width * height > kPreviewPixelLimit) {
        h.too_large = width > 0 && height > 0;
        h.stopped = true;
        // A size of 0 x 0 makes the decoder stop before it allocates.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    int pw = 0, ph = 0;
    preview_box_fit(width, height, h.box_width, h.box_height, &pw, &ph);
    for (int k = 8; k > 1; k /= 2) {
        if (ceil_div(width, k) >= pw && ceil_div(height, k) >= ph) {
            gdk_pixbuf_loader_set_size(loader, int(ceil_div(width, k)), int(ceil_div(height, k)));
            return;
        }
    }
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Feeds the file to the loader, stopping at the first refusal (a decoder
// that stopped at the header refuses the next bytes) or after limit bytes;
// false when the file could not be read or the decoder refused it. The
// bytes fed go to *fed_bytes.
bool feed(int fd, GdkPixbufLoader *loader, const Header &header, size_t limit = SIZE_MAX, size_t *fed_bytes = nullptr)
{
    std::vector<guchar> buffer(64 * 1024);
    size_t ignored = 0;
    size_t &fed = fed_bytes != nullptr ? *fed_bytes : ignored;
    for (fed = 0; fed < limit;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        fed += size_t(n);
        if (!gdk_pixbuf_loader_write(loader, buffer.data(), size_t(n), nullptr) || header.stopped)
            return false;
    }
    return false;
}

// Not waiting on a FIFO or a device, not following a link; the type is
// taken from the descriptor, so nothing swapped in after the check is read.
int open_regular_file(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void preview_box_fit(int width, int height, int box_width, int box_height, int *preview_width, int *preview_height)
{
    long long w = width > 0 ? width : 1, h = height > 0 ? height : 1;
    // Wider than the box.
    if (w * box_height > h * box_width) {
        *preview_width = box_width;
        *preview_height = int(h * box_width / w);
    } else {
        *preview_width = int(w * box_height / h);
        *preview_height = box_height;
    }
    if (*preview_width < 1)
        *preview_width = 1;
    if (*preview_height < 1)
        *preview_height = 1;
}

PreviewPicture load_file_preview(const std::string &path, int box_width, int box_height)
{
    PreviewPicture result;
    Descriptor file{open_regular_file(path)};
    if (file.fd < 0)
        return result;

    Header header{box_width, box_height};
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(header_read), &header);
    bool decoded_whole = feed(file.fd, loader, header);
    // The loader is closed in every case; a decoder stopped on purpose
    // reports an error here too.
    decoded_whole = gdk_pixbuf_loader_close(loader, nullptr) && decoded_whole;

    // A damaged file's pixels as far as they came are no preview.
    GdkPixbuf *decoded = decoded_whole ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (header.too_large) {
        result.outcome = PreviewOutcome::too_large;
    } else if (decoded != nullptr) {
        // A decoder that never reported its header is judged by what it made.
        int w = header.seen ? header.width : gdk_pixbuf_get_width(decoded);
        int h = header.seen ? header.height : gdk_pixbuf_get_height(decoded);
        if ((long long)w * h > kPreviewPixelLimit) {
            result.outcome = PreviewOutcome::too_large;
        } else {
            int pw = 0, ph = 0;
            preview_box_fit(w, h, box_width, box_height, &pw, &ph);
            result.pixbuf = gdk_pixbuf_scale_simple(decoded, pw, ph, GDK_INTERP_NEAREST);
            if (result.pixbuf != nullptr)
                result.outcome = PreviewOutcome::shown;
        }
    }
    if (header.seen) {
        result.width = header.width;
        result.height = header.height;
    }
    g_object_unref(loader);
    return result;
}

bool preview_decode_is_long(const std::string &path)
{
    Descriptor file{open_regular_file(path)};
    if (file.fd < 0)
        return false;
    Header header{0, 0};
    header.size_only = true;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(header_read), &header);
    size_t fed = 0;
    feed(file.fd, loader, header, kHeaderSearchBytes, &fed);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    if (!header.seen)
        // A file the decoders refused, or that ended without a header,
        // decodes to nothing at once; one whose header lies beyond the
        // search may take any time.
        return fed >= kHeaderSearchBytes;
    const long long pixels = (long long)header.width * header.height;
    return pixels > kQuickPreviewPixels && pixels <= kPreviewPixelLimit;
}

GdkPixbuf *no_preview_picture(int box_width, int box_height)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box_width, box_height);
    cairo_t *cr = cairo_create(surface);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_from_string(kNoPreviewFont);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, kNoPreview, -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, (box_width - tw) / 2.0, (box_height - th) / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    // Cairo's premultiplied native-endian ARGB into the pixbuf's RGBA.
    GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, box_width, box_height);
    const unsigned char *from = cairo_image_surface_get_data(surface);
    const int from_stride = cairo_image_surface_get_stride(surface);
    guchar *to = gdk_pixbuf_get_pixels(picture);
    const int to_stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < box_height; ++y) {
        const guint32 *in = reinterpret_cast<const guint32 *>(from + y * from_stride);
        guchar *out = to + y * to_stride;
        for (int x = 0; x < box_width; ++x, out += 4) {
            const guint32 p = in[x];
            const guint a = p >> 24;
            const auto unpremultiply = [a](guint c) { return guchar(a == 0 ? 0 : (c * 255 + a / 2) / a); };
            out[0] = unpremultiply((p >> 16) & 0xff);
            out[1] = unpremultiply((p >> 8) & 0xff);
            out[2] = unpremultiply(p & 0xff);
            out[3] = guchar(a);
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

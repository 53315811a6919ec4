// The file list's preview: time and peak memory of one preview, the way the
// list decodes it now (load_file_preview) or the whole-file decode it used
// before (gdk_pixbuf_new_from_file, then the scale into the box). Each run
// is its own process, so its peak resident size is the preview's alone
// (plus the program's few megabytes, printed as the baseline).
//
//   preview_measure make-png PATH WIDTH HEIGHT    one-colour PNG, row by row
//   preview_measure make-jpeg PATH WIDTH HEIGHT   a gradient JPEG
//   preview_measure new|whole PATH                one preview: ms, peak MiB
//
// bench/preview.sh runs the table. The whole-file decode of a 60000 x 60000
// picture asks for some 10 GB: run it only on a machine that has them.
#include "files/file_preview.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

long peak_kib()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool make_png(const char *path, unsigned width, unsigned height)
{
    FILE *out = fopen(path, "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(out);
        return false;
    }
    png_init_io(png, out);
    // Every row but the first filtered to zeros: a small file, quickly made.
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, PNG_FILTER_UP);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * 3);
    for (size_t x = 0; x < width; ++x) {
        row[x * 3] = 0x33;
        row[x * 3 + 1] = 0x66;
        row[x * 3 + 2] = 0x99;
    }
    for (unsigned y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(out) == 0;
}

bool make_jpeg(const char *path, int width, int height)
{
    GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar *pixels = gdk_pixbuf_get_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar *p = pixels + y * stride + x * 3;
            p[0] = guchar(x * 255 / width);
            p[1] = guchar(y * 255 / height);
            p[2] = guchar((x + y) & 0xff);
        }
    const bool saved = gdk_pixbuf_save(picture, path, "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(picture);
    return saved;
}

// The decode the list used before: the whole file at its own size.
GdkPixbuf *whole_file_preview(const char *path)
{
    GdkPixbuf *picture = gdk_pixbuf_new_from_file(path, nullptr);
    if (picture == nullptr)
        return nullptr;
    int w = 0, h = 0;
    preview_box_fit(gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture), 192, 256, &w, &h);
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(picture, w, h, GDK_INTERP_NEAREST);
    g_object_unref(picture);
    return scaled;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "make-png") == 0)
        return make_png(argv[2], unsigned(std::atol(argv[3])), unsigned(std::atol(argv[4]))) ? 0 : 1;
    if (argc == 5 && std::strcmp(argv[1], "make-jpeg") == 0)
        return make_jpeg(argv[2], std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : 1;
    if (argc != 3 || (std::strcmp(argv[1], "new") != 0 && std::strcmp(argv[1], "whole") != 0)) {
        fprintf(stderr, "usage: %s make-png|make-jpeg PATH W H | new|whole PATH\n", argv[0]);
        return 2;
    }
    const bool whole = std::strcmp(argv[1], "whole") == 0;
    // The loaders and their libraries in memory before the clock starts.
    for (const char *type : {"png", "jpeg"}) {
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
    const long baseline = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    const char *shown = "none";
    int w = 0, h = 0;
    if (whole) {
        if (GdkPixbuf *p = whole_file_preview(argv[2])) {
            shown = "picture";
            w = gdk_pixbuf_get_width(p);
            h = gdk_pixbuf_get_height(p);
            g_object_unref(p);
        }
    } else {
        const PreviewPicture p = load_file_preview(argv[2], 192, 256);
        if (p.pixbuf != nullptr) {
            w = gdk_pixbuf_get_width(p.pixbuf);
            h = gdk_pixbuf_get_height(p.pixbuf);
            g_object_unref(p.pixbuf);
        }
        shown = p.outcome == PreviewOutcome::shown ? "picture" : p.outcome == PreviewOutcome::too_large ? "No preview" : "none";
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("%s\t%s\t%dx%d\t%.1f ms\tpeak %.1f MiB (baseline %.1f MiB)\n", argv[1], shown, w, h, ms,
           peak_kib() / 1024.0, baseline / 1024.0);
    return 0;
}

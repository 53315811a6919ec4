#include "saving/image_writers.h"

#include "camera/camera.h"
#include "platform/file_io.h"
#include "platform/pending_file.h"
#include "saving/png_compression.h"
#include "saving/tiff_library.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

int getFileBits = 0;
const char *const img_types[IMG_TYPES_COUNT] = {"tiff", "jpeg", "bmp", "png"};
const char *getFiletype = img_types[IMG_TYPE_TIFF];

namespace {

// Asks for a row of samples to be brought into the cache.
void prefetch_samples(const guint16 *row, int width)
{
    const char *p = reinterpret_cast<const char *>(row);
    const char *end = reinterpret_cast<const char *>(row + width);
    for (; p < end; p += 64)
        __builtin_prefetch(p);
}
constexpr int kReadAheadRows = 2;

// The 16-bit paths write each row through this copy, so the still stays as
// it was and a failed save can be tried again.
void stretch_row(const guint16 *src, guint16 *row, int width)
{
    memcpy(row, src, size_t(width) * sizeof(guint16));
    stretch_contrast(width, row);
}

bool tiff_write_rows(const TiffCalls &t, TIFF *tif, const guint16 *image_data, int width, int height, bool sixteen)
{
    const bool tags_set =
        t.set_field(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
        t.set_field(tif, TIFFTAG_IMAGEWIDTH, width) == 1 &&
        t.set_field(tif, TIFFTAG_IMAGELENGTH, height) == 1 &&
        t.set_field(tif, TIFFTAG_BITSPERSAMPLE, sixteen ? 16 : 8) == 1 &&
        t.set_field(tif, TIFFTAG_SAMPLESPERPIXEL, sixteen ? 1 : 3) == 1 &&
        t.set_field(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        t.set_field(tif, TIFFTAG_ROWSPERSTRIP, height) == 1 &&
        t.set_field(tif, TIFFTAG_XRESOLUTION, 96.0) == 1 &&
        t.set_field(tif, TIFFTAG_YRESOLUTION, 96.0) == 1 &&
        t.set_field(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
        t.set_field(tif, TIFFTAG_PHOTOMETRIC, sixteen ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1;
    if (!tags_set)
        return false;

    if (sixteen) {
        std::vector<guint16> row(static_cast<size_t>(width));
        for (int y = 0; y < height; y++) {
            stretch_row(image_data + size_t(y) * width, row.data(), width);
            if (t.write_scanline(tif, row.data(), uint32_t(y), 0) < 0)
                return false;
        }
    } else {
        std::vector<guchar> row(size_t(width) * 3);
        for (int y = 0; y < height; y++) {
            conv_MONO16_to_RGB(image_data + size_t(y) * width, row.data(), width, 1);
            if (t.write_scanline(tif, row.data(), uint32_t(y), 0) < 0)
                return false;
        }
    }
    // Writes the last of the strip and the directory now, while a failure
    // can still be told apart.
    return t.flush(tif) == 1;
}

// The library's errors come back here through png_simple_error_callback.
// Nothing with a destructor lives in this frame, so the jump skips none.
bool png_write_rows(png_structp png, png_infop info, FILE *fp, const guint16 *image_data, int width,
                    int height, bool sixteen, guint16 *row16, guchar *row8)
{
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_init_io(png, fp);
    png_set_still_compression(png, sixteen);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), sixteen ? 16 : 8,
                 sixteen ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG keeps 16-bit samples big-endian; the still holds them in the
    // host's order.
    if (sixteen && G_BYTE_ORDER == G_LITTLE_ENDIAN)
        png_set_swap(png);

    for (int y = 0; y < height; y++) {
        const guint16 *src = image_data + size_t(y) * width;
        if (sixteen) {
            stretch_row(src, row16, width);
            png_write_row(png, reinterpret_cast<png_const_bytep>(row16));
        } else {
            conv_MONO16_to_RGB(src, row8, width, 1);
            png_write_row(png, row8);
        }
    }
    png_write_end(png, nullptr);
    return true;
}

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

// Instead of the library's exit, which would end the program: report the
// message as the library would, then go back to the writer.
void jpeg_error_exit_to_writer(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->recovery, 1);
}

// As png_write_rows: the recovery point's frame holds nothing with a
// destructor.
bool jpeg_write_rows(jpeg_compress_struct *cinfo, JpegErrorManager *jerr, FILE *fp,
                     const guint16 *image_data, int width, int height, guchar *row)
{
    if (setjmp(jerr->recovery))
        return false;

    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, fp);
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 100, TRUE);
    jpeg_start_compress(cinfo, TRUE);

    JSAMPROW rows[1] = {row};
    for (int y = 0; y < height; y++) {
        conv_MONO16_to_RGB(image_data + size_t(y) * width, row, width, 1);
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    // Flushes the stream too; a write error there is raised as an error.
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

void conv_MONO16_to_RGB_plain(const guint16 *src, guchar *dest, int width, int height)
{
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; i++) {
        // A still holds 12 bits; anything above is taken as full scale, as
        // the byte packing of the fast form does.
        const guchar v = guchar(std::min(src[i] >> 4, 255));
        dest[0] = v;
        dest[1] = v;
        dest[2] = v;
        dest += 3;
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// 16 samples at a time: shifted and packed to bytes, then spread three
// ways with byte shuffles. The plain loop is about five times slower, which
// would be a fifth of the JPEG library's own time for a whole still.
__attribute__((target("ssse3"))) void conv_MONO16_to_RGB_ssse3(const guint16 *src, guchar *dest, size_t n)
{
    const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)), 4);
        const __m128i hi = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 8)), 4);
        const __m128i bytes = _mm_packus_epi16(lo, hi);
        __m128i *out = reinterpret_cast<__m128i *>(dest + i * 3);
        _mm_storeu_si128(out, _mm_shuffle_epi8(bytes, spread0));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi8(bytes, spread1));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi8(bytes, spread2));
    }
    if (i < n)
        conv_MONO16_to_RGB_plain(src + i, dest + i * 3, int(n - i), 1);
}

bool has_ssse3()
{
    static const bool has = [] {
        // May run before the compiler's own start-up code has looked at the
        // processor, so that look is asked for first.
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

} // namespace
#endif

void conv_MONO16_to_RGB(const guint16 *src, guchar *dest, int width, int height)
{
#if defined(__x86_64__) || defined(__i386__)
    if (has_ssse3()) {
        conv_MONO16_to_RGB_ssse3(src, dest, size_t(width) * size_t(height));
        return;
    }
#endif
    conv_MONO16_to_RGB_plain(src, dest, width, height);
}

void stretch_contrast(int width, guint16 *data)
{
    for (int i = 0; i < width; i++)
        data[i] = guint16(data[i] << 4);
}

// Measured on gel pictures (the simulated camera's captures at two
// exposures, and a synthetic gel of bands on a glow), 1200 x 1600:
// - 16 bit: the library's default (every filter tried per row, then a full
//   deflate search) takes about 1.5 s. Samples differ from their left
//   neighbour by a little noise, so after the Sub filter the high bytes are
//   mostly runs of zero: run-length deflate over Sub rows takes 0.05 s and
//   gives a file 4 to 5 % smaller than the default's.
// - 8 bit: three equal channels, whose repeats run-length deflate cannot
//   reach (they are three bytes apart after filtering). Sub rows with the
//   default deflate take a sixth less time than the default, the file
//   between 9 % smaller and 3 % larger.
void png_set_still_compression(png_structp png, bool sixteen)
{
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    if (sixteen)
        png_set_compression_strategy(png, Z_RLE);
}

// The warning pointer and the message are not used: warnings are ignored.
extern "C" void png_simple_warning_callback(png_structp png_save_ptr, png_const_charp warning_msg)
{
}

// Never returns to the library. A caller that registers an error pointer
// (a message buffer) gets the first error printed; the writer registers none.
extern "C" void png_simple_error_callback(png_structp png_save_ptr, png_const_charp error_msg)
{
    const char *first = static_cast<const char *>(png_get_error_ptr(png_save_ptr));
    if (first != nullptr && first[0] == '\0')
        printf("Fatal error in PNG image file: %s", error_msg);
    png_longjmp(png_save_ptr, 1);
}

namespace {

gboolean save_tiff(const guint16 *image_data, const char *filename, bool sixteen)
{
    g_return_val_if_fail(image_data != nullptr, FALSE);
    g_return_val_if_fail(filename != nullptr, FALSE);
    const int width = GetLastRAWImage_width();
    const int height = GetLastRAWImage_height();

    const TiffCalls *t = tiff_calls();
    if (t == nullptr)
        return FALSE;
    PendingFile out(filename);
    if (!out.create())
        return FALSE;
    // libtiff closes the descriptor it is given; ours stays open for the
    // sync before the file is put in place. Neither goes to a child.
    const int tiff_fd = fcntl(out.fd(), F_DUPFD_CLOEXEC, 0);
    if (tiff_fd < 0)
        return FALSE;
    TIFF *tif = t->fd_open(tiff_fd, filename, "w");
    if (tif == nullptr) {
        close(tiff_fd);
        return FALSE;
    }
    const bool written = tiff_write_rows(*t, tif, image_data, width, height, sixteen);
    t->close(tif);
    if (!written)
        return FALSE;
    return out.commit() ? TRUE : FALSE;
}

gboolean save_png(const guint16 *image_data, const char *filename, bool sixteen)
{
    g_return_val_if_fail(image_data != nullptr, FALSE);
    g_return_val_if_fail(filename != nullptr, FALSE);
    const int width = GetLastRAWImage_width();
    const int height = GetLastRAWImage_height();

    PendingFile out(filename);
    if (!out.create())
        return FALSE;
    FILE *fp = out.stream();
    if (fp == nullptr)
        return FALSE;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_simple_error_callback,
                                              png_simple_warning_callback);
    if (png == nullptr)
        return FALSE;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return FALSE;
    }
    std::vector<guint16> row16(sixteen ? size_t(width) : 0);
    std::vector<guchar> row8(sixteen ? 0 : size_t(width) * 3);
    const bool written = png_write_rows(png, info, fp, image_data, width, height, sixteen, row16.data(), row8.data());
    png_destroy_write_struct(&png, &info);
    if (!written)
        return FALSE;
    return out.commit() ? TRUE : FALSE;
}

} // namespace

gboolean SaveAsTIFF(const guint16 *image_data, const char *filename)
{
    return save_tiff(image_data, filename, getFileBits == 1);
}

gboolean SaveAsPNG(const guint16 *image_data, const char *filename)
{
    return save_png(image_data, filename, getFileBits == 1);
}

gboolean save_still_as(const guint16 *image_data, const char *filename, int type, int bits)
{
    switch (type) {
    case IMG_TYPE_TIFF:
        return save_tiff(image_data, filename, bits == 1);
    case IMG_TYPE_JPEG:
        return SaveAsJPEG(image_data, filename);
    case IMG_TYPE_BMP:
        return SaveAsBMP(image_data, filename);
    case IMG_TYPE_PNG:
        return save_png(image_data, filename, bits == 1);
    default:
        return FALSE;
    }
}

gboolean SaveAsJPEG(const guint16 *image_data, const char *filename)
{
    g_return_val_if_fail(image_data != nullptr, FALSE);
    g_return_val_if_fail(filename != nullptr, FALSE);
    const int width = GetLastRAWImage_width();
    const int height = GetLastRAWImage_height();

    PendingFile out(filename);
    if (!out.create())
        return FALSE;
    FILE *fp = out.stream();
    if (fp == nullptr)
        return FALSE;

    jpeg_compress_struct cinfo;
    memset(&cinfo, 0, sizeof cinfo);
    JpegErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = jpeg_error_exit_to_writer;
    std::vector<guchar> row(size_t(width) * 3);
    const bool written = jpeg_write_rows(&cinfo, &jerr, fp, image_data, width, height, row.data());
    jpeg_destroy_compress(&cinfo);
    if (!written)
        return FALSE;
    return out.commit() ? TRUE : FALSE;
}

gboolean SaveAsBMP(const guint16 *image_data, const char *filename)
{
    g_return_val_if_fail(image_data != nullptr, FALSE);
    g_return_val_if_fail(filename != nullptr, FALSE);
    const int width = GetLastRAWImage_width();
    const int height = GetLastRAWImage_height();
    // Rows of a bitmap are padded to 4 bytes; at the still's 1200 samples
    // (3600 bytes) there is no filler.
    const size_t pixel_bytes = size_t(width) * 3;
    const size_t stride = (pixel_bytes + 3) & ~size_t(3);
    const guint32 image_size = guint32(stride * size_t(height));

    PendingFile out(filename);
    if (!out.create())
        return FALSE;

    BMFH file_header;
    file_header.bfType = GUINT16_TO_LE(0x4D42);
    file_header.bfSize = GUINT32_TO_LE(54 + image_size);
    file_header.bfReserved1 = 0;
    file_header.bfReserved2 = 0;
    file_header.bfOffBits = GUINT32_TO_LE(sizeof(BMIH) + sizeof(BMFH));
    BMIH info_header;
    info_header.biSize = GUINT32_TO_LE(sizeof(BMIH));
    info_header.biWidth = GUINT32_TO_LE(guint32(width));
    info_header.biHeight = GUINT32_TO_LE(guint32(height));
    info_header.biPlanes = GUINT16_TO_LE(1);
    info_header.biBitCount = GUINT16_TO_LE(24);
    info_header.biCompression = 0;
    info_header.biSizeImage = GUINT32_TO_LE(image_size);
    info_header.biXPelsPerMeter = GUINT32_TO_LE(3800);
    info_header.biYPelsPerMeter = GUINT32_TO_LE(3800);
    info_header.biClrUsed = 0;
    info_header.biClrImportant = 0;

    // Bottom row first, as the positive height says. Rows are converted a
    // strip at a time into one buffer that stays in the cache, and each
    // strip goes to the file in one write of its own (the headers with the
    // first), with no stream buffer copying the bytes once more.
    constexpr int kStripRows = 32;
    constexpr size_t kHeaderBytes = sizeof file_header + sizeof info_header;
    std::vector<guchar> strip(kHeaderBytes + stride * kStripRows, 0);
    memcpy(strip.data(), &file_header, sizeof file_header);
    memcpy(strip.data() + sizeof file_header, &info_header, sizeof info_header);
    size_t head = kHeaderBytes;
    for (int y = height - 1; y >= 0;) {
        const int rows = std::min(kStripRows, y + 1);
        guchar *rows_out = strip.data() + head;
        for (int r = 0; r < rows; r++, y--) {
            // The rows go backwards through memory, which the processor's
            // own read-ahead does not follow: the row after next is asked
            // for while this one is converted.
            if (y >= kReadAheadRows)
                prefetch_samples(image_data + size_t(y - kReadAheadRows) * width, width);
            conv_MONO16_to_RGB(image_data + size_t(y) * width, rows_out + size_t(r) * stride, width, 1);
        }
        if (!write_all(out.fd(), strip.data(), head + stride * size_t(rows)))
            return FALSE;
        head = 0;
    }
    if (height <= 0 && !write_all(out.fd(), strip.data(), head))
        return FALSE;
    return out.commit() ? TRUE : FALSE;
}

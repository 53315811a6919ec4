#include "images/images.h"
#include "images/pixdata.h"

#define TAVO_DEFINE_PIXBUF(name, width, height, has_alpha) GdkPixbuf *name;
#define TAVO_DEFINE_WIDGET(name, width, height, has_alpha) GtkWidget *name;
TAVO_BUILTIN_IMAGES(TAVO_DEFINE_PIXBUF, TAVO_DEFINE_WIDGET)
#undef TAVO_DEFINE_PIXBUF
#undef TAVO_DEFINE_WIDGET

namespace {

struct BuiltinImage {
    const char *name;
    const GdkPixdata *data;
    int width, height;
    bool has_alpha;
    GdkPixbuf **pixbuf; // kept for the whole run
    GtkWidget **widget; // or wrapped in an image widget straight away
};

#define TAVO_PIXBUF_ENTRY(name, width, height, has_alpha) \
    {#name, &px_##name, width, height, has_alpha, &name, nullptr},
#define TAVO_WIDGET_ENTRY(name, width, height, has_alpha) \
    {#name, &px_##name, width, height, has_alpha, nullptr, &name},
const BuiltinImage builtin_images[] = {TAVO_BUILTIN_IMAGES(TAVO_PIXBUF_ENTRY, TAVO_WIDGET_ENTRY)};
#undef TAVO_PIXBUF_ENTRY
#undef TAVO_WIDGET_ENTRY

GdkPixbuf *decode(const BuiltinImage &image)
{
    GError *error = nullptr;
    // The records are run-length encoded, so the pixels are always decoded
    // into a buffer of the pixbuf's own; nothing points into the record.
    GdkPixbuf *pixbuf = gdk_pixbuf_from_pixdata(image.data, TRUE, &error);
    if (pixbuf == nullptr)
        g_error("built-in image %s cannot be decoded: %s", image.name, error->message);
    // A mismatch means the generated data is out of step with the list; every
    // window is laid out on these sizes, so there is no sensible way on.
    if (gdk_pixbuf_get_width(pixbuf) != image.width || gdk_pixbuf_get_height(pixbuf) != image.height ||
        (gdk_pixbuf_get_has_alpha(pixbuf) != FALSE) != image.has_alpha)
        g_error("built-in image %s is %dx%d%s, expected %dx%d%s", image.name,
                gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                gdk_pixbuf_get_has_alpha(pixbuf) ? " RGBA" : "", image.width, image.height,
                image.has_alpha ? " RGBA" : "");
    return pixbuf;
}

constexpr size_t kImageCount = sizeof builtin_images / sizeof builtin_images[0];
GdkPixbuf *decoded[kImageCount];
GThread *decoder = nullptr;

gpointer decode_all(gpointer)
{
    for (size_t i = 0; i < kImageCount; ++i)
        decoded[i] = decode(builtin_images[i]);
    return nullptr;
}

} // namespace

void start_decoding_images()
{
    if (decoder == nullptr)
        decoder = g_thread_new("image-decoder", decode_all, nullptr);
}

void initialize_images()
{
    if (decoder != nullptr) {
        g_thread_join(decoder);
        decoder = nullptr;
    } else {
        decode_all(nullptr);
    }
    for (size_t i = 0; i < kImageCount; ++i) {
        const BuiltinImage &image = builtin_images[i];
        GdkPixbuf *pixbuf = decoded[i];
        decoded[i] = nullptr;
        if (image.widget != nullptr) {
            *image.widget = gtk_image_new_from_pixbuf(pixbuf);
            g_object_unref(pixbuf);
        } else {
            *image.pixbuf = pixbuf;
        }
    }
}

// The built-in pictures after initialize_images, and the keyboard key
// pictures the build puts beside the program.
#include "images/images.h"
#include "images/pixdata.h"
#include "saving/keyboard_keys.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The tests read the global pictures without changing them, so one load serves the whole suite and
// the tests can run in any order.
class ImagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest calls this again on each round of --gtest_repeat. The flag outlives the
        // round, so initialize_images runs once per process.
        static bool done = false;
        if (!done) {
            initialize_images();
            done = true;
        }
    }
};

struct Expected {
    const char *name;
    // Address of the global, not its value: the table is set up before initialize_images has
    // filled the pointers, and the test follows the address only when it runs.
    GdkPixbuf **pixbuf;
    int width, height;
    // True stands for four channels (RGBA), false for three (RGB).
    bool alpha;
};

// Sizes and channels every window is laid out on.
const Expected kExpected[] = {
    {"size_image", &size_image, 70, 65, false},
    {"size_d_image", &size_d_image, 70, 65, false},
    {"grid_image", &grid_image, 67, 66, false},
    {"grid_d_image", &grid_d_image, 67, 66, false},
    {"capture_image", &capture_image, 137, 65, false},
    {"capture_d_image", &capture_d_image, 137, 65, false},
    {"addinfo_image", &addinfo_image, 68, 65, false},
    {"addinfo_d_image", &addinfo_d_image, 70, 65, false},
    {"title_image", &title_image, 69, 65, false},
    {"title_d_image", &title_d_image, 69, 65, false},
    {"freeze_image", &freeze_image, 137, 67, false},
    {"freeze_d_image", &freeze_d_image, 137, 67, false},
    {"load_image", &load_image, 137, 66, false},
    {"load_d_image", &load_d_image, 137, 66, false},
    {"usbprint_image", &usbprint_image, 137, 67, false},
    {"usbprint_d_image", &usbprint_d_image, 137, 67, false},
    {"sys_image", &sys_image, 137, 65, false},
    {"sys_d_image", &sys_d_image, 137, 65, false},
    {"led_image", &led_image, 134, 89, false},
    {"led_d_image", &led_d_image, 134, 89, false},
    {"bg_led_image", &bg_led_image, 134, 99, false},
    {"bg_led_d_image", &bg_led_d_image, 134, 99, false},
    {"bg_led_image_disable", &bg_led_image_disable, 134, 99, true},
    {"bg_led_d_image_disable", &bg_led_d_image_disable, 134, 99, true},
    {"white_plate_image", &white_plate_image, 134, 96, false},
    {"white_plate_d_image", &white_plate_d_image, 134, 96, false},
    {"exposure_up_image", &exposure_up_image, 28, 52, false},
    {"exposure_up_d_image", &exposure_up_d_image, 28, 52, false},
    {"exposure_down_image", &exposure_down_image, 28, 52, false},
    {"exposure_down_d_image", &exposure_down_d_image, 28, 52, false},
    {"reverse_image", &reverse_image, 137, 67, false},
    {"reverse_d_image", &reverse_d_image, 137, 67, false},
    {"key_bg_image", &key_bg_image, 800, 436, true},
    {"usb_print_image", &usb_print_image, 43, 39, false},
    {"usb_disk_image", &usb_disk_image, 47, 39, false},
    {"filter_image", &filter_image, 44, 39, false},
    {"saturation_icon", &saturation_icon, 44, 40, false},
    {"img_invert_image", &img_invert_image, 32, 32, true},
    {"img_dismiss", &img_dismiss, 32, 32, true},
    {"img_flip", &img_flip, 32, 32, true},
    {"img_flop", &img_flop, 32, 32, true},
    {"img_crop", &img_crop, 32, 32, true},
    {"img_text", &img_text, 32, 32, true},
    {"img_contrast", &img_contrast, 32, 32, true},
    {"img_clockwise", &img_clockwise, 32, 32, true},
    {"img_cclockwise", &img_cclockwise, 32, 32, true},
    {"img_save", &img_save, 32, 32, true},
    {"img_loadimg_open", &img_loadimg_open, 69, 19, false},
    {"img_loadimg_close", &img_loadimg_close, 69, 19, false},
};

// Share of the pixels of the common area whose colour differs by more than
// a rounding step in some channel.
double differing_share(GdkPixbuf *a, GdkPixbuf *b)
{
    // Only the area both pictures cover is compared. For the addinfo pair, 68x65 and 70x65, that
    // is 68x65, and the last two columns of the wider one are ignored. A difference in size
    // therefore does not show up in the result.
    int w = std::min(gdk_pixbuf_get_width(a), gdk_pixbuf_get_width(b));
    int h = std::min(gdk_pixbuf_get_height(a), gdk_pixbuf_get_height(b));
    // Each picture is stepped by its own channel count, since an RGB picture may meet an RGBA one,
    // as bg_led_image does with bg_led_image_disable. The alpha byte itself is not compared.
    int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
    int differing = 0;
    for (int y = 0; y < h; y++) {
        // Rows must be found through the rowstride, because a pixbuf may pad them: 70 RGB pixels
        // fill 210 bytes, but the next row may start at 212.
        const guchar *ra = gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
        const guchar *rb = gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                if (std::abs(ra[x * na + c] - rb[x * nb + c]) > 8) {
                    // Reached when one channel is off by 9 or more; 8 still passes as equal.
                    // Leaving the channel loop here counts the pixel once even if all three
                    // channels differ, which keeps the share at 1 or below.
                    differing++;
                    break;
                }
    }
    // The cast has to come before the division: in whole numbers any share below 1 would turn into
    // 0.
    return double(differing) / (w * h);
}

// The channels are kept as int rather than guchar, so that they print as numbers and not as
// characters.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Nothing checks the position, so x and y must lie inside the picture. Alpha is dropped, which
// lets a pixel of an RGBA picture be compared with one of an RGB panel.
Rgb pixel(GdkPixbuf *p, int x, int y)
{
    const guchar *px = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) +
                       x * gdk_pixbuf_get_n_channels(p);
    return {px[0], px[1], px[2]};
}

// GoogleTest finds this operator because it shares the namespace of Rgb, and uses it in failure
// messages. Without it a failed comparison would print raw bytes.
std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

TEST_F(ImagesTest, EveryPictureHasItsSizeAndChannels)
{
    for (const Expected &e : kExpected) {
        SCOPED_TRACE(e.name);
        GdkPixbuf *p = *e.pixbuf;
        // The getters below need a real pixbuf, so a missing picture ends the test here. Wrong
        // sizes or channels only get recorded, and the loop goes on to the next picture.
        ASSERT_TRUE(GDK_IS_PIXBUF(p));
        EXPECT_EQ(gdk_pixbuf_get_width(p), e.width);
        EXPECT_EQ(gdk_pixbuf_get_height(p), e.height);
        // The getter returns a gboolean, which is an int; the comparison turns it into a bool to
        // match the table.
        EXPECT_EQ(gdk_pixbuf_get_has_alpha(p) != FALSE, e.alpha);
        EXPECT_EQ(gdk_pixbuf_get_n_channels(p), e.alpha ? 4 : 3);
        EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(p), 8);
    }
}

TEST_F(ImagesTest, BackgroundHalvesAreImageWidgets)
{
    for (GtkWidget *half : {left_bg_image, right_bg_image}) {
        ASSERT_TRUE(GTK_IS_IMAGE(half));
        // gtk_image_get_pixbuf may only be asked of an image that stores a pixbuf, so the storage
        // type is settled first.
        ASSERT_EQ(gtk_image_get_storage_type(GTK_IMAGE(half)), GTK_IMAGE_PIXBUF);
        GdkPixbuf *p = gtk_image_get_pixbuf(GTK_IMAGE(half));
        EXPECT_EQ(gdk_pixbuf_get_width(p), 175);
        EXPECT_EQ(gdk_pixbuf_get_height(p), 600);
        EXPECT_FALSE(gdk_pixbuf_get_has_alpha(p));
        // The widget holds the only reference: the loader let its own go.
        EXPECT_EQ(G_OBJECT(p)->ref_count, 1u);
    }
}

// Each compiled-in record is the run-length encoded 8-bit form.
TEST_F(ImagesTest, RecordsAreRunLengthEncodedEightBit)
{
// The macro pastes the name onto px_ to reach the record and also turns it into text for the
// trace. The type word of a record packs encoding, sample width and colour type together, so each
// mask cuts out one part to compare. The width and height are not looked at here.
#define CHECK_RECORD(name, w, h, alpha)                                                             \
    {                                                                                               \
        SCOPED_TRACE(#name);                                                                        \
        EXPECT_EQ(px_##name.magic, GDK_PIXBUF_MAGIC_NUMBER);                                        \
        EXPECT_EQ(px_##name.pixdata_type & GDK_PIXDATA_ENCODING_MASK, GDK_PIXDATA_ENCODING_RLE);     \
        EXPECT_EQ(px_##name.pixdata_type & GDK_PIXDATA_SAMPLE_WIDTH_MASK, GDK_PIXDATA_SAMPLE_WIDTH_8); \
        EXPECT_EQ(px_##name.pixdata_type & GDK_PIXDATA_COLOR_TYPE_MASK,                             \
                  (alpha) ? GDK_PIXDATA_COLOR_TYPE_RGBA : GDK_PIXDATA_COLOR_TYPE_RGB);               \
    }
    // The list takes two macros for its entries. Handing in the same one twice puts all entries
    // through the same check.
    TAVO_BUILTIN_IMAGES(CHECK_RECORD, CHECK_RECORD)
#undef CHECK_RECORD
}

TEST_F(ImagesTest, PressedPicturesAreClearlyDifferent)
{
    // Unlike kExpected, this table can hold the pixbuf pointers themselves: it is filled when the
    // test runs, after the suite set-up has loaded the pictures.
    struct {
        const char *name;
        GdkPixbuf *normal, *pressed;
    } const pairs[] = {
        {"size", size_image, size_d_image},
        {"grid", grid_image, grid_d_image},
        {"capture", capture_image, capture_d_image},
        {"addinfo", addinfo_image, addinfo_d_image},
        {"title", title_image, title_d_image},
        {"freeze", freeze_image, freeze_d_image},
        {"load", load_image, load_d_image},
        {"usbprint", usbprint_image, usbprint_d_image},
        {"sys", sys_image, sys_d_image},
        {"led", led_image, led_d_image},
        {"bg_led", bg_led_image, bg_led_d_image},
        {"white_plate", white_plate_image, white_plate_d_image},
        {"exposure_up", exposure_up_image, exposure_up_d_image},
        {"exposure_down", exposure_down_image, exposure_down_d_image},
        {"reverse", reverse_image, reverse_d_image},
        // Not a pressed pair, but the unavailable switch must not pass for
        // the usable one.
        {"bg_led unavailable", bg_led_image, bg_led_image_disable},
        {"bg_led unavailable, on", bg_led_d_image, bg_led_d_image_disable},
    };
    // For the size pair, 70x65 or 4550 pixels, the bound below means that more than 1820 pixels
    // must change.
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.name);
        // Most of a face changes colour when it lights up.
        EXPECT_GT(differing_share(pair.normal, pair.pressed), 0.4);
    }
    // The bound is much lower than for a pressed pair. An arrow picture has 28x52 or 1456 pixels,
    // so 30 differing ones are enough.
    EXPECT_GT(differing_share(exposure_up_image, exposure_down_image), 0.02)
        << "the up and down arrows look alike";
}

// The picture of a button carries the panel pixels around its rounded face,
// so its corners must be the panel's own colour at that place of the window.
TEST_F(ImagesTest, ButtonCornersBlendIntoThePanels)
{
    // Both panel pixbufs are borrowed from their widgets, so they must not be released here.
    GdkPixbuf *left = gtk_image_get_pixbuf(GTK_IMAGE(left_bg_image));
    GdkPixbuf *right = gtk_image_get_pixbuf(GTK_IMAGE(right_bg_image));
    // The positions are window coordinates of the top left corner. A picture used in several
    // places is listed once for each, because the panel under it differs.
    struct {
        const char *name;
        GdkPixbuf *picture;
        int x, y;
    } const placed[] = {
        {"size", size_image, 643, 62},          {"grid", grid_image, 711, 62},
        {"freeze", freeze_image, 643, 128},     {"capture", capture_image, 643, 195},
        {"addinfo", addinfo_image, 643, 260},   {"title", title_image, 711, 260},
        {"load", load_image, 643, 325},         {"print", usbprint_image, 643, 391},
        {"sys", sys_image, 643, 458},           {"reverse", reverse_image, 643, 523},
        {"led", led_image, 21, 48},             {"bg_led", bg_led_image, 21, 137},
        {"bg_led off", bg_led_image_disable, 21, 137}, {"white_plate", white_plate_image, 21, 236},
        // One picture for the three rows of arrows.
        {"exposure down", exposure_down_image, 29, 367}, {"exposure up", exposure_up_image, 118, 367},
        {"gain down", exposure_down_image, 29, 446},     {"gain up", exposure_up_image, 118, 446},
        {"gamma down", exposure_down_image, 29, 527},    {"gamma up", exposure_up_image, 118, 527},
        {"filter", filter_image, 21, 9},        {"printer", usb_print_image, 65, 9},
        {"usb disk", usb_disk_image, 108, 9},   {"saturation", saturation_icon, 625, 22},
    };
    for (const auto &p : placed) {
        SCOPED_TRACE(p.name);
        // The right panel begins at window x 625, and the left one, 175 wide, at 0. A button at x
        // 643 therefore starts at column 18 of the right panel. Both panels start at y 0, so y
        // needs no shift.
        bool on_right = p.x >= 625;
        GdkPixbuf *panel = on_right ? right : left;
        int px = p.x - (on_right ? 625 : 0);
        int w = gdk_pixbuf_get_width(p.picture), h = gdk_pixbuf_get_height(p.picture);
        // Colours must match exactly, with no tolerance. The last pixel sits at w - 1 and h - 1:
        // for the size button, 70 wide, the right corner falls on panel column 18 + 69 = 87.
        EXPECT_EQ(pixel(p.picture, 0, 0), pixel(panel, px, p.y));
        EXPECT_EQ(pixel(p.picture, w - 1, 0), pixel(panel, px + w - 1, p.y));
        EXPECT_EQ(pixel(p.picture, 0, h - 1), pixel(panel, px, p.y + h - 1));
        EXPECT_EQ(pixel(p.picture, w - 1, h - 1), pixel(panel, px + w - 1, p.y + h - 1));
    }
}

// The path is relative, so the tests must run from the directory that holds pict. The number is
// padded to two digits: state "up" with 3 gives ./pict/keyboard/up/keyboard_03.png.
std::string key_file(const char *state, int nn)
{
    char name[64];
    std::snprintf(name, sizeof name, "./pict/keyboard/%s/keyboard_%02d.png", state, nn);
    return name;
}

// The caller owns the returned reference and has to release it. On failure the test is marked
// failed but keeps running, so callers must handle null.
GdkPixbuf *load(const std::string &path)
{
    // GLib expects the error pointer to be null on entry and sets it when the load fails, which is
    // why the message can be read below without a check.
    GError *error = nullptr;
    GdkPixbuf *p = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (p == nullptr) {
        ADD_FAILURE() << path << ": " << error->message;
        g_error_free(error);
    }
    return p;
}

// Names starting with a dot are left out, which covers "." and "..". A directory that cannot be
// opened yields an empty set, so it shows up as a mismatch in the comparison rather than as an
// error here.
std::set<std::string> files_in(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST_F(ImagesTest, KeyPicturesExistInBothStatesAndDiffer)
{
    for (const KeyboardKey &k : keyboard_keys) {
        SCOPED_TRACE(k.text);
        GdkPixbuf *up = load(key_file("up", k.picture));
        GdkPixbuf *down = load(key_file("down", k.picture));
        // The failure was already recorded by load, so the remaining keys still get their turn.
        if (up == nullptr || down == nullptr)
            continue;
        // Sizes are compared separately, since differing_share looks only at the common area.
        EXPECT_EQ(gdk_pixbuf_get_width(up), gdk_pixbuf_get_width(down));
        EXPECT_EQ(gdk_pixbuf_get_height(up), gdk_pixbuf_get_height(down));
        EXPECT_GT(differing_share(up, down), 0.4);
        g_object_unref(up);
        g_object_unref(down);
    }
}

TEST_F(ImagesTest, KeyFoldersHoldExactlyTheKeysPictures)
{
    std::set<std::string> expected;
    // The folder prefix is cut off to leave the bare file name. sizeof counts the closing null
    // too, hence the - 1: 20 - 1 = 19 characters go, and keyboard_03.png remains.
    for (const KeyboardKey &k : keyboard_keys)
        expected.insert(key_file("up", k.picture).substr(sizeof "./pict/keyboard/up/" - 1));
    // Two keys sharing a picture number would fall together in the set and lower this count.
    ASSERT_EQ(expected.size(), 41u);
    // Comparing whole sets catches a stray file as well as a missing one. The names built for "up"
    // serve for "down" too, because only the folder differs.
    EXPECT_EQ(files_in("./pict/keyboard/up"), expected);
    EXPECT_EQ(files_in("./pict/keyboard/down"), expected);
}

// Placed at their table positions, no two keys overlap and all stay on the
// backdrop.
TEST_F(ImagesTest, KeysFitTheBackdropWithoutOverlapping)
{
    // x1 and y1 lie one past the last pixel, so x1 - x0 is the width.
    struct Box {
        const char *text;
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const KeyboardKey &k : keyboard_keys) {
        GdkPixbuf *up = load(key_file("up", k.picture));
        if (up == nullptr)
            continue;
        boxes.push_back({k.text, k.x, k.y, k.x + gdk_pixbuf_get_width(up), k.y + gdk_pixbuf_get_height(up)});
        g_object_unref(up);
    }
    for (const Box &b : boxes) {
        SCOPED_TRACE(b.text);
        EXPECT_GE(b.x1 - b.x0, 40) << "too small to touch";
        EXPECT_GE(b.y1 - b.y0, 40) << "too small to touch";
        // The limits are the size of key_bg_image, 800x436. As x1 is one past the key, a key
        // ending exactly at 800 still fits.
        EXPECT_LE(b.x1, 800);
        EXPECT_LE(b.y1, 436);
    }
    // Starting j after i takes each pair once and keeps a key from being compared with itself; 41
    // keys make 820 pairs.
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const Box &a = boxes[i], &b = boxes[j];
            // Two boxes overlap when, on both axes, each starts before the other ends. The strict
            // comparison lets keys touch: a key ending at x1 = 118 does not overlap one that
            // starts at 118.
            bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
            EXPECT_FALSE(overlap) << a.text << " overlaps " << b.text;
        }
}

} // namespace

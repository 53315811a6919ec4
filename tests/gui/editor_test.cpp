// The editing window on the real handlers: images made and read back by
// PIL, opened, transformed and saved beside the original; the save when no
// name is free or the disk is full; contrast mode's buttons.
// First: the image library names a function ReadImage.
#include "tests/support/pil_reader.h"

#include "editor/contrast.h"
#include "files/file_list.h"
#include "files/full_osk.h"
#include "shell/usb_utils.h"
#include "editor/image_chooser.h"
#include "editor/crop.h"
#include "editor/text_draw.h"
#include "editor/text_history.h"
#include "editor/text_mode.h"
#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/transforms.h"
#include "editor/work_files.h"

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "shell/ui.h"
#include "tests/support/gui_util.h"
#include "tests/support/long_work_watch.h"
#include "tests/support/picture_maker.h"
#include "tests/support/slow_picture.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <magick/MagickCore.h>

namespace {

// The program's texts, written out: a changed wording fails the tests.
const char kEditorNoFreeNameText[] =
    "<span foreground=\"white\">No free file name beside\n%s\nNothing was saved.</span>";
const char kEditorSaveFailedText[] =
    "<span foreground=\"white\">Write image failed!\n%s\nNothing was saved.</span>";
// The %s takes the reason DrawText reports. In the read-only test below that reason is a full
// sentence naming the work file that could not be written.
const char kDrawTextFailedText[] =
    "<span foreground=\"white\">Draw text failed!\nDesc.:%s\nThe image is as it was.</span>";
const char kCropTooSmallText[] =
    "<span foreground=\"white\">Crop area is too small!</span>";
const char kCloseUnsavedText[] =
    "<span foreground=\"white\">The image has changes that are not saved.\nClose it without saving?</span>";
const char kLoadFailedText[] =
    "<span foreground=\"white\">Load failed (%d)\nReason:%s\nDesc.:%s</span>";

// The image library is started once for the whole run and ended after the last test. Doing this
// per test would end the library while globals such as ld_image might still be in use by the next
// one.
class MagickEnvironment : public ::testing::Environment {
public:
    void SetUp() override { MagickCoreGenesis("editor_test", MagickFalse); }
    void TearDown() override { MagickCoreTerminus(); }
};
// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may free it; the variable exists to
// make the call happen at namespace scope, hence maybe_unused.
[[maybe_unused]] const auto *const kMagick = ::testing::AddGlobalTestEnvironment(new MagickEnvironment);

// A file that is missing or cannot be opened gives an empty string, the same as an empty file. A
// test that compares contents must therefore know by other means that the file is there, as the
// contrast test does by asserting flush_working_copy first.
std::string bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives the names sorted, because readdir promises no order and the tests compare with literal
// lists. Hidden files are included, so a temporary file left behind by a save makes such a
// comparison fail. A folder that cannot be opened gives an empty list.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        // A name passes when it does not start with a dot, or when it does but is neither "." nor
        // "..". So ".tmp" is listed while the two standard entries are dropped.
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    // Plain byte order: '-' comes before '.', so "a-1.png" stands ahead of "a.png" in the expected
    // lists below.
    std::sort(names.begin(), names.end());
    return names;
}

// Where a pixel of the edited image came from in the original (w x h).
using Mapping = std::function<void(int x, int y, int w, int h, int *ox, int *oy)>;
// The sizes passed in are the original's, while x and y run over the turned image. For a 40 x 30
// original, the turned image's top left pixel (0, 0) comes from (39, 0), the original's top right
// corner.
const Mapping kRotatedLeft = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = w - 1 - y;
    *oy = x;
};
// For a 40 x 30 original, pixel (0, 0) of the turned image comes from (0, 29), the original's
// bottom left corner. Mixing up left and right therefore shows at the first pixel.
const Mapping kRotatedRight = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = y;
    *oy = h - 1 - x;
};
// Upside down: with 30 rows, row 0 comes from row 29 and the columns stay where they are.
const Mapping kFlipped = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = x;
    *oy = h - 1 - y;
};
// Mirrored left to right: with 40 columns, column 0 comes from column 39 and the rows stay where
// they are.
const Mapping kFlopped = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = w - 1 - x;
    *oy = y;
};

// How a file lays out its samples, read from its header by Python (with
// libtiff's tiffinfo for a TIFF's tags): "grey 16", "rgb 8", "rgb+alpha 16".
std::string sample_layout(const std::string &path)
{
    // The header is read by hand because PIL's mode alone does not tell the stored layout. In a
    // PNG, byte 24 is the sample depth and byte 25 the colour type; a BMP keeps its bits per pixel
    // as a little-endian pair at byte 28. For a TIFF, setdefault keeps the first value printed for
    // a tag, and "min-is" matches both the black and the white form of grey. The raw string lets
    // the backslashes reach Python as they stand.
    static const char kScript[] = R"PY(
import subprocess, sys
from PIL import Image
p = sys.argv[1]
head = open(p, "rb").read(32)
if head[:8] == b"\x89PNG\r\n\x1a\n":
    names = {0: "grey", 2: "rgb", 3: "palette", 4: "grey+alpha", 6: "rgb+alpha"}
    print(names.get(head[25], "other"), head[24])
elif head[:2] == b"BM":
    bits = head[28] | (head[29] << 8)
    print("palette" if bits <= 8 else "rgb", bits)
elif head[:2] in (b"II", b"MM"):
    tags = {}
    for line in subprocess.run(["tiffinfo", p], capture_output=True, text=True).stdout.splitlines():
        key, _, value = line.strip().partition(":")
        tags.setdefault(key, value.strip())
    photometric = tags.get("Photometric Interpretation", "")
    name = "grey" if "min-is" in photometric else "rgb" if photometric == "RGB color" else photometric
    print(name + ("+alpha" if "Extra Samples" in tags else ""), tags.get("Bits/Sample"))
else:
    im = Image.open(p)
    print({"L": "grey", "RGB": "rgb"}.get(im.mode, im.mode), 8)
)PY";
    std::string out;
    // A script that fails gives a word that equals none of the expected layouts, so the comparison
    // in the test fails and prints it.
    if (run_program_output({"/usr/bin/python3", "-c", kScript, path}, &out, ProgramErrors::shown) != 0)
        return "unreadable";
    // Python's print ends the line, so the tail is trimmed; without this "grey 16" would not equal
    // the expected text.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Gives a test its own root folder with an image store and a work folder, and opens pictures in
// the real editing window. The editor keeps its state in globals (ld_image, load_image_win, the
// buttons), so one picture can be open at a time and TearDown closes what a test leaves.
class EditorTest : public ::testing::Test {
protected:
    // Both folders must exist before a picture is opened, since the tests write originals into the
    // store and the editor writes its work files. The work folder is named to the editor here, so
    // a test that changes it with set_work_folder does not affect the next one.
    void SetUp() override
    {
        store_ = sys_path("/var/tavo_images");
        // make_parent_dirs creates the folders above the name it is given, so a made-up last part,
        // "x", makes the store itself. No file x appears, which the exact listings of the store
        // rely on.
        ASSERT_TRUE(make_parent_dirs(store_ + "/x"));
        work_ = root_.path("/tmp/work");
        ASSERT_TRUE(make_parent_dirs(work_ + "/x"));
        // The result is ignored on purpose: when the call above has already made the folder, mkdir
        // fails because it exists, and that is fine.
        mkdir(work_.c_str(), 0700);
        set_work_folder(work_);
    }
    // Runs even when an ASSERT has left the test early, so the next test starts without a window.
    // Several tests have closed it already, so the closing call must cope with there being none.
    void TearDown() override
    {
        close_load_image_window(nullptr);
        // Lets the toolkit finish the destruction of the window while root_ and its files still
        // exist; the member is destroyed after TearDown.
        process_pending_events();
    }
    // Reads the picture and then builds the window on it, in that order, because the window shows
    // the loaded image. A failed read returns false with no window made. The name hides the
    // system's open inside the fixture, which is why the tests write ::open for file descriptors.
    bool open(const std::string &path)
    {
        ReadFailure failure;
        if (!open_loaded_image(path.c_str(), &failure))
            return false;
        create_load_image_window(nullptr);
        // The window has to be laid out before a test uses positions or sensitivities, and that
        // happens in the events handled here.
        process_pending_events();
        return true;
    }
    TempRoot root_;
    std::string store_, work_;
};

// Runs the path from button handler to saved file for four transforms, and checks pixel positions,
// depth, the new name and that the original's bytes are as before. The expected pixels come from
// the picture's formula and the mapping, not from the editor.
TEST_F(EditorTest, TransformedImageSavedBesideTheOriginalWithItsPixelsMoved)
{
    struct Case {
        const char *name;
        int bits;
        void (*transform)(GtkButton *, gpointer);
        Mapping mapping;
        // True where width and height change places, so a 40 x 30 original must be saved as 30 x
        // 40.
        bool turns;
        const char *mode;
    };
    const Case cases[] = {
        {"a.tiff", 16, cclockwise_image_clicked, kRotatedLeft, true, "I;16"},
        {"b.tiff", 16, clockwise_image_clicked, kRotatedRight, true, "I;16"},
        // PIL reads a 16-bit grey PNG as "I" (an 8-bit one as "L").
        {"c.png", 16, flip_image_clicked, kFlipped, false, "I"},
        {"d.png", 8, flop_image_clicked, kFlopped, false, "L"},
    };
    // The sides differ on purpose: with a square picture, a turn that forgot to swap width and
    // height would pass.
    constexpr int kW = 40, kH = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = store_ + "/" + c.name;
        ASSERT_TRUE(make_grey_picture(original, kW, kH, c.bits));
        // Taken before the picture is opened, so a change made by opening, transforming or saving
        // would be noticed.
        const std::string before = bytes_of(original);
        ASSERT_TRUE(open(original));
        EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "nothing to save yet";
        c.transform(nullptr, nullptr);
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_save));
        load_save_clicked(nullptr, nullptr);
        EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "saved";

        const std::string name = c.name;
        // The number goes between stem and extension: "a.tiff" becomes "a", "-1", ".tiff". Cutting
        // after one character works because the names in this table have a stem of one letter.
        const std::string saved = store_ + "/" + name.substr(0, 1) + "-1" + name.substr(1);
        const auto read = read_with_pil(saved);
        ASSERT_TRUE(read.ok) << saved;
        EXPECT_EQ(read.mode, c.mode);
        const int w = c.turns ? kH : kW, h = c.turns ? kW : kH;
        ASSERT_EQ(read.width, w);
        ASSERT_EQ(read.height, h);
        // Wrong pixels are counted and checked once. An expectation inside the loop could print
        // 1200 failures for a single wrong turn.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int ox = 0, oy = 0;
                c.mapping(x, y, kW, kH, &ox, &oy);
                // The saved pixel at (x, y) must have the value the source formula gives at the
                // mapped point. Rows are stored one after another, so the index is y times the
                // saved width, which is 30 after a turn, plus x.
                wrong += read.samples[size_t(y) * w + x] != picture_sample(ox, oy, c.bits) ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << "pixels not where the transform puts them";
        EXPECT_EQ(bytes_of(original), before) << "the original was touched";
        close_load_image_window(nullptr);
    }
}

TEST_F(EditorTest, EverySaveTakesTheNextFreeName)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 20, 20, 8));
    ASSERT_TRUE(open(original));
    invert_image_clicked(nullptr, nullptr);
    load_save_clicked(nullptr, nullptr);
    flip_image_clicked(nullptr, nullptr);
    load_save_clicked(nullptr, nullptr);
    EXPECT_EQ(names_in(store_), (std::vector<std::string>{"a-1.png", "a-2.png", "a.png"}));
    // Inverted, then also flipped: the first row of the second is the
    // inverse of the original's last.
    const auto second = read_with_pil(store_ + "/a-2.png");
    ASSERT_TRUE(second.ok);
    // After inversion and flip, sample 0 is the pixel (0, 0), which came from (0, 19), the last of
    // 20 rows, with its 8-bit value taken from 255.
    EXPECT_EQ(second.samples[0], 255 - picture_sample(0, 19, 8));
}

TEST_F(EditorTest, NoFreeNameSavesNothingAndSaysSo)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 20, 20, 8));
    // Takes the names a-1.png to a-9999.png with empty files, so the save finds nothing free in
    // the range it tries. Together with the original that makes the 10000 names counted below; a
    // further name tried by the save would show there.
    for (int n = 1; n <= 9999; ++n)
        close(::open((store_ + "/a-" + std::to_string(n) + ".png").c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(open(original));
    invert_image_clicked(nullptr, nullptr);
    const std::string before = bytes_of(store_ + "/a-1.png");
    // The answerer has to exist before the save is called: the message is modal, so the handler
    // does not return until something has answered it. This order is the same wherever a test
    // expects a message.
    DialogAnswerer answer(escaped_markup(kEditorNoFreeNameText, original.c_str()), GTK_RESPONSE_OK);
    load_save_clicked(nullptr, nullptr);
    EXPECT_TRUE(answer.answered());
    // The placeholder was created empty, so any byte in it now would mean that the save wrote over
    // a name already in use.
    EXPECT_TRUE(bytes_of(store_ + "/a-1.png").empty()) << "a taken name was overwritten";
    EXPECT_EQ(names_in(store_).size(), 10000u);
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_save)) << "the image is still unsaved";
}

// The store gets a small disk of its own, so that it can be filled without touching the machine's
// disk. Where such a disk cannot be mounted the test is skipped, not failed, since nothing about
// the editor was tried.
TEST_F(EditorTest, SaveOntoAFullDiskLeavesNoPartialFileAndSaysSo)
{
    Tmpfs disk(store_ + "/full", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const std::string original = store_ + "/full/a.tiff";
    // The samples take 200 x 200 x 2 = 80000 bytes, which fits the 1 MB disk with room to spare,
    // so the original is written whole before the rest is filled.
    ASSERT_TRUE(make_grey_picture(original, 200, 200, 16));
    ASSERT_TRUE(open(original));
    // Fill what is left of the disk.
    {
        const int fd = ::open((store_ + "/full/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // Writes until write reports an error or takes nothing. A block accepted in part still
        // counts as progress, and the call after it fails, so the disk is full to the last piece
        // when the loop ends.
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    clockwise_image_clicked(nullptr, nullptr);
    DialogAnswerer answer(escaped_markup(kEditorSaveFailedText, (store_ + "/full/a-1.tiff").c_str()), GTK_RESPONSE_OK);
    load_save_clicked(nullptr, nullptr);
    EXPECT_TRUE(answer.answered());
    // The exact listing excludes both a cut-off a-1.tiff and a temporary file under some other
    // name.
    EXPECT_EQ(names_in(store_ + "/full"), (std::vector<std::string>{"a.tiff", "filler"}));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_save)) << "the image is still unsaved";
}

// Follows the value through its entry, the working copy on disk and the Save button. The order
// matters: the first round ends back at 0 and must leave the image unmarked, so that the later
// step of -1 is what turns Save on.
TEST_F(EditorTest, ContrastModeStepsAClampedValueOnItsCopyAndMarksTheImageOnlyWhenChanged)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 64, 64, 8));
    ASSERT_TRUE(open(original));
    // The copy on disk can lag behind the one in memory; without this flush, the bytes taken next
    // could be old or missing and the comparison after the steps would say nothing.
    ASSERT_TRUE(flush_working_copy());
    const std::string shown_before = bytes_of(work_file(kWorkingCopyName));

    // Setting the toggle runs the same handler as a press would. It puts the mode's controls on
    // the screen; leaving the mode sends them off to x = -2000.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), TRUE);
    EXPECT_EQ(layout_position(btn_contrast_nextpage), (LayoutPosition{366, 50}));
    for (GtkWidget *w : {btn_close, btn_save, btn_invert, btn_flip, btn_flop, btn_clockwise, btn_cclockwise, btn_crop,
                         btn_text_create})
        EXPECT_FALSE(gtk_widget_get_sensitive(w));
    // Six steps of 5 reach 30 and the seventh stays there, so the value is clamped at 30 rather
    // than refused or wrapped.
    const char *expected[] = {"5", "10", "15", "20", "25", "30", "30"};
    for (const char *value : expected) {
        contrast_change_clicked(nullptr, GINT_TO_POINTER(5));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_contrast)), value);
    }
    ASSERT_TRUE(flush_working_copy());
    EXPECT_NE(bytes_of(work_file(kWorkingCopyName)), shown_before) << "the working copy holds the change";
    // Six steps down from 30 end at 0. Had the clamped seventh step been counted on inside as 35,
    // this would end at 5, so it also checks that the limit applies to the stored value and not
    // just to the text.
    for (int i = 0; i < 6; ++i)
        contrast_change_clicked(nullptr, GINT_TO_POINTER(-5));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_contrast)), "0");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), FALSE);
    // Back at 0: the copy as it was, and not marked changed.
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_save));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_close));
    EXPECT_EQ(layout_position(btn_contrast_nextpage).x, -2000);

    // The second round ends at -1 instead of 0, and leaving the mode then marks the image as
    // changed.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), TRUE);
    contrast_change_clicked(nullptr, GINT_TO_POINTER(-1));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), FALSE);
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_save));
}

TEST_F(EditorTest, WideAndTallImagesAreShownInTheirBox)
{
    struct Case {
        int w, h;
        LayoutPosition at;
        int shown_w, shown_h;
    };
    // The wide picture fills the 439 pixels across, and 439 x 500 / 1000 = 219.5 is cut to 219.
    // Both pictures lie around the same middle: 30 + 439 / 2 and 106 + 288 / 2 are both about 250.
    const Case cases[] = {{1000, 500, {30, 210}, 439, 219}, {500, 1000, {106, 48}, 288, 540}};
    for (const Case &c : cases) {
        const std::string path = store_ + "/shape.png";
        ASSERT_TRUE(make_grey_picture(path, c.w, c.h, 8));
        ASSERT_TRUE(open(path));
        EXPECT_EQ(layout_position(s_image), c.at);
        // The image widget keeps its reference to this pixbuf, so it is not released here, unlike
        // the ones the tests create themselves.
        GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(s_image));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(shown), c.shown_w);
        EXPECT_EQ(gdk_pixbuf_get_height(shown), c.shown_h);
        close_load_image_window(nullptr);
    }
}


// Makes an event to be handed straight to a handler, without passing through the window system.
// Position is given in root coordinates and the rest, window included, stays zero. A release is
// made from it by changing the type.
GdkEventButton press_at(int x, int y)
{
    GdkEventButton e = {};
    e.type = GDK_BUTTON_PRESS;
    e.button = 1;
    e.x_root = x;
    e.y_root = y;
    return e;
}

// The moving counterpart of press_at: root coordinates too, so a drag can mix both with the same
// offsets from valid_rect.
GdkEventMotion motion_to(int x, int y)
{
    GdkEventMotion e = {};
    e.type = GDK_MOTION_NOTIFY;
    e.x_root = x;
    e.y_root = y;
    return e;
}

// The RGB bytes of a pixbuf, row by row.
std::vector<guint8> rgb_of(GdkPixbuf *p)
{
    // Rows in a pixbuf can be padded, so they are addressed by rowstride and not by width. A
    // fourth channel is skipped, which lets a picture with alpha be compared with one without.
    std::vector<guint8> out;
    const int n = gdk_pixbuf_get_n_channels(p);
    for (int y = 0; y < gdk_pixbuf_get_height(p); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(p); ++x)
            for (int c = 0; c < 3; ++c)
                out.push_back(gdk_pixbuf_get_pixels(p)[y * gdk_pixbuf_get_rowstride(p) + x * n + c]);
    return out;
}

// The RGB bytes of one of the editor's own text files.
std::vector<guint8> private_rgb(const std::string &path)
{
    // An unreadable file gives an empty vector. Two unreadable files would then compare equal, so
    // a test that compares two such results needs to check that one is not empty.
    Image *image = read_private_image(path);
    if (image == nullptr)
        return {};
    GdkPixbuf *p = image_to_pixbuf(image);
    // The image is freed before the pixbuf is read, so image_to_pixbuf must hand over pixels of
    // its own, and the caller must release them.
    DestroyImage(image);
    std::vector<guint8> rgb = rgb_of(p);
    g_object_unref(p);
    return rgb;
}

// Takes the image in memory, including changes not yet saved. A picture must be open, since
// ld_image is null otherwise; the temporary pixbuf is released, the image is left alone.
std::vector<guint8> current_rgb()
{
    GdkPixbuf *p = image_to_pixbuf(ld_image);
    std::vector<guint8> rgb = rgb_of(p);
    g_object_unref(p);
    return rgb;
}

// Picks the names that begin with "textundo": rfind with position 0 can match at the very start
// and nowhere else. An empty result is how the tests see that the history's files are gone.
std::vector<std::string> history_files(const std::string &work)
{
    std::vector<std::string> found;
    for (const std::string &n : names_in(work))
        if (n.rfind("textundo", 0) == 0)
            found.push_back(n);
    return found;
}

// Adds the one action the text tests share. Text mode must already be on, because the window and
// rectangle that draw_at uses are set up by it.
class EditorTextTest : public EditorTest {
protected:
    // Places and draws "Sample" at the shown point (dx, dy) of the image;
    // returns the image point it went to.
    std::pair<int, int> draw_at(int dx, int dy)
    {
        // The rectangle is where the picture is shown, in the same root coordinates as the events,
        // so a point on the picture is its corner plus the offset.
        const GdkRectangle v = text_sel_data.valid_rect;
        GdkEventButton e = press_at(v.x + dx, v.y + dy);
        text_sel_button_press(text_sel_data.window, &e, &text_sel_data);
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_apply));
        gtk_button_clicked(GTK_BUTTON(btn_text_apply));
        process_pending_events();
        // Shown pixels become image pixels by the ratio of the sizes, cut to whole numbers: for
        // 300 columns shown 200 wide, 40 becomes 60. Tests pass the result to DrawText to repeat
        // the drawing by hand, so this must round just as the editor does.
        return {int(double(dx) * ld_image->columns / v.width), int(double(dy) * ld_image->rows / v.height)};
    }
};

// Walks the text history and compares the image with one drawn by hand, so it depends on the text
// settings being "Sample", red and 48 at the start. Tests that change those settings put them
// back.
TEST_F(EditorTextTest, ThreeTextsBackTwiceForwardOnceShowTheSecond)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    ASSERT_TRUE(open(original));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
    process_pending_events();
    ASSERT_NE(text_sel_data.window, nullptr);
    ASSERT_GT(text_sel_data.valid_rect.width, 0);
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < 3; ++i) {
        // The texts go to the shown points (40, 80), (100, 180) and (160, 280), far enough apart
        // that a missing or extra one changes the pixels.
        points.push_back(draw_at(40 + 60 * i, 80 + 100 * i));
        // Keep it; the next touch places a new one.
        gtk_button_clicked(GTK_BUTTON(btn_text_cfmapply));
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
    EXPECT_EQ(text_undo_cnt, 3);
    // In this history btn_text_redo takes a step back and btn_text_undo a step forward. At the
    // newest step the first is therefore on and the second off.
    EXPECT_EQ(layout_position(btn_text_redo), (LayoutPosition{465, 270}));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_redo));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_undo));

    // From step 3 to 2 to 1. Step 0 is the base, the image before the first text, so from step 1
    // there is still one step back to take.
    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_redo)) << "step 1 is not the base";
    gtk_button_clicked(GTK_BUTTON(btn_text_undo));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_undo)) << "step 2 is not the newest";

    // The same two texts drawn by hand from the history's base, which is
    // the original.
    const std::string base = work_file(kTextBaseName);
    // The original is read here by the toolkit and not by the editor, so the base is checked
    // against a second reader.
    GdkPixbuf *opened = gdk_pixbuf_new_from_file(original.c_str(), nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(private_rgb(base) == rgb_of(opened)) << "the base is not the image before the first text";
    g_object_unref(opened);
    const std::string one = work_ + "/expect-1", two = work_ + "/expect-2";
    std::string error;
    // The second text is drawn on top of the first one's result, because a step holds the whole
    // image with the earlier texts in it. Drawing each on the base would leave the first out.
    ASSERT_TRUE(DrawText(base.c_str(), one.c_str(), "Sample", "red", 48, points[0].first, points[0].second, &error))
        << error;
    ASSERT_TRUE(DrawText(one.c_str(), two.c_str(), "Sample", "red", 48, points[1].first, points[1].second, &error))
        << error;
    EXPECT_TRUE(current_rgb() == private_rgb(two)) << "not the image after the second text";
    // Guards the check above: if the two expected files looked alike, standing on step 1 would
    // pass for step 2.
    EXPECT_FALSE(current_rgb() == private_rgb(one)) << "the second text is missing";

    // Back to the base: the back button goes off there.
    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    // From step 2 through 1 to 0, the base, where no step back is left.
    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_redo));

    // Any transform closes the history: buttons and files gone.
    EXPECT_FALSE(history_files(work_).empty());
    // A turned image no longer matches the stored steps, so stepping back afterwards would undo
    // the turn as well. That is why the history must be gone, files and buttons alike.
    clockwise_image_clicked(nullptr, nullptr);
    EXPECT_EQ(layout_position(btn_text_redo).x, -2000);
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_redo));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_undo));
    EXPECT_TRUE(history_files(work_).empty());
}

// Whether the button, as drawn on the screen, shows the toolkit's picture of
// that stock icon (its opaque pixels, anywhere inside the button).
bool button_shows(GtkWidget *button, const char *stock)
{
    // Pending redraws are carried out first; otherwise the picture taken of the screen could still
    // show the button as it was before the last change.
    gdk_window_process_all_updates();
    process_pending_events();
    GtkAllocation a;
    gtk_widget_get_allocation(button, &a);
    // The icon is rendered through the button, so the button's style and present state go into it:
    // a button that is off is compared with the icon in its off look. The result is a new
    // reference, as is the screen copy, and both are released at the end.
    GdkPixbuf *icon = gtk_widget_render_icon(button, stock, GTK_ICON_SIZE_LARGE_TOOLBAR, nullptr);
    // A button in this toolkit draws on its parent's window, so the copy starts at the button's
    // place in that window, not at 0, 0.
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(button), nullptr, a.x, a.y, 0, 0,
                                                   a.width, a.height);
    bool found = false;
    // Without alpha there would be no way to tell the icon from its background, and the step of 4
    // bytes per pixel used below would be wrong.
    if (icon != nullptr && shot != nullptr && gdk_pixbuf_get_has_alpha(icon)) {
        const int iw = gdk_pixbuf_get_width(icon), ih = gdk_pixbuf_get_height(icon);
        const guint8 *ip = gdk_pixbuf_get_pixels(icon), *sp = gdk_pixbuf_get_pixels(shot);
        const int is = gdk_pixbuf_get_rowstride(icon), ss = gdk_pixbuf_get_rowstride(shot);
        const int sn = gdk_pixbuf_get_n_channels(shot);
        // The icon is tried at each offset where it fits whole, since its place inside the button
        // depends on theme and padding. An icon larger than the button gives no offset at all, and
        // so false.
        for (int oy = 0; !found && oy + ih <= a.height; ++oy)
            for (int ox = 0; !found && ox + iw <= a.width; ++ox) {
                bool same = true;
                int opaque = 0;
                for (int y = 0; same && y < ih; ++y)
                    for (int x = 0; same && x < iw; ++x) {
                        const guint8 *i = ip + y * is + x * 4;
                        // Pixels that are partly transparent are blended with the button's
                        // background on the screen, so their colour cannot be compared; the fully
                        // opaque ones must match exactly.
                        if (i[3] != 255)
                            continue;
                        ++opaque;
                        const guint8 *p = sp + (oy + y) * ss + (ox + x) * sn;
                        same = p[0] == i[0] && p[1] == i[1] && p[2] == i[2];
                    }
                // The minimum keeps an icon with hardly any opaque pixels from matching anywhere:
                // with none compared, same would still be true.
                found = same && opaque > 20;
            }
    }
    if (icon != nullptr)
        g_object_unref(icon);
    if (shot != nullptr)
        g_object_unref(shot);
    return found;
}

// The history's buttons found by the arrow they show, and pressed: the
// back arrow (the toolkit's undo picture) steps back, the forward arrow
// (its redo picture) forward, the pictures on the screen telling.
TEST_F(EditorTextTest, HistoryButtonWithTheBackArrowStepsBackAndTheForwardArrowForward)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    ASSERT_TRUE(open(original));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
    process_pending_events();
    for (int i = 0; i < 3; ++i) {
        draw_at(40 + 60 * i, 80 + 100 * i);
        gtk_button_clicked(GTK_BUTTON(btn_text_cfmapply));
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
    ASSERT_EQ(text_undo_cnt, 3);
    // The index is the number of texts in the image: steps[0] is the base and steps[3] the newest.
    // The walk below uses the same numbers.
    std::vector<std::vector<guint8>> steps;
    steps.push_back(private_rgb(work_file(kTextBaseName)));
    for (int k = 1; k <= 3; ++k)
        steps.push_back(private_rgb(text_step_file(k)));
    ASSERT_TRUE(current_rgb() == steps[3]);

    GtkWidget *back = nullptr, *forward = nullptr;
    // Both buttons are tested for both arrows, so the test takes its idea of back and forward from
    // what the operator sees and not from the variable names. Should one button match both, the
    // check that they differ stops the test.
    for (GtkWidget *b : {btn_text_redo, btn_text_undo}) {
        if (button_shows(b, GTK_STOCK_UNDO))
            back = b;
        if (button_shows(b, GTK_STOCK_REDO))
            forward = b;
    }
    ASSERT_NE(back, nullptr) << "no button shows the back arrow";
    ASSERT_NE(forward, nullptr) << "no button shows the forward arrow";
    ASSERT_NE(back, forward);
    // The back arrow above, ready; the forward arrow below it, off at the newest.
    EXPECT_EQ(layout_position(back), (LayoutPosition{465, 270}));
    EXPECT_EQ(layout_position(forward), (LayoutPosition{465, 320}));
    EXPECT_TRUE(gtk_widget_get_sensitive(back));
    EXPECT_FALSE(gtk_widget_get_sensitive(forward));

    struct Step {
        GtkWidget *pressed;
        int shown;
    };
    // Starting at step 3, the walk goes 2, 1, 2, 1, 0, 1, 2, 3. It turns round in the middle and
    // touches both ends, where one of the buttons has to go off.
    const Step walk[] = {{back, 2}, {back, 1}, {forward, 2}, {back, 1}, {back, 0}, {forward, 1}, {forward, 2},
                         {forward, 3}};
    for (const Step &w : walk) {
        SCOPED_TRACE("to step " + std::to_string(w.shown));
        gtk_button_clicked(GTK_BUTTON(w.pressed));
        EXPECT_TRUE(current_rgb() == steps[size_t(w.shown)]) << "not the image of that step";
        // Back is on above step 0 and forward below step 3, so at 1 and 2 both are on.
        EXPECT_EQ(gtk_widget_get_sensitive(back), w.shown > 0);
        EXPECT_EQ(gtk_widget_get_sensitive(forward), w.shown < 3);
    }
}

// A text taken back must leave no trace: the next one has to start from the base and take step 1
// again, which makes the count 1 and not 2.
TEST_F(EditorTextTest, TakenBackTextIsReplacedByTheNextInTheFirstStep)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    ASSERT_TRUE(open(original));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
    draw_at(50, 50);
    // Takes back the text just drawn while the mode stays on, so the following draw_at can place
    // another without a new start.
    gtk_button_clicked(GTK_BUTTON(btn_text_cfmcancel));
    const auto second = draw_at(100, 200);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
    EXPECT_EQ(text_undo_cnt, 1);
    const std::string expect = work_ + "/expect";
    std::string error;
    ASSERT_TRUE(DrawText(work_file(kTextBaseName).c_str(), expect.c_str(), "Sample", "red", 48, second.first,
                         second.second, &error));
    const std::vector<guint8> step = private_rgb(text_step_file(1));
    // private_rgb gives an empty vector for a file it cannot read; without this check, two
    // unreadable files would count as equal.
    ASSERT_FALSE(step.empty());
    EXPECT_TRUE(step == private_rgb(expect)) << "the first step does not hold the second text alone";
}

TEST_F(EditorTextTest, TextThatCannotBeWrittenSaysSoAndLeavesTheImage)
{
    Tmpfs ro(root_.path("/tmp/ro"), "1m");
    // The second condition is tried only after a successful mount, and why() then tells which of
    // the two did not work.
    if (!ro.mounted() || !ro.make_read_only())
        GTEST_SKIP() << ro.why();
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    ASSERT_TRUE(open(original));
    const std::vector<guint8> before = current_rgb();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
    // The folder is changed after the mode is on, so the work files needed for entering the mode
    // have been dealt with and the refusal comes from drawing the text.
    set_work_folder(root_.path("/tmp/ro"));
    const std::string why = "The work file " + root_.path("/tmp/ro") + "/textimg.tmp could not be written.";
    DialogAnswerer answer(escaped_markup(kDrawTextFailedText, why.c_str()), GTK_RESPONSE_OK);
    draw_at(60, 60);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(current_rgb() == before) << "the image changed";
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "nothing changed to save";
    // The failed text must not count as a step; otherwise the history would offer a step whose
    // file does not exist.
    EXPECT_EQ(text_undo_cnt, 0);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_close));

    // The drawing step itself, its output refused: an answer, not an end.
    std::string error;
    // Called directly, once with an output that cannot be created and, below, once with an input
    // that is missing. Both must come back as false, since the library's own handling of such an
    // error could otherwise end the program.
    EXPECT_FALSE(DrawText(original.c_str(), (root_.path("/tmp/ro") + "/out").c_str(), "Sample", "red", 48, 10, 10,
                          &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(DrawText((root_.path("/tmp/ro") + "/missing").c_str(), (work_ + "/out").c_str(), "Sample", "red", 48,
                          10, 10, &error));
}

// A crop must cut the right rectangle and keep depth and file type. The drag runs from bottom
// right to top left, so the handlers have to order the corners themselves before they cut.
TEST_F(EditorTest, CropKeepsTheTypeAndTheRectanglesPixels)
{
    struct Case {
        const char *name;
        int bits;
        const char *mode;
    };
    const Case cases[] = {{"a.png", 8, "L"}, {"b.png", 16, "I"}, {"c.tiff", 16, "I;16"}};
    constexpr int kW = 800, kH = 600;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = store_ + "/" + c.name;
        ASSERT_TRUE(make_grey_picture(original, kW, kH, c.bits));
        const std::string before = bytes_of(original);
        ASSERT_TRUE(open(original));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_crop), TRUE);
        process_pending_events();
        const GdkRectangle v = crop_sel_data.valid_rect;
        // Dragged from bottom right to top left.
        GdkEventButton down = press_at(v.x + 300, v.y + 250);
        // The three handlers share crop_sel_data and need this order: the press sets the first
        // corner, the motion the opposite one and the frame's colour, and the release decides
        // whether Apply goes on.
        crop_sel_button_press(crop_sel_data.window, &down, &crop_sel_data);
        GdkEventMotion move = motion_to(v.x + 120, v.y + 40);
        crop_sel_motion_notify(crop_sel_data.window, &move, &crop_sel_data);
        EXPECT_TRUE(color_flag) << "the frame is green";
        GdkEventButton up = press_at(v.x + 120, v.y + 40);
        up.type = GDK_BUTTON_RELEASE;
        crop_sel_button_release(crop_sel_data.window, &up, &crop_sel_data);
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_crop_apply));
        // The drag from (300, 250) to (120, 40) written as a rectangle: top left (120, 40), 180
        // wide, 210 high. The editor's own mapping turns it into image pixels, so this test checks
        // that the handlers use that mapping, not the mapping itself.
        const CropArea a = map_crop_selection(GdkRectangle{120, 40, 180, 210}, kW, kH, v.width, v.height);
        gtk_button_clicked(GTK_BUTTON(btn_crop_apply));
        process_pending_events();
        // Applying ends the mode without a further press, and Save is on again because the image
        // has changed.
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn_crop)));
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_save));
        ASSERT_EQ(int(ld_image->columns), a.width);
        ASSERT_EQ(int(ld_image->rows), a.height);
        load_save_clicked(nullptr, nullptr);

        const std::string name = c.name;
        const auto read = read_with_pil(store_ + "/" + name.substr(0, 1) + "-1" + name.substr(1));
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.format, name.find("png") != std::string::npos ? "PNG" : "TIFF");
        EXPECT_EQ(read.mode, c.mode);
        ASSERT_EQ(read.width, a.width);
        ASSERT_EQ(read.height, a.height);
        int wrong = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                wrong += read.samples[size_t(y) * a.width + x] != picture_sample(a.x + x, a.y + y, c.bits) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(bytes_of(original), before);
        close_load_image_window(nullptr);
    }
}

// The limit is 256 image pixels. The motions give 255, 256 and then 200 across, with 256 down
// throughout, so the frame goes red, green and red again, and the last size is the one released.
TEST_F(EditorTest, TooSmallCropIsRefusedAndTheModeEnds)
{
    const std::string original = store_ + "/a.png";
    // Shown 1:1 wide: 439 across for 439 pixels.
    ASSERT_TRUE(make_grey_picture(original, 439, 300, 8));
    ASSERT_TRUE(open(original));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_crop), TRUE);
    process_pending_events();
    const GdkRectangle v = crop_sel_data.valid_rect;
    // With 439 pixels shown 439 wide, a pixel dragged is a pixel of the image. The sizes around
    // the limit below are exact only because of this.
    ASSERT_EQ(v.width, 439);
    GdkEventButton down = press_at(v.x + 10, v.y + 10);
    crop_sel_button_press(crop_sel_data.window, &down, &crop_sel_data);
    GdkEventMotion move = motion_to(v.x + 10 + 255, v.y + 10 + 256);
    crop_sel_motion_notify(crop_sel_data.window, &move, &crop_sel_data);
    EXPECT_FALSE(color_flag) << "255 x 256 is red";
    move = motion_to(v.x + 10 + 256, v.y + 10 + 256);
    crop_sel_motion_notify(crop_sel_data.window, &move, &crop_sel_data);
    EXPECT_TRUE(color_flag) << "256 x 256 is green";
    move = motion_to(v.x + 10 + 200, v.y + 10 + 256);
    crop_sel_motion_notify(crop_sel_data.window, &move, &crop_sel_data);
    EXPECT_FALSE(color_flag) << "red again";
    DialogAnswerer answer(kCropTooSmallText, GTK_RESPONSE_OK);
    // The release is at the last motion's point: 210 - 10 = 200 across and 266 - 10 = 256 down,
    // too small in one direction, which is enough to be refused.
    GdkEventButton up = press_at(v.x + 210, v.y + 266);
    up.type = GDK_BUTTON_RELEASE;
    crop_sel_button_release(crop_sel_data.window, &up, &crop_sel_data);
    // The loop is run until the message has been answered, with a limit so that a message that
    // does not come fails the test instead of hanging it.
    EXPECT_TRUE(wait_until([&] { return answer.answered(); }, 5000));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn_crop)));
    EXPECT_EQ(int(ld_image->columns), 439) << "the image was cut";
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_close));
}

// While one of the three modes is on, Load must leave the window as it is, since the mode still
// works on the image. With the modes off and nothing edited it closes the window without a
// question and ld_image becomes null.
TEST_F(EditorTest, LoadButtonClosesTheWindowOnlyWhenNoModeIsOn)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 300, 8));
    ASSERT_TRUE(open(original));
    for (GtkWidget *mode : {btn_crop, btn_contrast, btn_text_create}) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mode), TRUE);
        load_clicked(nullptr, nullptr, nullptr);
        EXPECT_NE(load_image_win, nullptr) << "a mode is on: the window stays";
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mode), FALSE);
    }
    load_clicked(nullptr, nullptr, nullptr);
    EXPECT_EQ(load_image_win, nullptr);
    EXPECT_EQ(ld_image, nullptr);
}

// The chooser, driven from the main loop it runs: steps are tried in turn
// on every tick until each holds.
class ChooserScript {
public:
    // Must be created before the call that opens the chooser, because that call does not return
    // until the chooser is closed; the timer then works inside the chooser's own loop. A step
    // returns false to be tried again, for instance while a widget does not exist yet.
    explicit ChooserScript(std::vector<std::function<bool()>> steps) : steps_(std::move(steps))
    {
        // With the toolkit lock, as the program's own handlers run.
        source_ = gdk_threads_add_timeout(20, tick, this);
    }
    // The timer holds a bare pointer to this object, so a script that did not finish must be
    // removed here, or the next tick would use a dead object.
    ~ChooserScript()
    {
        if (source_ != 0)
            g_source_remove(source_);
    }
    // The number of steps that held. Tests compare it with the number given, so a script that got
    // stuck half-way is noticed.
    size_t done() const { return next_; }

private:
    // At most one step is taken per tick, so the toolkit can react to one step before the next is
    // tried. A step that opens a dialog of its own is not entered twice, because GLib does not
    // dispatch a timer again while its callback is still running.
    static gboolean tick(gpointer self)
    {
        auto *s = static_cast<ChooserScript *>(self);
        if (s->next_ < s->steps_.size() && s->steps_[s->next_]())
            ++s->next_;
        if (s->next_ < s->steps_.size())
            return TRUE;
        // Returning FALSE makes GLib drop the timer. The id is cleared first so the destructor
        // does not try to remove it a second time.
        s->source_ = 0;
        return FALSE;
    }
    std::vector<std::function<bool()>> steps_;
    size_t next_ = 0;
    guint source_ = 0;
};

// Selects the chooser's row whose full name ends in this.
bool select_row_ending(const std::string &end)
{
    // False here means "not yet": the chooser may still be being built, and the script tries again
    // at the next tick.
    if (file_list::filelist == nullptr)
        return false;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist));
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(file_list::filelist));
    bool found = false;
    // A std::function is used because the walk has to call itself. It goes down into a row's
    // children before it moves to the next row and stops at the first match. A null parent stands
    // for the top level.
    std::function<void(GtkTreeIter *)> walk = [&](GtkTreeIter *parent) {
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_iter_children(model, &it, parent); ok && !found;
             ok = gtk_tree_model_iter_next(model, &it)) {
            gchar *full = nullptr;
            // For a string column the model hands out a copy, which is why it is freed after being
            // taken over into f.
            gtk_tree_model_get(model, &it, column_offset + FULLNAME_COLUMN, &full, -1);
            const std::string f = full != nullptr ? full : "";
            g_free(full);
            // The length is compared first: for a shorter name, the subtraction would wrap round
            // and compare would throw.
            if (f.size() >= end.size() && f.compare(f.size() - end.size(), end.size(), end) == 0) {
                GtkTreePath *path = gtk_tree_model_get_path(model, &it);
                // A row inside a closed folder cannot be selected, so its parents are opened
                // before the selection is made.
                gtk_tree_view_expand_to_path(GTK_TREE_VIEW(file_list::filelist), path);
                gtk_tree_selection_unselect_all(selection);
                gtk_tree_selection_select_path(selection, path);
                gtk_tree_path_free(path);
                found = true;
                return;
            }
            walk(&it);
        }
    };
    walk(nullptr);
    return found;
}

// Drives the chooser in four steps: select the folder, press the name mode button, find the file
// in the chooser that opens anew, open it. Readings are taken inside the steps and checked after
// load_clicked has returned, because the chooser's widgets may be gone by then.
TEST_F(EditorTest, ChooserOpensOnlyAFileAndItsNameModeSwitchReopensIt)
{
    root_.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n");
    disk_selection = 0;
    ASSERT_TRUE(make_parent_dirs(store_ + "/Gel/x"));
    ASSERT_TRUE(make_grey_picture(store_ + "/Gel/a.png", 50, 40, 8));
    // The name mode is a global that outlives the test. It is put back further down so that later
    // tests see file names in the usual way.
    const gboolean mode_before = b_def_filename;
    std::string first_label, second_label;
    GtkWidget *first_chooser = nullptr;
    // These start at the opposite of what is expected, so a step that did not run cannot pass as a
    // correct reading.
    bool open_at_start = true, open_on_folder = true, open_on_file = false;
    ChooserScript script({
        [&] {
            if (dialog_loadimg == nullptr || btn_loadimg_open == nullptr || !select_row_ending("/Gel"))
                return false;
            open_at_start = gtk_widget_get_sensitive(btn_loadimg_open);
            return true;
        },
        [&] {
            open_on_folder = gtk_widget_get_sensitive(btn_loadimg_open);
            first_label = gtk_button_get_label(GTK_BUTTON(file_list::btn_filename));
            first_chooser = dialog_loadimg;
            gtk_button_clicked(GTK_BUTTON(file_list::btn_filename));
            return true;
        },
        [&] {
            // The mode switch closes the chooser and opens another. This step waits until
            // dialog_loadimg is a different widget from the first one, so it does not act on the
            // chooser that is going away.
            if (dialog_loadimg == nullptr || dialog_loadimg == first_chooser || btn_loadimg_open == nullptr ||
                !select_row_ending("/Gel/a.png"))
                return false;
            second_label = gtk_button_get_label(GTK_BUTTON(file_list::btn_filename));
            return true;
        },
        [&] {
            open_on_file = gtk_widget_get_sensitive(btn_loadimg_open);
            gtk_button_clicked(GTK_BUTTON(btn_loadimg_open));
            return true;
        },
    });
    load_clicked(nullptr, nullptr, nullptr);
    EXPECT_EQ(script.done(), 4u);
    EXPECT_FALSE(open_at_start);
    EXPECT_FALSE(open_on_folder) << "a folder cannot be opened";
    EXPECT_TRUE(open_on_file);
    EXPECT_NE(first_label, second_label) << "the label names the mode in force";
    EXPECT_NE(b_def_filename, mode_before);
    ASSERT_NE(load_image_win, nullptr) << "the chosen file did not open";
    EXPECT_EQ(std::string(ld_image_info->filename), store_ + "/Gel/a.png");
    EXPECT_EQ(int(ld_image->columns), 50);
    b_def_filename = mode_before;

    // The chooser closed without a choice leaves everything as it was.
    close_load_image_window(nullptr);
    // Closes the chooser without a choice, from inside its loop. With no window open beforehand,
    // there must be none afterwards.
    ChooserScript close_it({[&] {
        if (dialog_loadimg == nullptr)
            return false;
        loadimg_close_clicked(nullptr, nullptr);
        return true;
    }});
    load_clicked(nullptr, nullptr, nullptr);
    EXPECT_EQ(close_it.done(), 1u);
    EXPECT_EQ(load_image_win, nullptr);
}

// An unedited image closes without a question; an edited one stays on No and closes on Yes. Both
// ways out, Load and Close, are tried in the three cases, as they must ask alike.
TEST_F(EditorTest, UnsavedChangesAreDroppedOnlyWhenTheOperatorSaysSo)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 60, 40, 8));
    struct Case {
        bool edit;
        gint answer;
        bool closed;
    };
    // The answer of the first case is not used, because no answerer is made when nothing was
    // edited.
    const Case cases[] = {{false, 0, true}, {true, GTK_RESPONSE_NO, false}, {true, GTK_RESPONSE_YES, true}};
    for (const Case &c : cases) {
        for (bool by_load_button : {false, true}) {
            SCOPED_TRACE(std::string(by_load_button ? "load button" : "close button") + (c.edit ? ", edited" : ""));
            ASSERT_TRUE(open(original));
            if (c.edit)
                flop_image_clicked(nullptr, nullptr);
            // Made only when a question is due, and held by pointer so that it lives for one pass
            // and is gone before the next picture is opened.
            std::unique_ptr<DialogAnswerer> answer;
            if (c.edit)
                answer = std::make_unique<DialogAnswerer>(kCloseUnsavedText, c.answer);
            if (by_load_button)
                load_clicked(nullptr, nullptr, nullptr);
            else
                load_close_clicked(nullptr, nullptr);
            if (answer) {
                EXPECT_TRUE(answer->answered());
            }
            EXPECT_EQ(load_image_win == nullptr, c.closed);
            // After a No the window is still open; closing it here drops the edit, so the next
            // pass starts with a fresh picture.
            close_load_image_window(nullptr);
        }
    }
}

TEST_F(EditorTest, UnreadableChoiceSaysWhyAndOpensNothing)
{
    root_.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n");
    disk_selection = 0;
    root_.write("/var/tavo_images/bad.png", "not a picture at all");
    DialogAnswerer answer("<span foreground=\"white\">Load failed\nReason:Not a TIFF, PNG, JPEG, BMP or GIF "
                          "image\nDesc.:/var/tavo_images/bad.png</span>",
                          GTK_RESPONSE_OK);
    // Script and answerer work together: the script presses Open, the failed read brings up the
    // message, and the answerer closes it so that load_clicked can return.
    ChooserScript script({[&] {
        if (dialog_loadimg == nullptr || btn_loadimg_open == nullptr || !select_row_ending("/bad.png"))
            return false;
        gtk_button_clicked(GTK_BUTTON(btn_loadimg_open));
        return true;
    }});
    load_clicked(nullptr, nullptr, nullptr);
    EXPECT_EQ(script.done(), 1u);
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(load_image_win, nullptr);
    EXPECT_EQ(ld_image, nullptr);
}

// The library reads a large picture off the GUI thread: meanwhile the loop
// goes on and a touch is dropped; then the window opens on the picture.
TEST_F(EditorTest, LargePictureIsReadWhileTheLoopGoesOnAndDropsTouches)
{
    root_.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n");
    disk_selection = 0;
    root_.write("/var/tavo_images/big.png", slow_png(4000, 4000));
    LongWorkWatch watch;
    ChooserScript script({[&] {
        if (dialog_loadimg == nullptr || btn_loadimg_open == nullptr || !select_row_ending("/big.png"))
            return false;
        // The preview was long work too: only the read counts.
        watch.ticks_during_work = 0;
        watch.touched = false;
        watch.releases = 0;
        gtk_button_clicked(GTK_BUTTON(btn_loadimg_open));
        return true;
    }});
    load_clicked(nullptr, nullptr, nullptr);
    EXPECT_EQ(script.done(), 1u);
    // Checked right after load_clicked returns: the read has to be over by then, since the window
    // is already built on its result.
    EXPECT_FALSE(long_work_running());
    EXPECT_GE(watch.ticks_during_work, 5) << "the loop stood still during the read";
    // Shows that the watch did make its touch during the read. Without that, the count of 0
    // releases on the next line would prove nothing.
    EXPECT_TRUE(watch.touched);
    EXPECT_EQ(watch.releases, 0) << "a touch during the read came through";
    ASSERT_NE(load_image_win, nullptr) << "the picture did not open";
    EXPECT_EQ(int(ld_image->columns), 4000);
    EXPECT_EQ(int(ld_image->rows), 4000);
}

// The first entry inside a widget, or null.
GtkWidget *entry_in(GtkWidget *w)
{
    // Searches depth first, the widget itself included. The list of children is newly allocated
    // and freed here, while the children still belong to their container.
    if (GTK_IS_ENTRY(w))
        return w;
    GtkWidget *found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *c = children; c != nullptr && found == nullptr; c = c->next)
            found = entry_in(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return found;
}

// What is typed is read as a C number with its prefix, then capped. The text already drawn is
// redrawn in step 1 at the new size, so neither the count of texts nor its place changes.
TEST_F(EditorTextTest, FontSizeDialogReadsTheBaseOfThePrefixAndCapsAt128)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    ASSERT_TRUE(open(original));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
    draw_at(60, 120);
    const std::vector<guint8> at_48 = private_rgb(text_step_file(1));
    struct Case {
        const char *typed;
        int size;
        const char *shown;
    };
    // "500" is cut to 128. "012" has a leading zero and is read as octal, 1 x 8 + 2 = 10. The last
    // case returns to 48, so its pixels can be compared with the first drawing.
    const Case cases[] = {{"500", 128, "128"}, {"012", 10, "10"}, {"48", 48, "48"}};
    std::vector<std::vector<guint8>> drawn;
    std::string last_shown = "48";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown_before;
        ChooserScript script({[&] {
            // The dialog is recognised by its label about the maximum. Until it is up and has an
            // entry, the step returns false and is tried again.
            GtkWidget *dialog = find_shown_dialog("<span foreground=\"#000000\">(Max. 128)</span>");
            GtkWidget *entry = dialog != nullptr ? entry_in(dialog) : nullptr;
            if (entry == nullptr)
                return false;
            shown_before = gtk_entry_get_text(GTK_ENTRY(entry));
            gtk_entry_set_text(GTK_ENTRY(entry), c.typed);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            return true;
        }});
        gtk_button_clicked(GTK_BUTTON(btn_text_font));
        EXPECT_EQ(script.done(), 1u);
        // The size shown on opening is the one accepted before, in its corrected form: after "500"
        // the next dialog shows 128, and after "012" it shows 10.
        EXPECT_EQ(shown_before, last_shown) << "the dialog opens with the size last accepted";
        last_shown = c.shown;
        EXPECT_EQ(text_fontsize, c.size);
        EXPECT_EQ(text_fontsize_def, c.shown);
        EXPECT_EQ(text_undo_cnt, 1) << "the same text drawn again, not a new one";
        EXPECT_FALSE(gtk_widget_get_sensitive(btn_save));
        drawn.push_back(private_rgb(text_step_file(1)));
    }
    // 128 and 10 must give different pixels; otherwise the size would have been stored but not
    // used for drawing.
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_TRUE(drawn[2] == at_48) << "48 again draws as the first time";
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
}


// The shown colour selection dialog, or null.
GtkWidget *shown_colour_dialog()
{
    // The list of toplevels belongs to the caller and is freed, the windows in it are not. Hidden
    // dialogs are passed over, because a closed one may be kept for later use.
    GtkWidget *found = nullptr;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next)
        if (GTK_IS_COLOR_SELECTION_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// The main window's Load pressed while a mode is on keeps the window; what
// the mode does next acts on the same image as without that press.
TEST_F(EditorTextTest, LoadPressedDuringAModeChangesNothingOfItsWork)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    struct Case {
        const char *name;
        std::function<void()> start;  // into the mode, up to where Load is pressed
        std::function<void()> finish; // what the operator does after it
    };
    auto crop_released = [] {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_crop), TRUE);
        process_pending_events();
        const GdkRectangle v = crop_sel_data.valid_rect;
        GdkEventButton down = press_at(v.x + 20, v.y + 30);
        crop_sel_button_press(crop_sel_data.window, &down, &crop_sel_data);
        GdkEventMotion move = motion_to(v.x + 420, v.y + 500);
        crop_sel_motion_notify(crop_sel_data.window, &move, &crop_sel_data);
        GdkEventButton up = press_at(v.x + 420, v.y + 500);
        up.type = GDK_BUTTON_RELEASE;
        crop_sel_button_release(crop_sel_data.window, &up, &crop_sel_data);
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_crop_apply));
    };
    // Two steps of 5 here and one of -1 in the finish leave the mode at 9, so the finish depends
    // on the value reached before Load was pressed.
    auto contrast_stepped = [] {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), TRUE);
        contrast_change_clicked(nullptr, GINT_TO_POINTER(5));
        contrast_change_clicked(nullptr, GINT_TO_POINTER(5));
    };
    // An earlier text kept, and a second one drawn: the one the buttons act on.
    auto text_applied = [this] {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
        process_pending_events();
        draw_at(40, 60);
        gtk_button_clicked(GTK_BUTTON(btn_text_cfmapply));
        draw_at(60, 200);
    };
    auto leave_text = [] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE); };
    const Case cases[] = {
        {"crop after release", crop_released, [] { gtk_button_clicked(GTK_BUTTON(btn_crop_apply)); }},
        {"contrast", contrast_stepped,
         [] {
             contrast_change_clicked(nullptr, GINT_TO_POINTER(-1));
             gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), FALSE);
         }},
        {"text, take-back", text_applied,
         [&] {
             gtk_button_clicked(GTK_BUTTON(btn_text_cfmcancel));
             leave_text();
         }},
        {"text, font", text_applied,
         [&] {
             ChooserScript script({[&] {
                 GtkWidget *dialog = find_shown_dialog("<span foreground=\"#000000\">(Max. 128)</span>");
                 GtkWidget *entry = dialog != nullptr ? entry_in(dialog) : nullptr;
                 if (entry == nullptr)
                     return false;
                 gtk_entry_set_text(GTK_ENTRY(entry), "30");
                 gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                 return true;
             }});
             gtk_button_clicked(GTK_BUTTON(btn_text_font));
             EXPECT_EQ(script.done(), 1u);
             leave_text();
         }},
        {"text, colour", text_applied,
         [&] {
             ChooserScript script({[&] {
                 GtkWidget *dialog = shown_colour_dialog();
                 if (dialog == nullptr)
                     return false;
                 // The fields are pixel, red, green and blue, with 16 bits to a colour, so this is
                 // full blue and differs from the red set at the start.
                 GdkColor blue = {0, 0, 0, 0xffff};
                 gtk_color_selection_set_current_color(
                     GTK_COLOR_SELECTION(
                         gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog))),
                     &blue);
                 gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                 return true;
             }});
             gtk_button_clicked(GTK_BUTTON(btn_text_color));
             EXPECT_EQ(script.done(), 1u);
             leave_text();
         }},
        {"text, wording", text_applied,
         [&] {
             // The wording is entered on the on-screen keyboard's window. The script waits until
             // that window is visible, replaces the text and presses Enter from inside its loop.
             ChooserScript script({[&] {
                 if (full_osk::folder_name_win == nullptr || !gtk_widget_get_visible(full_osk::folder_name_win))
                     return false;
                 gtk_entry_set_text(GTK_ENTRY(full_osk::en_saveFileName), "Gel 7");
                 gtk_button_clicked(GTK_BUTTON(full_osk::saveFileEnter));
                 return true;
             }});
             create_folder_function(btn_text_change, nullptr, GINT_TO_POINTER(TEXT_MODE_TEXT));
             EXPECT_EQ(script.done(), 1u);
             leave_text();
         }},
        {"text, move", text_applied,
         [&] {
             gtk_button_clicked(GTK_BUTTON(btn_text_move));
             const GdkRectangle v = text_sel_data.valid_rect;
             GdkEventButton e = press_at(v.x + 150, v.y + 300);
             // After Move has been pressed, the next touch goes to this second handler, which puts
             // the drawn text at the new point instead of starting another.
             text_sel_button_press2(text_sel_data.window, &e, &text_sel_data);
             leave_text();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<guint8> results[2];
        for (bool load_between : {false, true}) {
            ASSERT_TRUE(open(original));
            // These settings are globals that outlive a window. The font and colour cases change
            // them, so without the reset the second run would start from other values and differ
            // for a reason that has nothing to do with Load.
            text_fontsize = 48;
            text_fontsize_def = "48";
            text_color = "red";
            c.start();
            if (load_between) {
                load_clicked(nullptr, nullptr, nullptr);
                ASSERT_NE(load_image_win, nullptr) << "a mode is on: the window stays";
            }
            const std::vector<guint8> before_finish = current_rgb();
            c.finish();
            process_pending_events();
            results[load_between ? 1 : 0] = current_rgb();
            if (!load_between) {
                // Checked on the run without Load: if the finish changed nothing, the equality of
                // the two results below would be empty of meaning.
                EXPECT_FALSE(results[0] == before_finish) << "the last step did nothing";
            }
            close_load_image_window(nullptr);
        }
        EXPECT_FALSE(results[0].empty());
        EXPECT_TRUE(results[0] == results[1]) << "Load in between changed the result";
    }
    // Put back for the tests that follow, which draw their expected texts in red at 48.
    text_fontsize = 48;
    text_fontsize_def = "48";
    text_color = "red";
}


// A text on a grey picture, saved: a grey text (black, white, grey) keeps
// the picture grey at its depth; a coloured text makes it colour, without
// an alpha channel the picture never had. Read back by an outside reader.
TEST_F(EditorTextTest, TextOnAGreyPictureKeepsItGreyUnlessTheTextIsColoured)
{
    struct Source {
        const char *name;
        int bits;
    };
    const Source sources[] = {{"a.tiff", 16}, {"b.tiff", 8}, {"c.png", 16}, {"d.png", 8}};
    struct Colour {
        const char *colour;
        bool grey;
    };
    // The two spelled-out colours use four hex digits per channel, as the colour dialog's 16-bit
    // values do: 8080 three times is a middle grey, and ffff in the last place alone is full blue.
    const Colour colours[] = {{"black", true}, {"white", true}, {"#808080808080", true}, {"red", false},
                              {"#00000000ffff", false}};
    for (const Source &src : sources) {
        const std::string original = store_ + "/" + src.name;
        ASSERT_TRUE(make_grey_picture(original, 300, 400, src.bits));
        // Checks the source first. If the picture were not written as grey at this depth, the
        // layouts compared after the save would mean nothing.
        ASSERT_EQ(sample_layout(original), "grey " + std::to_string(src.bits));
        for (const Colour &c : colours) {
            SCOPED_TRACE(std::string(src.name) + " with a " + c.colour + " text");
            ASSERT_TRUE(open(original));
            // Set before the mode is switched on and the text is drawn, so the drawing picks it
            // up.
            text_color = c.colour;
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
            process_pending_events();
            draw_at(30, 150);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
            load_save_clicked(nullptr, nullptr);
            const std::string name = src.name;
            const std::string saved = store_ + "/" + name.substr(0, 1) + "-1" + name.substr(1);
            const std::string bits = " " + std::to_string(src.bits);
            EXPECT_EQ(sample_layout(saved), (c.grey ? "grey" : "rgb") + bits);
            if (c.grey) {
                // The text is there, in the text's grey.
                const auto read = read_with_pil(saved);
                EXPECT_TRUE(read.ok);
                const unsigned full = src.bits == 16 ? 65535u : 255u;
                // The grey expected in the file follows its depth: the middle grey is 0x8080 in 16
                // bits and 0x80 in 8, and white is 65535 or 255.
                const unsigned want = std::string(c.colour) == "black" ? 0u
                                      : std::string(c.colour) == "white" ? full
                                                                         : (src.bits == 16 ? 0x8080u : 0x80u);
                size_t text_pixels = 0;
                // A pixel counts as text when it has the text's grey and did not have it before,
                // since the source pattern contains that value in places too. More than 100 such
                // pixels are asked for, so a few stray ones do not pass as a text.
                for (size_t i = 0; i < read.samples.size(); ++i)
                    text_pixels += read.samples[i] == want &&
                                   read.samples[i] != picture_sample(int(i % 300), int(i / 300), src.bits);
                EXPECT_GT(text_pixels, 100u) << "no text drawn";
            }
            // Coloured results at 16 bits are left out, because PIL has no 16-bit RGB mode and its
            // samples could not be compared with the source's.
            if (c.grey || src.bits == 8) {
                // Away from the text (its baseline is at shown row 150) the
                // picture is as it was, in every channel PIL reads first.
                const auto read = read_with_pil(saved);
                ASSERT_TRUE(read.ok);
                size_t changed = 0;
                // Starts at row 250, index 300 x 250 = 75000, well below the text, and runs to the
                // last row.
                for (size_t i = size_t(300) * 250; i < read.samples.size(); ++i)
                    changed += read.samples[i] != picture_sample(int(i % 300), int(i / 300), src.bits);
                EXPECT_EQ(changed, 0u) << "the picture changed away from the text";
            }
            close_load_image_window(nullptr);
            // The saved file is removed so that the next colour is saved under the same "-1" name
            // again; otherwise it would become "-2" and the test would read the old file.
            unlink(saved.c_str());
        }
    }
    text_color = "red";
}


// Test pictures of the kinds the store may hold, written by PIL: "L" and
// "I;16" grey with every pixel its own value ("I;16 full": the 16-bit one
// spread over the whole range, 65535 at its brightest, as 8-bit data made
// 16-bit is; "L blocks", "I;16 blocks": only black and white), "RGB" colour, smooth
// "photo" and "L photo" pictures; a JPEG at the given quality.
bool make_store_picture(const std::string &path, const std::string &kind, int w, int h, int quality = 95)
{
    // The v8 pattern moves by 7 per column and 31 per row, so a shift of a single pixel changes
    // the values. Multiplying by 257 copies a byte into both halves of a 16-bit sample: 1 becomes
    // 0x0101 and 255 becomes 65535. The blocks are 40 pixels wide. Quality is used for names
    // ending in .jpeg and ignored otherwise.
    static const char kScript[] = R"PY(
import math, sys
from PIL import Image
path, kind, w, h, quality = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
def v8(x, y): return (x * 7 + y * 31) % 256
if kind == "I;16":
    im = Image.new("I;16", (w, h)); im.putdata([(x * 263 + y * 1031 + 7) % 65536 for y in range(h) for x in range(w)])
elif kind == "I;16 full":
    im = Image.new("I;16", (w, h)); im.putdata([v8(x, y) * 257 for y in range(h) for x in range(w)])
elif kind == "L blocks":
    im = Image.new("L", (w, h)); im.putdata([255 * ((x // 40 + y // 40) % 2) for y in range(h) for x in range(w)])
elif kind == "I;16 blocks":
    im = Image.new("I;16", (w, h)); im.putdata([65535 * ((x // 40 + y // 40) % 2) for y in range(h) for x in range(w)])
elif kind == "RGB":
    im = Image.new("RGB", (w, h)); im.putdata([(v8(x, y), (x * 3) % 256, (y * 5) % 256) for y in range(h) for x in range(w)])
elif kind == "photo":
    # Smooth, as a photograph is: what a JPEG is made for.
    def s(x, y, a, b): return int(127.5 + 120 * math.sin(x / a) * math.cos(y / b))
    im = Image.new("RGB", (w, h)); im.putdata([(s(x, y, 23, 31), s(x, y, 41, 17), s(y, x, 29, 37)) for y in range(h) for x in range(w)])
elif kind == "L photo":
    im = Image.new("L", (w, h)); im.putdata([int(127.5 + 120 * math.sin(x / 23) * math.cos(y / 31)) for y in range(h) for x in range(w)])
else:
    im = Image.new("L", (w, h)); im.putdata([v8(x, y) for y in range(h) for x in range(w)])
if path.endswith(".jpeg"):
    im.save(path, quality=quality)
else:
    im.save(path)
)PY";
    return run_program({"/usr/bin/python3", "-c", kScript, path, kind, std::to_string(w), std::to_string(h),
                        std::to_string(quality)}) == 0;
}

// A JPEG's quantisation tables as PIL reads them (they follow from the
// quality it was written at), or "" when it cannot be read.
std::string jpeg_tables(const std::string &path)
{
    // The exit status is not looked at: a script that fails prints nothing to its output, and the
    // empty string is the answer for that. The tables are sorted by number so that two files can
    // be compared as text.
    std::string out;
    run_program_output({"/usr/bin/python3", "-c",
                        "import sys\nfrom PIL import Image\nq = Image.open(sys.argv[1]).quantization\n"
                        "print(sorted((k, list(v)) for k, v in q.items()))",
                        path},
                       &out, ProgramErrors::shown);
    return out;
}

// Crops the open picture through the handlers: a drag over shown pixels
// (x, y) to (x2, y2), apply. The image area it maps to.
CropArea crop_shown(int x, int y, int x2, int y2)
{
    // Needs an open picture with no mode on, and a second point to the right of and below the
    // first, because the rectangle is built as x2 - x by y2 - y. The area must come to at least
    // 256 image pixels each way, or Apply stays off.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_crop), TRUE);
    process_pending_events();
    const GdkRectangle v = crop_sel_data.valid_rect;
    GdkEventButton down = press_at(v.x + x, v.y + y);
    crop_sel_button_press(crop_sel_data.window, &down, &crop_sel_data);
    GdkEventMotion move = motion_to(v.x + x2, v.y + y2);
    crop_sel_motion_notify(crop_sel_data.window, &move, &crop_sel_data);
    GdkEventButton up = press_at(v.x + x2, v.y + y2);
    up.type = GDK_BUTTON_RELEASE;
    crop_sel_button_release(crop_sel_data.window, &up, &crop_sel_data);
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_crop_apply));
    // Worked out before Apply is pressed: afterwards ld_image is the cut picture, and its columns
    // and rows would give a wrong area.
    const CropArea a = map_crop_selection(GdkRectangle{x, y, x2 - x, y2 - y}, int(ld_image->columns),
                                          int(ld_image->rows), v.width, v.height);
    gtk_button_clicked(GTK_BUTTON(btn_crop_apply));
    process_pending_events();
    return a;
}

// A crop keeps the picture's type, depth and sample layout, and a JPEG the
// quality it was written at: each saved crop read back by outside readers.
TEST_F(EditorTest, CropKeepsEveryTypesDepthAndAJpegsQuality)
{
    struct Case {
        const char *name;
        const char *kind;
        const char *layout; // of the source, and so of the saved crop
    };
    const Case cases[] = {
        {"a.png", "L", "grey 8"},          {"b.png", "I;16", "grey 16"},    {"c.png", "I;16 full", "grey 16"},
        {"d.png", "L blocks", "grey 8"},   {"e.png", "RGB", "rgb 8"},       {"f.tiff", "L", "grey 8"},
        {"g.tiff", "I;16", "grey 16"},     {"h.tiff", "I;16 full", "grey 16"}, {"i.tiff", "RGB", "rgb 8"},
        {"j.bmp", "L", "palette 8"},       {"k.bmp", "RGB", "rgb 24"},      {"l.jpeg", "L photo", "grey 8"},
        {"m.jpeg", "photo", "rgb 8"},      {"n.png", "I;16 blocks", "grey 16"}, {"o.tiff", "L blocks", "grey 8"},
    };
    constexpr int kW = 800, kH = 600;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.kind + ")");
        const std::string name = c.name, original = store_ + "/" + name;
        ASSERT_TRUE(make_store_picture(original, c.kind, kW, kH));
        // Guards against a source that PIL stored in another way than the table says, which would
        // make the check of the saved layout worthless.
        ASSERT_EQ(sample_layout(original), c.layout);
        ASSERT_TRUE(open(original));
        const CropArea a = crop_shown(120, 40, 300, 250);
        ASSERT_EQ(int(ld_image->columns), a.width) << "not cut";
        load_save_clicked(nullptr, nullptr);
        const std::string saved = store_ + "/" + name.substr(0, 1) + "-1" + name.substr(1);
        EXPECT_EQ(sample_layout(saved), c.layout);
        const auto cut = read_with_pil(saved);
        // The expected pixels are read back from the original file and not computed, because a
        // JPEG does not hold exactly the values it was made from.
        const auto whole = read_with_pil(original);
        ASSERT_TRUE(cut.ok && whole.ok);
        ASSERT_EQ(cut.width, a.width);
        ASSERT_EQ(cut.height, a.height);
        const bool jpeg = name.find(".jpeg") != std::string::npos;
        long error = 0, wrong = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                // Both samples are turned into signed numbers before subtracting, so a darker
                // result gives a negative difference. The first index uses the cut's width, the
                // second the full width of 800 with the area's corner added.
                const long d = long(cut.samples[size_t(y) * a.width + x]) -
                               long(whole.samples[size_t(a.y + y) * kW + a.x + x]);
                error += std::labs(d);
                wrong += d != 0;
            }
        // A JPEG is compressed anew when saved, so its pixels may differ a little. Equal
        // quantisation tables show that the quality was kept, and the mean error bounds the loss;
        // the other types must match exactly.
        if (jpeg) {
            EXPECT_EQ(jpeg_tables(saved), jpeg_tables(original)) << "not written at the source's quality";
            EXPECT_LT(double(error) / (a.width * a.height), 1.5) << "mean error of the first channel";
        } else {
            EXPECT_EQ(wrong, 0) << "pixels changed";
        }
        close_load_image_window(nullptr);
    }
}

// Rewrites the mount table under the root the moment a file appears in a
// folder: a USB disk pulled while the save writes its bytes.
class UnmountOnCreate {
public:
    // Each step depends on the one before: no descriptor, no watch; no watch, no thread. The watch
    // is in place before the constructor returns, so a file created right afterwards is not
    // missed. The thread starts in the body, when the flags it reads are already initialised.
    UnmountOnCreate(const std::string &folder, std::function<void()> unmount) : unmount_(std::move(unmount))
    {
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ >= 0)
            watch_ = inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
        if (watch_ >= 0)
            thread_ = std::thread([this] { run(); });
    }
    // The thread is told to stop and joined before the descriptor is closed, because it may still
    // be polling it.
    ~UnmountOnCreate()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    // False when inotify could not be set up. The test must ask, as the object would otherwise sit
    // there without ever acting.
    bool watching() const { return watch_ >= 0; }
    bool fired() const { return fired_; }

private:
    void run()
    {
        // Ends after the first creation or when the destructor asks. The 50 ms limit of poll is
        // what lets the loop look at stop_ while nothing happens in the folder.
        while (!stop_ && !fired_) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char events[4096];
                // The events are read but not looked into, since any file created in the folder
                // counts. The flag is set after the callback, so fired() being true means that the
                // change has been made. The callback runs on this thread, not the test's.
                if (read(fd_, events, sizeof events) > 0) {
                    unmount_();
                    fired_ = true;
                }
            }
        }
    }
    std::function<void()> unmount_;
    int fd_ = -1, watch_ = -1;
    std::thread thread_;
    // Atomic because both threads use them: the destructor sets stop_ for the thread, and the
    // thread sets fired_ for the test.
    std::atomic<bool> stop_{false}, fired_{false};
};

// The mount table under the root is a plain file, so pulling the disk means rewriting it. The
// folder itself stays and can still be written to; a save that did not consult the table would
// succeed there, and the listing would show its file.
TEST_F(EditorTest, SaveOntoAUsbDiskThatIsGoneWritesNothingAndSaysSo)
{
    const std::string usb = sys_path("/usbdisk");
    ASSERT_TRUE(make_parent_dirs(usb + "/x"));
    const std::string mounted = "/dev/root / ext4 rw 0 0\n/dev/sda1 /usbdisk vfat rw 0 0\n";
    const std::string unmounted = "/dev/root / ext4 rw 0 0\n";
    // Large enough that its bytes take a while to write.
    ASSERT_TRUE(make_grey_picture(usb + "/u.png", 1500, 1500, 8));
    enum class Pulled { never, before_save, while_writing };
    struct Case {
        const char *what;
        Pulled pulled;
    };
    const Case cases[] = {
        {"mounted throughout", Pulled::never},
        {"pulled before the save", Pulled::before_save},
        {"pulled while the bytes are written", Pulled::while_writing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the one before may have left the table without the
        // disk.
        root_.write("/proc/mounts", mounted);
        ASSERT_TRUE(open(usb + "/u.png"));
        clockwise_image_clicked(nullptr, nullptr);
        if (c.pulled == Pulled::before_save)
            root_.write("/proc/mounts", unmounted);
        std::unique_ptr<UnmountOnCreate> puller;
        if (c.pulled == Pulled::while_writing) {
            // Created after the picture is open and turned, so the first file to appear in the
            // folder is the one made by the save.
            puller = std::make_unique<UnmountOnCreate>(usb, [&] { root_.write("/proc/mounts", unmounted); });
            ASSERT_TRUE(puller->watching());
        }
        std::unique_ptr<DialogAnswerer> answer;
        if (c.pulled != Pulled::never)
            answer = std::make_unique<DialogAnswerer>(
                "<span foreground=\"white\">Write image failed!\n" + usb + "/u-1.png\nNothing was saved.</span>",
                GTK_RESPONSE_OK);
        load_save_clicked(nullptr, nullptr);
        if (c.pulled == Pulled::never) {
            EXPECT_EQ(names_in(usb), (std::vector<std::string>{"u-1.png", "u.png"}));
            EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "saved";
            // Removed so that the next case again finds u-1.png free; that is the name its message
            // is expected to carry.
            unlink((usb + "/u-1.png").c_str());
        } else {
            EXPECT_TRUE(answer->answered());
            if (puller) {
                // Tells that the save had really begun to create a file when the disk went;
                // otherwise this case would repeat the one before it.
                EXPECT_TRUE(puller->fired());
            }
            EXPECT_EQ(names_in(usb), (std::vector<std::string>{"u.png"})) << "written on the internal disk";
            EXPECT_TRUE(gtk_widget_get_sensitive(btn_save)) << "the image is still unsaved";
        }
        close_load_image_window(nullptr);
    }
}

// The bytes are those of a PNG while the names say something else. The save must go by the type
// found on opening and still keep the odd extension in the new name.
TEST_F(EditorTest, SaveWritesTheOpenedTypeWhateverTheName)
{
    ASSERT_TRUE(make_grey_picture(store_ + "/picture.png", 40, 30, 8));
    const std::string png = bytes_of(store_ + "/picture.png");
    // The library's own names for its window, nothing at all and a text dump.
    for (const char *name : {"gel.x", "gel.null", "gel.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = store_ + "/" + name;
        root_.write(std::string("/var/tavo_images/") + name, png);
        ASSERT_TRUE(open(path));
        flop_image_clicked(nullptr, nullptr);
        load_save_clicked(nullptr, nullptr);
        EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "saved";
        // Dropping the first three letters, "gel", leaves the extension: "gel.null" is saved as
        // "gel-1.null".
        const std::string saved = store_ + "/gel-1" + std::string(name).substr(3);
        const auto read = read_with_pil(saved);
        ASSERT_TRUE(read.ok) << saved;
        EXPECT_EQ(read.format, "PNG");
        ASSERT_EQ(read.width, 40);
        // After the mirroring, the first pixel is the one from the last of the 40 columns, x = 39
        // in row 0, so the edit has reached the file.
        EXPECT_EQ(read.samples[0], picture_sample(39, 0, 8)) << "flopped";
        close_load_image_window(nullptr);
    }
}

// The refusal comes at the save, not on opening: the picture can be shown and edited, and Save is
// on. Afterwards no file has been added and the image still counts as unsaved.
TEST_F(EditorTest, GifIsShownButNotWritten)
{
    ASSERT_TRUE(make_grey_picture(store_ + "/a.gif", 40, 30, 8));
    ASSERT_TRUE(open(store_ + "/a.gif"));
    invert_image_clicked(nullptr, nullptr);
    ASSERT_TRUE(gtk_widget_get_sensitive(btn_save));
    DialogAnswerer answer("<span foreground=\"white\">GIF images are shown, not written.\nNothing was saved.</span>",
                          GTK_RESPONSE_OK);
    load_save_clicked(nullptr, nullptr);
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(names_in(store_), (std::vector<std::string>{"a.gif"}));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_save)) << "the image is still unsaved";
}

TEST_F(EditorTest, WithoutAWorkFolderCropAndTextAreRefusedAndNothingIsWritten)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 300, 8));
    // A file where the temporary folder should be: no work folder can be made.
    ASSERT_EQ(rmdir(work_.c_str()), 0);
    ASSERT_EQ(rmdir(root_.path("/tmp").c_str()), 0);
    // With a plain file in its place, no folder can be made below /tmp, whatever rights the test
    // runs with. Taking away write permission would not stop a test run as root.
    root_.write("/tmp", "in the way");
    set_work_folder("");
    EXPECT_EQ(work_folder(), "");
    // The name must come back empty. Joining an empty folder with the file name would give a path
    // at the top of the real file system.
    EXPECT_EQ(work_file("cropimg2.tmp"), "") << "a work file named outside the root";
    {
        DialogAnswerer answer(
            "<span foreground=\"white\">No work folder in /tmp.\nCrop and text are not available.</span>",
            GTK_RESPONSE_OK);
        // The message appears while the picture is being opened, which is why the answerer is made
        // before this line. The picture opens all the same.
        ASSERT_TRUE(open(original));
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_crop));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_create));
    // Still refused after another mode has come and gone.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), FALSE);
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_invert));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_crop));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_create));
    EXPECT_FALSE(flush_working_copy()) << "the working copy was written somewhere";
    // The rest of the editor works: a turn is saved beside the original.
    clockwise_image_clicked(nullptr, nullptr);
    load_save_clicked(nullptr, nullptr);
    EXPECT_EQ(names_in(store_), (std::vector<std::string>{"a-1.png", "a.png"}));
    close_load_image_window(nullptr);
    // Once the folder can be made again, the next image has crop and text.
    unlink(root_.path("/tmp").c_str());
    ASSERT_TRUE(open(original));
    EXPECT_NE(work_folder(), "");
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_crop));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_create));
}

} // namespace

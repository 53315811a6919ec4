// The editing window on the real handlers: images made and read back by
// PIL, opened, transformed and saved beside the original; the save when no
// name is free or the disk is full; contrast mode's buttons.
// First: the image library names a function ReadImage.
#include "tests/support/pil_reader.h"

#include "editor/contrast.h"
#include "files/file_list.h"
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
#include "shell/ui.h"
#include "tests/support/gui_util.h"
#include "tests/support/picture_maker.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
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
const char kDrawTextFailedText[] =
    "<span foreground=\"white\">Draw text failed!\nDesc.:%s\nThe image is as it was.</span>";
const char kCropTooSmallText[] =
    "<span foreground=\"white\">Crop area is too small!</span>";
const char kCloseUnsavedText[] =
    "<span foreground=\"white\">The image has changes that are not saved.\nClose it without saving?</span>";
const char kLoadFailedText[] =
    "<span foreground=\"white\">Load failed (%d)\nReason:%s\nDesc.:%s</span>";

class MagickEnvironment : public ::testing::Environment {
public:
    void SetUp() override { MagickCoreGenesis("editor_test", MagickFalse); }
    void TearDown() override { MagickCoreTerminus(); }
};
[[maybe_unused]] const auto *const kMagick = ::testing::AddGlobalTestEnvironment(new MagickEnvironment);

std::string bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Where a pixel of the edited image came from in the original (w x h).
using Mapping = std::function<void(int x, int y, int w, int h, int *ox, int *oy)>;
const Mapping kRotatedLeft = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = w - 1 - y;
    *oy = x;
};
const Mapping kRotatedRight = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = y;
    *oy = h - 1 - x;
};
const Mapping kFlipped = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = x;
    *oy = h - 1 - y;
};
const Mapping kFlopped = [](int x, int y, int w, int h, int *ox, int *oy) {
    *ox = w - 1 - x;
    *oy = y;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store_ = sys_path("/var/tavo_images");
        ASSERT_TRUE(make_parent_dirs(store_ + "/x"));
        work_ = root_.path("/tmp/work");
        ASSERT_TRUE(make_parent_dirs(work_ + "/x"));
        mkdir(work_.c_str(), 0700);
        set_work_folder(work_);
    }
    void TearDown() override
    {
        close_load_image_window(nullptr);
        process_pending_events();
    }
    bool open(const std::string &path)
    {
        ReadFailure failure;
        if (!open_loaded_image(path.c_str(), &failure))
            return false;
        create_load_image_window(nullptr);
        process_pending_events();
        return true;
    }
    TempRoot root_;
    std::string store_, work_;
};

TEST_F(EditorTest, TransformedImageSavedBesideTheOriginalWithItsPixelsMoved)
{
    struct Case {
        const char *name;
        int bits;
        void (*transform)(GtkButton *, gpointer);
        Mapping mapping;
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
    constexpr int kW = 40, kH = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = store_ + "/" + c.name;
        ASSERT_TRUE(make_grey_picture(original, kW, kH, c.bits));
        const std::string before = bytes_of(original);
        ASSERT_TRUE(open(original));
        EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "nothing to save yet";
        c.transform(nullptr, nullptr);
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_save));
        load_save_clicked(nullptr, nullptr);
        EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "saved";

        const std::string name = c.name;
        const std::string saved = store_ + "/" + name.substr(0, 1) + "-1" + name.substr(1);
        const auto read = read_with_pil(saved);
        ASSERT_TRUE(read.ok) << saved;
        EXPECT_EQ(read.mode, c.mode);
        const int w = c.turns ? kH : kW, h = c.turns ? kW : kH;
        ASSERT_EQ(read.width, w);
        ASSERT_EQ(read.height, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int ox = 0, oy = 0;
                c.mapping(x, y, kW, kH, &ox, &oy);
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
    EXPECT_EQ(second.samples[0], 255 - picture_sample(0, 19, 8));
}

TEST_F(EditorTest, NoFreeNameSavesNothingAndSaysSo)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 20, 20, 8));
    for (int n = 1; n <= 9999; ++n)
        close(::open((store_ + "/a-" + std::to_string(n) + ".png").c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(open(original));
    invert_image_clicked(nullptr, nullptr);
    const std::string before = bytes_of(store_ + "/a-1.png");
    DialogAnswerer answer(escaped_markup(kEditorNoFreeNameText, original.c_str()), GTK_RESPONSE_OK);
    load_save_clicked(nullptr, nullptr);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(bytes_of(store_ + "/a-1.png").empty()) << "a taken name was overwritten";
    EXPECT_EQ(names_in(store_).size(), 10000u);
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_save)) << "the image is still unsaved";
}

TEST_F(EditorTest, SaveOntoAFullDiskLeavesNoPartialFileAndSaysSo)
{
    Tmpfs disk(store_ + "/full", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const std::string original = store_ + "/full/a.tiff";
    ASSERT_TRUE(make_grey_picture(original, 200, 200, 16));
    ASSERT_TRUE(open(original));
    // Fill what is left of the disk.
    {
        const int fd = ::open((store_ + "/full/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    clockwise_image_clicked(nullptr, nullptr);
    DialogAnswerer answer(escaped_markup(kEditorSaveFailedText, (store_ + "/full/a-1.tiff").c_str()), GTK_RESPONSE_OK);
    load_save_clicked(nullptr, nullptr);
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(names_in(store_ + "/full"), (std::vector<std::string>{"a.tiff", "filler"}));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_save)) << "the image is still unsaved";
}

TEST_F(EditorTest, ContrastModeStepsAClampedValueOnItsCopyAndMarksTheImageOnlyWhenChanged)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 64, 64, 8));
    ASSERT_TRUE(open(original));
    ASSERT_TRUE(flush_working_copy());
    const std::string shown_before = bytes_of(work_file(kWorkingCopyName));

    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), TRUE);
    EXPECT_EQ(layout_position(btn_contrast_nextpage), (LayoutPosition{366, 50}));
    for (GtkWidget *w : {btn_close, btn_save, btn_invert, btn_flip, btn_flop, btn_clockwise, btn_cclockwise, btn_crop,
                         btn_text_create})
        EXPECT_FALSE(gtk_widget_get_sensitive(w));
    const char *expected[] = {"5", "10", "15", "20", "25", "30", "30"};
    for (const char *value : expected) {
        contrast_change_clicked(nullptr, GINT_TO_POINTER(5));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_contrast)), value);
    }
    ASSERT_TRUE(flush_working_copy());
    EXPECT_NE(bytes_of(work_file(kWorkingCopyName)), shown_before) << "the working copy holds the change";
    for (int i = 0; i < 6; ++i)
        contrast_change_clicked(nullptr, GINT_TO_POINTER(-5));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_contrast)), "0");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), FALSE);
    // Back at 0: the copy as it was, and not marked changed.
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_save));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_close));
    EXPECT_EQ(layout_position(btn_contrast_nextpage).x, -2000);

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
    const Case cases[] = {{1000, 500, {30, 210}, 439, 219}, {500, 1000, {106, 48}, 288, 540}};
    for (const Case &c : cases) {
        const std::string path = store_ + "/shape.png";
        ASSERT_TRUE(make_grey_picture(path, c.w, c.h, 8));
        ASSERT_TRUE(open(path));
        EXPECT_EQ(layout_position(s_image), c.at);
        GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(s_image));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(shown), c.shown_w);
        EXPECT_EQ(gdk_pixbuf_get_height(shown), c.shown_h);
        close_load_image_window(nullptr);
    }
}


GdkEventButton press_at(int x, int y)
{
    GdkEventButton e = {};
    e.type = GDK_BUTTON_PRESS;
    e.button = 1;
    e.x_root = x;
    e.y_root = y;
    return e;
}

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
    Image *image = read_private_image(path);
    if (image == nullptr)
        return {};
    GdkPixbuf *p = image_to_pixbuf(image);
    DestroyImage(image);
    std::vector<guint8> rgb = rgb_of(p);
    g_object_unref(p);
    return rgb;
}

std::vector<guint8> current_rgb()
{
    GdkPixbuf *p = image_to_pixbuf(ld_image);
    std::vector<guint8> rgb = rgb_of(p);
    g_object_unref(p);
    return rgb;
}

std::vector<std::string> history_files(const std::string &work)
{
    std::vector<std::string> found;
    for (const std::string &n : names_in(work))
        if (n.rfind("textundo", 0) == 0)
            found.push_back(n);
    return found;
}

class EditorTextTest : public EditorTest {
protected:
    // Places and draws "Sample" at the shown point (dx, dy) of the image;
    // returns the image point it went to.
    std::pair<int, int> draw_at(int dx, int dy)
    {
        const GdkRectangle v = text_sel_data.valid_rect;
        GdkEventButton e = press_at(v.x + dx, v.y + dy);
        text_sel_button_press(text_sel_data.window, &e, &text_sel_data);
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_apply));
        gtk_button_clicked(GTK_BUTTON(btn_text_apply));
        process_pending_events();
        return {int(double(dx) * ld_image->columns / v.width), int(double(dy) * ld_image->rows / v.height)};
    }
};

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
        points.push_back(draw_at(40 + 60 * i, 80 + 100 * i));
        // Keep it; the next touch places a new one.
        gtk_button_clicked(GTK_BUTTON(btn_text_cfmapply));
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
    EXPECT_EQ(text_undo_cnt, 3);
    EXPECT_EQ(layout_position(btn_text_redo), (LayoutPosition{465, 270}));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_redo));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_undo));

    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_redo)) << "step 1 is not the base";
    gtk_button_clicked(GTK_BUTTON(btn_text_undo));
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_text_undo)) << "step 2 is not the newest";

    // The same two texts drawn by hand from the history's base, which is
    // the original.
    const std::string base = work_file(kTextBaseName);
    GdkPixbuf *opened = gdk_pixbuf_new_from_file(original.c_str(), nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(private_rgb(base) == rgb_of(opened)) << "the base is not the image before the first text";
    g_object_unref(opened);
    const std::string one = work_ + "/expect-1", two = work_ + "/expect-2";
    std::string error;
    ASSERT_TRUE(DrawText(base.c_str(), one.c_str(), "Sample", "red", 48, points[0].first, points[0].second, &error))
        << error;
    ASSERT_TRUE(DrawText(one.c_str(), two.c_str(), "Sample", "red", 48, points[1].first, points[1].second, &error))
        << error;
    EXPECT_TRUE(current_rgb() == private_rgb(two)) << "not the image after the second text";
    EXPECT_FALSE(current_rgb() == private_rgb(one)) << "the second text is missing";

    // Back to the base: the back button goes off there.
    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    gtk_button_clicked(GTK_BUTTON(btn_text_redo));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_redo));

    // Any transform closes the history: buttons and files gone.
    EXPECT_FALSE(history_files(work_).empty());
    clockwise_image_clicked(nullptr, nullptr);
    EXPECT_EQ(layout_position(btn_text_redo).x, -2000);
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_redo));
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_text_undo));
    EXPECT_TRUE(history_files(work_).empty());
}

TEST_F(EditorTextTest, TakenBackTextIsReplacedByTheNextInTheFirstStep)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    ASSERT_TRUE(open(original));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
    draw_at(50, 50);
    gtk_button_clicked(GTK_BUTTON(btn_text_cfmcancel));
    const auto second = draw_at(100, 200);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
    EXPECT_EQ(text_undo_cnt, 1);
    const std::string expect = work_ + "/expect";
    std::string error;
    ASSERT_TRUE(DrawText(work_file(kTextBaseName).c_str(), expect.c_str(), "Sample", "red", 48, second.first,
                         second.second, &error));
    const std::vector<guint8> step = private_rgb(text_step_file(1));
    ASSERT_FALSE(step.empty());
    EXPECT_TRUE(step == private_rgb(expect)) << "the first step does not hold the second text alone";
}

TEST_F(EditorTextTest, TextThatCannotBeWrittenSaysSoAndLeavesTheImage)
{
    Tmpfs ro(root_.path("/tmp/ro"), "1m");
    if (!ro.mounted() || !ro.make_read_only())
        GTEST_SKIP() << ro.why();
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 300, 400, 8));
    ASSERT_TRUE(open(original));
    const std::vector<guint8> before = current_rgb();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), TRUE);
    set_work_folder(root_.path("/tmp/ro"));
    const std::string why = "The work file " + root_.path("/tmp/ro") + "/textimg.tmp could not be written.";
    DialogAnswerer answer(escaped_markup(kDrawTextFailedText, why.c_str()), GTK_RESPONSE_OK);
    draw_at(60, 60);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(current_rgb() == before) << "the image changed";
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_save)) << "nothing changed to save";
    EXPECT_EQ(text_undo_cnt, 0);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_close));

    // The drawing step itself, its output refused: an answer, not an end.
    std::string error;
    EXPECT_FALSE(DrawText(original.c_str(), (root_.path("/tmp/ro") + "/out").c_str(), "Sample", "red", 48, 10, 10,
                          &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(DrawText((root_.path("/tmp/ro") + "/missing").c_str(), (work_ + "/out").c_str(), "Sample", "red", 48,
                          10, 10, &error));
}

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
        crop_sel_button_press(crop_sel_data.window, &down, &crop_sel_data);
        GdkEventMotion move = motion_to(v.x + 120, v.y + 40);
        crop_sel_motion_notify(crop_sel_data.window, &move, &crop_sel_data);
        EXPECT_TRUE(color_flag) << "the frame is green";
        GdkEventButton up = press_at(v.x + 120, v.y + 40);
        up.type = GDK_BUTTON_RELEASE;
        crop_sel_button_release(crop_sel_data.window, &up, &crop_sel_data);
        EXPECT_TRUE(gtk_widget_get_sensitive(btn_crop_apply));
        const CropArea a = map_crop_selection(GdkRectangle{120, 40, 180, 210}, kW, kH, v.width, v.height);
        gtk_button_clicked(GTK_BUTTON(btn_crop_apply));
        process_pending_events();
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

TEST_F(EditorTest, TooSmallCropIsRefusedAndTheModeEnds)
{
    const std::string original = store_ + "/a.png";
    // Shown 1:1 wide: 439 across for 439 pixels.
    ASSERT_TRUE(make_grey_picture(original, 439, 300, 8));
    ASSERT_TRUE(open(original));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_crop), TRUE);
    process_pending_events();
    const GdkRectangle v = crop_sel_data.valid_rect;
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
    GdkEventButton up = press_at(v.x + 210, v.y + 266);
    up.type = GDK_BUTTON_RELEASE;
    crop_sel_button_release(crop_sel_data.window, &up, &crop_sel_data);
    EXPECT_TRUE(wait_until([&] { return answer.answered(); }, 5000));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn_crop)));
    EXPECT_EQ(int(ld_image->columns), 439) << "the image was cut";
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_close));
}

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
    explicit ChooserScript(std::vector<std::function<bool()>> steps) : steps_(std::move(steps))
    {
        // With the toolkit lock, as the program's own handlers run.
        source_ = gdk_threads_add_timeout(20, tick, this);
    }
    ~ChooserScript()
    {
        if (source_ != 0)
            g_source_remove(source_);
    }
    size_t done() const { return next_; }

private:
    static gboolean tick(gpointer self)
    {
        auto *s = static_cast<ChooserScript *>(self);
        if (s->next_ < s->steps_.size() && s->steps_[s->next_]())
            ++s->next_;
        if (s->next_ < s->steps_.size())
            return TRUE;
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
    if (file_list::filelist == nullptr)
        return false;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist));
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(file_list::filelist));
    bool found = false;
    std::function<void(GtkTreeIter *)> walk = [&](GtkTreeIter *parent) {
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_iter_children(model, &it, parent); ok && !found;
             ok = gtk_tree_model_iter_next(model, &it)) {
            gchar *full = nullptr;
            gtk_tree_model_get(model, &it, column_offset + FULLNAME_COLUMN, &full, -1);
            const std::string f = full != nullptr ? full : "";
            g_free(full);
            if (f.size() >= end.size() && f.compare(f.size() - end.size(), end.size(), end) == 0) {
                GtkTreePath *path = gtk_tree_model_get_path(model, &it);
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

TEST_F(EditorTest, ChooserOpensOnlyAFileAndItsNameModeSwitchReopensIt)
{
    root_.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n");
    disk_selection = 0;
    ASSERT_TRUE(make_parent_dirs(store_ + "/Gel/x"));
    ASSERT_TRUE(make_grey_picture(store_ + "/Gel/a.png", 50, 40, 8));
    const gboolean mode_before = b_def_filename;
    std::string first_label, second_label;
    GtkWidget *first_chooser = nullptr;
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

TEST_F(EditorTest, UnsavedChangesAreDroppedOnlyWhenTheOperatorSaysSo)
{
    const std::string original = store_ + "/a.png";
    ASSERT_TRUE(make_grey_picture(original, 60, 40, 8));
    struct Case {
        bool edit;
        gint answer;
        bool closed;
    };
    const Case cases[] = {{false, 0, true}, {true, GTK_RESPONSE_NO, false}, {true, GTK_RESPONSE_YES, true}};
    for (const Case &c : cases) {
        for (bool by_load_button : {false, true}) {
            SCOPED_TRACE(std::string(by_load_button ? "load button" : "close button") + (c.edit ? ", edited" : ""));
            ASSERT_TRUE(open(original));
            if (c.edit)
                flop_image_clicked(nullptr, nullptr);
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
            close_load_image_window(nullptr);
        }
    }
}

TEST_F(EditorTest, UnreadableChoiceSaysWhyAndOpensNothing)
{
    root_.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n");
    disk_selection = 0;
    root_.write("/var/tavo_images/bad.png", "not a picture at all");
    ReadFailure failure;
    ASSERT_FALSE(open_loaded_image((store_ + "/bad.png").c_str(), &failure));
    DialogAnswerer answer(escaped_markup(kLoadFailedText, failure.severity, failure.reason.c_str(),
                                         failure.description.c_str()),
                          GTK_RESPONSE_OK);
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

// The first entry inside a widget, or null.
GtkWidget *entry_in(GtkWidget *w)
{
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
    const Case cases[] = {{"500", 128, "128"}, {"012", 10, "10"}, {"48", 48, "48"}};
    std::vector<std::vector<guint8>> drawn;
    std::string last_shown = "48";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown_before;
        ChooserScript script({[&] {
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
        EXPECT_EQ(shown_before, last_shown) << "the dialog opens with the size last accepted";
        last_shown = c.shown;
        EXPECT_EQ(text_fontsize, c.size);
        EXPECT_EQ(text_fontsize_def, c.shown);
        EXPECT_EQ(text_undo_cnt, 1) << "the same text drawn again, not a new one";
        EXPECT_FALSE(gtk_widget_get_sensitive(btn_save));
        drawn.push_back(private_rgb(text_step_file(1)));
    }
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_TRUE(drawn[2] == at_48) << "48 again draws as the first time";
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
}

} // namespace

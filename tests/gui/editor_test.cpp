// The editing window on the real handlers: images made and read back by
// PIL, opened, transformed and saved beside the original; the save when no
// name is free or the disk is full; contrast mode's buttons.
// First: the image library names a function ReadImage.
#include "tests/support/pil_reader.h"

#include "editor/contrast.h"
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
#include <sys/stat.h>
#include <unistd.h>

#include <magick/MagickCore.h>

namespace {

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
    DialogAnswerer answer(escaped_markup(kEditorNoFreeNameFormat, original.c_str()), GTK_RESPONSE_OK);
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
    DialogAnswerer answer(escaped_markup(kEditorSaveFailedFormat, (store_ + "/full/a-1.tiff").c_str()), GTK_RESPONSE_OK);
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

} // namespace

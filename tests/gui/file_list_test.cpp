// The file list over a small tree in a test root: what is listed, in which
// order, with which texts; the check boxes; the preview; the chooser form.
#include "files/file_list.h"

#include "files/file_preview.h"

#include "platform/paths.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"
#include "tests/support/claimed_size.h"
#include "tests/support/gui_util.h"
#include "tests/support/long_work_watch.h"
#include "tests/support/slow_picture.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A fixed local time for the dates the tree's files get.
const time_t kBase = 1700000000;

// Creates missing parent folders, writes the given number of filler bytes and stamps the file. The
// ASSERT returns only from this helper, so a calling test carries on after the failure is
// recorded.
void write_bytes(const std::string &path, size_t bytes, time_t mtime)
{
    make_parent_dirs(path);
    // The stream is a temporary, closed at the end of this statement. That has to come before the
    // time is set, since a later flush would replace the mtime with the current time.
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void write_png(const std::string &path, int width, int height, time_t mtime)
{
    make_parent_dirs(path);
    GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // A new pixbuf's memory is uninitialised, so it is filled before saving.
    gdk_pixbuf_fill(picture, 0x336699ff);
    ASSERT_TRUE(gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(picture);
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One row of the list flattened for comparison. The date is kept only as present or absent, so
// expected tables do not depend on the time zone; equality and the stream operator let gtest
// compare rows and print them on a mismatch.
struct Shown {
    int depth;
    std::string name, size;
    bool has_date;
    bool operator==(const Shown &o) const
    {
        return depth == o.depth && name == o.name && size == o.size && has_date == o.has_date;
    }
};

std::ostream &operator<<(std::ostream &out, const Shown &s)
{
    // Two spaces per depth, so a failed comparison prints as an indented tree.
    return out << std::string(size_t(s.depth) * 2, ' ') << s.name << " [" << s.size << "]" << (s.has_date ? " dated" : "");
}

// The whole model in pre-order, every level.
void dump(GtkTreeModel *model, GtkTreeIter *parent, int depth, std::vector<Shown> &out)
{
    GtkTreeIter it;
    // A null parent makes this start at the top-level rows, which is how shown_rows calls it.
    for (gboolean ok = gtk_tree_model_iter_children(model, &it, parent); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *name = nullptr, *size = nullptr, *date = nullptr;
        // The chooser form's model has one column fewer, so column_offset shifts the column
        // numbers there. The getter returns newly allocated strings, freed below once they are
        // copied.
        gtk_tree_model_get(model, &it, column_offset + FILENAME_COLUMN, &name, column_offset + SIZE_COLUMN, &size,
                           column_offset + DATE_COLUMN, &date, -1);
        out.push_back({depth, name ? name : "", size ? size : "", date != nullptr});
        g_free(name);
        g_free(size);
        g_free(date);
        // Recursing after the row itself is stored gives the pre-order: parent, its children, then
        // the next sibling.
        dump(model, &it, depth + 1, out);
    }
}

std::vector<Shown> shown_rows()
{
    std::vector<Shown> rows;
    dump(gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist)), nullptr, 0, rows);
    return rows;
}

// A list in a window of its own, as one of the two windows holds it.
class FileListTest : public ::testing::Test {
protected:
    // Resets the globals that the list code shares between tests. The store folder already exists
    // and is empty after this, which MissingRootGivesAnEmptyList relies on when it removes it.
    void SetUp() override
    {
        root_ = std::make_unique<TempRoot>();
        disk_selection = 0;
        b_def_filename = FALSE;
        store_ = root_->path("/var/tavo_images");
    }
    // The order matters: the widgets go first, then the global pointer to the button that died
    // with them, then queued events run, and only then can the list's own pointer be checked. The
    // files are removed last, when no list shows them any more.
    void TearDown() override
    {
        // Null when a test ended before build, for example when it was skipped.
        if (window_ != nullptr)
            gtk_widget_destroy(window_);
        btn_loadimg_open = nullptr;
        i_open_sys_flag = 0;
        process_pending_events();
        EXPECT_EQ(file_list::filelist, nullptr) << "the list's reference outlived its widget";
        root_.reset();
    }

    // Builds either form: with check boxes, or the chooser form with an Open button. The rows are
    // read from disk in here, so a test writes its files and sets disk_selection first.
    void build(gboolean has_checkbox)
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *box = gtk_hbox_new(FALSE, 5);
        preview_ = gtk_image_new();
        gtk_box_pack_end(GTK_BOX(box), preview_, FALSE, FALSE, 0);
        if (!has_checkbox) {
            // The flag and the button are in place before the list is created and filled.
            i_open_sys_flag = 1;
            btn_loadimg_open = gtk_button_new_with_label("Open");
            gtk_box_pack_end(GTK_BOX(box), btn_loadimg_open, FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(box), init_filelist(preview_, has_checkbox), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
        refresh_all_fileitems();
        gtk_widget_show_all(window_);
        process_pending_events();
    }

    GtkTreeModel *model() const { return gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist)); }

    // Selects the row of this path string ("0:1") alone.
    void select(const char *path)
    {
        GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(file_list::filelist));
        // GTK ignores a request to select a row whose parent is collapsed, so a path such as "0:0"
        // needs the tree expanded first.
        gtk_tree_view_expand_all(GTK_TREE_VIEW(file_list::filelist));
        gtk_tree_selection_unselect_all(selection);
        GtkTreePath *p = gtk_tree_path_new_from_string(path);
        gtk_tree_selection_select_path(selection, p);
        gtk_tree_path_free(p);
        // Runs whatever the selection handlers queued, so the caller can check the preview and the
        // button at once.
        process_pending_events();
    }

    std::string full_name_of(const char *path)
    {
        GtkTreeIter it;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(gtk_tree_model_get_iter_from_string(model(), &it, path)) << path;
        gchar *full = nullptr;
        gtk_tree_model_get(model(), &it, column_offset + FULLNAME_COLUMN, &full, -1);
        std::string s = full ? full : "";
        g_free(full);
        return s;
    }

    // The preview's size, 0 x 0 when it is empty.
    std::pair<int, int> preview_size() const
    {
        // Asking an image for its pixbuf is valid only when it holds one or is empty, so the
        // storage type is tested first. The pixbuf belongs to the image and is not released here.
        if (gtk_image_get_storage_type(GTK_IMAGE(preview_)) != GTK_IMAGE_PIXBUF)
            return {0, 0};
        GdkPixbuf *p = gtk_image_get_pixbuf(GTK_IMAGE(preview_));
        return {gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)};
    }

    // The fixture tree: one folder and dated files at every level, the web
    // header at the top and in a folder, a link, a fifo, and a file four
    // folders deep.
    void make_tree()
    {
        // The times fix the expected order, newest first: one.tiff (+30), mega.tiff (+20),
        // empty.tiff (+10). They are written in another order, so creation order cannot pass for
        // sorting.
        write_bytes(store_ + "/HEADER.txt", 20, kBase);
        write_bytes(store_ + "/empty.tiff", 0, kBase + 10);
        write_bytes(store_ + "/one.tiff", 1, kBase + 30);
        write_bytes(store_ + "/mega.tiff", 1024 * 1024, kBase + 20);
        // Link targets are relative to the store folder, so both links resolve to real entries;
        // neither link is expected in the list.
        ASSERT_EQ(symlink("one.tiff", (store_ + "/link.tiff").c_str()), 0);
        ASSERT_EQ(symlink("A", (store_ + "/linked-folder").c_str()), 0);
        ASSERT_EQ(mkfifo((store_ + "/pipe").c_str(), 0644), 0);
        write_bytes(store_ + "/A/old.tiff", 1, kBase + 1);
        write_bytes(store_ + "/A/HEADER.txt", 1, kBase + 3);
        write_bytes(store_ + "/A/new.tiff", 1, kBase + 2);
        write_bytes(store_ + "/A/B/b.tiff", 1, kBase);
        write_bytes(store_ + "/A/B/C/c.tiff", 1, kBase);
        write_bytes(store_ + "/A/B/C/D/deep.tiff", 1, kBase);
        // Folders are dated too, newer than every file: the sort must not
        // look at a folder's time.
        for (const char *folder : {"/A", "/A/B", "/A/B/C", "/A/B/C/D"}) {
            // Done after the files are written, because creating an entry in a folder updates that
            // folder's mtime.
            const struct timespec times[2] = {{kBase + 100, 0}, {kBase + 100, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (store_ + folder).c_str(), times, 0), 0);
        }
    }

    std::unique_ptr<TempRoot> root_;
    std::string store_;
    GtkWidget *window_ = nullptr, *preview_ = nullptr;
};

} // namespace

// The input is a count of 512-byte blocks. Results are cut, not rounded: 2047 blocks are 1023.5 KB
// and show as 1023KB, 4095 blocks are just under 2 MB and show as 1MB. MB is the largest unit,
// hence 40000MB.
TEST(FileListTexts, SizeFromAllocatedBlocks)
{
    const struct {
        long long blocks;
        const char *text;
    } cases[] = {
        {0, "0"},      {1, "512"},     {2, "1KB"},     {8, "4KB"},         {2047, "1023KB"},
        {2048, "1MB"}, {4095, "1MB"}, {4096, "2MB"}, {2048LL * 40000, "40000MB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(file_size_text(c.blocks), c.text) << c.blocks << " blocks";
}

TEST(FileListTexts, DateInLocalTime)
{
    const char *old_tz = std::getenv("TZ");
    const std::string saved = old_tz != nullptr ? old_tz : "";
    const struct {
        const char *tz;
        time_t t;
        const char *text;
    } cases[] = {
        {"UTC", 1709629621, "2024/03/05 09:07:01"},
        {"UTC", 0, "1970/01/01 00:00:00"},
        {"UTC-2", 1709629621, "2024/03/05 11:07:01"},
        {"UTC", 1735689599, "2024/12/31 23:59:59"},
        {"UTC", 253402300799, "9999/12/31 23:59:59"},
        {"UTC", 253402300800, "10000/01/01 00:00:00"},
        {"UTC", -30610224000, "1000/01/01 00:00:00"},
        {"UTC", -30610224001, "999/12/31 23:59:59"},
    };
    for (const auto &c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(file_date_text(c.t), c.text) << c.tz << " " << c.t;
    }
    if (old_tz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Both amounts are in KB. The percentage is cut while the sizes are rounded: 1023 of 1024 gives
// 99% but 1.00MB. A total of 0 must give 0% instead of dividing by it, and the last case would
// overflow if the used amount times 100 were computed in 32 bits.
TEST(FileListTexts, UsageLine)
{
    const struct {
        long long used, total;
        const char *markup;
    } cases[] = {
        {0, 0, "<span foreground=\"blue\">Disk usage: (0%) 0.00MB / 0.00MB</span>"},
        {512, 0, "<span foreground=\"blue\">Disk usage: (0%) 0.50MB / 0.00MB</span>"},
        {512, 1024, "<span foreground=\"blue\">Disk usage: (50%) 0.50MB / 1.00MB</span>"},
        {1023, 1024, "<span foreground=\"blue\">Disk usage: (99%) 1.00MB / 1.00MB</span>"},
        {3000000, 14680064, "<span foreground=\"blue\">Disk usage: (20%) 2929.69MB / 14336.00MB</span>"},
        {2147483647, 2147483647, "<span foreground=\"blue\">Disk usage: (100%) 2097152.00MB / 2097152.00MB</span>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(list_usage_markup(c.used, c.total), c.markup) << c.used << " / " << c.total;
}

// The picture is scaled to fit 192 x 256 with its proportions kept. 4000 x 1000 is limited by
// width: 192 / 4000 = 0.048, so the height is 48. 800 x 1000 gives 0.24 and 192 x 240. For 10000 x
// 1 the height would come to 0.02, so a side is held at 1 or more.
TEST(FileListTexts, PreviewSizes)
{
    const struct {
        int w, h, pw, ph;
    } cases[] = {
        {4000, 1000, 192, 48}, {1000, 4000, 64, 256}, {1200, 1600, 192, 256}, {800, 1000, 192, 240},
        {1200, 800, 192, 128}, {10000, 1, 192, 1},    {1, 10000, 1, 256},
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        file_preview_size(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.pw) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.ph) << c.w << " x " << c.h;
    }
}

TEST_F(FileListTest, TreeListedThreeLevelsDeepFoldersFirstNewestFirst)
{
    // A file system whose blocks are known: whole 4 KiB pages.
    Tmpfs tmpfs(store_, "8m");
    // The mount comes before make_tree so that the files land on it. Where mounting is not
    // possible the test is skipped, as the sizes depend on how the file system allocates blocks.
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.why();
    make_tree();
    build(TRUE);

    // A one-byte file takes one page, 8 blocks, hence 4KB. D is listed but deep.tiff inside it is
    // not, since listing stops at depth 3. The links, the pipe and the top-level HEADER.txt are
    // absent, while the HEADER.txt in A is an ordinary row.
    const std::vector<Shown> expected = {
        {0, "A", "", false},
        {1, "B", "", false},
        {2, "C", "", false},
        {3, "D", "", false},
        {3, "c.tiff", "4KB", true},
        {2, "b.tiff", "4KB", true},
        {1, "HEADER.txt", "4KB", true},
        {1, "new.tiff", "4KB", true},
        {1, "old.tiff", "4KB", true},
        {0, "one.tiff", "4KB", true},
        {0, "mega.tiff", "1MB", true},
        {0, "empty.tiff", "0", true},
    };
    EXPECT_EQ(shown_rows(), expected);
    EXPECT_EQ(gtk_tree_model_get_n_columns(model()), N_COLUMNS);
    EXPECT_EQ(full_name_of("0:0:0:0"), store_ + "/A/B/C/D");
    EXPECT_EQ(full_name_of("1"), store_ + "/one.tiff");
}

TEST_F(FileListTest, DatesShownAsTheirLocalTime)
{
    write_bytes(store_ + "/a.tiff", 1, kBase);
    build(TRUE);
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(model(), &it));
    gchar *date = nullptr;
    gtk_tree_model_get(model(), &it, DATE_COLUMN, &date, -1);
    // Compared with file_date_text rather than a fixed string, so the test holds in whatever time
    // zone it runs.
    EXPECT_EQ(std::string(date ? date : ""), file_date_text(kBase));
    g_free(date);
}

// The order goes by the times themselves: when the clocks go back an hour
// the later file's date text reads earlier. Folders go by name, and so do
// files of the same time.
TEST_F(FileListTest, FilesNewestFirstAcrossTheClocksGoingBackEqualTimesAndFoldersByName)
{
    const char *old_tz = std::getenv("TZ");
    const std::string saved = old_tz != nullptr ? old_tz : "";
    // Central European time: on 2024-10-27 at 01:00 UTC 03:00 summer time
    // becomes 02:00 winter time.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    write_bytes(store_ + "/summer.tiff", 1, 1729989000); // 00:30 UTC, shown 02:30:00
    write_bytes(store_ + "/winter.tiff", 1, 1729991400); // 01:10 UTC, shown 02:10:00
    write_bytes(store_ + "/same-b.tiff", 1, kBase);
    write_bytes(store_ + "/same-a.tiff", 1, kBase);
    write_bytes(store_ + "/Zeta/z.tiff", 1, kBase);
    write_bytes(store_ + "/Alpha/a.tiff", 1, kBase);
    build(TRUE);
    std::vector<std::string> names;
    for (const Shown &row : shown_rows())
        if (row.depth == 0)
            names.push_back(row.name);
    const std::vector<std::string> expected = {"Alpha", "Zeta", "winter.tiff", "summer.tiff", "same-a.tiff",
                                               "same-b.tiff"};
    EXPECT_EQ(names, expected);
    if (old_tz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The short mode's columns are given their widths without a row measured:
// they must be the widths the view itself gives them once every row, the
// deepest too, has been drawn.
TEST_F(FileListTest, ShortModeColumnsAsWideAsTheViewMakesThemFromEveryRow)
{
    make_tree();
    build(TRUE);
    GtkTreeView *view = GTK_TREE_VIEW(file_list::filelist);
    EXPECT_TRUE(gtk_tree_view_get_fixed_height_mode(view));
    std::vector<int> given;
    GList *columns = gtk_tree_view_get_columns(view);
    for (GList *c = columns; c != nullptr; c = c->next)
        given.push_back(gtk_tree_view_column_get_width(GTK_TREE_VIEW_COLUMN(c->data)));

    // The view's own sizing, from every row expanded and drawn.
    gtk_tree_view_set_fixed_height_mode(view, FALSE);
    for (GList *c = columns; c != nullptr; c = c->next)
        gtk_tree_view_column_set_sizing(GTK_TREE_VIEW_COLUMN(c->data), GTK_TREE_VIEW_COLUMN_GROW_ONLY);
    gtk_tree_view_columns_autosize(view);
    gtk_tree_view_expand_all(view);
    process_pending_events();
    std::vector<int> measured;
    for (GList *c = columns; c != nullptr; c = c->next)
        measured.push_back(gtk_tree_view_column_get_width(GTK_TREE_VIEW_COLUMN(c->data)));
    g_list_free(columns);
    ASSERT_EQ(given.size(), 4u);
    EXPECT_EQ(given, measured);
    // Three levels below the root: the first column holds the expanders.
    EXPECT_GT(given[0], 20 + 3 * 12);
}

TEST_F(FileListTest, MissingRootGivesAnEmptyList)
{
    // rmdir succeeds only on an existing, empty folder, so this also confirms the starting state.
    ASSERT_EQ(rmdir(store_.c_str()), 0);
    build(TRUE);
    EXPECT_TRUE(shown_rows().empty());
}

TEST_F(FileListTest, TickedRowsInPreOrder)
{
    make_tree();
    build(TRUE);
    // Rows: 0 A, 0:0 B, 0:0:0 C, 0:0:0:0 D, 0:0:0:1 c.tiff, 0:0:1 b.tiff,
    // 0:1 HEADER.txt, 0:2 new, 0:3 old, 1 one, 2 mega, 3 empty.
    EXPECT_EQ(get_file_selection(model(), FALSE), nullptr);
    // Ticked out of order on purpose: the result must follow the tree, not the order of the
    // touches. The callback is called directly with a null renderer and null user data, so it has
    // to work from the path string alone.
    for (const char *path : {"3", "0:0:0:1", "0:2", "0:0:0:0", "1"})
        filecell_toggled_cb(nullptr, const_cast<gchar *>(path), nullptr);
    // A second touch unticks.
    filecell_toggled_cb(nullptr, const_cast<gchar *>("1"), nullptr);

    // Copies the path strings, then frees both the list and its strings, which the caller of
    // get_file_selection owns.
    auto strings = [](GList *list) {
        std::vector<std::string> v;
        for (GList *l = list; l != nullptr; l = l->next)
            v.push_back(static_cast<gchar *>(l->data));
        g_list_free_full(list, g_free);
        return v;
    };
    EXPECT_EQ(strings(get_file_selection(model(), FALSE)),
              (std::vector<std::string>{"0:0:0:0", "0:0:0:1", "0:2", "3"}));
    EXPECT_EQ(selected_full_names(model(), FALSE),
              (std::vector<std::string>{store_ + "/A/B/C/D", store_ + "/A/B/C/c.tiff", store_ + "/A/new.tiff",
                                        store_ + "/empty.tiff"}));
    // With TRUE the ticks are ignored and every row is returned, folders included.
    const std::vector<std::string> all = strings(get_file_selection(model(), TRUE));
    EXPECT_EQ(all, (std::vector<std::string>{"0", "0:0", "0:0:0", "0:0:0:0", "0:0:0:1", "0:0:1", "0:1", "0:2", "0:3",
                                             "1", "2", "3"}));
    EXPECT_EQ(selected_full_names(model(), TRUE).size(), all.size());
    // Ticking a folder leaves its children as they were.
    GtkTreeIter c_file;
    ASSERT_TRUE(gtk_tree_model_get_iter_from_string(model(), &c_file, "0:0:1"));
    // Starts as TRUE so that the check below passes only if the model really supplied FALSE.
    gboolean on = TRUE;
    gtk_tree_model_get(model(), &c_file, FILE_SEL, &on, -1);
    EXPECT_FALSE(on);
}

TEST_F(FileListTest, NamesWithFormatAndShellCharactersListedAsTheyAre)
{
    // Each name is used for a folder with one file in it, so it must survive both as a row and as
    // part of a longer path.
    const std::vector<std::string> names = {"%s%n%d", "a b;$(touch x)'\"", "-rf"};
    for (const std::string &n : names)
        write_bytes(store_ + "/" + n + "/inner %s.tiff", 1, kBase);
    build(TRUE);
    std::vector<std::string> full = selected_full_names(model(), TRUE);
    // Both sides are sorted because the order of the folders among themselves is not what is
    // tested here.
    std::sort(full.begin(), full.end());
    std::vector<std::string> expected;
    for (const std::string &n : names) {
        expected.push_back(store_ + "/" + n);
        expected.push_back(store_ + "/" + n + "/inner %s.tiff");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(full, expected);
}

TEST_F(FileListTest, PreviewScaledIntoItsBox)
{
    // The times give the rows 0 tall, 1 tall.png, 2 wide.png, 3 broken.png. The unreadable file is
    // selected straight after wide.png, so an empty preview shows that the earlier picture was
    // cleared.
    write_png(store_ + "/wide.png", 4000, 1000, kBase);
    write_bytes(store_ + "/tall/x", 0, kBase); // a folder, listed first
    write_png(store_ + "/tall.png", 1000, 4000, kBase + 1);
    write_bytes(store_ + "/broken.png", 100, kBase - 100);
    build(TRUE);
    const struct {
        const char *path, *file;
        std::pair<int, int> size;
    } cases[] = {
        {"1", "/tall.png", {64, 256}},
        {"2", "/wide.png", {192, 48}},
        {"3", "/broken.png", {0, 0}},
        {"0", "/tall", {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Confirms the row is the intended file before its preview is judged.
        ASSERT_EQ(full_name_of(c.path), store_ + c.file);
        select(c.path);
        EXPECT_EQ(preview_size(), c.size);
    }
}

// What the preview shows for pictures whose headers claim more than it
// previews, and for large pictures under the limit. Files named as the
// store names them, so the name tells nothing.
TEST_F(FileListTest, PreviewBeyondTheLimitSaysNoPreviewAndOthersFitTheBox)
{
    enum Shows { empty, no_preview, picture };
    const struct {
        const char *file;
        std::string bytes;
        Shows shows;
        std::pair<int, int> size;
    } cases[] = {
        {"/a-60000.png", png_claiming(60000, 60000), no_preview, {192, 256}},
        {"/b-65000.jpeg", jpeg_claiming(65000, 65000), no_preview, {192, 256}},
        {"/c-10001.png", png_claiming(10001, 10000), no_preview, {192, 256}},
        // Just under the limit, no pixels: nothing to show.
        {"/d-10000.png", png_claiming(10000, 10000), empty, {0, 0}},
        {"/e-empty.png", "", empty, {0, 0}},
    };
    for (size_t i = 0; i < G_N_ELEMENTS(cases); ++i) {
        root_->write(std::string("/var/tavo_images") + cases[i].file, cases[i].bytes);
        const struct timespec times[2] = {{kBase - time_t(i), 0}, {kBase - time_t(i), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (store_ + cases[i].file).c_str(), times, 0), 0);
    }
    // A real picture of 2400 x 3600, decoded reduced in the JPEG decoder.
    GdkPixbuf *photo = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2400, 3600);
    gdk_pixbuf_fill(photo, 0x336699ff);
    ASSERT_TRUE(gdk_pixbuf_save(photo, (store_ + "/photo.jpeg").c_str(), "jpeg", nullptr, nullptr));
    g_object_unref(photo);
    build(TRUE);
    // The newest first: photo.jpeg is 0, then the table in its order.
    ASSERT_EQ(full_name_of("0"), store_ + "/photo.jpeg");
    select("0");
    EXPECT_EQ(preview_size(), (std::pair<int, int>{170, 256}));

    for (size_t i = 0; i < G_N_ELEMENTS(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.file);
        const std::string path = std::to_string(i + 1);
        ASSERT_EQ(full_name_of(path.c_str()), store_ + c.file);
        select(path.c_str());
        EXPECT_EQ(preview_size(), c.size);
        if (c.shows == empty)
            continue;
        // "No preview" is words on a clear ground: a few hundred opaque
        // pixels, not a picture filling the box.
        GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(preview_));
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(shown));
        int opaque = 0;
        for (int y = 0; y < gdk_pixbuf_get_height(shown); ++y) {
            const guchar *row = gdk_pixbuf_get_pixels(shown) + y * gdk_pixbuf_get_rowstride(shown);
            for (int x = 0; x < gdk_pixbuf_get_width(shown); ++x)
                opaque += row[x * 4 + 3] > 128 ? 1 : 0;
        }
        EXPECT_GT(opaque, 100);
        EXPECT_LT(opaque, 3000);
    }
}

// What is put in place of a listed file after the list was drawn: the
// preview stays empty at once; nothing waits on a FIFO, no link is followed
// out of the store.
TEST_F(FileListTest, PreviewOfAFileReplacedSinceTheListingIsEmptyAtOnce)
{
    const std::string outside = root_->path("/outside.png");
    write_png(outside, 40, 40, kBase);
    const struct {
        const char *what;
        std::function<int(const std::string &)> replace;
    } cases[] = {
        {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644); }},
        {"a link to a picture outside", [&](const std::string &p) { return symlink(outside.c_str(), p.c_str()); }},
        {"a folder", [](const std::string &p) { return mkdir(p.c_str(), 0755); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_png(store_ + "/gel.png", 40, 40, kBase);
        write_png(store_ + "/old.png", 40, 40, kBase - 1);
        build(TRUE);
        ASSERT_EQ(full_name_of("0"), store_ + "/gel.png");
        select("1");
        EXPECT_EQ(preview_size(), (std::pair<int, int>{192, 192}));
        ASSERT_EQ(unlink((store_ + "/gel.png").c_str()), 0);
        ASSERT_EQ(c.replace(store_ + "/gel.png"), 0);
        select("0");
        EXPECT_EQ(preview_size(), (std::pair<int, int>{0, 0}));
        gtk_widget_destroy(window_);
        window_ = nullptr;
        ASSERT_EQ(remove((store_ + "/gel.png").c_str()), 0);
    }
}

TEST_F(FileListTest, ChooserFormHasNoCheckBoxesAndOpensOnlyFiles)
{
    // A root with a "." in its own path: only the part below the disk root
    // tells a folder from a file.
    const std::string dotted = root_->dir() + "/cabinet.2";
    ASSERT_EQ(mkdir(dotted.c_str(), 0755), 0);
    // The root is moved in this order: the variable, then platform_init to take it up, then store_
    // computed again, because the value from SetUp still points below the old root.
    setenv("TAVO_ROOT", dotted.c_str(), 1);
    platform_init();
    store_ = sys_path(kImageStorePath);
    write_png(store_ + "/Gel1/a.png", 40, 40, kBase);
    write_png(store_ + "/b.png", 30, 40, kBase);
    build(FALSE);
    EXPECT_EQ(column_offset, -1);
    EXPECT_EQ(gtk_tree_model_get_n_columns(model()), N_COLUMNS - 1);
    // Name 0, size 1, date 2, full name 3.
    EXPECT_EQ(full_name_of("0"), store_ + "/Gel1");
    EXPECT_EQ(full_name_of("1"), store_ + "/b.png");
    // The caller owns the returned list but not the columns in it, so only the list is freed.
    GList *columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(file_list::filelist));
    EXPECT_EQ(g_list_length(columns), 3u);
    g_list_free(columns);

    select("1");
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_loadimg_open));
    // 30 x 40 has the same proportions as the box, so the small picture is enlarged to fill it
    // exactly; the square one below stops at the width, 192 x 192.
    EXPECT_EQ(preview_size(), (std::pair<int, int>{192, 256}));
    select("0");
    EXPECT_FALSE(gtk_widget_get_sensitive(btn_loadimg_open)) << "open stays usable on a folder";
    EXPECT_EQ(preview_size(), (std::pair<int, int>{0, 0}));
    // Going back to a file after the folder checks that the button is enabled again, not just
    // disabled once.
    select("0:0");
    EXPECT_TRUE(gtk_widget_get_sensitive(btn_loadimg_open));
    EXPECT_EQ(preview_size(), (std::pair<int, int>{192, 192}));
}

TEST_F(FileListTest, SystemFormLeavesTheChoosersOpenButtonAlone)
{
    write_png(store_ + "/Gel1/a.png", 40, 40, kBase);
    build(TRUE);
    GtkWidget *open = gtk_button_new_with_label("Open");
    // The button is never packed into a container, so the test takes over its floating reference
    // and releases it at the end.
    g_object_ref_sink(open);
    btn_loadimg_open = open;
    // The chooser form runs with 1 here. With 2, selecting a folder must still empty the preview
    // but must not touch the button, although the global points to one.
    i_open_sys_flag = 2;
    select("0");
    EXPECT_TRUE(gtk_widget_get_sensitive(open));
    EXPECT_EQ(preview_size(), (std::pair<int, int>{0, 0}));
    // Cleared before the reference is dropped, so the global never points to a destroyed button.
    btn_loadimg_open = nullptr;
    g_object_unref(open);
}

TEST_F(FileListTest, UsbDiskListedWhenChosen)
{
    write_bytes(store_ + "/internal.tiff", 1, kBase);
    write_bytes(root_->path("/usbdisk/usb.tiff"), 1, kBase);
    // Set before build, which reads the disk. Both disks hold a file, so a single row named
    // usb.tiff shows that the lists are not mixed.
    disk_selection = 1;
    build(TRUE);
    ASSERT_EQ(shown_rows().size(), 1u);
    EXPECT_EQ(shown_rows()[0].name, "usb.tiff");
    EXPECT_EQ(full_name_of("0"), root_->path("/usbdisk/usb.tiff"));
    disk_selection = 0;
}

namespace {

// The colour of the preview's middle pixel, as 0xRRGGBB.
guint32 middle_colour(GtkWidget *preview)
{
    GdkPixbuf *p = gtk_image_get_pixbuf(GTK_IMAGE(preview));
    const guchar *px = gdk_pixbuf_get_pixels(p) + (gdk_pixbuf_get_height(p) / 2) * gdk_pixbuf_get_rowstride(p) +
                       (gdk_pixbuf_get_width(p) / 2) * gdk_pixbuf_get_n_channels(p);
    return guint32(px[0]) << 16 | guint32(px[1]) << 8 | px[2];
}

} // namespace

// Which previews count as long, from the header alone: large pictures up
// to the limit, not small ones, not those beyond it (never decoded), not
// what is no picture.
TEST_F(FileListTest, PreviewsOfLargePicturesAreTheLongOnes)
{
    write_png(store_ + "/small.png", 1600, 1200, kBase);
    write_png(store_ + "/edge.png", 2000, 4000, kBase);
    root_->write("/var/tavo_images/big.png", slow_png(3000, 3000));
    root_->write("/var/tavo_images/huge-claim.png", png_claiming(10000, 10000));
    root_->write("/var/tavo_images/photo-claim.jpeg", jpeg_claiming(6000, 8000));
    root_->write("/var/tavo_images/beyond.png", png_claiming(60000, 60000));
    root_->write("/var/tavo_images/text.png", std::string(5000, 'x'));
    root_->write("/var/tavo_images/empty.png", "");
    ASSERT_EQ(mkfifo((store_ + "/pipe.png").c_str(), 0644), 0);
    const struct {
        const char *file;
        bool is_long;
    } cases[] = {
        {"/small.png", false},       {"/edge.png", false},       {"/big.png", true},
        {"/huge-claim.png", true},   {"/photo-claim.jpeg", true}, {"/beyond.png", false},
        {"/text.png", false},        {"/empty.png", false},      {"/pipe.png", false},
        {"/missing.png", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(preview_decode_is_long(store_ + c.file), c.is_long) << c.file;
}

// A large picture decodes off the GUI thread: meanwhile the loop goes on
// (timers, redraws) and a touch is dropped, not kept for later; the
// finished preview then shows. A small one decodes at once on the GUI
// thread, and a touch queued meanwhile comes through after it.
TEST_F(FileListTest, LargePreviewDecodesWhileTheLoopGoesOnAndDropsTouches)
{
    root_->write("/var/tavo_images/big.png", slow_png(4000, 4000));
    write_png(store_ + "/small.png", 40, 40, kBase);
    const struct timespec times[2] = {{kBase + 10, 0}, {kBase + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (store_ + "/big.png").c_str(), times, 0), 0);
    build(TRUE);
    ASSERT_EQ(full_name_of("0"), store_ + "/big.png");
    ASSERT_EQ(full_name_of("1"), store_ + "/small.png");
    LongWorkWatch bystander;

    select("0");
    EXPECT_FALSE(long_work_running());
    EXPECT_GE(bystander.ticks_during_work, 5) << "the loop stood still during the decode";
    EXPECT_TRUE(bystander.touched);
    EXPECT_EQ(bystander.releases, 0) << "a touch during the decode came through";
    EXPECT_EQ(preview_size(), (std::pair<int, int>{192, 192}));
    EXPECT_EQ(middle_colour(preview_), 0x336699u);

    const int ticks = bystander.ticks_during_work;
    put_release(bystander.box);
    select("1");
    EXPECT_EQ(bystander.ticks_during_work, ticks) << "a small picture's preview was long work";
    EXPECT_EQ(bystander.releases, 1) << "the touch queued during a small preview was lost";
    EXPECT_EQ(preview_size(), (std::pair<int, int>{192, 192}));
    EXPECT_EQ(middle_colour(preview_), 0x336699u);
}

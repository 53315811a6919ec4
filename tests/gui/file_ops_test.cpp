// The system window's file operations through their handlers, on the real
// file list over a store under a test root, with the USB disk a small tmpfs
// mounted at the root's /usbdisk and listed in the root's /proc/mounts.
// Dialogs are answered by their markup.
#include <gtest/gtest.h>

#include "files/file_list.h"
#include "files/file_ops.h"

#include "platform/paths.h"
#include "shell/usb_utils.h"
#include "tests/support/gui_util.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Two mount tables for the root's /proc/mounts. Writing one or the other is how a test plugs the
// disk in or pulls it out: the text counts, even when the folder /usbdisk and its files are still
// there.
const std::string kUsbMounted = "/dev/root / ext4 rw 0 0\n/dev/sda1 /usbdisk vfat rw,relatime 0 0\n";
const std::string kUsbAbsent = "/dev/root / ext4 rw 0 0\n";

// Opens a span that each text below closes itself. An answerer matches by markup, so these strings
// have to equal the dialogs' texts to the last character.
const std::string kWhite = "<span font_desc=\"Sans 12\" foreground=\"white\">";
std::string delete_question(const char *count) { return kWhite + "Are you sure to delete " + count + " ?</span>"; }
const std::string kDeleteAll = kWhite + "Are you sure to delete ALL files ?</span>";
const std::string kInsertUsb = kWhite + "Please insert USB disk !</span>";
const std::string kTickFirst = kWhite + "Please tick the files first.</span>";
// The count comes with its noun, "1 file" or "3 files", so the caller also fixes the singular or
// plural. Unlike the kWhite texts this one sets no foreground.
std::string files_copied(const char *count)
{
    return std::string("<span font_desc=\"Sans 12\">") + count + " copied to USB disk.</span>";
}
const std::string kInsufficient = "<span font_desc=\"Sans 12\">Insufficient memory on USB drive !</span>";
std::string replace_question(const std::string &name)
{
    // The name goes into the markup unescaped, so pass names without markup characters. It is the
    // bare file name, without the folder it came from.
    return "<span foreground=\"white\">The file name " + name +
           " already exists in USB disk!\nAre you sure you want to replace it ?</span>";
}

// Takes a path without a leading slash and gives the full name inside the test root, the same form
// the list keeps in FULLNAME_COLUMN, so it serves for ticking and for looking on the disk.
std::string store(const std::string &relative) { return sys_path(std::string(kImageStorePath) + "/" + relative); }

bool exists(const std::string &path)
{
    // lstat looks at the entry itself: a link counts as present even when its target is gone, so a
    // leftover link cannot pass for a deleted one.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The list as the system window has it, with check boxes.
class FileOpsTest : public ::testing::Test {
protected:
    // Leaves the list without rows of the test's files: each test writes its files first and then
    // calls refresh_all_fileitems.
    void SetUp() override
    {
        root_.write("/proc/mounts", kUsbAbsent);
        disk_selection = 0;
        list_ = init_filelist(nullptr, TRUE);
        // The list is put in no window, so nobody else would take its floating reference. This one
        // is the fixture's own and is given back in TearDown.
        g_object_ref_sink(list_);
        // The handlers are called without a widget to start from, so they depend on this global
        // for the list.
        file_list::filelist = list_;
    }
    void TearDown() override
    {
        // Cleared before the widget goes, so that nothing run during the destruction finds a dying
        // list here.
        file_list::filelist = nullptr;
        gtk_widget_destroy(list_);
        // The destruction takes the widget apart, but the reference from SetUp keeps its memory
        // until this line.
        g_object_unref(list_);
        // A global that outlives the fixture. A test that chose the USB disk would otherwise hand
        // that choice to the next one.
        disk_selection = 0;
    }

    GtkTreeModel *model() { return gtk_tree_view_get_model(GTK_TREE_VIEW(list_)); }

    // The full names the list shows, in its order.
    std::vector<std::string> listed() { return selected_full_names(model(), TRUE); }
    // Compares whole paths over the rows of every level, so a file in a folder that is not
    // expanded is found too. The names are read afresh at each call, which shows the state after a
    // handler's refresh.
    bool lists(const std::string &full_name)
    {
        for (const std::string &n : listed())
            if (n == full_name)
                return true;
        return false;
    }

    // Ticks the rows of these full names, as a touch on their check boxes.
    void tick(const std::vector<std::string> &full_names)
    {
        // GTK takes a plain C callback, so the lambda can capture nothing and gets the names
        // through the data pointer. The walk ends before tick returns, so pointing at the caller's
        // vector is enough.
        struct Wanted {
            const std::vector<std::string> *names;
            GtkTreeModel *model;
        } wanted{&full_names, model()};
        // Visits the rows of every level. Names that match no row are passed over silently, so a
        // test has to refresh the list before it ticks new files.
        gtk_tree_model_foreach(
            model(),
            [](GtkTreeModel *m, GtkTreePath *, GtkTreeIter *it, gpointer data) -> gboolean {
                auto *w = static_cast<Wanted *>(data);
                gchar *full = nullptr;
                // The getter hands out a copy of the string, hence the g_free below; -1 ends the
                // column list. Adding column_offset keeps the column right in either form of the
                // list.
                gtk_tree_model_get(m, it, column_offset + FULLNAME_COLUMN, &full, -1);
                for (const std::string &n : *w->names)
                    if (full != nullptr && n == full)
                        gtk_tree_store_set(GTK_TREE_STORE(m), it, column_offset + FILE_SEL, TRUE, -1);
                g_free(full);
                // TRUE would end the walk at the first row.
                return FALSE;
            },
            &wanted);
    }

    TempRoot root_;
    GtkWidget *list_ = nullptr;
};

// The response a dialog gives to Enter.
gint default_response(GtkWidget *dialog)
{
    // A dialog without a default widget gives GTK_RESPONSE_NONE, which equals neither Yes nor No,
    // so a missing default fails the tests that expect No.
    GtkWidget *widget = gtk_window_get_default_widget(GTK_WINDOW(dialog));
    return widget != nullptr ? gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), widget) : GTK_RESPONSE_NONE;
}

bool red_background(GtkWidget *dialog)
{
    // The modifier style holds just what was set on this one widget, not what the theme gives. The
    // flag tells that a normal background was set, whatever its colour. The style belongs to the
    // widget and is not freed here.
    GtkRcStyle *style = gtk_widget_get_modifier_style(dialog);
    return (style->color_flags[GTK_STATE_NORMAL] & GTK_RC_BG) != 0;
}

TEST_F(FileOpsTest, DeleteSelectedAsksWithTheCountAndRemovesOnlyFiles)
{
    root_.write("/var/tavo_images/a.tiff", "a");
    // The name holds spaces, a dash and a shell substitution: it has to be deleted as the plain
    // name it is.
    root_.write("/var/tavo_images/$(touch PWNED) -x.tiff", "b");
    root_.write("/var/tavo_images/F/c.tiff", "c");
    refresh_all_fileitems();

    // Three rows, one a folder: the count is 3, only the files go.
    tick({store("a.tiff"), store("$(touch PWNED) -x.tiff"), store("F")});
    // Starts as the wrong answer, so the check for No below also fails when the dialog never came
    // up.
    gint default_answer = GTK_RESPONSE_YES;
    // An answerer has to stand before the handler is called: the handler returns only after its
    // dialog has been answered.
    DialogAnswerer no(delete_question("3 files"), GTK_RESPONSE_NO,
                      [&](GtkWidget *d) { default_answer = default_response(d); });
    del_file_clicked(nullptr, nullptr);
    EXPECT_TRUE(no.answered());
    EXPECT_EQ(default_answer, GTK_RESPONSE_NO);
    EXPECT_TRUE(exists(store("a.tiff")));

    // Ticking sets the box and does not flip it, so this is right whether or not the ticks
    // outlived the refused question.
    tick({store("a.tiff"), store("$(touch PWNED) -x.tiff"), store("F")});
    DialogAnswerer yes(delete_question("3 files"), GTK_RESPONSE_YES);
    del_file_clicked(nullptr, nullptr);
    EXPECT_TRUE(yes.answered());
    EXPECT_FALSE(exists(store("a.tiff")));
    EXPECT_FALSE(exists(store("$(touch PWNED) -x.tiff")));
    // A ticked folder counts in the question but stands for itself alone: the file inside was not
    // ticked and stays.
    EXPECT_TRUE(exists(store("F/c.tiff")));
    EXPECT_FALSE(root_.exists("/PWNED"));
    // Refreshed: the list shows what is left.
    EXPECT_EQ(listed(), (std::vector<std::string>{store("F"), store("F/c.tiff")}));

    tick({store("F/c.tiff")});
    DialogAnswerer one(delete_question("1 file"), GTK_RESPONSE_YES);
    del_file_clicked(nullptr, nullptr);
    EXPECT_TRUE(one.answered());
    EXPECT_FALSE(exists(store("F/c.tiff")));
}

TEST_F(FileOpsTest, DeleteSelectedWithNothingTickedSaysSoAndRefreshes)
{
    refresh_all_fileitems();
    // Written after the refresh, so the list does not know this file yet. It can show up below
    // only if the handler itself refreshes.
    root_.write("/var/tavo_images/new.tiff", "n");
    // Ready to say Yes to a question about 0 files. It must stay unused: with nothing ticked the
    // question is not asked at all.
    DialogAnswerer any(delete_question("0 files"), GTK_RESPONSE_YES);
    DialogAnswerer tick_first(kTickFirst, GTK_RESPONSE_CLOSE, [](GtkWidget *d) { EXPECT_TRUE(red_background(d)); });
    del_file_clicked(nullptr, nullptr);
    EXPECT_FALSE(any.answered());
    EXPECT_TRUE(tick_first.answered());
    EXPECT_TRUE(lists(store("new.tiff")));
    EXPECT_TRUE(exists(store("new.tiff")));
}

// Each operation on the ticked rows, with rows listed (and one of them
// highlighted, as a touch on a row's name does) but none ticked: the red
// message, nothing done.
TEST_F(FileOpsTest, OperationsOnTickedRowsWithNoneTickedAskForTicks)
{
    Tmpfs usb(root_.path("/usbdisk"), "1m");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    // The tmpfs gives the disk its space, this table makes it count as plugged in. With the absent
    // table the copy would ask for a disk before it came to the ticks.
    root_.write("/proc/mounts", kUsbMounted);
    root_.write("/var/tavo_images/a.tiff", "a");
    ASSERT_EQ(mkdir(store("Empty").c_str(), 0755), 0);
    refresh_all_fileitems();
    GtkTreePath *first = gtk_tree_path_new_first();
    // The highlight is the tree view's selection, a tick is the FILE_SEL value in the row. The
    // operations must go by the tick.
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list_)), first);
    gtk_tree_path_free(first);

    // The data pointer matters to the copy handler: 0 copies the ticked rows, 1 all rows.
    const struct {
        const char *name;
        void (*handler)(GtkButton *, gpointer);
        gpointer data;
    } cases[] = {
        {"Copy To USB", copy_to_usb_clicked, GINT_TO_POINTER(0)},
        {"Delete Selected", del_file_clicked, nullptr},
        {"Remove Folder", remove_folder_clicked, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new answerer in each round, so every handler has to raise the message itself.
        DialogAnswerer tick_first(kTickFirst, GTK_RESPONSE_CLOSE,
                                  [](GtkWidget *d) { EXPECT_TRUE(red_background(d)); });
        c.handler(nullptr, c.data);
        EXPECT_TRUE(tick_first.answered());
        EXPECT_TRUE(exists(store("a.tiff")));
        EXPECT_TRUE(exists(store("Empty")));
        EXPECT_FALSE(exists(sys_path("/usbdisk/a.tiff")));
    }
}

TEST_F(FileOpsTest, DeleteStopsWhenTheUsbDiskWasPulledOut)
{
    // A plain folder stands in for the disk here, with no tmpfs, so the file can still be looked
    // at after the disk is "pulled out".
    root_.write("/usbdisk/u.tiff", "u");
    root_.write("/var/tavo_images/a.tiff", "a");
    root_.write("/proc/mounts", kUsbMounted);
    disk_selection = 1;
    refresh_all_fileitems();
    tick({sys_path("/usbdisk/u.tiff")});
    // Changed after the ticking: the list still shows the disk's rows when the handler starts, and
    // the handler has to notice by itself.
    root_.write("/proc/mounts", kUsbAbsent);

    DialogAnswerer question(delete_question("1 file"), GTK_RESPONSE_YES);
    del_file_clicked(nullptr, nullptr);
    EXPECT_FALSE(question.answered());
    // The choice falls back to the internal store, and the list is filled from there: a.tiff shows
    // although no test code refreshed it.
    EXPECT_EQ(disk_selection, 0);
    EXPECT_TRUE(exists(sys_path("/usbdisk/u.tiff")));
    EXPECT_TRUE(lists(store("a.tiff")));
}

TEST_F(FileOpsTest, DeleteAllEmptiesTheStoreAndMakesItAgain)
{
    root_.write("/var/tavo_images/HEADER.txt", "header");
    root_.write("/var/tavo_images/G/a.tiff", "a");
    root_.write("/outside/kept.tiff", "kept");
    // A link inside the store to a folder outside it. Emptying the store must remove the link
    // itself and not go through it to kept.tiff.
    ASSERT_EQ(symlink(root_.path("/outside").c_str(), store("G/link").c_str()), 0);
    refresh_all_fileitems();

    DialogAnswerer no(kDeleteAll, GTK_RESPONSE_NO);
    del_all_file_clicked(nullptr, nullptr);
    EXPECT_TRUE(no.answered());
    EXPECT_TRUE(exists(store("G/a.tiff")));

    gint default_answer = GTK_RESPONSE_YES;
    DialogAnswerer yes(kDeleteAll, GTK_RESPONSE_YES, [&](GtkWidget *d) { default_answer = default_response(d); });
    del_all_file_clicked(nullptr, nullptr);
    EXPECT_TRUE(yes.answered());
    EXPECT_EQ(default_answer, GTK_RESPONSE_NO);
    // The store folder must exist again afterwards, empty.
    EXPECT_TRUE(root_.exists("/var/tavo_images"));
    EXPECT_FALSE(exists(store("HEADER.txt")));
    EXPECT_FALSE(exists(store("G")));
    EXPECT_EQ(root_.read("/outside/kept.tiff"), "kept");
    EXPECT_TRUE(listed().empty());
}

TEST_F(FileOpsTest, RemoveFolderShowsTheCutNameAndGoesOn)
{
    const std::string long_name = "Folder_" + std::string(50, 'n'); // "/var/tavo_images/" + 57: 75 with the slash
    root_.write("/var/tavo_images/" + long_name + "/x.tiff", "x");
    ASSERT_EQ(mkdir(store("Empty").c_str(), 0755), 0);
    refresh_all_fileitems();

    tick({store(long_name), store("Empty")});
    // The 17 characters of "/var/tavo_images/" leave 40 of the name's 57: "Folder_" and 33 times
    // n. With the dots the text is 60 long. The path is shown as on the device, without the test
    // root in front.
    const std::string shown = ("/var/tavo_images/" + long_name).substr(0, 57) + "...";
    DialogAnswerer close(kWhite + shown + " folder is not empty!</span>", GTK_RESPONSE_CLOSE,
                         [](GtkWidget *d) { EXPECT_TRUE(red_background(d)); });
    remove_folder_clicked(nullptr, nullptr);
    EXPECT_TRUE(close.answered());
    // The refusal for the full folder does not keep the empty one from being removed.
    EXPECT_FALSE(exists(store("Empty")));
    EXPECT_TRUE(exists(store(long_name + "/x.tiff")));
    EXPECT_FALSE(lists(store("Empty")));
}

TEST_F(FileOpsTest, CopyWithoutUsbDiskAsksForOne)
{
    root_.write("/var/tavo_images/a.tiff", "a");
    refresh_all_fileitems();
    tick({store("a.tiff")});
    // SetUp wrote the table without a USB disk, so the copy has to stop at this message.
    DialogAnswerer close(kInsertUsb, GTK_RESPONSE_CLOSE, [](GtkWidget *d) { EXPECT_TRUE(red_background(d)); });
    copy_to_usb_clicked(nullptr, GINT_TO_POINTER(0));
    EXPECT_TRUE(close.answered());
    EXPECT_FALSE(exists(sys_path("/usbdisk/a.tiff")));
}

TEST_F(FileOpsTest, CopyRefusesASetLargerThanTheFreeSpace)
{
    Tmpfs usb(root_.path("/usbdisk"), "64k");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root_.write("/proc/mounts", kUsbMounted);
    root_.write("/usbdisk/filler.bin", std::string(40 * 1024, 'f')); // 24 KiB free
    root_.write("/var/tavo_images/a.tiff", std::string(16 * 1024, 'a'));
    root_.write("/var/tavo_images/F/b.tiff", std::string(16 * 1024, 'b'));
    refresh_all_fileitems();

    // Each file alone fits; together they do not, and nothing is copied.
    DialogAnswerer close(kInsufficient, GTK_RESPONSE_CLOSE, [](GtkWidget *d) { EXPECT_FALSE(red_background(d)); });
    // With 1 as data the set is every row, so nothing needs a tick. The two files need 16 + 16 =
    // 32 KiB against 24 free.
    copy_to_usb_clicked(nullptr, GINT_TO_POINTER(1));
    EXPECT_TRUE(close.answered());
    EXPECT_FALSE(exists(sys_path("/usbdisk/a.tiff")));
    EXPECT_FALSE(exists(sys_path("/usbdisk/b.tiff")));

    // Alone, 16 KiB go into the 24 free. The copy lands at the top of the disk as b.tiff, without
    // its folder F.
    tick({store("F/b.tiff")});
    DialogAnswerer copied(files_copied("1 file"), GTK_RESPONSE_CLOSE,
                          [](GtkWidget *d) { EXPECT_FALSE(red_background(d)); });
    copy_to_usb_clicked(nullptr, GINT_TO_POINTER(0));
    EXPECT_TRUE(copied.answered());
    EXPECT_EQ(root_.read("/usbdisk/b.tiff"), std::string(16 * 1024, 'b'));
    EXPECT_FALSE(exists(sys_path("/usbdisk/a.tiff")));
}

TEST_F(FileOpsTest, CopyReportsTheFilesThatDidNotFitAndKeepsTheOldOnes)
{
    Tmpfs usb(root_.path("/usbdisk"), "64k");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root_.write("/proc/mounts", kUsbMounted);
    root_.write("/usbdisk/b.tiff", "older");
    root_.write("/usbdisk/c.tiff", "keep me");
    root_.write("/var/tavo_images/a.tiff", std::string(8192, 'a'));
    root_.write("/var/tavo_images/c.tiff", "new c");
    // Sparse: small in the store, a whole MiB once written out.
    const int fd = open(store("b.tiff").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "b", 1), 1);
    // Stretches the file to 1 MiB with a hole. The check before the copy passes it, as it takes up
    // little space in the store; the 64 KiB disk then runs full in the middle of writing.
    ASSERT_EQ(ftruncate(fd, 1024 * 1024), 0);
    close(fd);
    refresh_all_fileitems();

    tick({store("a.tiff"), store("b.tiff"), store("c.tiff")});
    DialogAnswerer replace_b(replace_question("b.tiff"), GTK_RESPONSE_YES);
    DialogAnswerer keep_c(replace_question("c.tiff"), GTK_RESPONSE_NO);
    // Only b.tiff counts as failed. c.tiff was kept by the user's own answer, which is no error.
    DialogAnswerer report(kWhite + "1 file could not be copied to USB disk !\nThe first: /var/tavo_images/b.tiff</span>",
                          GTK_RESPONSE_CLOSE, [](GtkWidget *d) { EXPECT_TRUE(red_background(d)); });
    copy_to_usb_clicked(nullptr, GINT_TO_POINTER(0));
    EXPECT_TRUE(replace_b.answered());
    EXPECT_TRUE(keep_c.answered());
    EXPECT_TRUE(report.answered());
    EXPECT_EQ(root_.read("/usbdisk/a.tiff"), std::string(8192, 'a'));
    // The answer was Yes, yet the old content is still there: a copy that fails must not cost the
    // file it was to replace.
    EXPECT_EQ(root_.read("/usbdisk/b.tiff"), "older");
    EXPECT_EQ(root_.read("/usbdisk/c.tiff"), "keep me");
    // Nothing half-written is left.
    std::vector<std::string> on_usb;
    GDir *dir = g_dir_open(root_.path("/usbdisk").c_str(), 0, nullptr);
    ASSERT_NE(dir, nullptr);
    // GLib leaves out "." and "..", so a.tiff, b.tiff and c.tiff make 3, and a leftover partial
    // file would be a fourth.
    while (const char *n = g_dir_read_name(dir))
        on_usb.push_back(n);
    g_dir_close(dir);
    EXPECT_EQ(on_usb.size(), 3u);
}

// The count says what reached the disk: skipped rows and folders are not
// counted, a set that copied nothing says 0.
TEST_F(FileOpsTest, CopyThatWorkedSaysHowManyFiles)
{
    Tmpfs usb(root_.path("/usbdisk"), "1m");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root_.write("/proc/mounts", kUsbMounted);
    root_.write("/usbdisk/c.tiff", "old c");
    // Each file's content is its own path in the store, so a copy on the disk tells where it came
    // from.
    for (const char *name : {"a.tiff", "F/b.tiff", "c.tiff", "d.tiff"})
        root_.write(std::string("/var/tavo_images/") + name, name);
    refresh_all_fileitems();

    tick({store("a.tiff"), store("F/b.tiff"), store("d.tiff")});
    // None of these three names is on the disk yet, so no replace question comes up.
    DialogAnswerer three(files_copied("3 files"), GTK_RESPONSE_CLOSE,
                         [](GtkWidget *d) { EXPECT_FALSE(red_background(d)); });
    copy_to_usb_clicked(nullptr, GINT_TO_POINTER(0));
    EXPECT_TRUE(three.answered());
    EXPECT_EQ(root_.read("/usbdisk/b.tiff"), "F/b.tiff");

    // All rows: the folder F is not a file, c.tiff is kept at the question,
    // a, b and d are replaced.
    DialogAnswerer keep_c(replace_question("c.tiff"), GTK_RESPONSE_NO);
    // The first copy put a, b and d on the disk, so now each of them asks before it is replaced.
    DialogAnswerer replace(replace_question("a.tiff"), GTK_RESPONSE_YES);
    DialogAnswerer replace_b(replace_question("b.tiff"), GTK_RESPONSE_YES);
    DialogAnswerer replace_d(replace_question("d.tiff"), GTK_RESPONSE_YES);
    DialogAnswerer again(files_copied("3 files"), GTK_RESPONSE_CLOSE);
    copy_to_usb_clicked(nullptr, GINT_TO_POINTER(1));
    EXPECT_TRUE(keep_c.answered());
    EXPECT_TRUE(again.answered());
    EXPECT_EQ(root_.read("/usbdisk/c.tiff"), "old c");

    refresh_all_fileitems(); // no ticks left
    tick({store("c.tiff")});
    DialogAnswerer keep(replace_question("c.tiff"), GTK_RESPONSE_NO);
    // Keeping the only ticked file is no failure: the normal message comes, with a count of 0 and
    // the plural.
    DialogAnswerer none(files_copied("0 files"), GTK_RESPONSE_CLOSE);
    copy_to_usb_clicked(nullptr, GINT_TO_POINTER(0));
    EXPECT_TRUE(keep.answered());
    EXPECT_TRUE(none.answered());
}

} // namespace

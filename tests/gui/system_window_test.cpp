// The system window opened through the main window's system button
// handler, looked at and driven while it runs its modal loop.
#include "files/system_window.h"

#include "files/file_list.h"
#include "settings/settings.h"
#include "shell/main_widgets.h"
#include "shell/usb_utils.h"
#include "tests/support/gui_util.h"
#include "tests/support/main_window_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One line as the kernel writes it in /proc/mounts: device, mount point, file system, options and
// two numbers.
const char kUsbMounted[] = "/dev/sdb1 /usbdisk vfat rw,relatime 0 0\n";
// Tags a dialog that has already had its step. The tag goes with the dialog, whereas a remembered
// pointer could match a new window at the same address.
const char kSeenKey[] = "system-window-test-seen";

// The five buttons that work on the internal disk only.
const char *const kInternalOnly[] = {"Create\nFolder", "Remove\nFolder", "Copy All\nTo USB", "Copy To\nUSB",
                                     "Delete\nAll"};

// Searches depth first and returns the first button whose label is exactly the same, line break
// included, or nullptr.
GtkWidget *find_button(GtkWidget *widget, const std::string &label)
{
    if (GTK_IS_BUTTON(widget)) {
        // The label is null for a button that holds some other widget. For a stock button it is
        // the stock id, which is why the close button can be found by GTK_STOCK_CLOSE.
        const gchar *text = gtk_button_get_label(GTK_BUTTON(widget));
        if (text != nullptr && label == text)
            return widget;
    }
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *c = children; c != nullptr && found == nullptr; c = c->next)
        found = find_button(GTK_WIDGET(c->data), label);
    // The list is a fresh copy that the caller frees; the widgets in it still belong to the
    // container.
    g_list_free(children);
    return found;
}

bool sensitive(GtkWidget *dialog, const char *label)
{
    // A missing button is reported as a failure here, because the false returned for it would
    // otherwise satisfy a test that expects a disabled button.
    GtkWidget *button = find_button(dialog, label);
    EXPECT_NE(button, nullptr) << label;
    return button != nullptr && gtk_widget_get_sensitive(button);
}

bool active(GtkWidget *toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE; }

// The names of the list's top rows.
std::vector<std::string> top_names()
{
    std::vector<std::string> names;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *name = nullptr;
        // The model hands out a copy of the string, freed below, and -1 ends the list of columns.
        // A row without a name gives null and is listed as an empty string.
        gtk_tree_model_get(model, &it, FILENAME_COLUMN, &name, -1);
        names.push_back(name != nullptr ? name : "");
        g_free(name);
    }
    return names;
}

// Runs the system window from its real handler. Each step runs once on the
// next system window that shows (a new one after the last step's); the
// window left open after the last step is closed with its close button.
// A watchdog closes everything after a failure.
class SystemWindowRun {
public:
    using Step = std::function<void(GtkWidget *dialog)>;

    // The whole run happens inside the constructor, so steps may capture the test's local
    // variables by reference.
    explicit SystemWindowRun(std::vector<Step> steps) : steps_(std::move(steps))
    {
        // Both timers must be in place before the click, which does not return until the window
        // has closed.
        source_ = gdk_threads_add_timeout(20, tick, this);
        watchdog_ = gdk_threads_add_timeout_seconds(30, stuck, this);
        sys_setup_clicked(btn_sys, nullptr, nullptr);
        // tick and stuck return TRUE every time, so both sources still exist and can be removed by
        // their ids.
        g_source_remove(source_);
        g_source_remove(watchdog_);
        EXPECT_EQ(next_, steps_.size()) << "steps left when the window closed";
    }

private:
    static gboolean tick(gpointer data)
    {
        auto *self = static_cast<SystemWindowRun *>(data);
        // There is no window yet, or one has closed and the next is still to come.
        if (file_list::filelist == nullptr)
            return TRUE;
        GtkWidget *dialog = gtk_widget_get_toplevel(file_list::filelist);
        // An unmapped window has no final size or position to look at, and a tagged one has
        // already had its step.
        if (!gtk_widget_get_mapped(dialog) || g_object_get_data(G_OBJECT(dialog), kSeenKey) != nullptr)
            return TRUE;
        g_object_set_data(G_OBJECT(dialog), kSeenKey, GINT_TO_POINTER(1));
        // The index moves on before the step runs, so a watchdog report gives the number after the
        // step last started.
        if (self->next_ < self->steps_.size())
            self->steps_[self->next_++](dialog);
        // The step may have replaced the window.
        if (self->next_ == self->steps_.size() && file_list::filelist != nullptr &&
            gtk_widget_get_toplevel(file_list::filelist) == dialog)
            gtk_button_clicked(GTK_BUTTON(find_button(dialog, GTK_STOCK_CLOSE)));
        // Kept running because a step may open another system window that needs the next step.
        return TRUE;
    }
    static gboolean stuck(gpointer data)
    {
        auto *self = static_cast<SystemWindowRun *>(data);
        ADD_FAILURE() << "stuck at step " << self->next_;
        // With no steps left, tick closes any further window by itself. The count check after the
        // run then passes, but the failure is already recorded.
        self->next_ = self->steps_.size();
        if (file_list::filelist != nullptr)
            gtk_dialog_response(GTK_DIALOG(gtk_widget_get_toplevel(file_list::filelist)), GTK_RESPONSE_CLOSE);
        // Stays active so that a window still open after another 30 seconds is answered again.
        return TRUE;
    }

    std::vector<Step> steps_;
    // Index of the step for the next new window; equal to the number of steps when nothing is left
    // to run.
    size_t next_ = 0;
    guint source_ = 0, watchdog_ = 0;
};

class SystemWindowTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // These are globals that outlive a test, so each test starts from the internal disk and
        // the default settings.
        disk_selection = 0;
        b_def_filename = FALSE;
        b_def_deleteall = 0;
        // One file with its own name on each disk, so the list alone shows which disk it was read
        // from.
        root_->write("/var/tavo_images/internal.tiff", "i");
        root_->write("/usbdisk/usb.tiff", "u");
    }
    void TearDown() override
    {
        disk_selection = 0;
        b_def_filename = FALSE;
        b_def_deleteall = 0;
        // Lets the destruction of the window finish before the pointers are checked; a pointer
        // still set would refer to a dead widget.
        process_pending_events();
        EXPECT_EQ(file_list::filelist, nullptr);
        EXPECT_EQ(file_list::btn_usb, nullptr);
        EXPECT_EQ(file_list::lb_disk_usage, nullptr);
    }
};

} // namespace

TEST_F(SystemWindowTest, OpensOnTheStoreWithItsRowsAndFitsTheScreen)
{
    SystemWindowRun run({[&](GtkWidget *dialog) {
        // The button is drawn pressed while the window is open and must be back to normal once the
        // run has returned.
        EXPECT_EQ(gtk_widget_get_state(btn_sys), GTK_STATE_ACTIVE) << "the system button shows pressed";
        GtkAllocation a;
        gtk_widget_get_allocation(dialog, &a);
        EXPECT_LE(a.width, 800);
        EXPECT_LE(a.height, 600);
        gint x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(dialog), &x, &y);
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        for (const char *label : {"Touch Screen\nCalibration", "Network\nSettings", "System\nTime",
                                  "Default\nSettings", "System\nUpgrade", "About", "Create\nFolder",
                                  "Remove\nFolder", "Copy All\nTo USB", "Copy To\nUSB", "Delete\nSelected",
                                  "Delete\nAll", "Short\nFile name"})
            EXPECT_TRUE(sensitive(dialog, label)) << label;
        EXPECT_TRUE(active(file_list::btn_internal));
        EXPECT_EQ(top_names(), std::vector<std::string>{"internal.tiff"});
        const gchar *usage = gtk_label_get_label(GTK_LABEL(file_list::lb_disk_usage));
        // rfind with position 0 can match only at the very start, so this tests how the text
        // begins and leaves the used amount after it open.
        EXPECT_EQ(std::string(usage).rfind("<span foreground=\"blue\">Disk usage: (0%) ", 0), 0u) << usage;
        EXPECT_NE(std::string(usage).find(" / 14336.00MB</span>"), std::string::npos) << usage;
    }});
    EXPECT_EQ(gtk_widget_get_state(btn_sys), GTK_STATE_NORMAL);
}

TEST_F(SystemWindowTest, UsbChosenWithoutADiskSnapsBack)
{
    // Only the root file system is listed. The file under /usbdisk exists all the same, so the
    // mount table is what decides.
    root_->write("/proc/mounts", "/dev/root / ext4 rw 0 0\n");
    SystemWindowRun run({[&](GtkWidget *dialog) {
        // The toggled signal runs its handlers inside this call, so the snap back to the internal
        // disk is complete when it returns.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(file_list::btn_usb), TRUE);
        EXPECT_TRUE(active(file_list::btn_internal));
        EXPECT_FALSE(active(file_list::btn_usb));
        EXPECT_EQ(disk_selection, 0);
        EXPECT_EQ(top_names(), std::vector<std::string>{"internal.tiff"});
        for (const char *label : kInternalOnly)
            EXPECT_TRUE(sensitive(dialog, label)) << label;
    }});
}

TEST_F(SystemWindowTest, UsbDiskChosenAtOpenDisablesTheInternalOnlyButtons)
{
    root_->write("/proc/mounts", kUsbMounted);
    // Set before the window opens, as if the USB disk had been chosen the last time.
    disk_selection = 1;
    SystemWindowRun run({[&](GtkWidget *dialog) {
        EXPECT_TRUE(active(file_list::btn_usb));
        EXPECT_EQ(top_names(), std::vector<std::string>{"usb.tiff"});
        for (const char *label : kInternalOnly)
            EXPECT_FALSE(sensitive(dialog, label)) << label;
        // Deleting selected files works on both disks, so this button is not among the
        // internal-only ones.
        EXPECT_TRUE(sensitive(dialog, "Delete\nSelected"));
        // And back on the store they all come back.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(file_list::btn_internal), TRUE);
        EXPECT_EQ(disk_selection, 0);
        EXPECT_EQ(top_names(), std::vector<std::string>{"internal.tiff"});
        for (const char *label : kInternalOnly)
            EXPECT_TRUE(sensitive(dialog, label)) << label;
    }});
}

TEST_F(SystemWindowTest, UsbDiskGoneSinceLastTimeOpensOnTheStore)
{
    // The choice is left over from an earlier window, but this test mounts no disk; opening has to
    // put the selection back to 0 and not just show the other list.
    disk_selection = 1;
    SystemWindowRun run({[&](GtkWidget *) {
        EXPECT_TRUE(active(file_list::btn_internal));
        EXPECT_EQ(disk_selection, 0);
        EXPECT_EQ(top_names(), std::vector<std::string>{"internal.tiff"});
    }});
}

TEST_F(SystemWindowTest, NameModeSwitchReopensOnTheSameDiskWithTheOtherLabel)
{
    root_->write("/proc/mounts", kUsbMounted);
    disk_selection = 1;
    auto switch_mode = [&](const char *shown, GtkPolicyType horizontal) {
        // Captures by value, since the returned step runs after the call that made it has ended
        // and its parameters are gone.
        return [=](GtkWidget *dialog) {
            EXPECT_TRUE(active(file_list::btn_usb));
            EXPECT_EQ(top_names(), std::vector<std::string>{"usb.tiff"});
            GtkWidget *scrolled = gtk_widget_get_parent(file_list::filelist);
            GtkPolicyType h, v;
            gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &h, &v);
            EXPECT_EQ(h, horizontal);
            EXPECT_EQ(v, GTK_POLICY_ALWAYS);
            GtkWidget *mode = find_button(dialog, shown);
            // Leaves this step only. The mode is then not switched, and the unused steps show up
            // in the count when the window closes.
            ASSERT_NE(mode, nullptr) << shown;
            EXPECT_EQ(mode, file_list::btn_filename);
            // From a source of its own: the new window runs its modal loop
            // inside the click, and this step's source must go on meanwhile.
            click_later(mode);
        };
    };
    // Three windows in a row: the first offers Short and is clicked, the second offers Long and is
    // clicked, the third offers Short again. Two switches bring b_def_filename back to FALSE, with
    // the USB disk still chosen.
    SystemWindowRun run({switch_mode("Short\nFile name", GTK_POLICY_NEVER),
                         switch_mode("Long\nFile name", GTK_POLICY_ALWAYS), [&](GtkWidget *dialog) {
                             EXPECT_EQ(b_def_filename, FALSE);
                             EXPECT_NE(find_button(dialog, "Short\nFile name"), nullptr);
                             EXPECT_EQ(disk_selection, 1);
                         }});
    EXPECT_EQ(gtk_widget_get_state(btn_sys), GTK_STATE_NORMAL);
}

TEST_F(SystemWindowTest, DeleteAllFollowsItsSetting)
{
    // A setting of 1 disables the button and 0 enables it; having both in one test shows that each
    // new window reads the setting afresh.
    for (int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        b_def_deleteall = setting;
        SystemWindowRun run({[&](GtkWidget *dialog) {
            EXPECT_EQ(sensitive(dialog, "Delete\nAll"), setting == 0);
            EXPECT_TRUE(sensitive(dialog, "Delete\nSelected"));
            // The disk toggle keeps to the setting as well.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(file_list::btn_usb), TRUE);
            EXPECT_EQ(sensitive(dialog, "Delete\nAll"), setting == 0);
        }});
    }
}

// A second touch while an operation waits (here at its question) must find
// nothing to touch: every button of the window, Close too, is insensitive
// and the window refuses to be closed; afterwards all is as before.
TEST_F(SystemWindowTest, ButtonsTakeNoTouchWhileAnOperationRuns)
{
    const char *const labels[] = {"Touch Screen\nCalibration", "About", "Create\nFolder", "Copy To\nUSB",
                                  "Delete\nSelected", "Delete\nAll", "Short\nFile name", GTK_STOCK_CLOSE};
    SystemWindowRun run({[&](GtkWidget *dialog) {
        GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist));
        GtkTreeIter it;
        ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &it));
        gtk_tree_store_set(GTK_TREE_STORE(model), &it, FILE_SEL, TRUE, -1);
        bool asked = false;
        DialogAnswerer no("<span font_desc=\"Sans 12\" foreground=\"white\">Are you sure to delete 1 file ?</span>",
                          GTK_RESPONSE_NO, [&](GtkWidget *) {
                              asked = true;
                              for (const char *label : labels)
                                  EXPECT_FALSE(gtk_widget_is_sensitive(find_button(dialog, label))) << label;
                              EXPECT_FALSE(gtk_widget_is_sensitive(file_list::btn_usb));
                              GdkEvent *close = gdk_event_new(GDK_DELETE);
                              close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
                              gtk_main_do_event(close);
                              gdk_event_free(close);
                              EXPECT_NE(file_list::filelist, nullptr) << "the window closed during the operation";
                          });
        gtk_button_clicked(GTK_BUTTON(find_button(dialog, "Delete\nSelected")));
        EXPECT_TRUE(asked);
        for (const char *label : labels)
            EXPECT_TRUE(gtk_widget_is_sensitive(find_button(dialog, label))) << label;
        EXPECT_TRUE(gtk_widget_is_sensitive(file_list::btn_usb));
    }});
    EXPECT_TRUE(root_->exists("/var/tavo_images/internal.tiff"));
}

namespace {
// At namespace scope because the recording functions take no argument and have no other place to
// leave what they saw.
std::vector<AdministrationButton> administration_calls;
// Each button gets its own function, with the button fixed at compile time, so the record tells
// which handler was called.
template <AdministrationButton which> void record_administration() { administration_calls.push_back(which); }
} // namespace

TEST_F(SystemWindowTest, AdministrationButtonsRunTheirInstalledWindows)
{
    // The list outlives a test, so entries from an earlier run in the same process are dropped
    // first.
    administration_calls.clear();
    set_administration_handler(AdministrationButton::Network, record_administration<AdministrationButton::Network>);
    set_administration_handler(AdministrationButton::About, record_administration<AdministrationButton::About>);
    SystemWindowRun run({[&](GtkWidget *dialog) {
        // "System\nTime" has no window installed: nothing happens.
        for (const char *label : {"About", "System\nTime", "Network\nSettings"})
            gtk_button_clicked(GTK_BUTTON(find_button(dialog, label)));
    }});
    // Taken out again so that later tests do not find these recorders installed.
    set_administration_handler(AdministrationButton::Network, nullptr);
    set_administration_handler(AdministrationButton::About, nullptr);
    // The record follows the order of the clicks, About before Network, and the System Time click
    // between them leaves no entry.
    EXPECT_EQ(administration_calls,
              (std::vector<AdministrationButton>{AdministrationButton::About, AdministrationButton::Network}));
}

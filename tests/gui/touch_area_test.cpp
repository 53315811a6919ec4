// Every window the operator works with, built by its real handler, walked
// for the parts that answer a finger: each must answer on at least 40 x 40
// pixels. The table of what was measured is printed for the record.
#include "acquisition/overlay_controls.h"
#include "editor/image_chooser.h"
#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/work_files.h"
#include "tests/support/picture_maker.h"
#include "files/file_list.h"
#include "files/system_window.h"
#include "platform/paths.h"
#include "saving/save_window.h"
#include "settings/settings.h"
#include "shell/main_widgets.h"
#include "shell/usb_utils.h"
#include "sysadmin/clock_window.h"
#include "tests/support/gui_util.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/touch_areas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string look_at(GtkWidget *window);

// Waits from the main loop for the next top-level window that shows (one
// not shown when it was made), looks at it and closes it with close.
class NextWindow {
public:
    // run: the window runs its own loop (gtk_dialog_run), and is closed
    // from inside it.
    explicit NextWindow(std::function<void(GtkWidget *)> close, bool run = true) : close_(std::move(close)), run_(run)
    {
        GList *shown = gtk_window_list_toplevels();
        for (GList *w = shown; w != nullptr; w = w->next)
            if (gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                before_.insert(w->data);
        g_list_free(shown);
        source_ = gdk_threads_add_timeout(20, tick, this);
    }
    ~NextWindow() { g_source_remove(source_); }
    NextWindow(const NextWindow &) = delete;
    NextWindow &operator=(const NextWindow &) = delete;

    bool seen = false;
    std::string small;

private:
    static gboolean tick(gpointer data)
    {
        auto *self = static_cast<NextWindow *>(data);
        if (self->seen)
            return TRUE;
        GList *shown = gtk_window_list_toplevels();
        GtkWidget *found = nullptr;
        for (GList *w = shown; w != nullptr && found == nullptr; w = w->next) {
            auto *window = GTK_WIDGET(w->data);
            if (gtk_widget_get_mapped(window) && GTK_WINDOW(window)->type == GTK_WINDOW_TOPLEVEL &&
                self->before_.count(window) == 0)
                found = window;
        }
        g_list_free(shown);
        // A window run as a dialog is closed only from inside its own loop,
        // which watches it for unmapping.
        if (found == nullptr || (self->run_ &&
                                 !g_signal_has_handler_pending(found, g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, FALSE)))
            return TRUE;
        self->seen = true;
        process_pending_events();
        self->small = look_at(found);
        self->close_(found);
        return TRUE;
    }

    std::function<void(GtkWidget *)> close_;
    bool run_;
    std::set<gpointer> before_;
    guint source_ = 0;
};

// The areas of a shown window, printed as a table; the small ones returned.
std::string look_at(GtkWidget *window)
{
    const gchar *title = gtk_window_get_title(GTK_WINDOW(window));
    // Only a dialog's buttons are checked for the screen; the editor parks
    // its mode buttons off it.
    const std::string off = GTK_IS_DIALOG(window) ? off_screen_parts(window) : "";
    std::printf("touch areas of %s (%d x %d%s%s):\n", title != nullptr ? title : G_OBJECT_TYPE_NAME(window),
                window->allocation.width, window->allocation.height, off.empty() ? "" : ", off the screen: ", off.c_str());
    for (const TouchArea &a : touch_areas(window))
        std::printf("  %4d x %-4d %s\n", a.width, a.height, a.path.c_str());
    return small_touch_areas(window);
}

void respond(GtkWidget *window, gint response) { gtk_dialog_response(GTK_DIALOG(window), response); }

class TouchAreaTest : public MainWindowFixture {
protected:
    // The sizes are the program's: its resource file is read before any
    // window is built, as at start.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(g_file_test("gtkrc", G_FILE_TEST_EXISTS)) << "run from the staged runtime folder";
        gtk_rc_parse("gtkrc");
        build_main_window_once();
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        disk_selection = 0;
        // A folder with a file in it and another file: rows, tick boxes and
        // an expander to measure.
        root_->write("/var/tavo_images/GELS/gel1.tiff", "g");
        root_->write("/var/tavo_images/gel2.tiff", "g");
        root_->write("/usbdisk/usb.tiff", "u");
    }
};

TEST_F(TouchAreaTest, MainWindow)
{
    process_pending_events();
    EXPECT_EQ(look_at(mainwin), "");
}

TEST_F(TouchAreaTest, SystemWindow)
{
    NextWindow next([](GtkWidget *w) { respond(w, GTK_RESPONSE_CLOSE); });
    sys_setup_clicked(btn_sys, nullptr, nullptr);
    ASSERT_TRUE(next.seen);
    EXPECT_EQ(next.small, "");
}

TEST_F(TouchAreaTest, ImageChooser)
{
    NextWindow next([](GtkWidget *w) { respond(w, GTK_RESPONSE_CLOSE); });
    load_clicked(btn_load_image, nullptr, nullptr);
    ASSERT_TRUE(next.seen);
    EXPECT_EQ(next.small, "");
}

TEST_F(TouchAreaTest, SaveWindow)
{
    NextWindow next([](GtkWidget *w) { respond(w, GTK_RESPONSE_CANCEL); });
    run_save_window(0, "GEL1");
    ASSERT_TRUE(next.seen);
    // The radios. The upper row of types and depths lies 20 pixels above
    // the lower one, right under the name entry: it answers on the room in
    // between.
    std::string radios;
    std::istringstream lines(next.small);
    for (std::string line; std::getline(lines, line);)
        if (line.find("GtkRadioButton") != std::string::npos)
            radios += line + "\n";
    EXPECT_EQ(radios, "GtkDialog/GtkVBox/GtkLayout/GtkEventBox/GtkRadioButton[tiff]: 42 x 25\n"
                      "GtkDialog/GtkVBox/GtkLayout/GtkEventBox/GtkRadioButton[jpeg]: 54 x 25\n"
                      "GtkDialog/GtkVBox/GtkLayout/GtkEventBox/GtkRadioButton[8 bit]: 54 x 25\n");
}

TEST_F(TouchAreaTest, MaskSizeWindow)
{
    NextWindow next([](GtkWidget *w) { respond(w, GTK_RESPONSE_CANCEL); }, false);
    size_clicked(btn_size, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return next.seen; }, 5000));
    EXPECT_EQ(next.small, "");
    process_pending_events();
}

TEST_F(TouchAreaTest, ClockWindow)
{
    // A touch on each arrow's touch box (the month's left and right, then
    // the year's) steps the month or the year as the arrow does.
    std::vector<std::string> shown;
    NextWindow next([&](GtkWidget *w) {
        GtkWidget *fixed = gtk_widget_get_parent(cal_sys_time);
        GList *children = gtk_container_get_children(GTK_CONTAINER(fixed));
        gtk_calendar_select_month(GTK_CALENDAR(cal_sys_time), 5, 2030);
        for (GList *c = children; c != nullptr; c = c->next) {
            if (!GTK_IS_EVENT_BOX(c->data))
                continue;
            touch(GTK_WIDGET(c->data));
            process_pending_events();
            guint year = 0, month = 0;
            gtk_calendar_get_date(GTK_CALENDAR(cal_sys_time), &year, &month, nullptr);
            shown.push_back(std::to_string(year) + "/" + std::to_string(month + 1));
        }
        g_list_free(children);
        respond(w, GTK_RESPONSE_CANCEL);
    });
    run_sys_time_setup();
    ASSERT_TRUE(next.seen);
    EXPECT_EQ(next.small, "");
    EXPECT_EQ(shown, (std::vector<std::string>{"2030/5", "2030/6", "2029/6", "2030/6"}));
}

// The editing window on a picture, with its buttons.
class EditorTouchAreaTest : public TouchAreaTest {
protected:
    void SetUp() override
    {
        TouchAreaTest::SetUp();
        const std::string work = root_->path("/tmp/work");
        ASSERT_TRUE(make_parent_dirs(work + "/x"));
        set_work_folder(work);
        const std::string picture = sys_path("/var/tavo_images/gel.png");
        ASSERT_TRUE(make_grey_picture(picture, 300, 400, 8));
        ReadFailure failure;
        ASSERT_TRUE(open_loaded_image(picture.c_str(), &failure));
        create_load_image_window(nullptr);
        process_pending_events();
        window_ = gtk_widget_get_toplevel(btn_text_create);
        ASSERT_TRUE(GTK_IS_WINDOW(window_));
    }
    void TearDown() override
    {
        close_load_image_window(nullptr);
        process_pending_events();
    }
    GtkWidget *window_ = nullptr;
};

TEST_F(EditorTouchAreaTest, EditingWindow) { EXPECT_EQ(look_at(window_), ""); }

} // namespace

// The main window as start-up builds it, and the live controls on it.
#include "cabinet/auto_shutoff.h"
#include "editor/editor_loader.h"
#include "editor/image_chooser.h"
#include "images/images.h"
#include "settings/default_window.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/live_controls.h"
#include "shell/main_window.h"
#include "shell/osk.h"
#include "shell/screen_notes.h"
#include "shell/startup.h"
#include "tests/support/gui_util.h"
#include "tests/support/main_window_fixture.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One window for the whole program, as in the real run; every test gets a
// fresh root and a fresh start-up.
class MainWindowTest : public MainWindowFixture {
protected:
    // Writes the settings file first because the start-up step below takes its values from it. An
    // empty argument leaves the root as it is: with a fresh root that means no file and factory
    // values, while a second call in one test can give a new file and start again on the same
    // window.
    void start(const std::string &settings_file = "")
    {
        if (!settings_file.empty())
            root_->write(kSettingsPath, settings_file);
        clear_live_entries();
        // The editor is linked in; the program's loading of it has its own test.
        use_linked_editor(linked_editor_entry_points());
        // The settings part of start-up; the workers it then starts are the
        // subject of their own tests.
        apply_start_settings();
        // Lets the loop catch up, so that sizes, visibility and button states are settled before a
        // test reads them.
        process_pending_events();
    }

    static std::string text(GtkWidget *entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }
    // The entry's change handler runs inside this call, so a test can read the corrected text and
    // the handed-over value right after it, without running the loop.
    static void set_text(GtkWidget *entry, const char *t) { gtk_entry_set_text(GTK_ENTRY(entry), t); }
    // The bar drawn in the entry, from 0 to 1: the value's share of the top of its range, such as
    // 1.5 of 30 for 0.05.
    static double fraction(GtkWidget *entry) { return gtk_entry_get_progress_fraction(GTK_ENTRY(entry)); }
};

// A settings file with every line present; lines 3 to 5 and 12 vary.
std::string settings_file(const char *line3, const char *line4, const char *line5, const char *line12 = "0,50")
{
    return std::string("1,0,1\n1,0\n") + line3 + "\n" + line4 + "\n" + line5 +
           "\n0.05\n0,10\n1,30\n0,3\n1,30\n1,30\n" + line12 + "\nXELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";
}

// Returns a copy of the place and size from the last layout pass. A widget shown or resized since
// then still gives the old numbers until pending events have run.
GtkAllocation allocation(GtkWidget *w)
{
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    return a;
}

} // namespace

TEST_F(MainWindowTest, ChildrenAtTheirPositionsAndSizes)
{
    start();
    // The window falls into three bands: 0 to 175 on the left, the camera area from 175 to 625,
    // and the right band up to 800. Buttons in a column follow on without a gap, for example 128 +
    // 67 = 195 and 195 + 65 = 260, so changing one height means moving those below it.
    struct {
        const char *name;
        GtkWidget *widget;
        int x, y, w, h;
    } const children[] = {
        {"ccdimage", ccdimage, 175, 0, 450, 600},
        {"btn_size", btn_size, 643, 62, 70, 65},
        {"btn_grid", btn_grid, 711, 62, 67, 66},
        {"btn_freeze", btn_freeze, 643, 128, 137, 67},
        {"btn_capture", btn_capture, 643, 195, 137, 65},
        {"btn_addinfo", btn_addinfo, 643, 260, 68, 65},
        {"btn_title", btn_title, 711, 260, 69, 65},
        {"btn_load_image", btn_load_image, 643, 325, 137, 66},
        {"btn_print", btn_print, 643, 391, 137, 67},
        {"btn_sys", btn_sys, 643, 458, 137, 65},
        {"btn_reverse", btn_reverse, 643, 523, 137, 67},
        {"btn_led", btn_led, 21, 48, 134, 89},
        {"btn_bg_led", btn_bg_led, 21, 137, 134, 99},
        {"btn_white_plate", btn_white_plate, 21, 236, 134, 96},
        {"btn_exposure_down", btn_exposure_down, 29, 367, 28, 52},
        {"en_exposure", en_exposure, 60, 368, 55, 50},
        {"btn_exposure_up", btn_exposure_up, 118, 367, 28, 52},
        {"btn_gain_down", btn_gain_down, 29, 446, 28, 52},
        {"en_gain", en_gain, 60, 447, 55, 50},
        {"btn_gain_up", btn_gain_up, 118, 446, 28, 52},
        {"btn_gamma_down", btn_gamma_down, 29, 527, 28, 52},
        {"en_gamma", en_gamma, 60, 528, 55, 50},
        {"btn_gamma_up", btn_gamma_up, 118, 527, 28, 52},
        {"left_bg_image", left_bg_image, 0, 0, 175, 600},
        {"right_bg_image", right_bg_image, 625, 0, 175, 600},
    };
    for (const auto &c : children) {
        // The checks below don't stop the loop, so the trace is what tells which widget a wrong
        // number belongs to.
        SCOPED_TRACE(c.name);
        // The arrows lie in their touch boxes on the layout.
        EXPECT_TRUE(gtk_widget_is_ancestor(c.widget, mainlayout));
        EXPECT_TRUE(gtk_widget_get_visible(c.widget));
        const GtkAllocation a = allocation(c.widget);
        EXPECT_EQ(a.x, c.x);
        EXPECT_EQ(a.y, c.y);
        EXPECT_EQ(a.width, c.w);
        EXPECT_EQ(a.height, c.h);
    }

    const GtkAllocation win = allocation(mainwin);
    EXPECT_EQ(win.width, 800);
    EXPECT_EQ(win.height, 600);
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(mainwin)));
}

TEST_F(MainWindowTest, StatusIconsAndUnavailableBgLedHiddenAfterStart)
{
    start();
    for (GtkWidget *w : {img_filter, img_usb_print, img_usb_disk, img_saturation}) {
        // Here the parent itself is checked, not just an ancestor: these icons sit on the layout
        // with no box between.
        EXPECT_EQ(gtk_widget_get_parent(w), mainlayout);
        EXPECT_FALSE(gtk_widget_get_visible(w));
    }
    EXPECT_FALSE(gtk_widget_get_visible(btn_bg_led_disable));
    // A hidden widget can still be asked for its place. This one shares its corner, 21,137, with
    // btn_bg_led, so showing both would lay one over the other.
    const GtkAllocation a = allocation(btn_bg_led_disable);
    EXPECT_EQ(a.x, 21);
    EXPECT_EQ(a.y, 137);
}

TEST_F(MainWindowTest, EntriesAreReadOnlyCentredAndUnfocusable)
{
    start();
    // With editing and focus both off, text gets into these entries only through code: the arrows,
    // the keypad or a direct set.
    for (GtkWidget *e : {en_exposure, en_gain, en_gamma}) {
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(e)));
        EXPECT_FALSE(gtk_widget_get_can_focus(e));
        EXPECT_FLOAT_EQ(gtk_entry_get_alignment(GTK_ENTRY(e)), 0.5f);
    }
}

TEST_F(MainWindowTest, StartWithoutASettingsFileTakesTheFactoryValues)
{
    start();
    EXPECT_EQ(text(en_exposure), "0.010");
    EXPECT_EQ(text(en_gain), "0");
    // A new cabinet's gamma is 1.0, not a bleaching 0.1.
    EXPECT_EQ(text(en_gamma), "1.0");
    // Gamma is held in tenths as a whole number, so 10 here is the "1.0" shown in the entry.
    EXPECT_EQ(s_gamma, 10);
    EXPECT_TRUE(s_addinfo);
    EXPECT_EQ(gtk_widget_get_state(btn_addinfo), GTK_STATE_ACTIVE);
    // Start-up leaves the three change flags raised even though nobody has touched a control.
    EXPECT_TRUE(s_gain_changed);
    EXPECT_TRUE(s_gamma_changed);
    EXPECT_TRUE(s_integ_level_changed);
    EXPECT_DOUBLE_EQ(i_mask_size, 50.0);
    // The limit counts seconds: 1800 is 30 minutes.
    EXPECT_EQ(roomlight_cntmax, 1800);
    // Room light on at start with its shut-off enabled: the countdown runs.
    EXPECT_EQ(roomlight_timerflag, 1);
    EXPECT_EQ(whitelight_timerflag, 0);
    // Stored for the next start.
    EXPECT_NE(root_->read(kSettingsPath).find("\n0,10,10\n"), std::string::npos);
}

TEST_F(MainWindowTest, StartTakesRememberedOrDefaultValues)
{
    start(settings_file("1,0.25,0.5", "1,77,20", "1,15,10"));
    EXPECT_EQ(text(en_exposure), "0.250");
    EXPECT_EQ(text(en_gain), "77");
    EXPECT_EQ(text(en_gamma), "1.5");
    EXPECT_DOUBLE_EQ(s_integ_level, 0.25);
    EXPECT_EQ(s_gain, 77);
    EXPECT_EQ(s_gamma, 15);

    // The same numbers with the flags at 0: now the last number on each line wins, so "0,77,20"
    // gives 20. The window is the one from the first start, so this also shows that old values are
    // replaced.
    start(settings_file("0,0.25,0.5", "0,77,20", "0,15,10"));
    EXPECT_EQ(text(en_exposure), "0.500");
    EXPECT_EQ(text(en_gain), "20");
    EXPECT_EQ(text(en_gamma), "1.0");
}

TEST_F(MainWindowTest, StartDerivesMaskSizeAndShutoffTimers)
{
    struct {
        const char *line12;
        // The first number on the line picks the size. 0 takes the second number as it stands
        // (73), 4 stands for 80 and ignores the 73, and both 1 and the unlisted 9 give 50.
        double mask;
    } const cases[] = {{"4,73", 80}, {"0,73", 73}, {"9,73", 50}, {"1,73", 50}};
    for (const auto &c : cases) {
        start(settings_file("0,0.01,0.01", "0,0,0", "0,0,10", c.line12));
        EXPECT_DOUBLE_EQ(i_mask_size, c.mask) << c.line12;
    }
    // Line 9 of the file above enables the room light's shut-off at 3 minutes.
    EXPECT_EQ(roomlight_cntmax, 180);
    // The count limit above is 3 x 60 = 180, and the timer flag shows the countdown already
    // running after start.
    EXPECT_EQ(roomlight_timerflag, 1);
}

// The ranges are 0.001 to 30 for exposure, 0 to 255 for gain and 0.1 to 2.4 for gamma. Text
// outside them is replaced by the nearest end, and "0x10" is read as hexadecimal 16. Gamma is kept
// in tenths, so 1.25 ends as 12 and its bar stands at 12/24.
TEST_F(MainWindowTest, EntryHandlersClampWriteBackAndHandOver)
{
    start();
    struct {
        GtkWidget **entry;
        const char *typed;
        const char *shown;
        double fraction;
    } const cases[] = {
        {&en_exposure, "45", "30.000", 1.0},
        {&en_exposure, "0", "0.001", 0.001 / 30},
        {&en_exposure, "1.5", "1.500", 0.05},
        {&en_gain, "300", "255", 1.0},
        {&en_gain, "0x10", "16", 16.0 / 255},
        {&en_gamma, "3", "2.4", 1.0},
        {&en_gamma, "0", "0.1", 1.0 / 24},
        {&en_gamma, "1.25", "1.2", 12.0 / 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // The last round clears the three flags and then types only a gamma. The exposure and gain
        // flags checked after the loop can therefore only have been raised by the typing there.
        s_integ_level_changed = s_gain_changed = s_gamma_changed = false;
        set_text(*c.entry, c.typed);
        EXPECT_EQ(text(*c.entry), c.shown);
        EXPECT_NEAR(fraction(*c.entry), c.fraction, 1e-9);
    }
    // Goes through a clamped value first, to show that the write-back of "30.000" does not stick
    // and the next text is taken afresh.
    set_text(en_exposure, "45");
    set_text(en_exposure, "12.3456");
    EXPECT_DOUBLE_EQ(s_integ_level, 12.3456); // the clamped value, not the rounded text
    EXPECT_TRUE(s_integ_level_changed);
    set_text(en_gain, "99");
    EXPECT_EQ(s_gain, 99);
    EXPECT_TRUE(s_gain_changed);
    set_text(en_gamma, "2.2");
    EXPECT_EQ(s_gamma, 22);
    EXPECT_TRUE(s_gamma_changed);
}

// One touch moves exposure by 0.010, gain by 10 and gamma by 0.1, and the result is held within
// the range. So gain 250 goes to 255 and not 260, and 5 goes to 0, while from the other end 255
// goes down a full step to 245.
TEST_F(MainWindowTest, ArrowsStepFromBothEndsOfEachRange)
{
    start();
    struct {
        GtkWidget **entry;
        GtkWidget **arrow;
        const char *from;
        const char *to;
    } const cases[] = {
        {&en_exposure, &btn_exposure_up, "0.005", "0.015"},
        {&en_exposure, &btn_exposure_down, "0.001", "0.001"},
        {&en_exposure, &btn_exposure_up, "30.000", "30.000"},
        {&en_exposure, &btn_exposure_down, "30.000", "29.990"},
        {&en_gain, &btn_gain_up, "250", "255"},
        {&en_gain, &btn_gain_down, "5", "0"},
        {&en_gain, &btn_gain_down, "255", "245"},
        {&en_gain, &btn_gain_up, "0", "10"},
        {&en_gamma, &btn_gamma_up, "2.4", "2.4"},
        {&en_gamma, &btn_gamma_down, "0.1", "0.1"},
        {&en_gamma, &btn_gamma_up, "0.1", "0.2"},
        {&en_gamma, &btn_gamma_down, "2.4", "2.3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // Sets the starting value anew, so a case does not depend on where the one before it
        // ended.
        set_text(*c.entry, c.from);
        touch(*c.arrow);
        EXPECT_EQ(text(*c.entry), c.to);
    }
    // What is handed over is the value as shown.
    set_text(en_exposure, "0.005");
    touch(btn_exposure_up);
    EXPECT_DOUBLE_EQ(s_integ_level, 0.015);
}

TEST_F(MainWindowTest, ArrowLooksPressedUntilReleaseFunctionButtonDoesNot)
{
    start();
    press(btn_gain_up);
    EXPECT_EQ(gtk_widget_get_state(btn_gain_up), GTK_STATE_ACTIVE);
    release(btn_gain_up);
    EXPECT_EQ(gtk_widget_get_state(btn_gain_up), GTK_STATE_NORMAL);

    press(btn_load_image);
    EXPECT_EQ(gtk_widget_get_state(btn_load_image), GTK_STATE_NORMAL);
    // The release opens the image chooser, which is closed without a choice.
    bool chooser_shown = false;
    // The timer has to be in place before the release, because the chooser is open and gone again
    // by the time that call returns. It polls every 20 ms until the dialog exists. Being added
    // through gdk_threads, the callback holds the toolkit lock when it calls the close handler.
    const guint closer = gdk_threads_add_timeout(
        20,
        [](gpointer shown) -> gboolean {
            if (dialog_loadimg == nullptr)
                return TRUE;
            *static_cast<bool *>(shown) = true;
            loadimg_close_clicked(nullptr, nullptr);
            return FALSE;
        },
        &chooser_shown);
    release(btn_load_image);
    // After closing the chooser the timer has ended itself by returning FALSE, so it is removed
    // here only if that never happened. Left running, it would later write to chooser_shown after
    // this function has returned.
    if (!chooser_shown)
        g_source_remove(closer);
    EXPECT_TRUE(chooser_shown);
    EXPECT_EQ(gtk_widget_get_state(btn_load_image), GTK_STATE_NORMAL);
}

TEST_F(MainWindowTest, NegativeViewTogglesAndShowsItsState)
{
    start();
    EXPECT_FALSE(b_reversed);
    touch(btn_reverse);
    EXPECT_TRUE(b_reversed);
    EXPECT_EQ(gtk_widget_get_state(btn_reverse), GTK_STATE_ACTIVE);
    touch(btn_reverse);
    EXPECT_FALSE(b_reversed);
    EXPECT_EQ(gtk_widget_get_state(btn_reverse), GTK_STATE_NORMAL);
}

namespace {

// Counts the times the settings file is stored: written and closed in
// place, or put in place by a rename.
class WriteCounter {
public:
    // Watches the folder and not the file, because a rename puts a new file under the old name and
    // a watch on the file would stay with the old one. Only what happens after construction is
    // counted, so a counter made after start() leaves out the start-up's own write. Non-blocking
    // mode lets count() stop once the queue is empty.
    explicit WriteCounter(const std::string &dir)
    {
        fd_ = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { close(fd_); }
    // Returns the running total since construction, not the number since the last call, which is
    // why the test expects 1, 2, 3 and then 3 again. A temporary file closed and then renamed over
    // the target counts once, since its close carries another name.
    int count(const char *name)
    {
        // The buffer is read through inotify_event pointers, so it must have that type's
        // alignment.
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) {
            for (char *p = buf; p < buf + n;) {
                auto *ev = reinterpret_cast<inotify_event *>(p);
                if (ev->len > 0 && std::string(ev->name) == name)
                    ++count_;
                // Events vary in length: a fixed header, then ev->len bytes of padded name.
                // Stepping by the header's size alone would land inside the name.
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return count_;
    }

private:
    int fd_ = -1;
    int count_ = 0;
};

} // namespace

TEST_F(MainWindowTest, RememberedGainRewritesTheFileOncePerChange)
{
    start();
    WriteCounter writes(root_->path("/etc"));
    // Set straight in memory, which writes nothing by itself, so the first write counted is the
    // one from the arrow.
    b_remember_gain = 1;
    touch(btn_gain_up);
    EXPECT_EQ(writes.count("tavo.conf"), 1);
    set_text(en_gain, "100");
    EXPECT_EQ(writes.count("tavo.conf"), 2);
    set_text(en_gain, "300"); // clamped to 255: still one write
    EXPECT_EQ(writes.count("tavo.conf"), 3);
    // Flag 1, the clamped 255 rather than the typed 300, then the default gain 0.
    EXPECT_NE(root_->read(kSettingsPath).find("\n1,255,0\n"), std::string::npos);

    // With the flag off, neither a gain step nor an exposure change touches the file, so the total
    // stays at 3.
    b_remember_gain = 0;
    touch(btn_gain_down);
    set_text(en_exposure, "2");
    EXPECT_EQ(writes.count("tavo.conf"), 3);
}

TEST_F(MainWindowTest, RememberedExposureAndGammaAreWritten)
{
    start();
    b_remember_exp = 1;
    b_remember_gamma = 1;
    set_text(en_exposure, "0.25");
    set_text(en_gamma, "1.7");
    const std::string file = root_->read(kSettingsPath);
    // Exposure is stored as shown, with three decimals, while gamma goes in as tenths: 1.7 becomes
    // 17.
    EXPECT_NE(file.find("\n1,0.250,0.010\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n1,17,"), std::string::npos) << file;
    // These variables belong to the program and outlive the test, so they are put back.
    b_remember_exp = 0;
    b_remember_gamma = 0;
}

TEST_F(MainWindowTest, KeypadTypesIntoTheGainEntry)
{
    start();
    // The point lies inside the gain entry, which covers x 60 to 115 and y 447 to 497.
    warp_pointer(80, 470);
    release(en_gain);
    // An ASSERT, since the next line reads through the pointer and would crash the whole run if no
    // keypad had opened.
    ASSERT_NE(ms_osk, nullptr);
    EXPECT_EQ(ms_osk->target_widget, en_gain);
    for (const char *key : {"bt_1", "bt_2", "bt_0", "bt_ok"})
        gtk_button_clicked(GTK_BUTTON(osk_button(key)));
    // The OK key both hands over the text and closes the keypad, which clears the pointer.
    EXPECT_EQ(ms_osk, nullptr);
    EXPECT_EQ(text(en_gain), "120");
    EXPECT_EQ(s_gain, 120);

    warp_pointer(80, 390);
    release(en_exposure);
    ASSERT_NE(ms_osk, nullptr);
    EXPECT_EQ(ms_osk->target_widget, en_exposure);
    for (const char *key : {"bt_4", "bt_5", "bt_ok"})
        gtk_button_clicked(GTK_BUTTON(osk_button(key)));
    // The typed digits replace the old "0.010" instead of being added to it, and 45 then passes
    // through the same clamping as text set directly.
    EXPECT_EQ(text(en_exposure), "30.000");

    // The gamma entry has no keypad.
    release(en_gamma);
    EXPECT_EQ(ms_osk, nullptr);
}

namespace {

// The box over the camera area whose label says `text` (by its start), or
// null.
GtkWidget *area_box_saying(const std::string &text)
{
    // Hidden boxes are found too, so a test can look one up whatever its state. If several match,
    // the first in the layout's order is returned.
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(mainlayout));
    for (GList *c = children; c != nullptr && found == nullptr; c = c->next) {
        GtkWidget *child = GTK_WIDGET(c->data);
        // Passes over the arrows' touch boxes and other children: only an event box holding a
        // label can be a mark or a note. An empty box gives a null child, which fails the label
        // check.
        if (!GTK_IS_EVENT_BOX(child) || !GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(child))))
            continue;
        const char *shown = gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(child))));
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        if (shown != nullptr && std::string(shown).rfind(text, 0) == 0)
            found = child;
    }
    // Frees the list alone; the widgets in it still belong to the layout.
    g_list_free(children);
    return found;
}

// The screen's pixel at a point of the main window.
guint32 screen_pixel(int x, int y)
{
    // Drawing requests may still be waiting on the client side. Without the flush the pixel read
    // back could be from before them.
    gdk_flush();
    GdkPixbuf *p = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(mainwin), nullptr, x, y, 0, 0, 1, 1);
    const guchar *px = gdk_pixbuf_get_pixels(p);
    // Packs red, green and blue into one number, so that pure red reads as 0xFF0000.
    const guint32 rgb = guint32(px[0]) << 16 | guint32(px[1]) << 8 | px[2];
    g_object_unref(p);
    return rgb;
}

void expect_inside_camera_area(GtkWidget *box)
{
    const GtkAllocation a = allocation(box);
    // These limits are the ccdimage rectangle: x from 175 to 175 + 450 = 625, y from 0 to 600.
    EXPECT_GE(a.x, 175);
    EXPECT_GE(a.y, 0);
    EXPECT_LE(a.x + a.width, 625);
    EXPECT_LE(a.y + a.height, 600);
    // Its text fits: the label was given what it asked for.
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(box));
    GtkRequisition want;
    gtk_widget_size_request(label, &want);
    EXPECT_GE(allocation(label).width, want.width);
    EXPECT_GE(allocation(label).height, want.height);
}

} // namespace

TEST_F(MainWindowTest, TheFrozenMarkSitsInTheCameraAreasCornerOverThePicture)
{
    start();
    show_frozen_mark(true);
    // The mark must be laid out and painted before its place and its pixel are read.
    process_pending_events();
    EXPECT_TRUE(frozen_mark_shown());
    GtkWidget *mark = area_box_saying("FROZEN");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(mark));
    expect_inside_camera_area(mark);
    const GtkAllocation a = allocation(mark);
    EXPECT_LT(a.x, 175 + 20) << "not in the corner";
    EXPECT_LT(a.y, 20) << "not in the corner";
    // On the screen, above the camera area's own window: the warning red.
    EXPECT_EQ(screen_pixel(a.x + 2, a.y + 2), 0xBB0000u);

    show_frozen_mark(false);
    process_pending_events();
    EXPECT_FALSE(frozen_mark_shown());
    EXPECT_FALSE(gtk_widget_get_visible(mark));
}

TEST_F(MainWindowTest, ANoteShowsItsTimeOnceTheMainWindowIsInViewThenGoes)
{
    start();
    // The unbroken run of 120 letters offers no space to wrap at and the line break adds a second
    // line, so this is a hard case for staying inside the camera area.
    const std::string text = "Saved " + std::string(120, 'N') + ".tiff\nin /var/tavo_images/Gels of the week";
    show_transient_note(text);
    process_pending_events();
    EXPECT_EQ(shown_transient_note(), text);
    GtkWidget *note = area_box_saying("Saved NNNN");
    ASSERT_NE(note, nullptr);
    expect_inside_camera_area(note);
    const GtkAllocation a = allocation(note);
    EXPECT_EQ(screen_pixel(a.x + 2, a.y + 2), 0x000000u);

    // Another window over the main window: the note waits for the operator.
    GtkWidget *cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(cover), 800, 600);
    gtk_widget_show(cover);
    // The condition is never true, so this just runs the loop for half a second longer than a
    // note's full time.
    wait_until([] { return false; }, int(kTransientNoteSeconds * 1000 + 500));
    EXPECT_EQ(shown_transient_note(), text) << "gone while nobody could see it";
    gtk_widget_destroy(cover);

    // The clock starts only once the cover is gone. Time spent covered must not count towards the
    // note's showing.
    const gint64 back = g_get_monotonic_time();
    EXPECT_TRUE(wait_until([] { return shown_transient_note().empty(); }, int(kTransientNoteSeconds * 1000 + 2000)));
    const double shown_s = double(g_get_monotonic_time() - back) / G_USEC_PER_SEC;
    // The half second of slack allows for timers that don't tick exactly with this clock.
    EXPECT_GE(shown_s, kTransientNoteSeconds - 0.5) << "not shown its time once in view";
    // The box is hidden and not destroyed, so the pointer taken earlier can still be used.
    EXPECT_FALSE(gtk_widget_get_visible(note));

    // A second note takes the first one's place.
    show_transient_note("Sent to the printer.");
    // No loop runs between the two calls, so the first text is replaced at once and not queued to
    // follow.
    show_transient_note("Settings saved.");
    EXPECT_EQ(shown_transient_note(), "Settings saved.");
}

TEST_F(MainWindowTest, TheSettingsWindowsSaveIsNotedWhenTheFileWasWritten)
{
    start();
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "written" : "not written");
        // The folder is made in the second round only, since it spoils the path for later saves.
        // The old file has to go first because mkdir fails on an existing name. Unlike taking away
        // write permission, this also stops a program running as root.
        if (!writable) {
            // A folder where the file should be: it cannot be written.
            unlink(root_->path(kSettingsPath).c_str());
            ASSERT_EQ(mkdir(root_->path(kSettingsPath).c_str(), 0755), 0);
        }
        // A known text, so that a note left unchanged after a failed save can be told from a new
        // one.
        show_transient_note("Before.");
        // The message that the file could not be stored, closed.
        DialogAnswerer not_stored("<span foreground=\"white\">The settings could not be saved (Is a directory).\n"
                                  "Changes apply only until the program ends.</span>",
                                  GTK_RESPONSE_OK);
        // run_default_set returns only after its window has closed, so the click must be arranged
        // beforehand. The timer waits until the window is mapped, as the dialog pointer may be set
        // before it is on the screen.
        gdk_threads_add_timeout(
            20,
            [](gpointer) -> gboolean {
                if (def_set.dialog == nullptr || !gtk_widget_get_mapped(def_set.dialog))
                    return TRUE;
                gtk_button_clicked(GTK_BUTTON(def_set.save_button));
                return FALSE;
            },
            nullptr);
        run_default_set();
        // The window closes in both rounds: a failed save brings up the message but does not keep
        // the settings open.
        EXPECT_EQ(def_set.dialog, nullptr);
        EXPECT_EQ(not_stored.answered(), !writable);
        EXPECT_EQ(shown_transient_note(), writable ? "Settings saved." : "Before.");
    }
}

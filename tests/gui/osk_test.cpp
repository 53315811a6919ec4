// The numeric keypad, opened from a real entry's button release and driven
// through its own buttons.
#include "shell/osk.h"

#include "shell/flags.h"
#include "shell/live_controls.h"
#include "tests/support/gui_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gdk/gdkx.h>

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

// The builder name of the key a character of a key string stands for:
// digits and "." are themselves, K is OK, A is AC, C is CANCEL.
std::string key_name(char c)
{
    // The point, OK, AC and CANCEL keys have names that cannot be built from their character. The
    // rest follow one pattern, so '7' gives "bt_7". An unlisted character also gets a name, and
    // type() reports it when the lookup finds no button.
    switch (c) {
    case '.': return "bt_dot";
    case 'K': return "bt_ok";
    case 'A': return "bt_ac";
    case 'C': return "bt_can";
    default: return std::string("bt_") + c;
    }
}

// The label text is split at its final character because only that one is underlined: head "12."
// with last '5' reads 12.5 with the 5 underlined. A one-character value has an empty head.
std::string number_markup(const std::string &head, char last)
{
    return "<span font_desc=\"14\"><b>" + head + "<u>" + last + "</u></b></span>";
}

std::string free_markup(const std::string &value)
{
    return "<span font_desc=\"14\"><b>" + value + "</b></span>";
}

// Every toolkit warning or critical message while a test runs is a failure:
// a slip in the layout document shows only as a warning.
void fail_on_message(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    // ADD_FAILURE does not stop the test, so later messages are reported as well. The domain is
    // null for the application's own messages and is replaced by an empty string, because a null
    // char pointer must not be streamed.
    ADD_FAILURE() << (domain != nullptr ? domain : "") << ": " << message;
}

// A null domain stands for messages logged without one. SetUp stores one handler id per entry in
// this order and TearDown pairs them again by index, so the list has to stay the same between the
// two.
const char *const kWatchedDomains[] = {nullptr, "Gtk", "Gdk", "GLib", "GLib-GObject", "Pango"};

class OskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *domain : kWatchedDomains)
            handlers_.push_back(g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), fail_on_message, nullptr));
        // The keypad lives in a global shared by all the tests, so a leftover would falsify the
        // next one. When this assertion fails, the test body is skipped but TearDown still runs,
        // with window_ still null.
        ASSERT_EQ(ms_osk, nullptr) << "a keypad was left open";
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *box = gtk_vbox_new(FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
        number_entry_ = make_entry(box, 0);
        free_entry_ = make_entry(box, OSK_FREE_MODE);
        gtk_widget_show_all(window_);
        process_pending_events();
    }

    void TearDown() override
    {
        // Several tests end with the keypad open, so it is closed here before its target entries
        // go. The log handlers are removed last, so that a warning raised while the windows are
        // torn down still fails the test.
        gtk_osk_destroy();
        if (window_ != nullptr)
            gtk_widget_destroy(window_);
        process_pending_events();
        for (size_t i = 0; i < handlers_.size(); ++i)
            g_log_remove_handler(kWatchedDomains[i], handlers_[i]);
    }

    GtkWidget *make_entry(GtkWidget *box, int mode)
    {
        GtkWidget *entry = gtk_entry_new();
        // The starting text is set before the counter is connected, so it does not count as a
        // change. The tests compare against "old" to see whether the keypad wrote anything.
        gtk_entry_set_text(GTK_ENTRY(entry), "old");
        // This blocks only editing by the user. gtk_entry_set_text still works, so the keypad's
        // result can reach the entry.
        gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // G_CALLBACK can cast. The counters are members of the fixture, which outlives the entries
        // because TearDown destroys the window.
        g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable *, gpointer count) { ++*static_cast<int *>(count); }),
                         mode == OSK_FREE_MODE ? &free_changes_ : &number_changes_);
        // The mode travels in the user data pointer itself, 0 for a number and OSK_FREE_MODE for
        // free text, so nothing has to be allocated or freed for it.
        g_signal_connect(entry, "button-release-event", G_CALLBACK(osk_handler), GINT_TO_POINTER(mode));
        gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
        return entry;
    }

    // A finger lifted from the entry at (x, y) on the screen.
    void open_on(GtkWidget *entry, int x = 100, int y = 100)
    {
        // The pointer moves before the release because the keypad is expected at a place derived
        // from the pointer. With the order reversed, it would open where the previous test left
        // the pointer.
        warp_pointer(x, y);
        release(entry);
        process_pending_events();
    }

    void type(const std::string &keys)
    {
        for (char c : keys) {
            // Each key is looked up again right before it is clicked, because K and C close the
            // keypad and its buttons with it. The assertion leaves only this helper, so the
            // calling test carries on after a missing key.
            GtkWidget *button = osk_button(key_name(c).c_str());
            ASSERT_NE(button, nullptr) << "no key for '" << c << "' (keypad open: " << (ms_osk != nullptr) << ")";
            gtk_button_clicked(GTK_BUTTON(button));
        }
    }

    static std::string display()
    {
        // gtk_label_get_label returns the markup as it was set, not the rendered text, so the
        // underline can be compared too. The fallback string turns a closed keypad into a readable
        // mismatch.
        GtkWidget *label = osk_button("lb_input");
        return label != nullptr ? gtk_label_get_label(GTK_LABEL(label)) : "<no keypad>";
    }

    static std::string text(GtkWidget *entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

    // Where the keypad window is on the screen, and its size.
    static GdkRectangle keypad_on_screen()
    {
        // The keypad must be open and its window realized, as the GdkWindow is read directly. The
        // origin is in root window coordinates and the size is the real one, which can exceed the
        // default size when the contents need more room.
        GdkRectangle r = {0, 0, 0, 0};
        GdkWindow *w = ms_osk->osk_window->window;
        gdk_window_get_origin(w, &r.x, &r.y);
        gdk_drawable_get_size(w, &r.width, &r.height);
        return r;
    }

    // Ids from g_log_set_handler, in the order of kWatchedDomains.
    std::vector<guint> handlers_;
    GtkWidget *window_ = nullptr;
    GtkWidget *number_entry_ = nullptr;
    GtkWidget *free_entry_ = nullptr;
    // Counts of "changed" signals per entry. They show a write even where the text ends up the
    // same as before.
    int number_changes_ = 0;
    int free_changes_ = 0;
};

struct KeysCase {
    const char *keys;
    const char *written;
};

TEST_F(OskTest, NumberModeWritesTheTypedNumberOnOk)
{
    // The value holds at most 15 characters, point included: "1234567890123.45" is 13 digits, the
    // point and the 4, so the 5 is refused. A second point is ignored, which makes "12.3.4" into
    // 12.34. A leading zero gives way to the next digit, and a point left at the end is dropped on
    // OK, so "12." is written as 12. After AC the value is 0 again, so "5A.5" gives 0.5.
    const KeysCase cases[] = {
        {"12.5K", "12.5"},
        {"12.K", "12"},
        {"7K", "7"},
        {"007K", "7"},
        {"K", "0"},
        {"0.K", "0"},
        {".K", "0"},
        {".5K", "0.5"},
        {"0.05K", "0.05"},
        {"12.3.4K", "12.34"},
        {"1.2.K", "1.2"},
        {"1234567890123456789K", "123456789012345"},
        {"1234567890123.45K", "1234567890123.4"},
        {"12345678901234.K", "12345678901234"},
        {"123456789012345.K", "123456789012345"},
        {"12A34K", "34"},
        {"5A.5K", "0.5"},
        {"0123456789K", "123456789"},
    };
    for (const KeysCase &c : cases) {
        SCOPED_TRACE(c.keys);
        // Neighbouring cases can expect the same result, for example "0" three times running.
        // Resetting the text keeps an earlier result from passing for a new one.
        gtk_entry_set_text(GTK_ENTRY(number_entry_), "old");
        open_on(number_entry_);
        ASSERT_NE(ms_osk, nullptr);
        // This global decides whether a point may be repeated. It is false for a number and true
        // in free mode, and it is set anew on each opening.
        EXPECT_FALSE(can_duplicated);
        EXPECT_EQ(ms_osk->target_widget, number_entry_);
        type(c.keys);
        EXPECT_EQ(ms_osk, nullptr) << "OK closes the keypad";
        EXPECT_EQ(text(number_entry_), c.written);
    }
}

TEST_F(OskTest, FreeModeWritesEveryDigitAndPoint)
{
    // Nothing is normalised in this mode: leading zeros, repeated points and a final point all
    // stay, and the 15-character limit does not apply. OK with nothing typed writes an empty
    // string over "old".
    const KeysCase cases[] = {
        {"192.168.0.1K", "192.168.0.1"},
        {"K", ""},
        {"0012K", "0012"},
        {"1.K", "1."},
        {"..1..K", "..1.."},
        {"0123456789.K", "0123456789."},
        {"12345678901234567890K", "12345678901234567890"},
        {"12A34K", "34"},
    };
    for (const KeysCase &c : cases) {
        SCOPED_TRACE(c.keys);
        gtk_entry_set_text(GTK_ENTRY(free_entry_), "old");
        open_on(free_entry_);
        ASSERT_NE(ms_osk, nullptr);
        EXPECT_TRUE(can_duplicated);
        type(c.keys);
        EXPECT_EQ(ms_osk, nullptr);
        EXPECT_EQ(text(free_entry_), c.written);
    }
}

// The keys here contain neither K nor C, so the keypad is still open when its label is compared
// with the expected markup.
struct DisplayCase {
    const char *keys;
    std::string markup;
};

TEST_F(OskTest, NumberModeUnderlinesTheLastCharacter)
{
    // An empty value is shown as 0. In the last case the sixteenth digit is refused, so the head
    // has 14 digits and the underlined one is the fifteenth, a 5.
    const DisplayCase cases[] = {
        {"", number_markup("", '0')},
        {"7", number_markup("", '7')},
        {"0", number_markup("", '0')},
        {"12", number_markup("1", '2')},
        {"12.", number_markup("12", '.')},
        {"12.5", number_markup("12.", '5')},
        {"12.5.", number_markup("12.", '5')},
        {"12A", number_markup("", '0')},
        {"1234567890123456", number_markup("12345678901234", '5')},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.keys);
        // The keypad stays open from the previous case. Opening it again resets the value, so each
        // case starts from 0.
        open_on(number_entry_);
        type(c.keys);
        EXPECT_EQ(display(), c.markup);
        // In this mode pos is the index of the last character: "0" has size 1 and pos 0, "12.5"
        // has size 4 and pos 3.
        EXPECT_EQ(ms_osk->value.size(), static_cast<size_t>(ms_osk->pos) + 1);
    }
}

TEST_F(OskTest, FreeModeShowsTheWholeValue)
{
    const DisplayCase cases[] = {
        {"", free_markup("")},
        {"0", free_markup("0")},
        {"192.1", free_markup("192.1")},
        {"1..2", free_markup("1..2")},
        {"12A", free_markup("")},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.keys);
        open_on(free_entry_);
        type(c.keys);
        EXPECT_EQ(display(), c.markup);
        // Here pos is the number of characters typed, 0 for an empty value and 5 for "192.1", one
        // more than the number mode would hold for the same text.
        EXPECT_EQ(ms_osk->value.size(), static_cast<size_t>(ms_osk->pos));
    }
}

TEST_F(OskTest, CancelLeavesTheTargetAloneAndCloses)
{
    for (GtkWidget *entry : {number_entry_, free_entry_}) {
        open_on(entry);
        type("12.3");
        type("C");
        EXPECT_EQ(ms_osk, nullptr);
        EXPECT_EQ(text(entry), "old");
    }
    // The counters are stricter than the text check above, since they would also catch an entry
    // that was rewritten with the text it already had.
    EXPECT_EQ(number_changes_, 0);
    EXPECT_EQ(free_changes_, 0);
}

TEST_F(OskTest, OkRaisesTheTargetsChangedHandler)
{
    open_on(number_entry_);
    type("42K");
    // The exact count is left open because replacing an entry's text can raise "changed" more than
    // once, for the deletion and for the insertion.
    EXPECT_GT(number_changes_, 0);
    EXPECT_EQ(free_changes_, 0);
    EXPECT_EQ(text(number_entry_), "42");
}

TEST_F(OskTest, GainTooLargeForThirtyTwoBitsSaturates)
{
    // The main window's gain entry: the keypad writes, its handler clamps.
    g_signal_connect(number_entry_, "changed", G_CALLBACK(gain_changed), nullptr);
    s_gain = 0;
    // Each number would go wrong if cut to 32 bits: 4294967300 is 2^32 + 4 and would become 4,
    // 4294967295 would become -1, and 2147483648 would become the lowest negative int. All have
    // ten digits, so the keypad accepts them whole, and the handler has to arrive at 255.
    for (const char *keys : {"4294967300K", "4294967295K", "2147483648K"}) {
        SCOPED_TRACE(keys);
        open_on(number_entry_);
        type(keys);
        process_pending_events();
        EXPECT_EQ(text(number_entry_), "255");
        EXPECT_EQ(s_gain, 255);
        // The entry is moved off 255 so that the next number has to be written and clamped afresh.
        gtk_entry_set_text(GTK_ENTRY(number_entry_), "0");
    }
}

TEST_F(OskTest, ReopeningWhileOpenResetsTheValue)
{
    open_on(number_entry_);
    type("12.3");
    // Both pointers are kept to show that a second opening works on the same object and window
    // rather than building new ones. Only the typed value starts over, so the 5 below gives 5 and
    // not 12.35.
    osk *first = ms_osk;
    GtkWidget *first_window = ms_osk->osk_window;

    open_on(number_entry_);
    EXPECT_EQ(ms_osk, first);
    EXPECT_EQ(ms_osk->osk_window, first_window) << "the open window is reused";
    EXPECT_EQ(display(), number_markup("", '0'));
    type("5K");
    EXPECT_EQ(text(number_entry_), "5");
}

TEST_F(OskTest, ReopeningFromAnotherEntrySwitchesModeAndTarget)
{
    open_on(number_entry_);
    type("12");
    // The half-typed 12 belongs to the first entry. Switching discards it without writing it, so
    // that entry still reads "old" at the end.
    open_on(free_entry_);
    EXPECT_TRUE(can_duplicated);
    EXPECT_EQ(ms_osk->target_widget, free_entry_);
    EXPECT_EQ(display(), free_markup(""));
    type("1.2.K");
    EXPECT_EQ(text(free_entry_), "1.2.");
    EXPECT_EQ(text(number_entry_), "old");
}

TEST_F(OskTest, OpensAgainAfterClosing)
{
    open_on(number_entry_);
    type("1K");
    open_on(number_entry_);
    ASSERT_NE(ms_osk, nullptr);
    // The keypad was closed by OK, so this opening starts from nothing. The window has to be shown
    // again and the earlier 1 must be gone.
    EXPECT_TRUE(gtk_widget_get_visible(ms_osk->osk_window));
    EXPECT_EQ(display(), number_markup("", '0'));
    type("2K");
    EXPECT_EQ(text(number_entry_), "2");
}

// The window manager's close button destroys the window behind the keypad's
// back; the keypad must forget it and open again cleanly.
TEST_F(OskTest, ClosedByTheWindowManagerThenOpensAgain)
{
    open_on(number_entry_);
    type("9");
    GdkWindow *w = ms_osk->osk_window->window;
    Display *xdisplay = GDK_WINDOW_XDISPLAY(w);
    // This is the message a window manager sends for its close button. With format 32 the payload
    // is read as longs, the first being the protocol atom and the second a timestamp.
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = GDK_WINDOW_XID(w);
    ev.xclient.message_type = XInternAtom(xdisplay, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = XInternAtom(xdisplay, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is this process.
    XSendEvent(xdisplay, GDK_WINDOW_XID(w), False, NoEventMask, &ev);
    // The sync sends the request and waits until the server has handled it, so the message has
    // arrived when the pending events are processed. Without it the checks below could run too
    // early.
    gdk_display_sync(gdk_display_get_default());
    process_pending_events();

    EXPECT_EQ(ms_osk, nullptr);
    EXPECT_EQ(text(number_entry_), "old");

    open_on(number_entry_);
    ASSERT_NE(ms_osk, nullptr);
    EXPECT_EQ(display(), number_markup("", '0'));
    type("3K");
    EXPECT_EQ(text(number_entry_), "3");
}

TEST_F(OskTest, DestroyedByOtherCodeIsForgotten)
{
    open_on(free_entry_);
    // No events are processed before the next check: the pointer has to be cleared during the
    // destroy call itself, since any later use of it would reach a dead window.
    gtk_widget_destroy(ms_osk->osk_window);
    EXPECT_EQ(ms_osk, nullptr);
    // Closing with nothing open has to do nothing. TearDown relies on this too, after each test
    // that ended with OK or CANCEL.
    gtk_osk_destroy();
    EXPECT_EQ(osk_button("bt_ok"), nullptr);
}

TEST_F(OskTest, TargetGoneBeforeOkWritesNowhere)
{
    open_on(number_entry_);
    type("12");
    gtk_widget_destroy(number_entry_);
    // The fixture's pointer is dangling now and is cleared so that nothing uses it. The keypad has
    // to drop its own pointer to the entry as well, which the next line checks.
    number_entry_ = nullptr;
    EXPECT_EQ(ms_osk->target_widget, nullptr);
    // OK still closes the keypad when there is no entry left to write to.
    type("K");
    EXPECT_EQ(ms_osk, nullptr);
}

// One pointer position and the window position it should lead to.
struct PlacementCase {
    const char *where;
    int pointer_x, pointer_y;
    // Expected position; -1 means flush with the right or bottom edge.
    int x, y;
};

TEST_F(OskTest, OpensBelowTheFingerAndStaysOnTheScreen)
{
    // The keypad opens 24 pixels below the pointer and is then pushed back inside the 800 x 600
    // screen. From (100, 100) it lands at (100, 124). From y = 595 it would start at 619, below
    // the screen, so its bottom edge is placed at 600 instead.
    const PlacementCase cases[] = {
        {"ordinary point", 100, 100, 100, 124},
        {"top-left corner", 0, 0, 0, 24},
        {"bottom-right corner", 795, 595, -1, -1},
        {"right edge", 790, 100, -1, 124},
        {"bottom edge", 100, 590, 100, -1},
        {"just above the clamp", 200, 200, 200, 224},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.where);
        open_on(number_entry_, c.pointer_x, c.pointer_y);
        ASSERT_NE(ms_osk, nullptr);
        const GdkRectangle r = keypad_on_screen();
        // The edge positions are worked out from the measured size, because the keypad's real size
        // depends on fonts and theme.
        const int x = c.x >= 0 ? c.x : kScreenWidth - r.width;
        const int y = c.y >= 0 ? c.y : kScreenHeight - r.height;
        // The position the keypad remembers is compared as well as the real one of the window,
        // since both have to agree.
        EXPECT_EQ(ms_osk->x, x);
        EXPECT_EQ(ms_osk->y, y);
        EXPECT_EQ(r.x, x);
        EXPECT_EQ(r.y, y);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.width, kScreenWidth);
        EXPECT_LE(r.y + r.height, kScreenHeight);
        // Closing here makes each case a fresh opening. Moving a keypad that is already open has a
        // test of its own.
        type("C");
    }
}

TEST_F(OskTest, ReopeningWhileOpenMovesTheWindow)
{
    open_on(number_entry_, 100, 100);
    open_on(number_entry_, 795, 595);
    const GdkRectangle r = keypad_on_screen();
    EXPECT_EQ(r.x + r.width, kScreenWidth);
    EXPECT_EQ(r.y + r.height, kScreenHeight);
}

TEST_F(OskTest, EveryKeyMovesTheWindowBackToItsPlace)
{
    open_on(free_entry_, 300, 200);
    for (const char *keys : {"1", ".", "A"}) {
        SCOPED_TRACE(keys);
        // The window is pushed away to (10, 10), and each key press has to bring it back to (300,
        // 224), which is 24 below the pointer position it was opened with.
        gtk_window_move(GTK_WINDOW(ms_osk->osk_window), 10, 10);
        process_pending_events();
        // Without this check the test would pass for nothing if the move above had no effect.
        ASSERT_EQ(keypad_on_screen().x, 10);
        type(keys);
        process_pending_events();
        const GdkRectangle r = keypad_on_screen();
        EXPECT_EQ(r.x, 300);
        EXPECT_EQ(r.y, 224);
    }
}

TEST_F(OskTest, WindowIsModalYellowAndSized)
{
    open_on(number_entry_);
    GtkWindow *window = GTK_WINDOW(ms_osk->osk_window);
    EXPECT_EQ(ms_osk->osk_window, osk_button("window1"));
    EXPECT_TRUE(gtk_window_get_modal(window));
    // Showing a modal window makes it the holder of the toolkit's grab, so other windows in the
    // program get no touches while the keypad is open.
    EXPECT_EQ(gtk_grab_get_current(), ms_osk->osk_window);
    gint width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, 250);
    EXPECT_EQ(height, 250);
    // The default size is only a starting size. The contents may need more, so the real window is
    // checked for at least 250 each way.
    const GdkRectangle r = keypad_on_screen();
    EXPECT_GE(r.width, 250);
    EXPECT_GE(r.height, 250);
    GdkColor yellow;
    ASSERT_TRUE(gdk_color_parse("#FFD000", &yellow));
    const GdkColor bg = gtk_widget_get_style(ms_osk->osk_window)->bg[GTK_STATE_NORMAL];
    // gdk_color_equal compares red, green and blue and ignores the pixel value, which the parsed
    // colour does not have because it was never allocated.
    EXPECT_TRUE(gdk_color_equal(&bg, &yellow));
}

TEST_F(OskTest, FrameAndDisplayAreLaidOut)
{
    open_on(number_entry_);
    GtkWidget *label = osk_button("lb_input");
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_EQ(label, ms_osk->temp_value);
    gfloat xalign = 0, yalign = 0;
    gtk_misc_get_alignment(GTK_MISC(label), &xalign, &yalign);
    EXPECT_FLOAT_EQ(xalign, 0.9f);

    GtkWidget *event_box = gtk_widget_get_parent(label);
    ASSERT_TRUE(GTK_IS_EVENT_BOX(event_box));
    gint w = 0, h = 0;
    gtk_widget_get_size_request(event_box, &w, &h);
    EXPECT_EQ(h, 24);

    GtkWidget *vbox = gtk_widget_get_parent(event_box);
    ASSERT_TRUE(GTK_IS_VBOX(vbox));
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(vbox)), 10u);
    GList *children = gtk_container_get_children(GTK_CONTAINER(vbox));
    // Exactly two children are required before children->next is followed below.
    ASSERT_EQ(g_list_length(children), 2u);
    EXPECT_EQ(children->data, event_box);
    GtkWidget *table = GTK_WIDGET(children->next->data);
    // This frees the list only. The widgets belong to their container, so the table pointer stays
    // valid.
    g_list_free(children);
    EXPECT_TRUE(GTK_IS_TABLE(table));
    EXPECT_EQ(gtk_widget_get_parent(osk_button("bt_7")), table);

    GtkWidget *frame = gtk_widget_get_parent(vbox);
    ASSERT_TRUE(GTK_IS_FRAME(frame));
    EXPECT_EQ(gtk_widget_get_parent(frame), ms_osk->osk_window);
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(frame)), 5u);
    EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(frame)), GTK_SHADOW_ETCHED_OUT);
    GtkWidget *title = gtk_frame_get_label_widget(GTK_FRAME(frame));
    ASSERT_TRUE(GTK_IS_LABEL(title));
    EXPECT_TRUE(gtk_label_get_use_markup(GTK_LABEL(title)));
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(title)),
                 "<span font_desc=\"12\" foreground=\"blue\"><b>On Screen Keyboard</b></span>");
}

// Edges are table grid lines, not cell numbers: 0 to 2 covers columns 0 and 1. That is how bt_0
// spans two columns and bt_ok, from 2 to 4, spans two rows, so 14 keys fill the 16 cells.
struct KeyLayout {
    const char *name;
    guint left, right, top, bottom;
    const char *markup;
    bool small_label; // the 20 x 20 labels of digits and the point
};

TEST_F(OskTest, KeysSitInTheirCells)
{
    const KeyLayout keys[] = {
        {"bt_7", 0, 1, 0, 1, "<span font_desc=\"14\"><b>7</b></span>", true},
        {"bt_8", 1, 2, 0, 1, "<span font_desc=\"14\"><b>8</b></span>", true},
        {"bt_9", 2, 3, 0, 1, "<span font_desc=\"14\"><b>9</b></span>", true},
        {"bt_ac", 3, 4, 0, 1, "<span font_desc=\"10\" foreground=\"darkred\"><b>AC</b></span>", false},
        {"bt_4", 0, 1, 1, 2, "<span font_desc=\"14\"><b>4</b></span>", true},
        {"bt_5", 1, 2, 1, 2, "<span font_desc=\"14\"><b>5</b></span>", true},
        {"bt_6", 2, 3, 1, 2, "<span font_desc=\"14\"><b>6</b></span>", true},
        {"bt_can", 3, 4, 1, 2, "<span font_desc=\"10\" foreground=\"darkred\"><b>CANCEL</b></span>", false},
        {"bt_1", 0, 1, 2, 3, "<span font_desc=\"14\"><b>1</b></span>", true},
        {"bt_2", 1, 2, 2, 3, "<span font_desc=\"14\"><b>2</b></span>", true},
        {"bt_3", 2, 3, 2, 3, "<span font_desc=\"14\"><b>3</b></span>", true},
        {"bt_ok", 3, 4, 2, 4, "<span font_desc=\"10\" foreground=\"darkgreen\"><b>OK</b></span>", false},
        {"bt_0", 0, 2, 3, 4, "<span font_desc=\"14\"><b>0</b></span>", true},
        {"bt_dot", 2, 3, 3, 4, "<span font_desc=\"14\"><b>.</b></span>", true},
    };
    open_on(number_entry_);
    GtkWidget *table = gtk_widget_get_parent(osk_button("bt_7"));
    ASSERT_TRUE(GTK_IS_TABLE(table));
    guint rows = 0, columns = 0;
    gtk_table_get_size(GTK_TABLE(table), &rows, &columns);
    EXPECT_EQ(rows, 4u);
    EXPECT_EQ(columns, 4u);
    GList *children = gtk_container_get_children(GTK_CONTAINER(table));
    // The count catches an extra key that the loop below would not look at.
    EXPECT_EQ(g_list_length(children), std::size(keys));
    g_list_free(children);

    for (const KeyLayout &k : keys) {
        SCOPED_TRACE(k.name);
        GtkWidget *button = osk_button(k.name);
        ASSERT_TRUE(GTK_IS_BUTTON(button));
        EXPECT_EQ(gtk_widget_get_parent(button), table);
        EXPECT_TRUE(gtk_widget_get_visible(button));
        // 9 lies outside the 4 x 4 grid, so an edge that was never filled in cannot match by
        // chance.
        guint left = 9, right = 9, top = 9, bottom = 9;
        gtk_container_child_get(GTK_CONTAINER(table), button, "left-attach", &left, "right-attach", &right,
                                "top-attach", &top, "bottom-attach", &bottom, nullptr);
        EXPECT_EQ(left, k.left);
        EXPECT_EQ(right, k.right);
        EXPECT_EQ(top, k.top);
        EXPECT_EQ(bottom, k.bottom);

        GtkWidget *label = gtk_bin_get_child(GTK_BIN(button));
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_TRUE(gtk_label_get_use_markup(GTK_LABEL(label)));
        EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(label)), k.markup);
        gint w = 0, h = 0;
        gtk_widget_get_size_request(label, &w, &h);
        // A size request of -1 means that none was set and the label takes its natural size.
        EXPECT_EQ(w, k.small_label ? 20 : -1);
        EXPECT_EQ(h, k.small_label ? 20 : -1);

        gchar *tip = gtk_widget_get_tooltip_markup(button);
        // Only AC has a tooltip. For the others both pointers are null, which EXPECT_STREQ treats
        // as equal, and g_free accepts null.
        EXPECT_STREQ(tip, std::string(k.name) == "bt_ac" ? "<span font_desc=\"11\">All clear</span>" : nullptr);
        g_free(tip);
    }
}

} // namespace

namespace {

// The function given to osk_set_auto_key takes no arguments, so its count has to live in a global.
int auto_runs = 0;
void count_auto_run()
{
    ++auto_runs;
}

// The key's size on the screen, and its label's markup.
GdkRectangle allocation_of(GtkWidget *w)
{
    GtkAllocation a;
    // The position is relative to the GDK window the widget is drawn in, not to the screen. Keys
    // of one table share that origin, so their edges can be compared with each other.
    gtk_widget_get_allocation(w, &a);
    return {a.x, a.y, a.width, a.height};
}

} // namespace

// The entry given the AUTO key (the main window's exposure entry) gets a
// fifth row, one key across the four columns, and the window grows by it;
// any other entry's keypad is as it always was, also in a window reused
// from the exposure entry's.
TEST_F(OskTest, AutoRowOnlyForItsEntry)
{
    osk_set_auto_key(number_entry_, count_auto_run);
    auto_runs = 0;

    // The keypad without the extra row is measured first. Its height is the base for the checks on
    // the taller one.
    open_on(free_entry_, 300, 200);
    EXPECT_EQ(osk_button("bt_auto"), nullptr);
    const GdkRectangle plain = keypad_on_screen();
    type("C");

    // At 200 there is room and the keypad opens at 224. At 595 it has to be pushed up, and by its
    // taller height, or the fifth row would fall off the screen.
    for (int y : {200, 595}) {
        SCOPED_TRACE(y);
        open_on(number_entry_, 300, y);
        GtkWidget *key = osk_button("bt_auto");
        ASSERT_NE(key, nullptr);
        process_pending_events();
        const GdkRectangle r = keypad_on_screen();
        EXPECT_EQ(r.height, plain.height + 40);
        EXPECT_EQ(r.width, plain.width);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.y + r.height, kScreenHeight) << "the taller keypad is off the screen";
        EXPECT_EQ(ms_osk->y, std::min(y + 24, kScreenHeight - r.height));
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(key));
        EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(label)),
                     "<span font_desc=\"10\" foreground=\"darkgreen\"><b>AUTO</b></span>");
        // The row is checked through its edges: it has to start where the 0 key starts, end where
        // OK ends, and lie below OK, which reaches down to the fourth row.
        const GdkRectangle k = allocation_of(key), ok = allocation_of(osk_button("bt_ok")),
                           zero = allocation_of(osk_button("bt_0"));
        EXPECT_GE(k.height, 40);
        EXPECT_EQ(k.x, zero.x) << "AUTO does not start in the first column";
        EXPECT_EQ(k.x + k.width, ok.x + ok.width) << "AUTO does not reach the last column";
        EXPECT_GE(k.y, ok.y + ok.height) << "AUTO is not below the four rows";
        type("C");
    }

    // Reused: opened for the exposure entry, then for another while open.
    open_on(number_entry_);
    open_on(free_entry_);
    process_pending_events();
    EXPECT_EQ(osk_button("bt_auto"), nullptr);
    EXPECT_EQ(keypad_on_screen().height, plain.height);
    type("C");
    // Opening, cancelling and switching entries must not have run the function so far.
    EXPECT_EQ(auto_runs, 0);

    // AUTO closes the keypad, leaves the entry as it was and runs the search.
    open_on(number_entry_);
    // The half-typed 12 has to be thrown away when AUTO is pressed, as the check for "old" shows.
    type("12");
    gtk_button_clicked(GTK_BUTTON(osk_button("bt_auto")));
    process_pending_events();
    EXPECT_EQ(ms_osk, nullptr);
    EXPECT_EQ(auto_runs, 1);
    EXPECT_EQ(text(number_entry_), "old");
    // The registration outlasts the keypad and names an entry that is about to be destroyed, so it
    // is cleared before the next test.
    osk_set_auto_key(nullptr, nullptr);
}

// The text entry window, run modally as the program runs it, driven from
// inside its own loop through the picture keyboard and its buttons.
#include "files/full_osk.h"

#include "acquisition/overlay_controls.h"
#include "images/images.h"
#include "saving/keyboard.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tests/support/gui_util.h"
#include "tests/support/keyboard_steps.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The program's texts, written out: a changed wording fails the tests.
const char kFolderFailedText[] =
    "<span foreground=\"white\">The folder %s could not be made!\n%s</span>";

// Dialogs are looked up by this exact markup, so the spelling has to stay the same as the
// program's, odd as it reads.
const char kRejectedMarkup[] = "<span foreground=\"white\">Unaccept this special character.</span>";
const char kFolderTitle[] = "<span font_desc=\"Sans 14\" foreground=\"green\">Create folder</span>";

// Runs act once ready() holds, from whatever main loop runs (a modal
// window's own); gives up after five seconds.
class OnceReady {
public:
    // The poll is registered here with this as its data, so the object has to stay at one address.
    // gdk_threads_add_timeout runs the poll with the GDK lock held, as GTK calls made from a
    // timeout expect.
    OnceReady(std::function<bool()> ready, std::function<void()> act) : ready_(std::move(ready)), act_(std::move(act))
    {
        source_ = gdk_threads_add_timeout(10, poll, this);
    }
    // Takes the poll out of the main loop if it is still pending, since it would otherwise call
    // into a destroyed object. A zero source_ means the source has already ended or is ending by
    // itself, and its id must not be removed again.
    ~OnceReady()
    {
        if (source_ != 0)
            g_source_remove(source_);
    }
    // A copy would carry the same source id and remove the original's poll when it is destroyed,
    // while the source went on pointing at the original.
    OnceReady(const OnceReady &) = delete;
    OnceReady &operator=(const OnceReady &) = delete;
    // Turns true just before act starts, so it says that the condition was met in time, not that
    // act ran through to its end.
    bool acted() const { return acted_; }

private:
    // One step every 10 ms. Each failed check adds 10 to waited_, so the 500th brings it to 5000
    // and ends the polling without running act. Once the condition holds, act runs a single time
    // and the source is dropped by returning FALSE.
    static gboolean poll(gpointer data)
    {
        auto *self = static_cast<OnceReady *>(data);
        if (!self->ready_())
            return (self->waited_ += 10) < 5000 ? TRUE : (self->source_ = 0, FALSE);
        // Cleared before act runs, because act may take long and run main loops of its own. From
        // here the FALSE below ends the source, and the destructor has nothing left to remove.
        self->source_ = 0;
        self->acted_ = true;
        self->act_();
        return FALSE;
    }

    std::function<bool()> ready_;
    std::function<void()> act_;
    guint source_ = 0;
    // Milliseconds counted in steps of the timer, not measured: a loop that is held up between
    // polls makes the real wait longer than five seconds.
    int waited_ = 0;
    bool acted_ = false;
};

// Runs act inside the modal loop of the next text entry window that shows,
// then cancels the window if act left it open. Records how it ended.
class WhenWindowShows {
public:
    // Has to be built before the call that opens the window, because that call blocks in the modal
    // loop and only the poll started here gets to run inside it.
    explicit WhenWindowShows(std::function<void()> act)
        : once_([] { return full_osk::folder_name_win != nullptr && gtk_widget_get_visible(full_osk::folder_name_win); },
                [this, act = std::move(act)] {
                    GtkWidget *win = full_osk::folder_name_win;
                    // Connected before act, so that a button pressed inside act is already
                    // recorded when control comes back to the check below.
                    g_signal_connect(win, "response", G_CALLBACK(record), this);
                    act();
                    // Without this cancel the modal loop would go on for ever when act leaves the
                    // window open, for instance after a failed ASSERT returned early. The
                    // comparison with win makes sure that the window cancelled is the one act was
                    // run for.
                    if (response_ == 0 && full_osk::folder_name_win == win)
                        full_osk::button_saveFileCancel_clicked(nullptr, nullptr);
                })
    {
    }
    bool acted() const { return once_.acted(); }
    // The window's first response, or 0.
    gint response() const { return response_; }

private:
    // Keeps the first response only, so that a later one cannot hide how the window really ended.
    // Zero can stand for no response because GTK's own codes such as GTK_RESPONSE_OK and
    // GTK_RESPONSE_CANCEL are negative.
    static void record(GtkDialog *, gint response, gpointer self)
    {
        auto *w = static_cast<WhenWindowShows *>(self);
        if (w->response_ == 0)
            w->response_ = response;
    }

    gint response_ = 0;
    // Declared after response_, so it is built last and destroyed first: the poll is gone before
    // the field its callback writes to.
    OnceReady once_;
};

// The window takes its mode through the callback's data pointer: a small number packed into it
// picks a text mode, while a function address or null means the folder mode.
gpointer mode(int code) { return GINT_TO_POINTER(code); }

// The entry of a window that asks the text entry window for its text.
GtkWidget *asking_entry = nullptr;

// Counts how often the folder mode called its refresh function. It is global because a plain
// function pointer can carry no state, and SetUp sets it back to zero for each test.
int refreshes = 0;
void count_refresh() { ++refreshes; }
// The address of count_refresh is itself the mode's data: the window calls it after a folder has
// been made, which the tests see in refreshes.
gpointer folder_mode() { return reinterpret_cast<gpointer>(&count_refresh); }

// Runs the window for data with act inside; returns how it ended.
gint run_window(gpointer data, const std::function<void()> &act)
{
    // The order matters: the poll must be waiting before create_folder_function is entered,
    // because that call returns only after the window has ended. A result of 0 means that no
    // response was recorded.
    WhenWindowShows when(act);
    create_folder_function(nullptr, nullptr, data);
    EXPECT_TRUE(when.acted()) << "the window never showed";
    EXPECT_EQ(full_osk::folder_name_win, nullptr) << "the window outlived its run";
    return when.response();
}

// Touches the keys of text one after another ('\b' for Back), each after
// the last press's pictures have come back.
void type(const std::string &text)
{
    for (char c : text) {
        // The one-character string is a temporary that lives until the end of this whole
        // expression, so the pointer from c_str() holds good for the duration of the call.
        tap_key(c == '\b' ? "Back" : std::string(1, c).c_str());
        // A fatal failure inside a helper only returns from that helper, so it is asked for here
        // to keep the remaining keys from being pressed after one went wrong.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

std::string typed() { return gtk_entry_get_text(GTK_ENTRY(full_osk::en_saveFileName)); }

bool create_enabled() { return gtk_widget_get_sensitive(full_osk::saveFileEnter); }

void click_create() { gtk_button_clicked(GTK_BUTTON(full_osk::saveFileEnter)); }

// The children in the container's own order, which the layout test uses to find the backdrop
// first. GTK hands over the list but not the widgets: the list is freed here, and the returned
// pointers are good only while the window stands.
std::vector<GtkWidget *> layout_children()
{
    std::vector<GtkWidget *> out;
    GList *children = gtk_container_get_children(GTK_CONTAINER(keyboard_layout));
    for (GList *c = children; c != nullptr; c = c->next)
        out.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
    return out;
}

// Compares the label's source markup, not its visible text, so a different colour or font counts
// as a different label. Returns null if no label matches, which the tests also use to show that a
// label is absent.
GtkWidget *layout_label(const std::string &markup)
{
    for (GtkWidget *w : layout_children())
        if (GTK_IS_LABEL(w) && markup == gtk_label_get_label(GTK_LABEL(w)))
            return w;
    return nullptr;
}

// The size asked for by the program, not the one allocated; GTK gives -1 for a side that was never
// set.
std::pair<int, int> size_request(GtkWidget *w)
{
    int width = 0, height = 0;
    gtk_widget_get_size_request(w, &width, &height);
    return {width, height};
}

// Selects by text, since the row number depends on what the store holds: with the items [root] and
// A, choosing A activates row 1. The events are run afterwards so that the second chooser has
// settled before the caller looks at it. A missing item fails the test but returns only from this
// helper.
void choose(GtkWidget *combo, const std::string &item)
{
    const auto items = combo_items(combo);
    const auto at = std::find(items.begin(), items.end(), item);
    ASSERT_NE(at, items.end()) << item;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), static_cast<gint>(at - items.begin()));
    process_pending_events();
}

// True only if everything the program's warnings share holds at once: the message type, centred
// placement, modality, an OK button to answer with, and the red background in the normal state.
// gdk_color_equal compares the three colour parts and ignores the pixel value, so a freshly parsed
// colour can be compared.
bool is_red_warning(GtkWidget *dialog)
{
    GtkMessageType type = GTK_MESSAGE_OTHER;
    GtkWindowPosition position = GTK_WIN_POS_NONE;
    g_object_get(dialog, "message-type", &type, "window-position", &position, nullptr);
    GdkColor red;
    gdk_color_parse("#BB0000", &red);
    return GTK_IS_MESSAGE_DIALOG(dialog) && type == GTK_MESSAGE_WARNING && position == GTK_WIN_POS_CENTER_ALWAYS &&
           gtk_window_get_modal(GTK_WINDOW(dialog)) &&
           gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK) != nullptr &&
           gdk_color_equal(&gtk_widget_get_style(dialog)->bg[GTK_STATE_NORMAL], &red);
}

// The rejected-character warning does not block: answers it if it shows and
// says whether it did.
bool dismiss_rejected_warning()
{
    // Lets a warning that was just raised come up before it is looked for; the second round below
    // lets its answer take effect before the check that it is gone.
    process_pending_events();
    GtkWidget *dialog = find_shown_dialog(kRejectedMarkup);
    if (dialog == nullptr)
        return false;
    EXPECT_TRUE(is_red_warning(dialog));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    process_pending_events();
    EXPECT_EQ(find_shown_dialog(kRejectedMarkup), nullptr) << "the warning outlived its answer";
    return true;
}

class FullOskTest : public MainWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        // The main window is built once for the whole suite, and the hooks are installed only if
        // that succeeded.
        if (build_main_window_once())
            install_subsystem_hooks();
    }

    void SetUp() override
    {
        // The count outlives a single test, so it has to start at zero here for the expected
        // numbers of refreshes to hold in any test order.
        refreshes = 0;
        MainWindowFixture::SetUp();
    }

    // Runs what the test left queued, so that no late callback of one test fires in the middle of
    // the next.
    void TearDown() override { process_pending_events(); }

    // Turns a path inside the image store into its real place under the test's temporary root;
    // without an argument it gives the store itself.
    std::string store(const std::string &rel = "") const { return root_->path("/var/tavo_images") + rel; }
};

// ---- The window and its modes ----

struct ModeCase {
    // One row per mode: the data that selects it, and what the window must then show. limit is in
    // characters, masked means that the typed text is hidden, and folders means that the choosers
    // for the parent folder are there.
    const char *what;
    gpointer data;
    const char *title;
    int limit;
    int title_width, title_x;
    bool masked, folders;
};

// The title positions put each title's minimum width around x = 400, the middle of the 800 wide
// layout: 300 + 200/2, 320 + 160/2 and 335 + 130/2 all give 400. A changed width therefore needs a
// changed x. The last row passes null, which is still the folder mode but with no refresh to call.
std::vector<ModeCase> mode_cases()
{
    const char *input_title = "<span font_desc=\"Sans 14\" foreground=\"green\">Input new title string</span>";
    return {
        {"44 upgrade password", mode(44), "<span font_desc=\"Sans 14\" foreground=\"green\">Input password</span>", 47,
         200, 300, true, false},
        {"55 title", mode(55), input_title, 47, 200, 300, false, false},
        {"66 default title", mode(66), input_title, 47, 200, 300, false, false},
        {"77 user name", mode(77), "<span font_desc=\"Sans 14\" foreground=\"green\">Input new user name</span>", 10,
         200, 300, false, false},
        {"88 password", mode(88), "<span font_desc=\"Sans 14\" foreground=\"green\">Input new password</span>", 10, 200,
         300, true, false},
        {"99 annotation", mode(99), "<span font_desc=\"Sans 14\" foreground=\"green\">Input new text</span>", 64, 160,
         320, false, false},
        {"folder", folder_mode(), kFolderTitle, 20, 130, 335, false, true},
        {"folder without refresh", nullptr, kFolderTitle, 20, 130, 335, false, true},
    };
}

TEST_F(FullOskTest, EachModeHasItsTitleLimitAndEntry)
{
    for (const ModeCase &c : mode_cases()) {
        SCOPED_TRACE(c.what);
        run_window(c.data, [&] {
            GtkWidget *title = layout_label(c.title);
            ASSERT_NE(title, nullptr);
            // At least the mode's width, and the whole text inside it.
            EXPECT_GE(size_request(title).first, c.title_width);
            EXPECT_EQ(size_request(title).second, 26);
            // The text is measured as laid out and held against the space the label really got,
            // because a size request alone does not show whether a wider font would be cut off.
            int text_width = 0, text_height = 0;
            pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(title)), &text_width, &text_height);
            GtkAllocation shown;
            gtk_widget_get_allocation(title, &shown);
            EXPECT_LE(text_width, shown.width) << "the title is cut";
            EXPECT_LE(text_height, shown.height) << "the title is cut";
            // The window is the layout's size, wholly on the screen.
            process_pending_events();
            EXPECT_EQ(off_screen_parts(full_osk::folder_name_win), "");
            EXPECT_EQ(layout_position(title), (LayoutPosition{c.title_x, 100}));
            // The limit is kept in two places, the keyboard's own input_key_max and the entry's
            // maximum length, and both have to agree for touch and physical typing to stop at the
            // same point.
            EXPECT_EQ(full_osk::input_key_max, c.limit);

            GtkWidget *entry = full_osk::en_saveFileName;
            EXPECT_EQ(keyboard_entry, entry);
            EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), c.limit);
            EXPECT_EQ(size_request(entry), std::make_pair(220, 26));
            EXPECT_EQ(layout_position(entry), (LayoutPosition{290, 140}));
            EXPECT_EQ(!gtk_entry_get_visibility(GTK_ENTRY(entry)), c.masked);
            EXPECT_STREQ(pango_font_description_to_string(gtk_widget_get_style(entry)->font_desc), "Sans 14");

            EXPECT_EQ(full_osk::cb_create_in_folder_layer1 != nullptr, c.folders);
            EXPECT_EQ(layout_label("<span font_desc=\"Sans 14\" foreground=\"green\">Save in folder:</span>") != nullptr,
                      c.folders);

            // One below the limit, then the last character, then a press that
            // types nothing.
            gtk_entry_set_text(GTK_ENTRY(entry), std::string(c.limit - 1, 'K').c_str());
            // The text was set directly, not typed, so this also shows that the counter follows
            // the entry's content and not the number of key presses. For a limit of 10 it is 9
            // here, 10 after M, and still 10 after W.
            EXPECT_EQ(InputCharLen, c.limit - 1);
            type("M");
            EXPECT_EQ(typed(), std::string(c.limit - 1, 'K') + "M");
            type("W");
            EXPECT_EQ(typed(), std::string(c.limit - 1, 'K') + "M");
            EXPECT_EQ(InputCharLen, c.limit);
        });
    }
}

TEST_F(FullOskTest, WindowLaysOutTheKeyboardAndButtons)
{
    // The folder mode is used because it has the most on the layout: the keyboard, the two buttons
    // and both choosers.
    run_window(folder_mode(), [&] {
        GtkWidget *win = full_osk::folder_name_win;
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(win)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(win)), GTK_WINDOW(mainwin));
        int x = -1, y = -1;
        gtk_window_get_position(GTK_WINDOW(win), &x, &y);
        // The window sits at the screen's origin, so positions on the layout are the same as
        // positions on the screen.
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
        GdkColor black;
        gdk_color_parse("#000000", &black);
        EXPECT_TRUE(gdk_color_equal(&gtk_widget_get_style(win)->bg[GTK_STATE_NORMAL], &black));

        ASSERT_NE(keyboard_layout, nullptr);
        EXPECT_EQ(gtk_widget_get_parent(keyboard_layout), GTK_DIALOG(win)->vbox);
        EXPECT_EQ(size_request(keyboard_layout), std::make_pair(800, 436));
        guint width = 0, height = 0;
        gtk_layout_get_size(GTK_LAYOUT(keyboard_layout), &width, &height);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(800u, 436u));
        const auto children = layout_children();
        ASSERT_FALSE(children.empty());
        // The backdrop first, under everything else.
        EXPECT_TRUE(GTK_IS_IMAGE(children[0]));
        EXPECT_EQ(gtk_image_get_pixbuf(GTK_IMAGE(children[0])), key_bg_image);
        EXPECT_EQ(layout_position(children[0]), (LayoutPosition{0, 0}));

        // Each key is an event box on the layout and nothing else there is one, so counting them
        // counts the keys. There is no Enter key among them: the text is confirmed with the Create
        // button.
        int keys = 0;
        for (GtkWidget *w : children)
            keys += GTK_IS_EVENT_BOX(w);
        EXPECT_EQ(keys, 40);
        EXPECT_EQ(keyboard_key_box("Enter"), nullptr);
        EXPECT_EQ(layout_position(keyboard_key_box("Back")), (LayoutPosition{618, 212}));
        EXPECT_EQ(layout_position(keyboard_key_box("F")), (LayoutPosition{277, 322}));
        // One pixel lower than F, which is in the same row: the pictures are placed one by one, so
        // positions cannot be worked out from a grid.
        EXPECT_EQ(layout_position(keyboard_key_box("L")), (LayoutPosition{545, 323}));

        struct Button {
            GtkWidget *button;
            const char *label, *stock;
            LayoutPosition at;
        };
        for (const Button &b : {Button{full_osk::saveFileEnter, "Create", GTK_STOCK_APPLY, {600, 400}},
                                Button{full_osk::saveFileCancel, "Cancel", GTK_STOCK_CANCEL, {700, 400}}}) {
            SCOPED_TRACE(b.label);
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b.button)), b.label);
            GtkWidget *image = gtk_button_get_image(GTK_BUTTON(b.button));
            ASSERT_NE(image, nullptr);
            gchar *stock = nullptr;
            // The stock name belongs to the image and is not freed here.
            gtk_image_get_stock(GTK_IMAGE(image), &stock, nullptr);
            EXPECT_STREQ(stock, b.stock);
            EXPECT_EQ(layout_position(b.button), b.at);
        }

        GtkWidget *layer1 = full_osk::cb_create_in_folder_layer1, *layer2 = full_osk::cb_create_in_folder_layer2;
        EXPECT_EQ(layout_position(layout_label("<span font_desc=\"Sans 14\" foreground=\"green\">Save in folder:</span>")),
                  (LayoutPosition{150, 50}));
        EXPECT_EQ(layout_position(layer1), (LayoutPosition{290, 50}));
        // The first chooser ends at 290 + 144 = 434, which leaves 11 pixels before the second one.
        EXPECT_EQ(layout_position(layer2), (LayoutPosition{445, 50}));
        EXPECT_EQ(size_request(layer1), std::make_pair(144, 25));
        EXPECT_EQ(size_request(layer2), std::make_pair(144, 25));
        EXPECT_TRUE(gtk_widget_get_visible(layer1));
        // The second chooser exists from the start but stays hidden and empty while [root] is
        // chosen, because a folder made directly in the store has no parent folder to pick.
        EXPECT_FALSE(gtk_widget_get_visible(layer2));
        EXPECT_EQ(combo_items(layer1), std::vector<std::string>{"[root]"});
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(layer1)), 0);
        EXPECT_EQ(combo_items(layer2), std::vector<std::string>{});
    });
}

TEST_F(FullOskTest, CreateIsInsensitiveWhileTheEntryIsEmpty)
{
    run_window(folder_mode(), [] {
        EXPECT_FALSE(create_enabled());
        type("A");
        EXPECT_TRUE(create_enabled());
        type("B");
        EXPECT_TRUE(create_enabled());
        // One of the two characters is left, so Create has to stay enabled; only the next Back
        // empties the entry and turns it off.
        type("\b");
        EXPECT_TRUE(create_enabled());
        type("\b");
        EXPECT_EQ(typed(), "");
        EXPECT_FALSE(create_enabled());
        type("\b"); // Back on nothing
        EXPECT_FALSE(create_enabled());
        EXPECT_EQ(InputCharLen, 0);
    });
}

// Typed on a physical keyboard: only the character just typed is looked at.
TEST_F(FullOskTest, RejectedLastCharacterBecomesASpaceWithAWarning)
{
    const std::string rejected = "!\"#$%&'()*+,/:;<=>?@[\\]^`{|}~";
    // Guards the escapes in the literal above. The loop covers the 95 printable ASCII characters,
    // so 29 are refused and 66 pass: letters, digits, space, hyphen, dot and underscore.
    ASSERT_EQ(rejected.size(), 29u);
    run_window(folder_mode(), [&] {
        GtkWidget *entry = full_osk::en_saveFileName;
        for (int c = 0x20; c <= 0x7E; ++c) {
            const std::string text = std::string("A") + static_cast<char>(c);
            SCOPED_TRACE(text);
            const bool refused = rejected.find(static_cast<char>(c)) != std::string::npos;
            // The character under test is put last, behind an A, because only the end of the text
            // is looked at. For # the text A# turns into A followed by a space, so the length
            // stays 2 and Create stays enabled.
            gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
            EXPECT_EQ(typed(), refused ? std::string("A ") : text);
            EXPECT_EQ(dismiss_rejected_warning(), refused);
            EXPECT_EQ(InputCharLen, 2);
            EXPECT_TRUE(create_enabled());
        }
        // The same character in front of another one is left alone, since it is no longer the
        // last.
        gtk_entry_set_text(GTK_ENTRY(entry), "#A");
        EXPECT_EQ(typed(), "#A");
        EXPECT_FALSE(dismiss_rejected_warning());
    });
}

// ---- Folders ----

TEST_F(FullOskTest, FolderIsMadeAndTheListRefreshedThenFoundToExist)
{
    EXPECT_EQ(run_window(folder_mode(), [] {
                  type("GEL");
                  click_create();
              }),
              GTK_RESPONSE_OK);
    struct stat st;
    // lstat does not follow links, so a link to a folder would not pass for the folder itself.
    ASSERT_EQ(lstat(store("/GEL").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // folder must come out as 0755, that is, the program asks for 0777 and leaves the rest to the
    // mask.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
    EXPECT_EQ(refreshes, 1);

    bool warned = false;
    // Has to be in place before the window runs, because the message comes up inside the modal
    // loop. Its look is recorded by the callback, while the dialog is still there.
    DialogAnswerer answer("<span foreground=\"white\">The folder GEL already exists!</span>", GTK_RESPONSE_OK,
                          [&](GtkWidget *dialog) { warned = is_red_warning(dialog); });
    EXPECT_EQ(run_window(folder_mode(), [] {
                  type("GEL");
                  click_create();
              }),
              GTK_RESPONSE_OK);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(warned);
    // Still 1 from the first run: a name that already exists changes nothing, so the list is not
    // refreshed again, although the window ends with OK as before.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(g_file_test(store("/GEL").c_str(), G_FILE_TEST_IS_DIR));
}

// A folder that cannot be made (a read-only store, a chosen folder gone
// meanwhile) is told with the system's reason, on a dialog that fits the
// screen however long the path, and the window stays for another try.
TEST_F(FullOskTest, FolderThatCannotBeMadeIsToldAndTheWindowStays)
{
    // 255 characters is the longest single name common Linux file systems take. Two such levels
    // make a message path of 16 + 256 + 256 + 4 = 532 characters, which tests that the dialog
    // still fits the screen.
    const std::string folder(255, 'F');
    struct Case {
        const char *what;
        bool read_only; // the store, else the chosen folders are removed
        const char *reason;
    };
    // The read-only store last: it needs a mount, which only root may make.
    for (const Case &c : {Case{"chosen folders gone", false, "No such file or directory"},
                          Case{"read-only store", true, "Read-only file system"}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Tmpfs> store_disk;
        // The path as the message shows it, without the temporary root in front; the same string
        // is given to root_->exists at the end, which works from that root.
        std::string fixed = "/var/tavo_images/NEW";
        if (c.read_only) {
            store_disk = std::make_unique<Tmpfs>(store(), "1m");
            if (!store_disk->mounted())
                GTEST_SKIP() << store_disk->why();
            ASSERT_TRUE(store_disk->make_read_only());
        } else {
            ASSERT_EQ(g_mkdir_with_parents(store("/" + folder + "/" + folder).c_str(), 0755), 0);
            fixed = "/var/tavo_images/" + folder + "/" + folder + "/NEW";
        }
        // Only the inserted path and reason are escaped, not the format, so the span tags stay
        // markup.
        gchar *markup = g_markup_printf_escaped(kFolderFailedText, fixed.c_str(), c.reason);
        bool red = false;
        // An empty string means that nothing lies off the screen, so the start value has to be
        // something else, or a dialog that never came up would pass.
        std::string off = "never shown";
        DialogAnswerer answer(markup, GTK_RESPONSE_OK, [&](GtkWidget *dialog) {
            red = is_red_warning(dialog);
            off = off_screen_parts(dialog);
        });
        g_free(markup);
        const gint response = run_window(folder_mode(), [&] {
            if (!c.read_only) {
                choose(full_osk::cb_create_in_folder_layer1, folder);
                choose(full_osk::cb_create_in_folder_layer2, folder);
                // Removed only after both choosers were set: they still name the folders, and the
                // making then fails because the parent is gone.
                ASSERT_EQ(std::system(("rm -rf '" + store("/" + folder) + "'").c_str()), 0);
            }
            type("NEW");
            click_create();
        });
        EXPECT_TRUE(answer.answered()) << "no message with the reason";
        EXPECT_TRUE(red);
        EXPECT_EQ(off, "");
        // Cancelled by the test, not ended by Create.
        EXPECT_EQ(response, GTK_RESPONSE_CANCEL) << "the window closed as if the folder was made";
        EXPECT_FALSE(root_->exists(fixed));
        EXPECT_EQ(refreshes, 0);
    }
}

// Anything at the path counts, also a link that leads nowhere.
TEST_F(FullOskTest, NameTakenByAFileOrALinkIsNotMade)
{
    root_->write("/var/tavo_images/SCAN.TIFF", "x");
    // A link with no target: a check that follows links would find nothing there and take the name
    // for free.
    ASSERT_EQ(symlink("/nowhere", store("/LINK").c_str()), 0);
    for (const char *name : {"SCAN.TIFF", "LINK"}) {
        SCOPED_TRACE(name);
        DialogAnswerer answer(std::string("<span foreground=\"white\">The folder ") + name + " already exists!</span>",
                              GTK_RESPONSE_OK);
        EXPECT_EQ(run_window(folder_mode(), [&] {
                      // Set as a whole instead of touched key by key; the name's last character is
                      // an accepted one, so the text stays as given.
                      gtk_entry_set_text(GTK_ENTRY(full_osk::en_saveFileName), name);
                      click_create();
                  }),
                  GTK_RESPONSE_OK);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(refreshes, 0);
    }
    // The file that already had the name must keep its content.
    EXPECT_EQ(root_->read("/var/tavo_images/SCAN.TIFF"), "x");
}

TEST_F(FullOskTest, FoldersAreMadeOnEachOfTheThreeLevels)
{
    // Folder A holds one of each kind: a plain folder, a hidden one, a file and a link to a
    // folder. Only the first two may be offered in the second chooser.
    ASSERT_EQ(g_mkdir_with_parents(store("/A/B").c_str(), 0755), 0);
    ASSERT_EQ(g_mkdir_with_parents(store("/A/.hidden").c_str(), 0755), 0);
    root_->write("/var/tavo_images/A/scan.tiff", "x");
    ASSERT_EQ(symlink("B", store("/A/LINKED").c_str()), 0);

    struct Case {
        const char *layer1, *layer2, *made;
    };
    // A null layer2 means that the second chooser must stay hidden. [root] stands for the store
    // itself and [child] for the folder chosen in the first chooser, so A with [child] makes the
    // new folder directly inside A.
    const Case cases[] = {
        {"[root]", nullptr, "/NEW1"},
        {"A", "[child]", "/A/NEW2"},
        {"A", "B", "/A/B/NEW3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.made);
        const std::string made = c.made;
        // The part after the last slash is what gets typed: /A/B/NEW3 gives NEW3, and the choosers
        // have to supply /A/B.
        const std::string name = made.substr(made.rfind('/') + 1);
        run_window(folder_mode(), [&] {
            GtkWidget *layer1 = full_osk::cb_create_in_folder_layer1, *layer2 = full_osk::cb_create_in_folder_layer2;
            const auto top = combo_items(layer1);
            EXPECT_EQ(top.front(), "[root]");
            const std::set<std::string> folders(top.begin() + 1, top.end());
            // Only A is asked for, because the cases share one store and NEW1 from the first case
            // is listed there in the later ones.
            EXPECT_EQ(folders.count("A"), 1u);
            choose(layer1, c.layer1);
            EXPECT_EQ(bool(gtk_widget_get_visible(layer2)), c.layer2 != nullptr);
            if (c.layer2 != nullptr) {
                const auto sub = combo_items(layer2);
                ASSERT_FALSE(sub.empty());
                EXPECT_EQ(sub.front(), "[child]");
                EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(layer2)), 0);
                // Folders only, links not followed, dot names listed.
                std::set<std::string> subs(sub.begin() + 1, sub.end());
                // Made by the second case and so present in the third; taken out to let both cases
                // share one expectation.
                subs.erase("NEW2");
                EXPECT_EQ(subs, (std::set<std::string>{"B", ".hidden"}));
                choose(layer2, c.layer2);
            }
            type(name);
            click_create();
        });
        EXPECT_TRUE(root_->exists("/var/tavo_images" + std::string(c.made)));
    }
    EXPECT_EQ(refreshes, 3);
}

TEST_F(FullOskTest, SecondChooserFollowsTheFirst)
{
    ASSERT_EQ(g_mkdir_with_parents(store("/A/B").c_str(), 0755), 0);
    ASSERT_EQ(g_mkdir_with_parents(store("/C").c_str(), 0755), 0);
    run_window(folder_mode(), [] {
        GtkWidget *layer1 = full_osk::cb_create_in_folder_layer1, *layer2 = full_osk::cb_create_in_folder_layer2;
        choose(layer1, "A");
        EXPECT_TRUE(gtk_widget_get_visible(layer2));
        EXPECT_EQ(combo_items(layer2), (std::vector<std::string>{"[child]", "B"}));
        // B is chosen on purpose before the first chooser moves on: the choice must not survive,
        // as C has no folder B and the new folder would be headed for a path that does not exist.
        choose(layer2, "B");
        choose(layer1, "C");
        EXPECT_EQ(combo_items(layer2), std::vector<std::string>{"[child]"});
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(layer2)), 0);
        choose(layer1, "[root]");
        EXPECT_FALSE(gtk_widget_get_visible(layer2));
    });
}

// A name put in whole (pasted) is checked only at its end while typing; a
// slash in it, or a name of "." or "..", would lead out of the chosen folder.
// A title becomes the default file name: it is checked the same way.
TEST_F(FullOskTest, NameThatIsNoSingleNameIsRefused)
{
    // With A in place, A/B could really be made if the slash were let through, so a refusal is the
    // only thing that keeps it from appearing.
    ASSERT_EQ(g_mkdir_with_parents(store("/A").c_str(), 0755), 0);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    asking_entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(asking_entry), "OLD");
    gtk_container_add(GTK_CONTAINER(window), asking_entry);
    // The target is the address of the pointer, not the widget, so the window sees whatever
    // asking_entry holds at the time it hands its text over.
    full_osk_set_entry_target(TEXT_MODE_TITLE, &asking_entry);
    full_osk_set_entry_target(TEXT_MODE_DEF_TITLE, &asking_entry);
    struct Case {
        const char *what;
        gpointer data;
        const char *name;
    };
    const Case cases[] = {
        {"folder traversal", folder_mode(), "../../ESCAPE"},
        {"folder in a folder", folder_mode(), "A/B"},
        {"folder dot", folder_mode(), "."},
        {"folder dot dot", folder_mode(), ".."},
        {"title", mode(TEXT_MODE_TITLE), "../../x"},
        {"default title", mode(TEXT_MODE_DEF_TITLE), "GEL/1"},
        {"default title dot dot", mode(TEXT_MODE_DEF_TITLE), ".."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const gint response = run_window(c.data, [&] {
            gtk_entry_set_text(GTK_ENTRY(full_osk::en_saveFileName), c.name);
            // Each of the names ends in an accepted character, so setting it raises no warning.
            // The refusal comes only from Create, which looks at the whole name.
            EXPECT_FALSE(dismiss_rejected_warning());
            click_create();
            EXPECT_TRUE(dismiss_rejected_warning());
            EXPECT_NE(full_osk::folder_name_win, nullptr) << "the window stays for another name";
        });
        // The refused Create gave no response, so the one recorded is the cancel that
        // WhenWindowShows sends for a window left open.
        EXPECT_EQ(response, GTK_RESPONSE_CANCEL);
    }
    // From /var/tavo_images the name ../../ESCAPE would lead to /ESCAPE; the line after it looks
    // one level up as well.
    EXPECT_FALSE(root_->exists("/ESCAPE"));
    EXPECT_FALSE(root_->exists("/var/ESCAPE"));
    EXPECT_FALSE(root_->exists("/var/tavo_images/A/B"));
    EXPECT_EQ(refreshes, 0);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(asking_entry)), "OLD");
    // The title mode goes back to the title window's entry, which a later test fills through this
    // same target, and the other mode to none, before the asking entry is destroyed.
    full_osk_set_entry_target(TEXT_MODE_TITLE, &en_title);
    full_osk_set_entry_target(TEXT_MODE_DEF_TITLE, nullptr);
    gtk_widget_destroy(window);
    asking_entry = nullptr;
}

TEST_F(FullOskTest, CancelMakesNothing)
{
    EXPECT_EQ(run_window(folder_mode(), [] {
                  type("GEL");
                  gtk_button_clicked(GTK_BUTTON(full_osk::saveFileCancel));
              }),
              GTK_RESPONSE_CANCEL);
    EXPECT_FALSE(root_->exists("/var/tavo_images/GEL"));
    EXPECT_EQ(refreshes, 0);
}

// ---- The modes that hand their text on ----

TEST_F(FullOskTest, TextGoesToTheAskingEntryAndStaysThere)
{
    // The modes that write into an entry set as their target. Mode 55 is tested through the title
    // window further down, and 99 writes to a label instead.
    for (int code : {44, 66, 77, 88}) {
        SCOPED_TRACE(code);
        GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        asking_entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(asking_entry), "OLD");
        gtk_container_add(GTK_CONTAINER(window), asking_entry);
        gtk_widget_show_all(window);
        full_osk_set_entry_target(code, &asking_entry);

        // The first run types but never presses Create, so it is cancelled by WhenWindowShows, and
        // the asking entry has to keep its old text.
        EXPECT_EQ(run_window(mode(code), [] { type("NEW1"); }), GTK_RESPONSE_CANCEL);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(asking_entry)), "OLD");

        EXPECT_EQ(run_window(mode(code), [] {
                      type("NEW2");
                      click_create();
                  }),
                  GTK_RESPONSE_OK);
        // Runs what is still queued after the window closed, to show that no late event clears the
        // text or puts the old one back.
        process_pending_events();
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(asking_entry)), "NEW2");
        // Typing on in the asking window works on the handed text.
        gint at = 0;
        gtk_editable_insert_text(GTK_EDITABLE(asking_entry), "X", 1, &at);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(asking_entry)), "XNEW2");

        gtk_widget_destroy(window);
        // The target still holds this variable's address, so setting it to null is what tells the
        // window that nobody is asking any more.
        asking_entry = nullptr;
        // With the asking window gone the text goes nowhere, and the window
        // still closes.
        EXPECT_EQ(run_window(mode(code), [] {
                      type("NEW3");
                      click_create();
                  }),
                  GTK_RESPONSE_OK);
        full_osk_set_entry_target(code, nullptr);
    }
    EXPECT_EQ(refreshes, 0);
}

// Global, like the label below, because the callbacks that write to it capture nothing and have no
// data pointer to reach it through.
std::vector<std::string> annotation_steps;
GtkWidget *annotation_label = nullptr;

TEST_F(FullOskTest, AnnotationTextIsSetAndDrawnAgain)
{
    annotation_label = gtk_label_new("Sample");
    // The label is put in no container that would own it, so the test takes the floating reference
    // itself and drops it at the end.
    g_object_ref_sink(annotation_label);
    annotation_steps.clear();
    full_osk_set_text_target({&annotation_label, [] { annotation_steps.push_back("cancel_redo_step"); },
                              [](gboolean ifnew) { annotation_steps.push_back(ifnew ? "mapping TRUE" : "mapping FALSE"); }});
    const gint response = run_window(mode(99), [&] {
        type("BAND1");
        g_signal_connect(full_osk::folder_name_win, "response",
                         G_CALLBACK(+[](GtkDialog *, gint, gpointer) { annotation_steps.push_back("window ended"); }),
                         nullptr);
        click_create();
    });
    EXPECT_EQ(response, GTK_RESPONSE_OK);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(annotation_label)), "BAND1");
    // The order is the point: the window ends first, then the redo steps are dropped, and only
    // then is the text drawn again, with FALSE as the argument.
    EXPECT_EQ(annotation_steps, (std::vector<std::string>{"window ended", "cancel_redo_step", "mapping FALSE"}));
    // The target is cleared before the label is released, so it never refers to a label that is
    // gone.
    full_osk_set_text_target({nullptr, nullptr, nullptr});
    g_object_unref(annotation_label);
    annotation_label = nullptr;
}

// ---- The title window's entry ----

TEST_F(FullOskTest, TitleModeFillsTheTitleWindowsEntry)
{
    g_strlcpy(c_def_title, "OLD TITLE", sizeof c_def_title);
    std::string handed, after_rejected;
    bool warned = false;
    gint inner = 0;
    // Two modal loops are nested here. title_clicked below blocks in the title window's loop,
    // where this callback runs; the release of the entry then opens the text entry window with a
    // loop of its own, where the inner callback types and presses Create. The waiter for the outer
    // window therefore has to exist before title_clicked is called.
    OnceReady in_title_window([] { return en_title != nullptr && gtk_widget_get_visible(en_title); }, [&] {
        {
            WhenWindowShows when([] {
                EXPECT_NE(layout_label("<span font_desc=\"Sans 14\" foreground=\"green\">Input new title string</span>"),
                          nullptr);
                EXPECT_EQ(full_osk::input_key_max, 47);
                type("GEL2");
                click_create();
            });
            // Returns only after the text entry window has closed, so the result can be read on
            // the next lines.
            release(en_title);
            EXPECT_TRUE(when.acted()) << "the entry's release opened no text entry window";
            inner = when.response();
        }
        handed = gtk_entry_get_text(GTK_ENTRY(en_title));
        // Typed into the title window's own entry: refused there as well.
        gtk_entry_set_text(GTK_ENTRY(en_title), "GEL2#");
        after_rejected = gtk_entry_get_text(GTK_ENTRY(en_title));
        warned = dismiss_rejected_warning();
        // The refused character left a space at the end, as in GEL2 followed by a blank; the plain
        // text is put back so that the accepted title compares equal to GEL2.
        gtk_entry_set_text(GTK_ENTRY(en_title), "GEL2");
        gtk_dialog_response(GTK_DIALOG(gtk_widget_get_toplevel(en_title)), GTK_RESPONSE_ACCEPT);
    });
    title_clicked(btn_title, nullptr, nullptr);
    EXPECT_TRUE(in_title_window.acted());
    EXPECT_EQ(inner, GTK_RESPONSE_OK);
    EXPECT_EQ(handed, "GEL2");
    EXPECT_EQ(after_rejected, "GEL2 ");
    EXPECT_TRUE(warned);
    // The accepted entry replaced the OLD TITLE set at the start, so the text has gone all the way
    // from the picture keyboard through the title window into the stored title.
    EXPECT_STREQ(c_def_title, "GEL2");
}

} // namespace

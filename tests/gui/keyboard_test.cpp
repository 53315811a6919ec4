// The picture keyboard in a window of the test's own: its keys, what each
// press types, the pressed pictures and the presses dropped until the
// pictures are restored.
#include "saving/keyboard.h"
#include "tests/support/gui_util.h"
#include "tests/support/keyboard_steps.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The key table as the cabinet's keyboard has it: text, picture, x, y.
// Written out here rather than taken from saving/keyboard_keys.h: it is what
// the program's own table is checked against.
struct ExpectedKey {
    // Serves both to look a key up and as the text it should type; Back and Enter are the two
    // exceptions.
    const char *text;
    int picture, x, y;
};
const ExpectedKey kExpectedKeys[] = {
    {"1", 3, 62, 212},   {"2", 4, 118, 212},  {"3", 5, 171, 212},  {"4", 6, 225, 212},    {"5", 7, 278, 212},
    {"6", 8, 332, 212},  {"7", 9, 385, 212},  {"8", 10, 439, 212}, {"9", 11, 492, 212},   {"0", 12, 543, 212},
    {"Back", 14, 618, 212}, {"-", 15, 731, 212},
    {"Q", 19, 88, 268},  {"W", 20, 142, 268}, {"E", 21, 196, 268}, {"R", 22, 250, 268},   {"T", 23, 303, 268},
    {"Y", 24, 357, 268}, {"U", 25, 411, 268}, {"I", 26, 463, 268}, {"O", 27, 517, 268},   {"P", 28, 569, 268},
    {"Enter", 29, 625, 268}, {"_", 30, 731, 268},
    {"A", 39, 115, 323}, {"S", 40, 169, 323}, {"D", 41, 223, 323}, {"F", 32, 277, 322},   {"G", 33, 330, 322},
    {"H", 34, 384, 322}, {"J", 35, 437, 322}, {"K", 36, 490, 322}, {"L", 42, 545, 323},   {".", 44, 731, 323},
    {"Z", 47, 136, 377}, {"X", 48, 197, 377}, {"C", 49, 251, 377}, {"V", 50, 305, 377},   {"B", 51, 358, 377},
    {"N", 52, 411, 377}, {"M", 53, 465, 377},
};

// Relative to the working directory, like the program's own picture paths: picture(3, true) is
// ./pict/keyboard/down/keyboard_03.png.
std::string picture(int nn, bool down)
{
    char name[64];
    g_snprintf(name, sizeof name, "./pict/keyboard/%s/keyboard_%02d.png", down ? "down" : "up", nn);
    return name;
}

// Gives -1 for a text that is not in the table.
int picture_of(const std::string &text)
{
    for (const ExpectedKey &k : kExpectedKeys)
        if (text == k.text)
            return k.picture;
    return -1;
}

// Null when the keyboard now built has no such key, as with Enter in the text entry window. The
// image is the only child of its event box and stays owned by it.
GtkWidget *key_image(const char *text)
{
    GtkWidget *box = keyboard_key_box(text);
    return box != nullptr ? gtk_bin_get_child(GTK_BIN(box)) : nullptr;
}

// The keys shown pressed, by text.
std::vector<std::string> keys_down()
{
    // A key counts as pressed when it shows anything but its up picture, so a wrong picture is
    // noticed as well. Keys this keyboard lacks are skipped, and the result follows the order of
    // the table.
    std::vector<std::string> down;
    for (const ExpectedKey &k : kExpectedKeys) {
        GtkWidget *image = key_image(k.text);
        if (image != nullptr && !image_shows_file(image, picture(k.picture, false)))
            down.push_back(k.text);
    }
    return down;
}

// Stands for the window's own "changed" handler of its entry, which keeps
// the count in step with the text.
void count_characters(GtkEditable *editable, gpointer)
{
    // GTK counts characters here, not bytes, so an accented letter adds one.
    InputCharLen = gtk_entry_get_text_length(GTK_ENTRY(editable));
}

// Shared by the whole program run, so a test that counts checks must reset these two first.
int checks_run = 0;
gpointer check_data_seen = nullptr;
// Plays the check function a window hands to the keyboard. It notes that it ran and with which
// data, and sets the count to the same value count_characters would, so the order of the two does
// not matter.
void window_check(GtkEditable *editable, gpointer data)
{
    ++checks_run;
    check_data_seen = data;
    InputCharLen = gtk_entry_get_text_length(GTK_ENTRY(editable));
}

// There is no common set-up: a test calls build with the variant it needs, and TearDown clears
// away whatever window is left.
class KeyboardTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test that destroys the window itself must set window_ to null, or it would be
        // destroyed a second time here.
        if (window_ != nullptr)
            gtk_widget_destroy(window_);
        // Events still queued for the old window are handled now, before the next test builds its
        // own.
        process_pending_events();
    }

    void build(const KeyboardVariant &variant)
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *box = gtk_vbox_new(FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
        entry_ = gtk_entry_new();
        g_signal_connect(entry_, "changed", G_CALLBACK(count_characters), nullptr);
        gtk_box_pack_start(GTK_BOX(box), entry_, FALSE, FALSE, 0);
        confirm_ = gtk_button_new_with_label("Save");
        // The button starts insensitive, so that finding it enabled later shows something enabled
        // it after the build.
        gtk_widget_set_sensitive(confirm_, FALSE);
        gtk_box_pack_start(GTK_BOX(box), confirm_, FALSE, FALSE, 0);
        layout_ = gtk_layout_new(nullptr, nullptr);
        gtk_widget_set_size_request(layout_, 800, 436);
        gtk_box_pack_start(GTK_BOX(box), layout_, TRUE, TRUE, 0);
        // Set by hand because an empty new entry has not emitted "changed" yet, and the count may
        // still hold the length of an earlier test's name.
        InputCharLen = 0;
        keypressFinish = TRUE; // a new keyboard starts idle whatever came before
        // Entry, button and layout must exist by now. The keyboard is expected to clear
        // keypressFinish, which was deliberately left TRUE just above.
        build_keyboard(layout_, entry_, confirm_, variant);
        gtk_widget_show_all(window_);
        process_pending_events();
    }

    // Setting a different text emits "changed", so InputCharLen follows without further help.
    void set_name(const std::string &name) { gtk_entry_set_text(GTK_ENTRY(entry_), name.c_str()); }
    std::string name() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

    // The window owns the other three, so after it is destroyed they must not be used until the
    // next build.
    GtkWidget *window_ = nullptr, *layout_ = nullptr, *entry_ = nullptr, *confirm_ = nullptr;
};

// The address of checks_run doubles as the check's data, giving the test a pointer it can
// recognise. The limit is 47 characters.
const KeyboardVariant kTextEntryVariant = {FALSE, 47, window_check, &checks_run};

TEST_F(KeyboardTest, SaveWindowKeysSitAtTheirPlacesShowingTheirUpPictures)
{
    build(keyboard_variant_save);
    EXPECT_EQ(keyboard_entry, entry_);
    EXPECT_EQ(keyboard_layout, layout_);
    EXPECT_EQ(keyboard_confirm, confirm_);
    // FALSE means idle; TRUE means that a key is held down and further presses are dropped.
    EXPECT_FALSE(keypressFinish);

    // The list itself belongs to the caller and is freed below, while the widgets in it stay with
    // the layout.
    GList *children = gtk_container_get_children(GTK_CONTAINER(layout_));
    EXPECT_EQ(g_list_length(children), G_N_ELEMENTS(kExpectedKeys));
    // Placed in the order of the table, row by row.
    GList *child = children;
    for (const ExpectedKey &k : kExpectedKeys) {
        SCOPED_TRACE(k.text);
        GtkWidget *box = keyboard_key_box(k.text);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(GTK_IS_EVENT_BOX(box));
        // The child list is walked in step with the table. Should it run out early, null is
        // compared instead, so a short list fails without being read past its end.
        EXPECT_EQ(child != nullptr ? child->data : nullptr, box);
        child = child != nullptr ? child->next : nullptr;
        EXPECT_EQ(layout_position(box), (LayoutPosition{k.x, k.y}));
        EXPECT_TRUE(image_shows_file(key_image(k.text), picture(k.picture, false)));
        // Shows that the comparison can tell the two pictures apart; if it accepted any file, the
        // check before it would prove nothing.
        EXPECT_FALSE(image_shows_file(key_image(k.text), picture(k.picture, true)));
    }
    g_list_free(children);
}

TEST_F(KeyboardTest, TextEntryWindowKeysHaveNoEnter)
{
    build(kTextEntryVariant);
    GList *children = gtk_container_get_children(GTK_CONTAINER(layout_));
    // One key fewer than the table, 40 instead of 41, and the next check shows that Enter is the
    // one left out.
    EXPECT_EQ(g_list_length(children), G_N_ELEMENTS(kExpectedKeys) - 1);
    g_list_free(children);
    EXPECT_EQ(keyboard_key_box("Enter"), nullptr);
    for (const ExpectedKey &k : kExpectedKeys) {
        if (std::string(k.text) != "Enter") {
            EXPECT_EQ(layout_position(keyboard_key_box(k.text)), (LayoutPosition{k.x, k.y})) << k.text;
        }
    }
}

TEST_F(KeyboardTest, EveryCharacterKeyAppendsItsText)
{
    // 39 of the 41 keys type a character, so the name grows from 3 to 42. The variant's limit must
    // be at least 42, or the last keys would type nothing.
    build(keyboard_variant_save);
    std::string want = "IMG";
    set_name(want);
    for (const ExpectedKey &k : kExpectedKeys) {
        const std::string text = k.text;
        if (text == "Back" || text == "Enter")
            continue;
        tap_key(k.text);
        want += text;
        EXPECT_EQ(name(), want) << text;
    }
    EXPECT_EQ(InputCharLen, static_cast<int>(want.size()));
    // The cursor has to end up behind the last character, not where set_name left it.
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry_)), InputCharLen);
}

TEST_F(KeyboardTest, PressShowsOnlyThatKeyDownUntilRestored)
{
    build(keyboard_variant_save);
    for (const char *text : {"A", "Back", "Enter", "7"}) {
        SCOPED_TRACE(text);
        // TRUE tells GTK that the press has been dealt with. The key then stays down until the
        // restore.
        EXPECT_TRUE(press(keyboard_key_box(text)));
        EXPECT_TRUE(keypressFinish);
        EXPECT_TRUE(image_shows_file(key_image(text), picture(picture_of(text), true)));
        EXPECT_EQ(keys_down(), std::vector<std::string>{text});
        // Must succeed before the next round, whose press would otherwise be dropped.
        ASSERT_TRUE(keyboard_restored());
        EXPECT_EQ(keys_down(), std::vector<std::string>{});
    }
}

// Two touches with no restore between them: the second is dropped, whatever
// the two keys are.
TEST_F(KeyboardTest, SecondTouchBeforeTheRestoreIsDropped)
{
    // start is the name before the two touches and want the name after both. Back then A on GEL
    // gives GE: Back removes the L, and the A is dropped.
    struct Case {
        const char *first, *second, *start, *want;
    };
    const Case cases[] = {
        {"A", "B", "GEL", "GELA"},     {"A", "A", "GEL", "GELA"},   {"A", "Back", "GEL", "GELA"},
        {"Back", "A", "GEL", "GE"},    {"Back", "Back", "GEL", "GE"}, {"Enter", "A", "GEL", "GEL"},
        {"5", "Enter", "", "5"},
    };
    build(keyboard_variant_save);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        set_name(c.start);
        EXPECT_TRUE(press(keyboard_key_box(c.first)));
        // A dropped press still returns TRUE, so the return value does not tell it from an
        // accepted one.
        EXPECT_TRUE(press(keyboard_key_box(c.second)));
        EXPECT_EQ(name(), c.want);
        // With two different keys, only the first may be shown pressed. For the same key twice,
        // just the name is checked.
        if (std::string(c.first) != c.second) {
            EXPECT_EQ(keys_down(), std::vector<std::string>{c.first});
        }
        ASSERT_TRUE(keyboard_restored());
        // After the restore the keyboard takes presses again.
        tap_key("Z");
        EXPECT_EQ(name(), std::string(c.want) + "Z");
    }
}

TEST_F(KeyboardTest, BackAfterACharacterRestoresTheName)
{
    // The fourth name begins with two accented letters of two bytes each: 8 bytes, but 6
    // characters. It shows that Back takes off the typed key and leaves the letters before it
    // whole.
    const char *const starts[] = {"GEL1", "", "20240101120000", "\xC3\x84\xC3\x96 GEL", "A"};
    build(keyboard_variant_save);
    for (const char *start : starts) {
        for (const char *key : {"A", "0", "_"}) {
            SCOPED_TRACE(std::string(start) + " + " + key);
            set_name(start);
            tap_key(key);
            EXPECT_EQ(name(), std::string(start) + key);
            tap_key("Back");
            EXPECT_EQ(name(), start);
            // Compared in characters, so the accented name must count 6 and not 8.
            EXPECT_EQ(InputCharLen, static_cast<int>(g_utf8_strlen(start, -1)));
        }
    }
}

TEST_F(KeyboardTest, BackOnAnEmptyNameOnlyShowsThePress)
{
    build(keyboard_variant_save);
    EXPECT_TRUE(press(keyboard_key_box("Back")));
    EXPECT_TRUE(image_shows_file(key_image("Back"), "./pict/keyboard/down/keyboard_14.png"));
    EXPECT_EQ(name(), "");
    EXPECT_EQ(InputCharLen, 0);
    // With no name there is nothing to save, so the press must not enable the button.
    EXPECT_FALSE(gtk_widget_get_sensitive(confirm_));
    ASSERT_TRUE(keyboard_restored());
}

// At the limit a press still shows its picture and holds the keyboard, but
// types nothing.
TEST_F(KeyboardTest, NothingIsTypedAtTheLengthLimit)
{
    struct Case {
        const char *what;
        KeyboardVariant variant;
    };
    const Case cases[] = {{"save window", keyboard_variant_save}, {"text entry window", kTextEntryVariant}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build(c.variant);
        const int limit = c.variant.max_chars;
        // One short of the limit: for the text entry window 46 letters N, which X brings to 47. Y
        // then comes at the limit and must leave the name as it is.
        const std::string full(limit - 1, 'N');
        set_name(full);
        tap_key("X");
        EXPECT_EQ(name(), full + "X");
        EXPECT_EQ(InputCharLen, limit);
        EXPECT_TRUE(press(keyboard_key_box("Y")));
        EXPECT_TRUE(keypressFinish);
        EXPECT_EQ(keys_down(), std::vector<std::string>{"Y"});
        EXPECT_EQ(name(), full + "X");
        ASSERT_TRUE(keyboard_restored());
        // Back still works at the limit.
        tap_key("Back");
        EXPECT_EQ(name(), full);
        // The next round builds a new window over window_, so the old one has to go first.
        // Clearing the pointer keeps TearDown from destroying the last one again.
        gtk_widget_destroy(window_);
        window_ = nullptr;
    }
}

TEST_F(KeyboardTest, EnterTypesNothingAndKeepsTheWindow)
{
    build(keyboard_variant_save);
    // Both states are tried because Enter may neither enable nor disable the button.
    for (bool sensitive : {false, true}) {
        set_name("GEL1");
        gtk_widget_set_sensitive(confirm_, sensitive);
        EXPECT_TRUE(press(keyboard_key_box("Enter")));
        EXPECT_TRUE(image_shows_file(key_image("Enter"), "./pict/keyboard/down/keyboard_29.png"));
        EXPECT_EQ(name(), "GEL1");
        EXPECT_EQ(InputCharLen, 4);
        EXPECT_EQ(bool(gtk_widget_get_sensitive(confirm_)), sensitive);
        ASSERT_TRUE(keyboard_restored());
        // Checked after the restore, so a late closing of the window by Enter would be noticed
        // too.
        EXPECT_TRUE(gtk_widget_get_visible(window_));
        EXPECT_EQ(keyboard_layout, layout_);
    }
}

TEST_F(KeyboardTest, SaveWindowKeyboardEnablesSaveItself)
{
    build(keyboard_variant_save);
    tap_key("G");
    EXPECT_TRUE(gtk_widget_get_sensitive(confirm_));
    // Also a dropped press re-enables it while there is a name.
    gtk_widget_set_sensitive(confirm_, FALSE);
    EXPECT_TRUE(press(keyboard_key_box("E")));
    // The accepted E has just enabled the button. Switching it off again leaves the dropped L as
    // the only press that can enable it.
    gtk_widget_set_sensitive(confirm_, FALSE);
    EXPECT_TRUE(press(keyboard_key_box("L")));
    EXPECT_TRUE(gtk_widget_get_sensitive(confirm_));
    ASSERT_TRUE(keyboard_restored());
    EXPECT_EQ(name(), "GE");
}

TEST_F(KeyboardTest, TextEntryKeyboardLeavesTheConfirmButtonToItsCheck)
{
    build(kTextEntryVariant);
    checks_run = 0;
    check_data_seen = nullptr;
    tap_key("G");
    EXPECT_EQ(checks_run, 1);
    EXPECT_EQ(check_data_seen, &checks_run);
    // This variant brings its own check, and window_check does not touch the button, so it must
    // stay as build left it.
    EXPECT_FALSE(gtk_widget_get_sensitive(confirm_));
    EXPECT_TRUE(press(keyboard_key_box("E")));
    EXPECT_TRUE(press(keyboard_key_box("L"))); // dropped: no check
    EXPECT_EQ(checks_run, 2);
    ASSERT_TRUE(keyboard_restored());
    tap_key("Back");
    // Back does not run the check, so the count stays at 2: one for G and one for E.
    EXPECT_EQ(checks_run, 2);
    EXPECT_EQ(name(), "G");
}

// The window may close while a key is still shown pressed: the keyboard lets
// go of it, and the next one starts idle.
TEST_F(KeyboardTest, ClosingTheWindowWhileAKeyIsDownForgetsIt)
{
    build(keyboard_variant_save);
    EXPECT_TRUE(press(keyboard_key_box("A")));
    EXPECT_TRUE(keypressFinish);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    // Destroying the window must release the held key at once, without waiting for the restore.
    EXPECT_FALSE(keypressFinish);
    EXPECT_EQ(keyboard_entry, nullptr);
    EXPECT_EQ(keyboard_layout, nullptr);
    EXPECT_EQ(keyboard_confirm, nullptr);
    EXPECT_EQ(keyboard_key_box("A"), nullptr);
    // A press reaching the handlers now does nothing.
    EXPECT_TRUE(keyboardChar_press(nullptr, nullptr, const_cast<char *>("B")));
    EXPECT_FALSE(keypressFinish);

    build(keyboard_variant_save);
    tap_key("B");
    EXPECT_EQ(name(), "B");
}

// Without the picture files each key shows the toolkit's broken-image icon
// and still types.
TEST_F(KeyboardTest, MissingPicturesLeaveWorkingKeys)
{
    // Remembered because the picture paths are relative and later tests need this directory again.
    char *here = g_get_current_dir();
    char *empty = g_dir_make_tmp("tavo-keys-XXXXXX", nullptr);
    ASSERT_NE(empty, nullptr);
    // Moving to an empty directory makes the picture paths lead nowhere. It has to happen before
    // build, which loads the pictures.
    ASSERT_EQ(chdir(empty), 0);
    build(keyboard_variant_save);
    GtkWidget *image = key_image("A");
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_STOCK);
    gchar *stock = nullptr;
    // The returned name belongs to the image, so it is not freed here.
    gtk_image_get_stock(GTK_IMAGE(image), &stock, nullptr);
    EXPECT_STREQ(stock, GTK_STOCK_MISSING_IMAGE);
    tap_key("A");
    tap_key("B");
    EXPECT_EQ(name(), "AB");
    // Leave the temporary directory before removing it. g_rmdir only removes an empty one, which
    // holds as the test puts nothing there.
    EXPECT_EQ(chdir(here), 0);
    g_rmdir(empty);
    g_free(empty);
    g_free(here);
}

} // namespace

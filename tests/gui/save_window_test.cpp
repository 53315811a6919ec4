// The capture preview and the save window, opened through their real entry
// points and walked through their own widgets and handlers while they run
// their modal loops.
// GoogleTest first: the camera's header brings Xlib's None macro.
#include <gtest/gtest.h>

#include "saving/savefile.h"

#include "camera/camera.h"
#include "images/images.h"
#include "saving/image_writers.h"
#include "saving/keyboard.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "tests/support/gui_util.h"
#include "tests/support/keyboard_steps.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_root.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The program's texts, written out: a changed wording fails the tests.
const char kRejectedCharText[] =
    "<span foreground=\"white\">Unaccept this special character.</span>";
// The %s is filled through escaped(), which escapes the path but leaves the span tags of the
// format alone. Comparing against the result therefore needs the dialog's markup, not its plain
// text.
const char kReplaceQuestionText[] =
    "<span foreground=\"white\">The file name %s already exists!\nAre you sure you want to replace it ?</span>";
const char kSaveFailedText[] =
    "<span foreground=\"white\">The file %s could not be saved!\nPlease choose another disk or file name.</span>";

// A still of the default 50 % band: 1200 x 800 samples, in a buffer with
// room for the whole frame as the capture code allocates it.
constexpr int kStillWidth = 1200, kStillRows = 800;
// The room is 1,920,000 samples, of which the still uses the first 1200 x 800 = 960,000. SetUp
// leaves the rest at zero.
constexpr size_t kStillRoom = 1200 * 1600;

// Written to the test root's /proc/mounts, this line makes the USB disk count as present at
// /usbdisk. Writing an empty string there instead takes the disk away.
const char kUsbMounted[] = "/dev/sdb1 /usbdisk vfat rw,relatime 0 0\n";

// Steps run from the main loop, one after the other, each once its
// condition holds, while the code under test sits in its modal loops. A step
// whose action opens a modal dialog of its own blocks the script until that
// dialog is answered: answer those with DialogAnswerer.
class Script {
public:
    // Both timers hold a bare pointer to this object, so it has to stay at one address while they
    // run. Nothing happens until the code under test enters a main loop; a Script is therefore set
    // up before the blocking call it is to drive.
    Script()
    {
        source_ = gdk_threads_add_timeout(10, tick, this);
        watchdog_ = gdk_threads_add_timeout_seconds(kStuckSeconds, stuck, this);
    }
    // Both callbacks return TRUE for as long as they run, so the two source ids are still valid
    // here. Removing them keeps a later main loop from calling into a destroyed Script.
    ~Script()
    {
        g_source_remove(source_);
        g_source_remove(watchdog_);
    }
    // A copy would share the source ids, which would then be removed twice, while the timers went
    // on pointing at the first object.
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;

    // Returns the Script so that steps can be chained in the order they are to run. Add steps
    // before the loop starts and not from within an action: tick holds a reference into the vector
    // while the action runs, and a growing vector would move the function being executed. Whatever
    // the two functions capture by reference must outlive the modal loops.
    Script &when(std::function<bool()> ready, std::function<void()> act)
    {
        steps_.push_back({std::move(ready), std::move(act)});
        return *this;
    }
    // Counts the steps that were started, including one whose action is still running. After the
    // watchdog has fired it equals the number of all steps, so it tells something about the flow
    // only when the watchdog stayed quiet.
    size_t steps_run() const { return next_; }

private:
    struct Step {
        // Polled about every 10 ms until it holds, so it should be cheap and change nothing. A
        // function that returns a widget pointer, such as shown_preview, serves as well: null
        // reads as false.
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // Not a limit on the code's speed: a way out of modal loops that would
    // otherwise wait for ever after a failure. A source of its own, so it
    // also runs while a step's action sits in a nested dialog.
    static constexpr guint kStuckSeconds = 60;

    // Runs at most one step per call, so the events between two steps get handled by the loop.
    // GLib does not dispatch a source again while its own callback is running, which is why a step
    // that sits in a nested dialog holds up the ones after it.
    static gboolean tick(gpointer data)
    {
        auto *self = static_cast<Script *>(data);
        if (self->next_ < self->steps_.size() && self->steps_[self->next_].ready()) {
            // The index moves on before the action runs. If the watchdog fires during the action
            // and sets next_ to the end, nothing afterwards changes it again; with the increment
            // after the action it would go one past the end. It also means the watchdog's message
            // counts the running step as done: stuck inside the step at index 1, it says step 2.
            Step &step = self->steps_[self->next_++];
            step.act();
        }
        return TRUE;
    }

    // Gives up on the script: no further step will start, and the visible dialogs are answered
    // with Cancel so that their loops return and the test can end with its failure. It returns
    // TRUE, so dialogs that open later are cancelled in the next round, another 60 seconds on.
    static gboolean stuck(gpointer data)
    {
        auto *self = static_cast<Script *>(data);
        ADD_FAILURE() << "stuck at step " << self->next_ << ": closing the open dialogs";
        // Done before the dialogs are answered, so that a loop that continues after a response
        // does not pick up the remaining steps.
        self->next_ = self->steps_.size();
        GList *windows = gtk_window_list_toplevels();
        for (GList *w = windows; w != nullptr; w = w->next)
            if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
        g_list_free(windows);
        return TRUE;
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    guint source_ = 0, watchdog_ = 0;
};

// The shown preview: a dialog with the print, save and cancel responses.
GtkWidget *shown_preview()
{
    // The list is newly made and has to be freed, but the windows in it are not referenced for the
    // caller. The pointer returned is good only as long as the dialog itself lives.
    GList *windows = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *w = windows; w != nullptr && found == nullptr; w = w->next) {
        GtkWidget *window = GTK_WIDGET(w->data);
        // The pair of Apply and OK buttons tells the preview from the message dialogs, such as the
        // rejected character warning, that may be up at another time. The visible check leaves out
        // a dialog that exists but has not been shown yet.
        if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(window) &&
            gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_APPLY) != nullptr &&
            gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_OK) != nullptr)
            found = window;
    }
    g_list_free(windows);
    return found;
}

// The null check comes first because the pointer is null whenever no save window exists;
// with_window checks that it is null again after the flow has ended.
bool save_window_shown() { return saveFileWin != nullptr && gtk_widget_get_visible(saveFileWin); }

void click_response(GtkWidget *dialog, gint response)
{
    // Goes through the button rather than sending the response directly, so the button's own
    // connection to its response is exercised as well. The dialog must have a button for this
    // response.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

bool bg_is(GtkWidget *widget, GtkStateType state, const char *colour)
{
    // The colour is parsed to 16 bits per channel, so "#00BBBB" becomes 0, 0xBBBB, 0xBBBB. The
    // comparison looks at the three channels and not at the pixel field, which parsing leaves
    // unset.
    GdkColor expected;
    gdk_color_parse(colour, &expected);
    return gdk_color_equal(&gtk_widget_get_style(widget)->bg[state], &expected);
}

std::string child_markup(GtkWidget *button)
{
    // Gives the label as it was set, tags included, so a change of font or colour shows up in a
    // comparison. A button whose child is no label yields an empty string.
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(button));
    return GTK_IS_LABEL(child) ? gtk_label_get_label(GTK_LABEL(child)) : "";
}

std::string white(const std::string &text)
{
    return "<span font_desc=\"Sans 10\" foreground=\"white\">" + text + "</span>";
}

std::string green(const std::string &text)
{
    return "<span font_desc=\"Sans 10\" foreground=\"#00AA00\">" + text + "</span>";
}

// Takes the text without markup, unlike child_markup, so the path comparisons do not depend on the
// label's font or colour.
std::string path_line() { return gtk_label_get_text(GTK_LABEL(chooseDirLabel)); }
std::string name_text() { return gtk_entry_get_text(GTK_ENTRY(saveFileName)); }
// The name put into the entry as the operator's own (the keyboard writes
// into the entry the same way): kept as it is, and asked about on Save.
void type_name(const char *name) { gtk_entry_set_text(GTK_ENTRY(saveFileName), name); }

bool is_active(GtkWidget *toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)); }
// Reads the widget's own flag and not that of its parents: a chooser inside a hidden row still
// counts as shown if it was not hidden itself.
bool is_shown(GtkWidget *widget) { return gtk_widget_get_visible(widget); }
bool is_sensitive(GtkWidget *widget) { return gtk_widget_get_sensitive(widget); }

void choose(GtkWidget *combo, const std::string &text)
{
    // Looks the entry up by its text, so the tests do not depend on the order in which folders
    // were listed. An unknown text is a test failure and leaves the selection as it was.
    const std::vector<std::string> items = combo_items(combo);
    const auto at = std::find(items.begin(), items.end(), text);
    if (at == items.end()) {
        ADD_FAILURE() << "no entry " << text << " in the chooser";
        return;
    }
    // Selecting another entry emits the combo's changed signal before this call returns, so the
    // path line can be checked right after it.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), static_cast<gint>(at - items.begin()));
}

std::string active_entry(GtkWidget *combo)
{
    // The text is a fresh copy that has to be freed, and null when nothing is selected; that case
    // becomes an empty string.
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

// A touch on a type button: the window acts on the press.
void press_type(int type) { EXPECT_TRUE(press(btn_img_type[type])); }

std::string escaped(const char *format, const std::string &path)
{
    // Only the argument is escaped: a path with "R&D" appears as "R&amp;D", while the tags in the
    // format stay tags. The allocated result is copied and freed.
    gchar *m = g_markup_printf_escaped(format, path.c_str());
    std::string s = m;
    g_free(m);
    return s;
}

// Every toolkit warning or critical message while a test runs is a failure.
void fail_on_message(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    ADD_FAILURE() << (domain != nullptr ? domain : "") << ": " << message;
}
// The null entry stands for messages logged without a domain. SetUp stores its handler ids in the
// order of this array and TearDown pairs them by index, so both must walk the same list.
const char *const kWatchedDomains[] = {nullptr, "Gtk", "Gdk", "GLib", "GLib-GObject", "GdkPixbuf", "Pango"};

gboolean record_print(GtkWidget *, GdkEvent *, gpointer);
// The count and the picture seen by record_print. SetUp resets them, and a test with several print
// cases has to reset them again for each case.
int print_calls = 0;
GdkPixbuf *printed = nullptr;
// Takes the place of the print button's handler. It keeps the offered picture as a bare pointer,
// without a reference, so printed is fit for comparing but not for use after the picture is
// released.
gboolean record_print(GtkWidget *, GdkEvent *, gpointer)
{
    ++print_calls;
    printed = print_pixbuf;
    // The handler takes the picture over by clearing the global. A test that wants to know what
    // was offered must therefore read print_pixbuf before it clicks Print.
    print_pixbuf = nullptr;
    return TRUE;
}

class SaveWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The images and the camera variables belong to the whole process. The flag keeps them
        // from being set up twice when GoogleTest sets the suite up again, as it does when tests
        // are repeated; the capture swallows what the camera setup prints.
        static bool done = false;
        if (!done) {
            initialize_images();
            StdoutCapture quiet;
            InitCameraVariables();
            done = true;
        }
    }

    void SetUp() override
    {
        // Installed before anything else in the fixture, so that a toolkit message from the rest
        // of the setup already counts as a failure.
        for (const char *domain : kWatchedDomains)
            handlers_.push_back(g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), fail_on_message, nullptr));
        // A fresh directory tree for each test. The tests name files by their fixed paths, such as
        // /var/tavo_images, and root_ maps these into the tree.
        root_ = std::make_unique<TempRoot>();
        i_mask_size = 50.0;
        gamma_factor = 1.0;
        // A repeating ramp of byte values from 0 to 250, so the live frame is neither blank nor
        // left over from another test.
        for (int i = 0; i < kFrameBytes; ++i)
            g_pImg_CClock[i] = guchar(i % 251);
        still_.assign(kStillRoom, 0);
        // Fills the used part with values from 0 to 4095: sample 585 is 4095 and sample 586 wraps
        // round to 6. The known pattern lets the tests compare the still before and after a save.
        for (size_t i = 0; i < size_t(kStillWidth) * kStillRows; ++i)
            still_[i] = guint16((i * 7) % 4096);
        // These globals are the starting point the other tests count on: title stamping on with
        // the title "GEL1", tiff, bit choice 1 for 16 bit, and the internal store. A test that
        // needs something else changes them before it opens the window; the next SetUp puts them
        // back.
        s_addinfo = true;
        b_def_title = 1;
        g_strlcpy(c_def_title, "GEL1", sizeof c_def_title);
        i_def_img_type = IMG_TYPE_TIFF;
        i_def_img_type_bit = 1;
        disk_selection = 0;
        capture_print_clicked_handler = nullptr;
        print_calls = 0;
        printed = nullptr;
        // An ordinary window stands in for the program's main window. The code under test finds it
        // through the mainwin global and makes the save window transient for it.
        main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        mainwin = main_;
    }

    void TearDown() override
    {
        // The global is cleared before its window is destroyed, so nothing that runs during the
        // teardown finds a dead widget through it. The log handlers go last, so messages from the
        // teardown still fail the test.
        mainwin = nullptr;
        gtk_widget_destroy(main_);
        process_pending_events();
        disk_selection = 0;
        root_.reset();
        for (size_t i = 0; i < handlers_.size(); ++i)
            g_log_remove_handler(kWatchedDomains[i], handlers_[i]);
    }

    // Opens the save flow on the test's still, answers the preview with
    // Save and runs in_window while the window is open; a window still open
    // afterwards is cancelled. Returns saveFileFunction_16bit's result.
    gboolean with_window(const std::function<void()> &in_window)
    {
        // The entry point called below does not return until the preview and the save window are
        // closed, so all the steps are laid down first. The script is local: its timers end with
        // this call and cannot reach into the next one.
        Script script;
        bool ran = false;
        script.when(shown_preview, [] { click_response(shown_preview(), GTK_RESPONSE_OK); })
            .when(save_window_shown,
                  [&] {
                      ran = true;
                      // Runs inside a script step, so the cancelling step behind it cannot start
                      // before this returns. An ASSERT in here leaves only this function; the
                      // window is then cancelled and the test goes on after with_window.
                      in_window();
                  })
            .when(save_window_shown, [] { gtk_button_clicked(GTK_BUTTON(saveFileCancel)); });
        // If in_window saved successfully, the window is gone and the condition of the third step
        // no longer holds, so nothing is cancelled. Otherwise that step ends the loop; without it,
        // a refused or failed save would keep the flow waiting for the watchdog.
        const gboolean result = saveFileFunction_16bit(still_.data());
        EXPECT_TRUE(ran) << "the save window never opened";
        EXPECT_EQ(saveFileWin, nullptr) << "the window's widgets outlived it";
        return result;
    }

    std::vector<guint16> still_copy() const { return still_; }

    // Creates a single level, so parents have to be made first. The ASSERT leaves only this
    // helper, not the test that called it.
    void make_folder(const std::string &fixed) const { ASSERT_EQ(mkdir(root_->path(fixed).c_str(), 0755), 0) << fixed; }

    std::unique_ptr<TempRoot> root_;
    std::vector<guint16> still_;
    GtkWidget *main_ = nullptr;
    std::vector<guint> handlers_;
};

// ---- The preview ----

TEST_F(SaveWindowTest, PreviewFitsItsBoxAndOffersPrintSaveCancel)
{
    struct Case {
        int width, height, shown_width, shown_height;
    };
    // The picture has to fit 640 x 480 with its proportions kept. At 1200 x 1600 the ratio is
    // above 0.75, so the height becomes 480 and the width 480 * 1200 / 1600 = 360. At 1200 x 800
    // the width becomes 640 and the height 426.67, cut to 426. At 1200 x 899 it is 479.47, cut to
    // 479.
    const Case cases[] = {
        {1200, 1600, 360, 480}, // the full band: by the height
        {1200, 800, 640, 426},  // the default band: by the width
        {1200, 900, 640, 480},  // exactly 0.75 counts as tall
        {1200, 899, 640, 479},
        {1600, 1200, 640, 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, c.width, c.height);
        int shown_w = 0, shown_h = 0;
        std::vector<std::string> buttons;
        std::vector<gint> responses;
        bool modal = false, centred = false, cyan = false;
        Script script;
        // Everything is read from the dialog within this step, because the dialog no longer exists
        // once preview_image has returned. The expectations are checked afterwards from the
        // copies.
        script.when(shown_preview, [&] {
            GtkWidget *dialog = shown_preview();
            modal = gtk_window_get_modal(GTK_WINDOW(dialog));
            GtkWindowPosition position = GTK_WIN_POS_NONE;
            // Read as a property because GTK's window position getter returns coordinates, not the
            // placement policy.
            g_object_get(dialog, "window-position", &position, nullptr);
            centred = position == GTK_WIN_POS_CENTER_ALWAYS;
            cyan = bg_is(dialog, GTK_STATE_NORMAL, "#00BBBB");
            GList *content = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
            for (GList *l = content; l != nullptr; l = l->next)
                if (GTK_IS_IMAGE(l->data)) {
                    GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(l->data));
                    shown_w = gdk_pixbuf_get_width(shown);
                    shown_h = gdk_pixbuf_get_height(shown);
                }
            g_list_free(content);
            // In the order they show, left to right.
            GList *actions = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
            std::vector<GtkWidget *> row;
            for (GList *l = actions; l != nullptr; l = l->next)
                row.push_back(GTK_WIDGET(l->data));
            g_list_free(actions);
            // The order in which a button box lists its children need not be the order on the
            // screen, so the buttons are sorted by the x of their allocations.
            std::sort(row.begin(), row.end(), [](GtkWidget *a, GtkWidget *b) {
                GtkAllocation pa, pb;
                gtk_widget_get_allocation(a, &pa);
                gtk_widget_get_allocation(b, &pb);
                return pa.x < pb.x;
            });
            for (GtkWidget *button : row) {
                buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
                responses.push_back(gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), button));
            }
            click_response(dialog, GTK_RESPONSE_OK);
        });
        StdoutCapture out;
        EXPECT_TRUE(preview_image(picture));
        EXPECT_NE(out.text().find("GET image size = " + std::to_string(c.width) + "x" + std::to_string(c.height) + "\n"),
                  std::string::npos);
        EXPECT_EQ(shown_w, c.shown_width);
        EXPECT_EQ(shown_h, c.shown_height);
        // A stock button reports its stock id as its label, so the comparison is with the ids and
        // does not depend on the language of the translated text.
        EXPECT_EQ(buttons, (std::vector<std::string>{GTK_STOCK_PRINT, GTK_STOCK_SAVE, GTK_STOCK_CANCEL}));
        EXPECT_EQ(responses, (std::vector<gint>{GTK_RESPONSE_APPLY, GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}));
        EXPECT_TRUE(modal);
        EXPECT_TRUE(centred);
        EXPECT_TRUE(cyan);
        EXPECT_EQ(shown_preview(), nullptr) << "the preview outlived its answer";
        g_object_unref(picture);
    }
}

TEST_F(SaveWindowTest, OnlySaveInThePreviewSaysSave)
{
    struct Case {
        gint response;
        bool printer;
        gboolean saves;
        int prints;
    };
    const Case cases[] = {
        {GTK_RESPONSE_OK, true, TRUE, 0},
        {GTK_RESPONSE_CANCEL, true, FALSE, 0},
        {GTK_RESPONSE_APPLY, true, FALSE, 1},
        // Before the printer is there, Print only ends the preview.
        {GTK_RESPONSE_APPLY, false, FALSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("response " + std::to_string(c.response) + (c.printer ? " with" : " without") + " printer");
        print_calls = 0;
        printed = nullptr;
        // A null handler is the state before the printer is there. The preview then still offers
        // Print, but the click has nothing to call.
        capture_print_clicked_handler = c.printer ? record_print : nullptr;
        GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1200, 800);
        GdkPixbuf *offered = nullptr;
        Script script;
        script.when(shown_preview, [&] {
            // Read while the preview is up, and before the click: record_print clears the global,
            // and after the preview it is expected to be null in the other cases too.
            offered = print_pixbuf;
            click_response(shown_preview(), c.response);
        });
        EXPECT_EQ(preview_image(picture), c.saves);
        EXPECT_EQ(offered, picture) << "the printer is offered the previewed picture";
        EXPECT_EQ(print_calls, c.prints);
        if (c.prints > 0) {
            EXPECT_EQ(printed, picture);
        }
        EXPECT_EQ(print_pixbuf, nullptr) << "the picture is gone with the preview";
        // The picture was created with one reference, held by the test. A higher count would mean
        // the preview leaked one.
        EXPECT_EQ(G_OBJECT(picture)->ref_count, 1u) << "the preview keeps no reference";
        g_object_unref(picture);
    }
}

TEST_F(SaveWindowTest, NoSaveWindowAfterPrintCancelOrWithoutStill)
{
    struct Case {
        gint response;
        bool with_still;
    };
    const Case cases[] = {{GTK_RESPONSE_CANCEL, true}, {GTK_RESPONSE_APPLY, true}, {GTK_RESPONSE_OK, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("response " + std::to_string(c.response) + (c.with_still ? "" : ", no still"));
        Script script;
        // The second step is a trap: it can only run if a save window appears, and then it also
        // closes it so the test does not hang. A count of exactly one step below shows both that
        // the preview was answered and that the trap was not sprung.
        script.when(shown_preview, [&] { click_response(shown_preview(), c.response); })
            .when(save_window_shown, [] {
                ADD_FAILURE() << "a save window opened";
                gtk_button_clicked(GTK_BUTTON(saveFileCancel));
            });
        EXPECT_FALSE(saveFileFunction_16bit(c.with_still ? still_.data() : nullptr));
        EXPECT_EQ(script.steps_run(), 1u) << "the preview was not shown";
    }
}

TEST_F(SaveWindowTest, SeriesFramePreviewsTheCallersPictureAndOpensAtTheTop)
{
    // Twice as tall as the still's 1200 x 800 band, which makes the source of the preview visible:
    // this picture is shown 480 high, whereas the band would be 426 high.
    GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1200, 1600);
    int shown_h = 0, x = -1, y = -1;
    Script script;
    script
        .when(shown_preview,
              [&] {
                  GList *content = gtk_container_get_children(
                      GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(shown_preview()))));
                  for (GList *l = content; l != nullptr; l = l->next)
                      if (GTK_IS_IMAGE(l->data))
                          shown_h = gdk_pixbuf_get_height(gtk_image_get_pixbuf(GTK_IMAGE(l->data)));
                  g_list_free(content);
                  click_response(shown_preview(), GTK_RESPONSE_OK);
              })
        .when(save_window_shown, [&] {
            // The position must be read while the window is open. A series frame is expected at 0,
            // 0, a single capture one pixel lower at 0, 1.
            gdk_window_get_root_origin(gtk_widget_get_window(saveFileWin), &x, &y);
            gtk_button_clicked(GTK_BUTTON(saveFileCancel));
        });
    // Cancelled: the caller shows its series again.
    EXPECT_FALSE(saveFileFunction_multi(picture, still_.data()));
    EXPECT_EQ(shown_h, 480) << "the caller's 1200 x 1600 picture, not the live frame's band";
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(G_OBJECT(picture)->ref_count, 1u) << "the caller's picture is the caller's";
    g_object_unref(picture);
    EXPECT_FALSE(root_->exists("/var/tavo_images/GEL1.tiff"));
}

TEST_F(SaveWindowTest, TypeOfTheDefaultAndOfItsName)
{
    struct Case {
        int setting, index;
    };
    // A setting outside the table takes the settings file's own default, jpeg.
    const Case cases[] = {{0, IMG_TYPE_TIFF}, {1, IMG_TYPE_JPEG}, {2, IMG_TYPE_BMP}, {3, IMG_TYPE_PNG},
                          {4, IMG_TYPE_JPEG}, {-1, IMG_TYPE_JPEG}};
    for (const Case &c : cases) {
        i_def_img_type = c.setting;
        // Takes the type from i_def_img_type and leaves its name in getFiletype; filetype_index
        // then has to lead from that name back to the same index.
        updateSaveFileType();
        EXPECT_STREQ(getFiletype, img_types[c.index]) << c.setting;
        EXPECT_EQ(filetype_index(getFiletype), c.index) << c.setting;
    }
    EXPECT_EQ(filetype_index("png"), IMG_TYPE_PNG);
    // An unknown name and a null both give -1, so a caller must check the result before using it
    // as an index into the type table.
    EXPECT_EQ(filetype_index("gif"), -1);
    EXPECT_EQ(filetype_index(nullptr), -1);
}

// ---- The window ----

TEST_F(SaveWindowTest, WidgetsAtTheirPlacesWithTheirMarkup)
{
    // All checks run while the window is open, since its widgets are global pointers that do not
    // survive it. The step ends without a click on Save, so with_window cancels and the result
    // must be false.
    const gboolean saved = with_window([&] {
        GtkWidget *w = saveFileWin;
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(w)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(w)), GTK_WINDOW(main_));
        EXPECT_TRUE(bg_is(w, GTK_STATE_NORMAL, "#000000"));
        int x = -1, y = -1;
        gdk_window_get_root_origin(gtk_widget_get_window(w), &x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 1);

        int lw = 0, lh = 0;
        gtk_widget_get_size_request(saveFileLayout, &lw, &lh);
        EXPECT_EQ(lw, 800);
        EXPECT_EQ(lh, 436);

        struct Placed {
            GtkWidget *widget;
            int x, y;
            std::string markup; // of the widget or its label; "" to skip
        };
        // The places are in layout pixels. The radios of the type and depth choice form a grid:
        // columns at 460, 540 and 620, rows at 150 and 170.
        const Placed placed[] = {
            {btn_internal, 50, 32, green("Internal disk")},
            {btn_usb, 190, 32, green("External USB")},
            {save_in_folder_hbox, 50, 64, ""},
            {chooseDirLabel, 50, 100, ""},
            {saveFileName, 50, 120, ""},
            {lb_disk_usage, 50, 150, ""},
            {saveFileType, 350, 150, white("Image type:")},
            {btn_img_type[IMG_TYPE_TIFF], 460, 150, white("tiff")},
            {btn_img_type[IMG_TYPE_JPEG], 540, 150, white("jpeg")},
            {btn_img_type[IMG_TYPE_BMP], 460, 170, white("bmp")},
            {btn_img_type[IMG_TYPE_PNG], 540, 170, white("png")},
            {btn_img_type_bit[0], 620, 150, white("8 bit")},
            {btn_img_type_bit[1], 620, 170, white("16 bit")},
            {saveFileEnter, 600, 400, ""},
            {saveFileCancel, 700, 400, ""},
        };
        for (const Placed &p : placed) {
            // Where it is drawn: a radio lies in a touch box, the box on the layout.
            int px = -1, py = -1;
            // A direct child of the layout has its place as the x and y child properties. A radio
            // is the child of its touch box and has no such properties on the layout, so its
            // allocation is used.
            if (gtk_widget_get_parent(p.widget) == saveFileLayout) {
                gtk_container_child_get(GTK_CONTAINER(saveFileLayout), p.widget, "x", &px, "y", &py, nullptr);
            } else {
                px = p.widget->allocation.x;
                py = p.widget->allocation.y;
            }
            EXPECT_EQ(px, p.x) << p.markup;
            EXPECT_EQ(py, p.y) << p.markup;
            if (p.markup.empty())
                continue;
            // A label carries its markup itself; for a radio button the markup sits on the label
            // inside it.
            const std::string m = GTK_IS_LABEL(p.widget) ? gtk_label_get_label(GTK_LABEL(p.widget)) : child_markup(p.widget);
            EXPECT_EQ(m, p.markup);
        }
        EXPECT_EQ(gtk_label_get_label(GTK_LABEL(lb_save_in_folder)), green("Save in folder:"));

        // The radio buttons: no focus on a touch, black when selected or highlighted.
        for (GtkWidget *radio : {btn_internal, btn_usb, btn_img_type[0], btn_img_type[1], btn_img_type[2],
                                 btn_img_type[3], btn_img_type_bit[0], btn_img_type_bit[1]}) {
            EXPECT_FALSE(gtk_button_get_focus_on_click(GTK_BUTTON(radio)));
            EXPECT_TRUE(bg_is(radio, GTK_STATE_ACTIVE, "black"));
            EXPECT_TRUE(bg_is(radio, GTK_STATE_PRELIGHT, "black"));
        }

        // The folder row: label and three choosers of 144 x 25, spacing 4.
        EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(save_in_folder_hbox)), 4);
        for (GtkWidget *combo : {cb_save_in_folder, cb_save_in_folder_layer1, cb_save_in_folder_layer2}) {
            int cw = 0, ch = 0;
            gtk_widget_get_size_request(combo, &cw, &ch);
            EXPECT_EQ(cw, 144);
            EXPECT_EQ(ch, 25);
        }
        // The store of a fresh test root holds no folders, so the first chooser has nothing but
        // the root entry, and the two deeper levels have no reason to show.
        EXPECT_EQ(combo_items(cb_save_in_folder), std::vector<std::string>{"[root]"});
        EXPECT_EQ(active_entry(cb_save_in_folder), "[root]");
        EXPECT_TRUE(is_shown(save_in_folder_hbox));
        EXPECT_FALSE(is_shown(cb_save_in_folder_layer1));
        EXPECT_FALSE(is_shown(cb_save_in_folder_layer2));

        int ew = 0, eh = 0;
        gtk_widget_get_size_request(saveFileName, &ew, &eh);
        EXPECT_EQ(ew, 720);
        EXPECT_EQ(eh, 25);
        EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(saveFileName)), 128);
        EXPECT_EQ(pango_font_description_to_string(gtk_widget_get_style(saveFileName)->font_desc),
                  std::string("Sans 10"));
        EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(saveFileEnter)), std::string("Save"));
        EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(saveFileCancel)), std::string("Cancel"));
        // The stock id handed out belongs to the image, so it is not freed, and the variable can
        // be used again for the second button.
        gchar *stock = nullptr;
        gtk_image_get_stock(GTK_IMAGE(gtk_button_get_image(GTK_BUTTON(saveFileEnter))), &stock, nullptr);
        EXPECT_STREQ(stock, GTK_STOCK_APPLY);
        gtk_image_get_stock(GTK_IMAGE(gtk_button_get_image(GTK_BUTTON(saveFileCancel))), &stock, nullptr);
        EXPECT_STREQ(stock, GTK_STOCK_CANCEL);

        // The keyboard: 41 keys over the backdrop (the other event boxes
        // are the radios' touch boxes, each holding its radio).
        int keys = 0;
        GList *children = gtk_container_get_children(GTK_CONTAINER(saveFileLayout));
        for (GList *l = children; l != nullptr; l = l->next)
            keys += GTK_IS_EVENT_BOX(l->data) && GTK_IS_IMAGE(gtk_bin_get_child(GTK_BIN(l->data))) ? 1 : 0;
        g_list_free(children);
        EXPECT_EQ(keys, 41);
        EXPECT_NE(keyboard_key_box("Enter"), nullptr);

        // Opened on the defaults: internal store, tiff, 16 bit, the title.
        EXPECT_TRUE(is_active(btn_internal));
        EXPECT_TRUE(is_active(btn_img_type[IMG_TYPE_TIFF]));
        EXPECT_TRUE(is_active(btn_img_type_bit[1]));
        EXPECT_EQ(getFileBits, 1);
        EXPECT_EQ(filetype_index(getFiletype), IMG_TYPE_TIFF);
        EXPECT_EQ(name_text(), "GEL1");
        // InputCharLen follows the length of the name in the entry, here the four characters of
        // "GEL1". It has to agree with the entry whether the text came from the defaults, the
        // keyboard or an insertion.
        EXPECT_EQ(InputCharLen, 4);
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/GEL1.tiff");
        EXPECT_STREQ(save_filepath, "/var/tavo_images/GEL1.tiff");
        EXPECT_TRUE(is_sensitive(saveFileEnter));
        EXPECT_EQ(keypressFinish, FALSE);
    });
    EXPECT_FALSE(saved);
    EXPECT_FALSE(root_->exists("/var/tavo_images/GEL1.tiff")) << "Cancel writes nothing";
}

// The local time as the window names a file, for a time in [before, after].
bool is_time_name(const std::string &name, std::time_t before, std::time_t after)
{
    // The window took its time somewhere between the two readings, so every second in between is
    // tried. If the clock went from 12:00:00 to 12:00:02 meanwhile, three names are accepted.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local;
        localtime_r(&t, &local);
        char digits[32];
        // The year has four digits and the other five fields two each, which makes the 14 digits
        // of the name.
        std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
        if (name == digits)
            return true;
    }
    return false;
}

TEST_F(SaveWindowTest, DefaultNamesAndPaths)
{
    struct Case {
        const char *what;
        bool stamping, title_on;
        int type, bits, disk;
        bool usb_mounted;
        const char *name; // null: the local time as 14 digits
        const char *path; // %s: the name
        bool folder_row, sixteen_sensitive;
        int disk_after;
    };
    // Each case sets the stored defaults and then states what the window must open with. The time
    // name appears when stamping is off or when the title is off, so the title is proposed only if
    // both are on.
    const Case cases[] = {
        {"title", true, true, IMG_TYPE_TIFF, 1, 0, false, "GEL1", "/var/tavo_images/%s.tiff", true, true, 0},
        {"stamping off", false, true, IMG_TYPE_TIFF, 1, 0, false, nullptr, "/var/tavo_images/%s.tiff", true, true, 0},
        {"title off", true, false, IMG_TYPE_PNG, 0, 0, false, nullptr, "/var/tavo_images/%s.png", true, true, 0},
        {"jpeg", true, true, IMG_TYPE_JPEG, 0, 0, false, "GEL1", "/var/tavo_images/%s.jpeg", true, false, 0},
        {"bmp", true, true, IMG_TYPE_BMP, 0, 0, false, "GEL1", "/var/tavo_images/%s.bmp", true, false, 0},
        {"usb", true, true, IMG_TYPE_TIFF, 1, 1, true, "GEL1", "/usbdisk/%s.tiff", false, true, 1},
        // The USB disk was chosen last time but is gone: back to the store, silently.
        {"usb gone", true, true, IMG_TYPE_TIFF, 1, 1, false, "GEL1", "/var/tavo_images/%s.tiff", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s_addinfo = c.stamping;
        b_def_title = c.title_on ? 1 : 0;
        i_def_img_type = c.type;
        i_def_img_type_bit = c.bits;
        disk_selection = c.disk;
        // Written before the window is opened, because the stored disk choice is checked against
        // the mounted disks on opening.
        root_->write("/proc/mounts", c.usb_mounted ? kUsbMounted : "");
        std::string name, line;
        bool row = false, sixteen = false, internal = false, usb = false, any_warning = false;
        // Taken before the flow starts, with its counterpart after the flow, so the moment the
        // name was made lies between them.
        const std::time_t before = std::time(nullptr);
        with_window([&] {
            name = name_text();
            line = path_line();
            row = is_shown(save_in_folder_hbox);
            sixteen = is_sensitive(btn_img_type_bit[1]);
            internal = is_active(btn_internal);
            usb = is_active(btn_usb);
            EXPECT_TRUE(is_active(btn_img_type[c.type]));
            EXPECT_TRUE(is_active(btn_img_type_bit[c.bits]));
            EXPECT_EQ(getFileBits, c.bits);
            // Looks for a visible message dialog while the window is open. In the case of the
            // missing USB disk, the change back to the store has to happen without one.
            GList *windows = gtk_window_list_toplevels();
            for (GList *l = windows; l != nullptr; l = l->next)
                any_warning |= GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data));
            g_list_free(windows);
        });
        const std::time_t after = std::time(nullptr);
        if (c.name != nullptr) {
            EXPECT_EQ(name, c.name);
        } else {
            EXPECT_TRUE(is_time_name(name, before, after)) << name;
        }
        char expected[256];
        // The path of a case is a format with the name left open, since a time name is not known
        // until the window has proposed it.
        g_snprintf(expected, sizeof expected, c.path, name.c_str());
        EXPECT_EQ(line, std::string("Save file at ") + expected);
        EXPECT_EQ(row, c.folder_row);
        EXPECT_EQ(sixteen, c.sixteen_sensitive);
        EXPECT_EQ(internal, c.disk_after == 0);
        EXPECT_EQ(usb, c.disk_after == 1);
        EXPECT_EQ(disk_selection, c.disk_after);
        EXPECT_FALSE(any_warning) << "the fall-back is silent";
    }
}

TEST_F(SaveWindowTest, ThreeFolderLevelsAndTheirFallBackToChild)
{
    // Parents are listed before their children because make_folder creates one level at a time.
    // The hidden folder, the plain file and the link to a folder are there to see which of them
    // the chooser lists.
    for (const char *d : {"/var/tavo_images/A", "/var/tavo_images/A/B", "/var/tavo_images/A/B/C",
                          "/var/tavo_images/A/B2", "/var/tavo_images/D", "/var/tavo_images/.hidden"})
        make_folder(d);
    root_->write("/var/tavo_images/file.tiff", "x");
    ASSERT_EQ(symlink(root_->path("/var/tavo_images/D").c_str(), root_->path("/var/tavo_images/link").c_str()), 0);

    with_window([&] {
        const std::vector<std::string> level1 = combo_items(cb_save_in_folder);
        ASSERT_FALSE(level1.empty());
        EXPECT_EQ(level1[0], "[root]");
        // The entries after the first are compared as a set, because the order in which a
        // directory is read is not fixed.
        EXPECT_EQ(std::set<std::string>(level1.begin() + 1, level1.end()),
                  (std::set<std::string>{"A", "D", ".hidden"}))
            << "folders only, links not followed, dot names kept";

        // Choosing a folder fills the next level with its subfolders and preselects "[child]",
        // which stands for the chosen folder itself. The path therefore ends at A until a deeper
        // folder is picked.
        choose(cb_save_in_folder, "A");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/GEL1.tiff");
        EXPECT_TRUE(is_shown(cb_save_in_folder_layer1));
        EXPECT_EQ(active_entry(cb_save_in_folder_layer1), "[child]");
        const std::vector<std::string> level2 = combo_items(cb_save_in_folder_layer1);
        EXPECT_EQ(std::set<std::string>(level2.begin(), level2.end()),
                  (std::set<std::string>{"[child]", "B", "B2"}));
        EXPECT_EQ(level2[0], "[child]");
        EXPECT_FALSE(is_shown(cb_save_in_folder_layer2));

        choose(cb_save_in_folder_layer1, "B");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/B/GEL1.tiff");
        EXPECT_TRUE(is_shown(cb_save_in_folder_layer2));
        EXPECT_EQ(combo_items(cb_save_in_folder_layer2), (std::vector<std::string>{"[child]", "C"}));
        EXPECT_EQ(active_entry(cb_save_in_folder_layer2), "[child]");

        choose(cb_save_in_folder_layer2, "C");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/B/C/GEL1.tiff");
        // "[child]" on the last level takes the path back by one level, from C to B, and leaves
        // the level above as chosen.
        choose(cb_save_in_folder_layer2, "[child]");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/B/GEL1.tiff");

        // Typing keeps the deepest real folder.
        choose(cb_save_in_folder_layer2, "C");
        tap_key("X");
        EXPECT_EQ(name_text(), "GEL1X");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/B/C/GEL1X.tiff");
        // The cursor has to follow the typed character to the end of "GEL1X", position 5, or the
        // next key would go in at the wrong place.
        EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(saveFileName)), 5);

        choose(cb_save_in_folder_layer1, "[child]");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/GEL1X.tiff");
        EXPECT_FALSE(is_shown(cb_save_in_folder_layer2));

        // A type change recomposes from level 1: level 2 falls back to "[child]".
        choose(cb_save_in_folder_layer1, "B");
        // B is chosen on level 2 and level 3 is showing at this point, so the fall back has
        // something to undo: the path goes from A/B to A, along with the new extension.
        press_type(IMG_TYPE_PNG);
        EXPECT_EQ(active_entry(cb_save_in_folder_layer1), "[child]");
        EXPECT_FALSE(is_shown(cb_save_in_folder_layer2));
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/GEL1X.png");

        // So does a depth change.
        choose(cb_save_in_folder_layer1, "B2");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/B2/GEL1X.png");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type_bit[0]), TRUE);
        EXPECT_EQ(active_entry(cb_save_in_folder_layer1), "[child]");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/GEL1X.png");

        choose(cb_save_in_folder, "[root]");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/GEL1X.png");
        EXPECT_FALSE(is_shown(cb_save_in_folder_layer1));
        EXPECT_FALSE(is_shown(cb_save_in_folder_layer2));

        // A folder that cannot be read lists only "[child]".
        choose(cb_save_in_folder, "A");
        // The second chooser was filled when A was chosen, so it still offers B after the rename.
        // Picking it gives a path to a folder that is no longer there, and a third level with
        // nothing to list.
        ASSERT_EQ(rename(root_->path("/var/tavo_images/A/B").c_str(), root_->path("/var/tavo_images/A/gone").c_str()), 0);
        choose(cb_save_in_folder_layer1, "B");
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/B/GEL1X.png");
        EXPECT_EQ(combo_items(cb_save_in_folder_layer2), std::vector<std::string>{"[child]"});
    });
}

TEST_F(SaveWindowTest, UsbDiskHidesTheFolderRowAndFallsBackWithoutDisk)
{
    make_folder("/var/tavo_images/A");
    root_->write("/proc/mounts", kUsbMounted);
    with_window([&] {
        // The folder is chosen before the change to USB, to see that the hidden row keeps its
        // choice: on the way back the path leads into A again.
        choose(cb_save_in_folder, "A");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_usb), TRUE);
        EXPECT_EQ(disk_selection, 1);
        EXPECT_FALSE(is_shown(save_in_folder_hbox));
        EXPECT_EQ(path_line(), "Save file at /usbdisk/GEL1.tiff");
        // A name changed while the USB disk is chosen is carried over to the internal store as
        // well.
        tap_key("Z");
        EXPECT_EQ(path_line(), "Save file at /usbdisk/GEL1Z.tiff");

        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_internal), TRUE);
        EXPECT_EQ(disk_selection, 0);
        EXPECT_TRUE(is_shown(save_in_folder_hbox));
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/GEL1Z.tiff");

        // The disk is pulled: choosing it again goes nowhere.
        root_->write("/proc/mounts", "");
        // The mounts are read again when the button is touched. Without a disk the selection must
        // go back to the internal store in every place that holds it: the global, both radios, the
        // folder row and the path.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_usb), TRUE);
        EXPECT_EQ(disk_selection, 0);
        EXPECT_TRUE(is_active(btn_internal));
        EXPECT_FALSE(is_active(btn_usb));
        EXPECT_TRUE(is_shown(save_in_folder_hbox));
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/A/GEL1Z.tiff");
    });
}

TEST_F(SaveWindowTest, RejectedCharactersBecomeSpacesWithAWarning)
{
    // The printable ASCII punctuation except "-", "_" and ".", which are tried further down as
    // accepted characters together with the space, a letter and a digit.
    const std::string rejected = "!\"#$%&'()*+,/:;<=>?@[\\]^`{|}~";
    with_window([&] {
        for (char c : rejected) {
            SCOPED_TRACE(std::string("character ") + c);
            gtk_entry_set_text(GTK_ENTRY(saveFileName), "GEL1");
            // The position counts characters, so 4 lies behind "GEL1". The insertion moves it on,
            // which is why it is set anew for each character.
            gint position = 4;
            // As a physical keyboard types it: one character at the end.
            const char typed[2] = {c, '\0'};
            gtk_editable_insert_text(GTK_EDITABLE(saveFileName), typed, 1, &position);
            // Not waited for: the typing returned with the warning up.
            GtkWidget *warning = find_shown_dialog(kRejectedCharText);
            ASSERT_NE(warning, nullptr);
            EXPECT_EQ(name_text(), "GEL1 ");
            // The character is replaced and not dropped, so the length grows from 4 to 5 and the
            // name ends in a space.
            EXPECT_EQ(InputCharLen, 5);
            EXPECT_EQ(path_line(), "Save file at /var/tavo_images/GEL1 .tiff");
            EXPECT_TRUE(is_sensitive(saveFileEnter)) << "the name stays usable";
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(warning)));
            EXPECT_TRUE(bg_is(warning, GTK_STATE_NORMAL, "#BB0000"));
            GtkWindowPosition position_kind = GTK_WIN_POS_NONE;
            GtkMessageType type = GTK_MESSAGE_OTHER;
            g_object_get(warning, "window-position", &position_kind, "message-type", &type, nullptr);
            EXPECT_EQ(position_kind, GTK_WIN_POS_CENTER_ALWAYS);
            EXPECT_EQ(type, GTK_MESSAGE_WARNING);
            click_response(warning, GTK_RESPONSE_OK);
            // Lets the closing of the warning finish before looking for it again. A warning left
            // over would also be found in the next round and hide that no new one came up.
            process_pending_events();
            EXPECT_EQ(find_shown_dialog(kRejectedCharText), nullptr) << "OK takes the warning away";
        }
        for (char c : std::string("-_. A0")) {
            SCOPED_TRACE(std::string("character '") + c + "'");
            gtk_entry_set_text(GTK_ENTRY(saveFileName), "GEL1");
            gint position = 4;
            const char typed[2] = {c, '\0'};
            gtk_editable_insert_text(GTK_EDITABLE(saveFileName), typed, 1, &position);
            EXPECT_EQ(find_shown_dialog(kRejectedCharText), nullptr);
            EXPECT_EQ(name_text(), std::string("GEL1") + c);
        }
    });
}

// Only the last character is checked while typing; a name that is no single
// name (a "/" pasted or typed before the end, "." or "..") is refused at Save
// with the warning, writes nothing anywhere and keeps the window.
TEST_F(SaveWindowTest, NameThatIsNoSingleNameIsRefusedAtSave)
{
    // The folder exists so that "A/GEL1" would lead to a real place; if it were accepted, the file
    // would appear there.
    make_folder("/var/tavo_images/A");
    // Outside the root: where "../../../" leads from the store.
    const std::string escape = "tavo-escape-" + std::to_string(getpid());
    // From /var/tavo_images the first "../" leads to /var, the second to the test root and the
    // third to the root's parent, which is where this path points. The process id in the name
    // keeps test runs side by side from meeting on the same file.
    const std::string outside = root_->dir() + "/../" + escape + ".tiff";
    struct Case {
        const char *what;
        std::string text;
        bool typed; // one character at a time before the end, else pasted whole
        const char *must_not_exist;
    };
    // The window puts the extension behind the name, so "." would give the file "..tiff" and ".."
    // the file "...tiff". Both are ordinary file names, and the refusal has to come from the check
    // of the name.
    const Case cases[] = {
        {"pasted traversal", "../../../" + escape, false, nullptr},
        {"typed before the end", "../../../" + escape, true, nullptr},
        {"pasted folder", "A/GEL1", false, "/var/tavo_images/A/GEL1.tiff"},
        {"dot", ".", false, "/var/tavo_images/..tiff"},
        {"dot dot", "..", false, "/var/tavo_images/...tiff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool warned = false, open_after = false;
        const gboolean saved = with_window([&] {
            GtkEditable *entry = GTK_EDITABLE(saveFileName);
            gtk_entry_set_text(GTK_ENTRY(saveFileName), "");
            gint at = 0;
            // The check while typing looks at the last character. With the harmless last one put
            // in first, the dots and slashes go in before it and the name is complete without a
            // warning.
            if (c.typed) {
                // The last character first, then the rest typed in front of it.
                gtk_editable_insert_text(entry, &c.text.back(), 1, &at);
                at = 0;
                // The insertion advances the position by itself, so the characters line up in
                // order: the first goes to 0, the next to 1, and so on up to the one already
                // there.
                for (size_t i = 0; i + 1 < c.text.size(); ++i)
                    gtk_editable_insert_text(entry, &c.text[i], 1, &at);
            } else {
                gtk_editable_insert_text(entry, c.text.c_str(), gint(c.text.size()), &at);
            }
            ASSERT_EQ(name_text(), c.text);
            EXPECT_EQ(find_shown_dialog(kRejectedCharText), nullptr) << "no warning while typing";
            gtk_button_clicked(GTK_BUTTON(saveFileEnter));
            // The refusal warning does not hold up the click, so it is looked up after the click
            // has returned and the pending events have run.
            process_pending_events();
            GtkWidget *warning = find_shown_dialog(kRejectedCharText);
            warned = warning != nullptr;
            if (warning != nullptr)
                click_response(warning, GTK_RESPONSE_OK);
            open_after = save_window_shown();
        });
        EXPECT_FALSE(saved);
        EXPECT_TRUE(warned);
        EXPECT_TRUE(open_after) << "the window closed on a refused name";
        EXPECT_NE(access(outside.c_str(), F_OK), 0) << "saved outside the root";
        if (c.must_not_exist != nullptr) {
            EXPECT_FALSE(root_->exists(c.must_not_exist));
        }
        // Clears the place outside the test root in any case, since the root's own cleanup does
        // not reach it and the next case checks the same path.
        unlink(outside.c_str());
    }
}

// A title that is no single name (a hand-edited settings file) is not the
// default name: the time is, as with the title stamp off.
TEST_F(SaveWindowTest, TitleThatIsNoSingleNameGivesTheTimeName)
{
    // With this title the proposal would point out of the store. Stamping and title are both on
    // here, so the time name can only come from the title being turned down.
    g_strlcpy(c_def_title, "../../../x", sizeof c_def_title);
    std::string name;
    const std::time_t before = std::time(nullptr);
    with_window([&] { name = name_text(); });
    EXPECT_TRUE(is_time_name(name, before, std::time(nullptr))) << name;
}

TEST_F(SaveWindowTest, JpegAndBmpGreyOutSixteenBit)
{
    for (int type : {IMG_TYPE_JPEG, IMG_TYPE_BMP}) {
        SCOPED_TRACE(img_types[type]);
        with_window([&] {
            ASSERT_TRUE(is_active(btn_img_type_bit[1]));
            // The window opens with 16 bit chosen. Picking a type that cannot hold it has to move
            // the choice to 8 bit and not just grey out the button, or getFileBits would stay at
            // 1.
            press_type(type);
            EXPECT_TRUE(is_active(btn_img_type[type]));
            EXPECT_EQ(filetype_index(getFiletype), type);
            EXPECT_TRUE(is_active(btn_img_type_bit[0]));
            EXPECT_FALSE(is_sensitive(btn_img_type_bit[1]));
            EXPECT_TRUE(is_sensitive(btn_img_type_bit[0]));
            EXPECT_EQ(getFileBits, 0);
            EXPECT_EQ(path_line(), std::string("Save file at /var/tavo_images/GEL1.") + img_types[type]);

            press_type(IMG_TYPE_PNG);
            EXPECT_TRUE(is_sensitive(btn_img_type_bit[1]));
            EXPECT_TRUE(is_active(btn_img_type_bit[0])) << "8 bit stays chosen";
            EXPECT_EQ(getFileBits, 0);
            EXPECT_EQ(path_line(), "Save file at /var/tavo_images/GEL1.png");

            // Going back to a 16-bit type allows the choice again but does not restore it; that
            // takes a touch of its own.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type_bit[1]), TRUE);
            EXPECT_EQ(getFileBits, 1);
        });
    }
}

TEST_F(SaveWindowTest, BackToAnEmptyNameMakesSaveInsensitive)
{
    with_window([&] {
        // One tap for each character of "GEL1".
        for (int i = 0; i < 4; ++i)
            tap_key("Back");
        EXPECT_EQ(name_text(), "");
        EXPECT_EQ(InputCharLen, 0);
        EXPECT_FALSE(is_sensitive(saveFileEnter));
        tap_key("7");
        EXPECT_TRUE(is_sensitive(saveFileEnter));
        EXPECT_EQ(path_line(), "Save file at /var/tavo_images/7.tiff");
    });
}

TEST_F(SaveWindowTest, UsageLineOfHalfTheStore)
{
    // du is run from the PATH: this one reports half of the store's
    // 14,680,064 KiB.
    const std::string bin = root_->path("/fakebin");
    // The doubled backslashes reach the script as \t and \n, which its printf turns into the tab
    // and line end of a real du line. 7,340,032 KiB divided by 1024 is 7168 MB, half of 14,336 MB.
    root_->write("/fakebin/du", "#!/bin/sh\nprintf '7340032\\t.\\n'\n");
    ASSERT_EQ(chmod((bin + "/du").c_str(), 0755), 0);
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv has changed the variable.
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    std::string line;
    with_window([&] { line = gtk_label_get_label(GTK_LABEL(lb_disk_usage)); });
    // Put back before the expectation, so the tests that follow find the real tools again whatever
    // the outcome here.
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(line, white("Disk usage: (50%) 7168.00MB / 14336.00MB"));
}

// ---- Save ----

TEST_F(SaveWindowTest, SaveWritesTheFileAndClosesTheWindow)
{
    struct Case {
        int type, bits;
        std::string magic;
    };
    // The TIFF mark ends in a zero byte, so its length is given; built from the literal alone, the
    // string would stop after "II*".
    const Case cases[] = {
        {IMG_TYPE_TIFF, 1, std::string("II*\0", 4)},
        {IMG_TYPE_TIFF, 0, std::string("II*\0", 4)},
        {IMG_TYPE_PNG, 1, "\x89PNG"},
        {IMG_TYPE_JPEG, 0, "\xFF\xD8\xFF"},
        {IMG_TYPE_BMP, 0, "BM"},
    };
    make_folder("/var/tavo_images/A");
    make_folder("/var/tavo_images/A/B");
    const std::vector<guint16> original = still_copy();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(img_types[c.type]) + (c.bits ? " 16" : " 8"));
        i_def_img_type = c.type;
        i_def_img_type_bit = c.bits;
        const gboolean saved = with_window([&] {
            choose(cb_save_in_folder, "A");
            choose(cb_save_in_folder_layer1, "B");
            gtk_button_clicked(GTK_BUTTON(saveFileEnter));
        });
        EXPECT_TRUE(saved);
        const std::string file = std::string("/var/tavo_images/A/B/GEL1.") + img_types[c.type];
        const std::string contents = root_->read(file);
        // A file that is empty or too short compares as different, so this also notices a save
        // that wrote nothing.
        EXPECT_EQ(contents.compare(0, c.magic.size(), c.magic), 0) << file;
        EXPECT_TRUE(still_ == original) << "the still is unchanged";
        EXPECT_EQ(getFileBits, c.bits);
        // The next case writes the same name again: no replace question.
        unlink(root_->path(file).c_str());
    }
}

// The bits per sample of a TIFF file, 0 when it is none.
int tiff_bits(const std::string &path)
{
    // Without a handler libtiff prints nothing when the file is no TIFF. The setting holds for the
    // whole process and is not put back.
    TIFFSetErrorHandler(nullptr);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return 0;
    // Stays 0 if the tag is missing, which a caller sees the same way as a file that could not be
    // opened. The variable has to be 16 bits wide because libtiff writes a value of that size
    // through the pointer.
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(tif);
    return bits;
}

// A touch on a type or depth button while the Save runs (under the replace
// question, or among the events it lets through) changes the window's
// choice, not the file being written: the file is what its name says.
TEST_F(SaveWindowTest, SaveWritesTheTypeAndDepthOfThePathItTook)
{
    struct Case {
        const char *what;
        bool existing; // the touch comes under the replace question
        int type;      // the type button touched, or -1
        bool eight;    // the 8 bit button touched
    };
    const Case cases[] = {
        {"png under the question", true, IMG_TYPE_PNG, false},
        {"png among the events", false, IMG_TYPE_PNG, false},
        {"jpeg among the events", false, IMG_TYPE_JPEG, false},
        {"8 bit among the events", false, -1, true},
    };
    i_def_img_type = IMG_TYPE_TIFF;
    i_def_img_type_bit = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the result of the case before, so a case without a question really starts
        // with a free name.
        unlink(root_->path("/var/tavo_images/GEL1.tiff").c_str());
        if (c.existing)
            root_->write("/var/tavo_images/GEL1.tiff", "old");
        auto touch_choice = [&c] {
            if (c.type >= 0)
                press_type(c.type);
            if (c.eight)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type_bit[0]), TRUE);
        };
        const gboolean saved = with_window([&] {
            // Setting the name makes it count as the operator's own, even though the text is
            // "GEL1" as before. A proposed name would move on to the next free one when the file
            // exists, and the question would not come up.
            type_name("GEL1");
            // Only the cases with an existing file need an answer. The answerer must be in place
            // before the click, which does not return until the question is answered, and must
            // live until answered() has been read.
            std::unique_ptr<DialogAnswerer> yes;
            if (c.existing)
                yes = std::make_unique<DialogAnswerer>(escaped(kReplaceQuestionText, "/var/tavo_images/GEL1.tiff"),
                                                       GTK_RESPONSE_YES, [&](GtkWidget *) { touch_choice(); });
            else
                g_idle_add(
                    [](gpointer touch) {
                        // The idle source carries its own heap copy of the touch. Taking it into a
                        // unique_ptr frees it after the call, and FALSE removes the source, so it
                        // runs once.
                        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()> *>(touch));
                        (*owned)();
                        return FALSE;
                    },
                    new std::function<void()>(touch_choice));
            gtk_button_clicked(GTK_BUTTON(saveFileEnter));
            if (yes) {
                EXPECT_TRUE(yes->answered());
            }
        });
        EXPECT_TRUE(saved);
        // The path was taken as GEL1.tiff with 16 bit when Save was pressed. A depth of 8 or 0
        // would show that the touch in between changed the file being written.
        EXPECT_EQ(tiff_bits(root_->path("/var/tavo_images/GEL1.tiff")), 16) << "not the 16-bit TIFF its name says";
        for (const char *other : {"/var/tavo_images/GEL1.png", "/var/tavo_images/GEL1.jpeg"})
            EXPECT_FALSE(root_->exists(other)) << other;
    }
}

TEST_F(SaveWindowTest, ExistingFileIsAskedAboutAndNoWritesNothing)
{
    // A folder name with markup characters shows as it is in the question.
    make_folder("/var/tavo_images/R&D");
    root_->write("/var/tavo_images/R&D/GEL1.tiff", "old");
    const std::string question = escaped(kReplaceQuestionText, "/var/tavo_images/R&D/GEL1.tiff");
    // Makes sure the expected text holds the escaped form. Otherwise a folder name put unescaped
    // into the question could go unnoticed.
    ASSERT_NE(question.find("R&amp;D"), std::string::npos);

    bool red = false, still_open = false;
    gboolean saved = with_window([&] {
        choose(cb_save_in_folder, "R&D");
        type_name("GEL1");
        // Created before the click because the question blocks it. The callback looks at the
        // dialog while it is still up, before the answer takes it away.
        DialogAnswerer no(question, GTK_RESPONSE_NO, [&](GtkWidget *dialog) {
            red = bg_is(dialog, GTK_STATE_NORMAL, "#BB0000");
            EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES), nullptr);
        });
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
        EXPECT_TRUE(no.answered());
        still_open = save_window_shown();
    });
    EXPECT_FALSE(saved);
    EXPECT_TRUE(red);
    EXPECT_TRUE(still_open) << "No keeps the window open";
    EXPECT_EQ(root_->read("/var/tavo_images/R&D/GEL1.tiff"), "old");

    // The same steps with the other answer: the "old" contents left by No must now give way to a
    // TIFF.
    saved = with_window([&] {
        choose(cb_save_in_folder, "R&D");
        type_name("GEL1");
        DialogAnswerer yes(question, GTK_RESPONSE_YES);
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
        EXPECT_TRUE(yes.answered());
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(root_->read("/var/tavo_images/R&D/GEL1.tiff").compare(0, 4, std::string("II*\0", 4)), 0);
}

TEST_F(SaveWindowTest, OnlyYesReplacesAnExistingFile)
{
    // Closing the question, or Escape (which closes it), ends it with
    // DELETE_EVENT; a question destroyed under its loop ends with NONE.
    for (gint response : {GTK_RESPONSE_NO, GTK_RESPONSE_DELETE_EVENT, GTK_RESPONSE_NONE}) {
        SCOPED_TRACE(response);
        // Written anew for each response, so a file replaced in one round cannot affect the next.
        root_->write("/var/tavo_images/GEL1.tiff", "old");
        bool open_after = false;
        const gboolean saved = with_window([&] {
            // Makes the name the operator's own, so the taken name is kept and leads to the
            // question.
            type_name("GEL1");
            DialogAnswerer answer(escaped(kReplaceQuestionText, "/var/tavo_images/GEL1.tiff"), response);
            gtk_button_clicked(GTK_BUTTON(saveFileEnter));
            EXPECT_TRUE(answer.answered());
            open_after = save_window_shown();
        });
        EXPECT_FALSE(saved);
        EXPECT_TRUE(open_after);
        EXPECT_EQ(root_->read("/var/tavo_images/GEL1.tiff"), "old");
    }
}

TEST_F(SaveWindowTest, ATakenProposedNameBecomesTheNextFreeOneATypedNameIsKept)
{
    make_folder("/var/tavo_images/A");
    root_->write("/var/tavo_images/GEL1.tiff", "old");
    root_->write("/var/tavo_images/GEL1-1.tiff", "old");
    root_->write("/var/tavo_images/A/GEL1.png", "old");
    struct Step {
        const char *what;
        std::function<void()> touch;
        const char *name, *path;
    };
    // The steps build on each other, each starting from the window as the one before left it. The
    // search for a free name starts from the plain title each time: after "GEL1-2" the free
    // GEL1.png gives "GEL1" again, and in folder A the taken one gives "GEL1-1", not "GEL1-2-1".
    const std::vector<Step> steps = {
        {"opened: GEL1 and GEL1-1 are taken", [] {}, "GEL1-2", "/var/tavo_images/GEL1-2.tiff"},
        {"png: GEL1.png is free", [] { press_type(IMG_TYPE_PNG); }, "GEL1", "/var/tavo_images/GEL1.png"},
        {"folder A: its GEL1.png is taken", [] { choose(cb_save_in_folder, "A"); }, "GEL1-1",
         "/var/tavo_images/A/GEL1-1.png"},
        {"tiff in A: free", [] { press_type(IMG_TYPE_TIFF); }, "GEL1", "/var/tavo_images/A/GEL1.tiff"},
        {"back to the store", [] { choose(cb_save_in_folder, "[root]"); }, "GEL1-2", "/var/tavo_images/GEL1-2.tiff"},
    };
    const gboolean saved = with_window([&] {
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            s.touch();
            EXPECT_EQ(name_text(), s.name);
            EXPECT_EQ(path_line(), std::string("Save file at ") + s.path);
        }
        // The proposal is saved without a question.
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
    });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(root_->exists("/var/tavo_images/GEL1-2.tiff"));
    EXPECT_EQ(root_->read("/var/tavo_images/GEL1.tiff"), "old");

    // The operator's own name stays as typed, through a change of type,
    // and is asked about.
    bool asked = false;
    with_window([&] {
        // Both GEL1 and GEL1-1 are taken as tiff, so a name still treated as a proposal would come
        // back from the two type changes as something other than "GEL1".
        type_name("GEL1");
        press_type(IMG_TYPE_PNG);
        press_type(IMG_TYPE_TIFF);
        EXPECT_EQ(name_text(), "GEL1");
        DialogAnswerer no(escaped(kReplaceQuestionFormat, "/var/tavo_images/GEL1.tiff"), GTK_RESPONSE_NO);
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
        asked = no.answered();
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(root_->read("/var/tavo_images/GEL1.tiff"), "old");
}

// The dialogs that print a path stay on the screen with their buttons,
// however long the path: the longest name, and the longest name in three
// folders of the longest names a file system takes.
TEST_F(SaveWindowTest, DialogsWithALongPathFitTheScreen)
{
    // The longest name the entry takes. With ".tiff" it has 133 characters, well within the 255 a
    // file system usually allows for one name.
    const std::string name(kSaveNameMax, 'N');
    const std::string folder(255, 'F');
    struct Case {
        const char *what;
        int levels;
    };
    for (const Case &c : {Case{"128-character name", 0}, Case{"in three folders of 255 characters", 3}}) {
        SCOPED_TRACE(c.what);
        // The store as a case before may have left it.
        ASSERT_EQ(std::system(("rm -rf '" + root_->path("/var/tavo_images") + "'").c_str()), 0);
        make_folder("/var/tavo_images");
        std::string dir = "/var/tavo_images";
        for (int i = 0; i < c.levels; ++i) {
            dir += "/" + folder;
            make_folder(dir);
        }
        const std::string path = dir + "/" + name + ".tiff";
        root_->write(path, "old");
        // Starts with a text that is not empty, because an empty string means that no part is off
        // the screen. A dialog that never came up therefore fails the check instead of passing it.
        std::string question_off = "never shown", warning_off = "never shown";
        with_window([&] {
            gtk_entry_set_text(GTK_ENTRY(saveFileName), name.c_str());
            if (c.levels > 0) {
                choose(cb_save_in_folder, folder);
                choose(cb_save_in_folder_layer1, folder);
                choose(cb_save_in_folder_layer2, folder);
            }
            // The rest makes sense only if the window has composed the full long path. On a
            // mismatch this leaves the step, and both results stay at "never shown".
            ASSERT_EQ(std::string(save_filepath), path);
            {
                // The inner block ends this answerer before the next one is created, so they do
                // not both watch for dialogs at the same time.
                DialogAnswerer no(escaped(kReplaceQuestionText, path), GTK_RESPONSE_NO,
                                  [&](GtkWidget *dialog) { question_off = off_screen_parts(dialog); });
                gtk_button_clicked(GTK_BUTTON(saveFileEnter));
            }
            // The file's folder turns into a file: the write fails.
            ASSERT_EQ(std::system(("rm -rf '" + root_->path(dir) + "'").c_str()), 0);
            // With a plain file in the place of the last folder, the path can no longer be opened.
            // The old file went with the folder, so the second Save goes to the write without
            // asking first. With no levels, it is the store itself that becomes a file; the next
            // case rebuilds it.
            root_->write(dir, "not a folder");
            DialogAnswerer close(escaped(kSaveFailedText, path), GTK_RESPONSE_CLOSE,
                                 [&](GtkWidget *dialog) { warning_off = off_screen_parts(dialog); });
            gtk_button_clicked(GTK_BUTTON(saveFileEnter));
        });
        EXPECT_EQ(question_off, "") << "the replace question";
        EXPECT_EQ(warning_off, "") << "the failure warning";
    }
}

TEST_F(SaveWindowTest, FailedWriteKeepsTheWindowAndTheStillForAnotherTry)
{
    make_folder("/var/tavo_images/A");
    const std::vector<guint16> original = still_copy();
    const std::string warning = escaped(kSaveFailedText, "/var/tavo_images/A/GEL1.tiff");
    bool red = false, open_after = false, file_after = true;
    const gboolean saved = with_window([&] {
        choose(cb_save_in_folder, "A");
        // The folder turns into a file: running as root, only that stops a write.
        ASSERT_EQ(rmdir(root_->path("/var/tavo_images/A").c_str()), 0);
        root_->write("/var/tavo_images/A", "not a folder");
        DialogAnswerer close(warning, GTK_RESPONSE_CLOSE,
                             [&](GtkWidget *dialog) { red = bg_is(dialog, GTK_STATE_NORMAL, "#BB0000"); });
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
        EXPECT_TRUE(close.answered()) << "no warning naming the path";
        open_after = save_window_shown();
        file_after = root_->read("/var/tavo_images/A") != "not a folder";
        EXPECT_TRUE(still_ == original) << "the still is intact for the next try";
        // The window must go on pointing to the caller's buffer after the failure, as the second
        // Save writes from it.
        EXPECT_EQ(saved_pixbuf_16bit, still_.data());

        // Another place: the store's root.
        choose(cb_save_in_folder, "[root]");
        // This save succeeds and closes the window, so the result of with_window is that of the
        // retry and not of the first attempt.
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
    });
    EXPECT_TRUE(red);
    EXPECT_TRUE(open_after) << "the window closed after a failed write";
    EXPECT_FALSE(file_after);
    EXPECT_TRUE(saved) << "the retry saved";
    EXPECT_EQ(root_->read("/var/tavo_images/GEL1.tiff").compare(0, 4, std::string("II*\0", 4)), 0);
}

TEST_F(SaveWindowTest, PulledUsbDiskIsAFailedWriteNotAFileOnTheMountPoint)
{
    root_->write("/proc/mounts", kUsbMounted);
    const std::string warning = escaped(kSaveFailedText, "/usbdisk/GEL1.tiff");
    bool warned = false, open_after = false;
    const gboolean saved = with_window([&] {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_usb), TRUE);
        ASSERT_EQ(disk_selection, 1);
        // The disk goes away without a touch on any button, so the window still has USB selected.
        // The Save itself has to notice, or it would write into the empty mount point directory.
        root_->write("/proc/mounts", "");
        DialogAnswerer close(warning, GTK_RESPONSE_CLOSE);
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
        warned = close.answered();
        open_after = save_window_shown();
        // The window has stayed open, so the same still can go to the internal store without a new
        // capture.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_internal), TRUE);
        gtk_button_clicked(GTK_BUTTON(saveFileEnter));
    });
    EXPECT_TRUE(warned);
    EXPECT_TRUE(open_after);
    EXPECT_FALSE(root_->exists("/usbdisk/GEL1.tiff"));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(root_->exists("/var/tavo_images/GEL1.tiff"));
}

} // namespace

TEST_F(SaveWindowTest, TheWindowLiesWhollyOnTheScreenWithItsLayout)
{
    for (const bool series : {false, true}) {
        SCOPED_TRACE(series ? "a series frame (at 0, 0)" : "a single capture (at 0, 1)");
        // A text that is not empty, so a window that never appeared fails the check for an empty
        // list of parts off the screen. The two allocations start at zero for the same reason.
        std::string off = "never shown";
        GtkAllocation window{}, layout{};
        Script script;
        script.when(shown_preview, [] { click_response(shown_preview(), GTK_RESPONSE_OK); })
            .when(save_window_shown, [&] {
                // Lets the window finish its sizing and placing before anything is measured; the
                // allocations are settled only after that.
                process_pending_events();
                off = off_screen_parts(saveFileWin);
                gtk_widget_get_allocation(saveFileWin, &window);
                gtk_widget_get_allocation(saveFileLayout, &layout);
                gtk_button_clicked(GTK_BUTTON(saveFileCancel));
            });
        if (series) {
            GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1200, 800);
            // A new pixbuf has undefined pixels; the fill gives the picture a known mid grey
            // before it is previewed.
            gdk_pixbuf_fill(picture, 0x808080ff);
            saveFileFunction_multi(picture, still_.data());
            g_object_unref(picture);
        } else {
            saveFileFunction_16bit(still_.data());
        }
        EXPECT_EQ(off, "") << "window " << window.width << " x " << window.height;
        EXPECT_EQ(layout.width, 800);
        EXPECT_EQ(layout.height, 436);
    }
}

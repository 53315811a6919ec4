// The overlay buttons of the main window: mask size, grid, info, title.
#include <gtest/gtest.h>

#include "acquisition/live_texts.h"
#include "acquisition/overlay_controls.h"
#include "camera/camera.h"
#include "images/images.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "tests/support/gui_util.h"
#include "tests/support/main_window_fixture.h"

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Finding widgets ----

struct Collect {
    // Carries the two arguments of collect() through the single data pointer of a GTK callback. It
    // lives on the caller's stack, which is enough because gtk_container_forall returns only after
    // the last child.
    GType type;
    std::vector<GtkWidget *> *out;
};

// Declared ahead because collect() and collect_child() call each other.
void collect(GtkWidget *widget, GType type, std::vector<GtkWidget *> &out);

void collect_child(GtkWidget *child, gpointer data)
{
    const auto *c = static_cast<const Collect *>(data);
    collect(child, c->type, *c->out);
}

// Internal children too (a dialog's action area and vbox).
void collect(GtkWidget *widget, GType type, std::vector<GtkWidget *> &out)
{
    // The starting widget is tested too, and a subclass counts as its base type, so a search for
    // GTK_TYPE_BUTTON also finds toggle buttons. Parents come before their children in the result.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        out.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        Collect c{type, &out};
        // gtk_container_foreach would skip the internal children, so forall is needed here.
        gtk_container_forall(GTK_CONTAINER(widget), collect_child, &c);
    }
}

std::vector<GtkWidget *> find_all(GtkWidget *root, GType type)
{
    std::vector<GtkWidget *> out;
    collect(root, type, out);
    return out;
}

GtkWidget *find_label(GtkWidget *root, const char *text)
{
    // Compares the text as shown, without markup, and needs an exact match. The first such label
    // wins, and null means there is none.
    for (GtkWidget *label : find_all(root, GTK_TYPE_LABEL))
        if (std::strcmp(gtk_label_get_text(GTK_LABEL(label)), text) == 0)
            return label;
    return nullptr;
}

// The buttons of a dialog's action area: stock label and response.
std::set<std::pair<std::string, int>> dialog_buttons(GtkWidget *dialog)
{
    // A set makes the comparison independent of the order in which the buttons are laid out. For a
    // stock button the label is its stock id, such as "gtk-apply".
    std::set<std::pair<std::string, int>> out;
    for (GtkWidget *b : find_all(GTK_DIALOG(dialog)->action_area, GTK_TYPE_BUTTON))
        out.emplace(gtk_button_get_label(GTK_BUTTON(b)), gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), b));
    return out;
}

// ---- Answering modal dialogs ----

// Waits (in whatever main loop runs, e.g. a dialog's own) for a visible
// dialog showing label_text, then runs act on it with the toolkit lock held.
// After five seconds without such a dialog it answers every visible dialog
// with CANCEL, so a test fails instead of hanging.
class DialogAnswer {
public:
    DialogAnswer(const char *label_text, std::function<void(GtkWidget *)> act)
        : label_(label_text), act_(std::move(act))
    {
        // Polling starts at once and the timer keeps the address of this object, so it must stay
        // where it was built until it finishes or is destroyed. This variant of the timeout call
        // takes the toolkit lock around each poll.
        id_ = gdk_threads_add_timeout(20, &DialogAnswer::poll, this);
    }
    ~DialogAnswer()
    {
        // A source whose callback returned FALSE is already removed. Its id must not be removed a
        // second time.
        if (!finished_)
            g_source_remove(id_);
    }
    // True only if the wanted dialog appeared. Tests assert it, because after a timeout the
    // dialogs were merely cancelled and the recorded values mean nothing.
    bool answered() const { return answered_; }

private:
    static gboolean poll(gpointer data)
    {
        auto *self = static_cast<DialogAnswer *>(data);
        GList *toplevels = gtk_window_list_toplevels();
        GtkWidget *found = nullptr;
        std::vector<GtkWidget *> dialogs;
        for (GList *l = toplevels; l != nullptr; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            // Hidden dialogs stay in the toplevel list, so they are skipped: they are not waiting
            // for an answer.
            if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w))
                continue;
            dialogs.push_back(w);
            if (found == nullptr && find_label(w, self->label_.c_str()) != nullptr)
                found = w;
        }
        // The list is released before act_ runs, since the action may close windows. Only the
        // pointers collected above are used from here on.
        g_list_free(toplevels);
        if (found != nullptr) {
            self->answered_ = true;
            // Each poll without a match adds 20, so the first 249 polls reach at most 4980 and ask
            // for another. The 250th reaches 5000 and gives up.
            self->act_(found);
        } else if ((self->waited_ += 20) < 5000) {
            return TRUE;
        } else {
            for (GtkWidget *d : dialogs)
                gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        }
        // Set on both ways out, after an answer and after giving up, because returning FALSE
        // removes the timer in either case.
        self->finished_ = true;
        return FALSE;
    }

    std::string label_;
    std::function<void(GtkWidget *)> act_;
    guint id_ = 0;
    int waited_ = 0;
    bool answered_ = false, finished_ = false;
};

// The test thread is the toolkit's main thread: like the program's, it holds
// the toolkit lock between iterations (GTK takes it back after each one), and
// a modal window gives it up while it waits, which the answers rely on.
gboolean run_handler(gboolean (*handler)(GtkWidget *, GdkEventButton *, gpointer), GtkWidget *widget)
{
    // Earlier events are handled first so that the handler starts from a settled window. It is
    // then called directly with a null event and null data.
    process_pending_events();
    return handler(widget, nullptr, nullptr);
}

bool is_on(GtkWidget *w) { return gtk_widget_get_state(w) == GTK_STATE_ACTIVE; }

// Only growth of this counter is compared, never an exact number, because the toolkit may merge or
// repeat redraws.
int camera_area_exposes = 0;
gboolean count_expose(GtkWidget *, GdkEventExpose *, gpointer)
{
    ++camera_area_exposes;
    // FALSE lets the other expose handlers run, so the area is still drawn.
    return FALSE;
}

class OverlayControlsTest : public MainWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        // The main window is shared by the whole suite. The counter is connected only when the
        // build call returns true, as a second connection would count each redraw twice.
        if (build_main_window_once())
            g_signal_connect(ccdimage, "expose-event", G_CALLBACK(count_expose), nullptr);
    }

    void TearDown() override
    {
        // size_clicked returns while its window is still open, so a test can end with it showing.
        // Cancelling puts the old mask back and clears size_dialog for the next test.
        if (size_dialog != nullptr)
            gtk_dialog_response(GTK_DIALOG(size_dialog), GTK_RESPONSE_CANCEL);
        // The title tests replace these global hooks with their own functions, which must not stay
        // in place for later tests.
        title_entry_release_handler = nullptr;
        title_entry_changed_handler = nullptr;
        process_pending_events();
    }

    static GtkWidget *scale()
    {
        const auto scales = find_all(size_dialog, GTK_TYPE_HSCALE);
        // More than one slider counts as a failure to find it, so a duplicate cannot go unnoticed.
        return scales.size() == 1 ? scales[0] : nullptr;
    }

    static void move_to(double value)
    {
        // Needs the mask window to be open. Setting the range raises the same value signal as a
        // finger on the slider.
        gtk_range_set_value(GTK_RANGE(scale()), value);
        process_pending_events();
    }

    std::string settings_line(int n) const
    {
        // Lines are counted from 1, so settings_line(12) reads twelve lines and returns the last
        // one.
        std::istringstream in(root_->read(kSettingsPath));
        std::string line;
        for (int i = 0; i < n && std::getline(in, line); ++i) {
        }
        return line;
    }
};

// ---- Mask size ----

TEST_F(OverlayControlsTest, TheMaskWindowOpensOnTheCurrentMask)
{
    // 70 differs from both ends of the slider, so the checks below cannot pass on a default value.
    i_mask_size = 70.0;
    EXPECT_TRUE(size_clicked(btn_size, nullptr, nullptr));
    process_pending_events();
    ASSERT_NE(size_dialog, nullptr);
    EXPECT_TRUE(is_on(btn_size));
    EXPECT_EQ(old_mask_size, 70.0);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(size_dialog)));
    GtkWindowPosition position;
    g_object_get(size_dialog, "window-position", &position, nullptr);
    EXPECT_EQ(position, GTK_WIN_POS_CENTER_ALWAYS);

    const auto frames = find_all(size_dialog, GTK_TYPE_FRAME);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frames[0])), "Vertical Mask Size");
    gfloat xalign, yalign;
    gtk_frame_get_label_align(GTK_FRAME(frames[0]), &xalign, &yalign);
    EXPECT_EQ(xalign, 0.5f);
    EXPECT_EQ(yalign, 0.5f);

    GtkWidget *s = scale();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(s), frames[0]);
    GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(s));
    EXPECT_EQ(gtk_adjustment_get_lower(adj), 50.0);
    EXPECT_EQ(gtk_adjustment_get_upper(adj), 100.0);
    EXPECT_EQ(gtk_adjustment_get_step_increment(adj), 5.0);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(s)), 70.0);
    EXPECT_EQ(gtk_scale_get_digits(GTK_SCALE(s)), 0);
    EXPECT_TRUE(gtk_scale_get_draw_value(GTK_SCALE(s)));
    EXPECT_EQ(gtk_scale_get_value_pos(GTK_SCALE(s)), GTK_POS_BOTTOM);
    gint w, h;
    gtk_widget_get_size_request(s, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 48);

    const std::set<std::pair<std::string, int>> want = {{"gtk-apply", GTK_RESPONSE_APPLY}, {"gtk-cancel", GTK_RESPONSE_CANCEL}};
    EXPECT_EQ(dialog_buttons(size_dialog), want);

    // A second touch while it is open keeps the mask it opened with.
    move_to(90);
    // If the second touch took over the current 90 as the old mask, Cancel would bring back 90
    // instead of 70. It must not add a second slider either.
    size_clicked(btn_size, nullptr, nullptr);
    EXPECT_EQ(old_mask_size, 70.0);
    EXPECT_EQ(find_all(size_dialog, GTK_TYPE_HSCALE).size(), 1u);
}

TEST_F(OverlayControlsTest, TheMaskFollowsTheSliderAndTheCameraAreaIsRedrawn)
{
    i_mask_size = 50.0;
    size_clicked(btn_size, nullptr, nullptr);
    process_pending_events();
    // Each value differs from the one before it, starting from 50. Setting a range to the value it
    // already has raises no signal, and the mask would not be updated.
    for (double v : {60.0, 85.0, 55.0}) {
        // Cleared before each move, so the flag has to be raised again every time.
        camera_area_invalidate_from_source = false;
        const int exposes = camera_area_exposes;
        move_to(v);
        EXPECT_EQ(i_mask_size, v);
        EXPECT_TRUE(camera_area_invalidate_from_source);
        EXPECT_GT(camera_area_exposes, exposes) << v;
    }
}

TEST_F(OverlayControlsTest, ApplyStoresTheWholeNumberMaskAndWritesTheSettingsFile)
{
    i_mask_size = 50.0;
    i_def_screensize = 0;
    i_def_screensizeVal = 50;
    size_clicked(btn_size, nullptr, nullptr);
    move_to(65);
    move_to(80);
    // Moving the slider changes the live mask only. Nothing reaches the file before Apply.
    EXPECT_FALSE(root_->exists(kSettingsPath));
    gtk_dialog_response(GTK_DIALOG(size_dialog), GTK_RESPONSE_APPLY);
    process_pending_events();
    EXPECT_EQ(size_dialog, nullptr);
    EXPECT_FALSE(is_on(btn_size));
    EXPECT_EQ(i_mask_size, 80.0);
    EXPECT_EQ(i_def_screensizeVal, 80);
    ASSERT_TRUE(root_->exists(kSettingsPath));
    // The line joins i_def_screensize and i_def_screensizeVal with a comma, here 0 and 80.
    EXPECT_EQ(settings_line(12), "0,80");

    // A value between whole numbers is stored by its integer part.
    size_clicked(btn_size, nullptr, nullptr);
    // 72.6 is cut to 72, where rounding would give 73.
    move_to(72.6);
    gtk_dialog_response(GTK_DIALOG(size_dialog), GTK_RESPONSE_APPLY);
    process_pending_events();
    EXPECT_EQ(i_def_screensizeVal, 72);
    EXPECT_EQ(settings_line(12), "0,72");
}

TEST_F(OverlayControlsTest, CancelRestoresTheMaskAfterSeveralMoves)
{
    i_mask_size = 70.0;
    i_def_screensizeVal = 70;
    size_clicked(btn_size, nullptr, nullptr);
    // With several moves the value before the last one is 100, so restoring 70 shows that Cancel
    // goes back to the opening value and not one step.
    for (double v : {55.0, 90.0, 100.0, 60.0})
        move_to(v);
    EXPECT_EQ(i_mask_size, 60.0);
    camera_area_invalidate_from_source = false;
    const int exposes = camera_area_exposes;
    gtk_dialog_response(GTK_DIALOG(size_dialog), GTK_RESPONSE_CANCEL);
    process_pending_events();
    EXPECT_EQ(i_mask_size, 70.0);
    EXPECT_TRUE(camera_area_invalidate_from_source);
    EXPECT_GT(camera_area_exposes, exposes);
    EXPECT_EQ(size_dialog, nullptr);
    EXPECT_FALSE(is_on(btn_size));
    EXPECT_EQ(i_def_screensizeVal, 70);
    EXPECT_FALSE(root_->exists(kSettingsPath));
}

TEST_F(OverlayControlsTest, ClosingTheMaskWindowKeepsTheMaskWithoutStoringIt)
{
    i_mask_size = 50.0;
    i_def_screensizeVal = 50;
    size_clicked(btn_size, nullptr, nullptr);
    process_pending_events();
    move_to(95);
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so one is taken here to keep the
    // count balanced.
    event->any.window = GDK_WINDOW(g_object_ref(size_dialog->window));
    event->any.send_event = TRUE;
    // Dispatches the event straight away, as if the window manager had asked for the window to be
    // closed.
    gtk_main_do_event(event);
    gdk_event_free(event);
    process_pending_events();
    EXPECT_EQ(size_dialog, nullptr);
    EXPECT_FALSE(is_on(btn_size));
    // Closing is a third outcome beside Apply and Cancel: the live mask stays at 95 while the
    // stored one remains 50 and no file is written.
    EXPECT_EQ(i_mask_size, 95.0);
    EXPECT_EQ(i_def_screensizeVal, 50);
    EXPECT_FALSE(root_->exists(kSettingsPath));
}

// ---- Grid and info ----

TEST_F(OverlayControlsTest, GridAndInfoButtonsSwitchTheirFlags)
{
    struct Case {
        const char *name;
        gboolean (*handler)(GtkWidget *, GdkEventButton *, gpointer);
        GtkWidget *button;
        std::atomic<bool> *flag;
    } const cases[] = {
        {"grid", grid_clicked, btn_grid, &grid_flag},
        {"info", addinfo_clicked, btn_addinfo, &s_addinfo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *c.flag = false;
        // The button and its flag are brought to the same starting state, so the first touch has
        // to turn both on.
        mj_btn_set_on(c.button, false);
        for (bool want : {true, false, true, false}) {
            EXPECT_TRUE(c.handler(c.button, nullptr, nullptr));
            EXPECT_EQ(c.flag->load(), want);
            EXPECT_EQ(is_on(c.button), want);
        }
    }
}

// ---- Title ----

struct TitleWindowSeen {
    // The dialog and its entry are gone once the handler returns, so everything is copied here
    // while it is open and checked afterwards.
    bool btn_title_on = false;
    int width = 0, height = 0, entry_width = 0, entry_height = 0;
    GdkColor background{};
    std::string entry_text;
    bool has_label = false, entry_in_row_with_label = false;
    std::set<std::pair<std::string, int>> buttons;
};

TEST_F(OverlayControlsTest, TheTitleWindowShowsTheTitle)
{
    g_strlcpy(c_def_title, "XELTA IMAGE", sizeof c_def_title);
    TitleWindowSeen seen;
    // The answer has to be set up before the handler is called, because the handler does not
    // return until the dialog is closed.
    DialogAnswer answer("Title string", [&](GtkWidget *dialog) {
        seen.btn_title_on = is_on(btn_title);
        gtk_widget_get_size_request(dialog, &seen.width, &seen.height);
        seen.background = gtk_widget_get_style(dialog)->bg[GTK_STATE_NORMAL];
        GtkWidget *label = find_label(dialog, "Title string");
        seen.has_label = label != nullptr;
        // A missing entry is recorded as empty values and fails the checks later, instead of
        // crashing inside the callback.
        if (en_title != nullptr) {
            seen.entry_in_row_with_label = label != nullptr && gtk_widget_get_parent(label) == gtk_widget_get_parent(en_title) &&
                                           GTK_IS_HBOX(gtk_widget_get_parent(en_title));
            gtk_widget_get_size_request(en_title, &seen.entry_width, &seen.entry_height);
            seen.entry_text = gtk_entry_get_text(GTK_ENTRY(en_title));
        }
        seen.buttons = dialog_buttons(dialog);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    });
    EXPECT_TRUE(run_handler(title_clicked, btn_title));
    ASSERT_TRUE(answer.answered());
    EXPECT_TRUE(seen.btn_title_on);
    EXPECT_EQ(seen.width, 450);
    EXPECT_EQ(seen.height, 100);
    // GdkColor has 16 bits per channel. The shift keeps the upper byte, so 0xE0E0 gives 0xE0.
    EXPECT_EQ(seen.background.red >> 8, 0xE0);
    EXPECT_EQ(seen.background.green >> 8, 0xE0);
    EXPECT_EQ(seen.background.blue >> 8, 0xE0);
    EXPECT_TRUE(seen.has_label);
    EXPECT_TRUE(seen.entry_in_row_with_label);
    EXPECT_EQ(seen.entry_width, 370);
    EXPECT_EQ(seen.entry_height, 25);
    EXPECT_EQ(seen.entry_text, "XELTA IMAGE");
    // The apply button answers with ACCEPT here, unlike the mask window, where it answers with
    // APPLY.
    const std::set<std::pair<std::string, int>> want = {{"gtk-apply", GTK_RESPONSE_ACCEPT}, {"gtk-cancel", GTK_RESPONSE_CANCEL}};
    EXPECT_EQ(seen.buttons, want);
    EXPECT_FALSE(is_on(btn_title));
    EXPECT_EQ(en_title, nullptr);
}

TEST_F(OverlayControlsTest, TitleAnswersSetOrKeepTheTitle)
{
    // 150 letters are more than the title field holds, so 99 are kept, followed by the terminator.
    const std::string long_title(150, 'L');
    // 60 two-byte characters: the cut must not split one.
    std::string accented;
    for (int i = 0; i < 60; ++i)
        accented += "\xC3\xA9";
    // Only ACCEPT with some text changes the title. In the accented case 120 bytes are typed, and
    // a cut at 99 would fall inside the fiftieth character. The title therefore ends at 98 bytes,
    // which is 49 characters and is stamped as 49 question marks.
    struct Case {
        const char *what;
        std::string typed;
        int response;
        std::string want;
        std::string stamped; // what the stamps print: "?" for a letter they have no glyph for
    } const cases[] = {
        {"apply", "LANE 1 TO 6", GTK_RESPONSE_ACCEPT, "LANE 1 TO 6", "LANE 1 TO 6"},
        {"apply empty", "", GTK_RESPONSE_ACCEPT, "OLD TITLE", "OLD TITLE"},
        {"cancel", "NOT THIS", GTK_RESPONSE_CANCEL, "OLD TITLE", "OLD TITLE"},
        {"closed", "NOT THIS", GTK_RESPONSE_DELETE_EVENT, "OLD TITLE", "OLD TITLE"},
        {"too long", long_title, GTK_RESPONSE_ACCEPT, std::string(99, 'L'), std::string(99, 'L')},
        {"multi-byte cut", accented, GTK_RESPONSE_ACCEPT, accented.substr(0, 98), std::string(49, '?')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fills the field with Z before the short title goes in. The last byte then tells whether
        // the whole field was rewritten: it is still Z when the title was kept and 0 when a new
        // one was stored.
        std::memset(c_def_title, 'Z', sizeof c_def_title);
        g_strlcpy(c_def_title, "OLD TITLE", sizeof c_def_title);
        // The title was written directly into the global, so the stamps' text has to be brought in
        // line with it before each case.
        overlay_sync_title();
        DialogAnswer answer("Title string", [&](GtkWidget *dialog) {
            gtk_entry_set_text(GTK_ENTRY(en_title), c.typed.c_str());
            gtk_dialog_response(GTK_DIALOG(dialog), c.response);
        });
        run_handler(title_clicked, btn_title);
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(std::string(c_def_title), c.want);
        // The rest of the field is cleared, not left over from before.
        EXPECT_EQ(c_def_title[sizeof c_def_title - 1], c.want == "OLD TITLE" ? 'Z' : '\0');
        OverlayTexts texts;
        overlay_get_texts(&texts);
        EXPECT_EQ(std::string(texts.title), c.stamped);
        // A character cut in half would make the title invalid UTF-8.
        EXPECT_TRUE(g_utf8_validate(c_def_title, -1, nullptr));
    }
    // An accepted title changes memory only; no settings file is written by this dialog.
    EXPECT_FALSE(root_->exists(kSettingsPath));
}

// The hooks are plain function pointers, so their lambdas cannot capture anything and have to
// count in globals.
int released_on_entry = 0, changed_on_entry = 0;

TEST_F(OverlayControlsTest, TheTitleEntryHandsItsTouchesToTheTextEntryWindow)
{
    released_on_entry = changed_on_entry = 0;
    title_entry_release_handler = [](GtkWidget *entry, GdkEventButton *, gpointer) -> gboolean {
        // The comparison adds 1 only when the signal came from the title entry, so a call for
        // another widget leaves the count at 0.
        released_on_entry += entry == en_title;
        return TRUE;
    };
    title_entry_changed_handler = [](GtkEditable *editable, gpointer) { changed_on_entry += GTK_WIDGET(editable) == en_title; };
    DialogAnswer answer("Title string", [&](GtkWidget *dialog) {
        // Both signals are raised while the dialog is open, as en_title exists only for that time.
        release(en_title);
        gtk_entry_set_text(GTK_ENTRY(en_title), "TYPED");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    });
    run_handler(title_clicked, btn_title);
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(released_on_entry, 1);
    EXPECT_GE(changed_on_entry, 1);
    EXPECT_STREQ(c_def_title, "TYPED");
}

} // namespace

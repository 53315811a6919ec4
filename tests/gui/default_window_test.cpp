// The default settings window run from its real handler, driven while it
// runs its modal loop: what Save, Restore, Cancel and "SSH password
// default" do to the running settings, the settings file and the accounts.
#include "settings/default_window.h"

// Before the camera's header, whose Xlib macros clash with it.
#include <gtest/gtest.h>

#include "cabinet/auto_shutoff.h"
#include "camera/camera.h"
#include "shell/flags.h"
#include "platform/system_commands.h"
#include "saving/image_types.h"
#include "settings/settings.h"
#include "tests/support/gui_util.h"
#include "tests/support/temp_root.h"

#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file as the system writes it with every setting at its default (the
// live values in lines 3 to 5 are the test's own, set below).
const char kStoredDefaults[] = "1,0,1\n"
                               "1,0\n"
                               "0,0.500,0.010\n"
                               "0,7,0\n"
                               "0,12,10\n"
                               "0.05\n"
                               "0,10\n"
                               "1,30\n"
                               "1,30\n"
                               "1,30\n"
                               "1,30\n"
                               "0,50\n"
                               "XELTA,6089,\n"
                               "1\n"
                               "1\n"
                               "XELTA IMAGE,\n"
                               "1\n"
                               "1,1,1\n"
                               "0\n";

// Splits on newlines, and the newline that ends the text adds no empty element: the 19-line
// defaults give exactly 19 strings, so line n of the file is element n - 1. A missing final
// newline would go unnoticed here; tests that care compare the raw text.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void set_live_values()
{
    s_integ_level = 0.5;
    s_gain = 7;
    s_gamma = 12;
}

// Runs the window from run_default_set; each step runs once on the next
// window shown (the Restore window replaces the first), and the last step
// is expected to close it.
class WindowDriver {
public:
    // The timer is given a bare pointer to this object, so the driver must stay in place for as
    // long as the source is attached. The steps are stored before the body starts the timer.
    explicit WindowDriver(std::vector<std::function<void()>> steps) : steps_(std::move(steps))
    {
        // run_default_set blocks in its own modal loop, so the steps can only run from a source
        // which that loop dispatches. This one looks for a new window every 20 ms.
        source_ = gdk_threads_add_timeout(20, watch, this);
    }
    // watch keeps its source alive by returning TRUE on every path, so it has to be removed here;
    // otherwise a later main loop would call it with a dead driver.
    ~WindowDriver()
    {
        if (source_ != 0)
            g_source_remove(source_);
    }
    int steps_run() const { return next_; }

private:
    // Takes at most one step per call. A window counts as new when its pointer differs from the
    // last one handled, which is how the step for the Restore window waits until that window has
    // replaced the first.
    static gboolean watch(gpointer self)
    {
        auto *d = static_cast<WindowDriver *>(self);
        GtkWidget *dialog = def_set.dialog;
        // An unmapped window is left for a later tick, so that no step acts on a window still
        // being built.
        if (dialog == nullptr || dialog == d->last_ || !gtk_widget_get_mapped(dialog))
            return TRUE;
        // Noted whether or not a step is left, so a window that stays open after its step does not
        // use up the next one, which belongs to the window after it.
        d->last_ = dialog;
        if (d->next_ < d->steps_.size())
            d->steps_[d->next_++]();
        return TRUE;
    }
    std::vector<std::function<void()>> steps_;
    std::size_t next_ = 0;
    // Used for comparison and never dereferenced, so it may go on holding the address of a window
    // already destroyed.
    GtkWidget *last_ = nullptr;
    guint source_ = 0;
};

// Blocks until the settings window has closed. If the last step leaves it open, nothing here ends
// the modal loop and the test hangs instead of failing.
void run_window(std::vector<std::function<void()>> steps)
{
    // Taken before the move below, which leaves the vector's contents unspecified.
    const std::size_t count = steps.size();
    // Must exist before run_default_set is called, since that call does not return until the steps
    // have closed the window.
    WindowDriver driver(std::move(steps));
    run_default_set();
    // A lower number means that an expected window never came up, such as the second one after
    // Restore.
    EXPECT_EQ(static_cast<std::size_t>(driver.steps_run()), count);
    EXPECT_EQ(def_set.dialog, nullptr);
}

// Setting the state a toggle already has emits no signal, so a test that needs the handler to run
// must start from the other state.
void choose(GtkWidget *toggle, bool on = true)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on ? TRUE : FALSE);
}

// Replaces the whole text without key presses or focus changes, so any limit seen in the saved
// file was applied by the window without their help.
void type_text(GtkWidget *entry, const char *text)
{
    gtk_entry_set_text(GTK_ENTRY(entry), text);
}

bool active(GtkWidget *toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE; }

// Every test gets a fresh root and starts with the running settings loaded from the default file.
// A test that writes another file may skip read_default, because opening the window reads the file
// again.
class DefaultWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.write("/etc/tavo.conf", kStoredDefaults);
        set_live_values();
        read_default();
    }
    TempRoot root;
};

// One row of the table test: a single change made in the open window and the full text of the one
// file line it should alter. The label only names the row in a failure.
struct RowCase {
    const char *what;
    // Called while the window is open, because the widgets it touches exist only then.
    std::function<void()> change;
    int line; // 1-based line of the file that changes
    const char *text;
};

} // namespace

TEST_F(DefaultWindowTest, EachControlChangesItsOwnLineOnly)
{
    // A reference, not a copy: the widget pointers are filled in when the window is built, after
    // this table. The lambdas read them through it when they run, whereas a copy would keep the
    // pointers from before.
    const DefaultSetControls &c = def_set;
    const RowCase cases[] = {
        {"room light off", [&] { choose(c.led_off); }, 1, "0,0,1"},
        {"BG-LED on", [&] { choose(c.bg_led_on); }, 1, "1,1,1"},
        {"date stamp off", [&] { choose(c.item_date, false); }, 1, "1,0,0"},
        {"tiff", [&] { press(c.file_type[0]); }, 2, "0,0"},
        {"png 16 bit", [&] { press(c.file_type[3]); choose(swImgFileTypeBit[1]); }, 2, "3,1"},
        {"exposure last", [&] { choose(c.exposure_last); }, 3, "1,0.500,0.010"},
        {"exposure 2.5", [&] { type_text(c.en_def_exposure, "2.5"); }, 3, "0,0.500,2.500"},
        {"exposure 31", [&] { type_text(c.en_def_exposure, "31"); }, 3, "0,0.500,30.000"},
        {"gain last", [&] { choose(c.gain_last); }, 4, "1,7,0"},
        {"gain 300", [&] { type_text(c.en_def_gain, "300"); }, 4, "0,7,255"},
        {"gamma last", [&] { choose(c.gamma_last); }, 5, "1,12,10"},
        {"gamma 1.7", [&] { type_text(c.en_def_gamma, "1.7"); }, 5, "0,12,17"},
        {"multiple", [&] { choose(c.mode_multiple); }, 7, "1,10"},
        {"interval 51", [&] { type_text(c.en_def_exp_interval, "51"); }, 7, "0,50"},
        {"room light shut-off", [&] { choose(c.roomlight_enable); }, 9, "0,30"},
        {"room light 0 min", [&] { type_text(c.en_def_roomlight, "0"); }, 9, "1,3"},
        {"BG-LED shut-off", [&] { choose(c.bgled_enable); }, 10, "0,30"},
        {"BG-LED 45 min", [&] { type_text(c.en_def_bgled, "45"); }, 10, "1,45"},
        {"white light shut-off", [&] { choose(c.whitelight_enable); }, 11, "0,30"},
        {"white light 75 min", [&] { type_text(c.en_def_whitelight, "75"); }, 11, "1,60"},
        {"screen 80%", [&] { choose(c.screen_size[4]); }, 12, "4,50"},
        {"screen 100%", [&] { choose(c.screen_size[6]); }, 12, "6,50"},
        {"user name", [&] { type_text(en_def_username, "LAB2"); }, 13, "LAB2,6089,"},
        {"password", [&] { type_text(en_def_password, "s3cret"); }, 13, "XELTA,s3cret,"},
        {"Delete All enabled", [&] { choose(c.deleteall_enable); }, 14, "0"},
        {"title stamp off", [&] { choose(c.item_title, false); }, 15, "0"},
        {"title", [&] { type_text(en_def_title, "GEL 7"); }, 16, "GEL 7,"},
        {"Add Info off", [&] { choose(c.addinfo_off); }, 17, "0"},
        {"exposure stamp off", [&] { choose(c.item_exposure, false); }, 18, "0,1,1"},
        {"gain stamp off", [&] { choose(c.item_gain, false); }, 18, "1,0,1"},
        {"gamma stamp off", [&] { choose(c.item_gamma, false); }, 18, "1,1,0"},
        {"saturation detect on", [&] { choose(c.satudet_on); }, 19, "1"},
    };
    const std::vector<std::string> before = lines_of(kStoredDefaults);
    for (const RowCase &rc : cases) {
        SCOPED_TRACE(rc.what);
        // The previous row saved its change, so the file is put back first; otherwise the changes
        // would pile up and no longer match a single altered line.
        root.write("/etc/tavo.conf", kStoredDefaults);
        run_window({[&] {
            rc.change();
            click_later(def_set.save_button);
        }});
        std::vector<std::string> expected = before;
        expected[rc.line - 1] = rc.text;
        // Comparing all lines, not just the changed one, is what catches a control that also
        // writes into a neighbour's field.
        EXPECT_EQ(lines_of(root.read("/etc/tavo.conf")), expected);
    }
}

TEST_F(DefaultWindowTest, SaveAppliesToTheRunningSystem)
{
    // The starting values differ from the expected ones, so that each check shows an effect of
    // Save: 1800 has to become 180, and a count of 42 has to drop to 0.
    roomlight_cntmax = 1800;
    roomlight_cnt = 42;
    bgled_cnt = 17;
    b_saturated = false;
    run_window({[] {
        choose(def_set.roomlight_enable);
        type_text(def_set.en_def_roomlight, "3");
        type_text(def_set.en_def_bgled, "5");
        choose(def_set.satudet_on);
        press(def_set.file_type[3]);
        click_later(def_set.save_button);
    }});
    // The entries take minutes and the limits are held in seconds: 3 * 60 = 180 and 5 * 60 = 300.
    EXPECT_EQ(roomlight_cntmax, 180);
    EXPECT_EQ(bgled_cntmax, 300);
    // The room light's choice changed: its count starts again; the BG-LED's
    // did not.
    EXPECT_EQ(roomlight_timerflag, 1);
    EXPECT_EQ(roomlight_cnt, 0);
    EXPECT_EQ(bgled_timerflag, 0);
    // The BG-LED's minutes went from 30 to 5 but its on/off choice stayed, so only the limit moves
    // and the running count carries on.
    EXPECT_EQ(bgled_cnt, 17);
    EXPECT_TRUE(b_saturated);
    EXPECT_STREQ(getFiletype, img_types[IMG_TYPE_PNG]);
}

TEST_F(DefaultWindowTest, JpegAndBmpForceEightBit)
{
    run_window({[] {
        GtkWidget *const *bits = swImgFileTypeBit;
        press(def_set.file_type[0]);
        choose(bits[1]);
        // Each pass goes back to tiff with 16 bit chosen. Without that the second type would start
        // from the 8 bit left by the first, and the check that it forces 8 bit would pass by
        // itself.
        for (int type : {1, 2}) {
            press(def_set.file_type[0]);
            choose(bits[1]);
            press(def_set.file_type[type]);
            EXPECT_TRUE(active(def_set.file_type[type])) << type;
            EXPECT_TRUE(active(bits[0])) << type;
            EXPECT_FALSE(gtk_widget_get_sensitive(bits[1])) << type;
        }
        // tiff and png make both selectable again and leave the depth.
        for (int type : {0, 3}) {
            press(def_set.file_type[type]);
            EXPECT_TRUE(gtk_widget_get_sensitive(bits[0])) << type;
            EXPECT_TRUE(gtk_widget_get_sensitive(bits[1])) << type;
            // Coming back from a type limited to 8 bit frees the 16 bit choice but does not select
            // it again, even though it was chosen before.
            EXPECT_TRUE(active(bits[0])) << type;
        }
        click_later(def_set.cancel_button);
    }});
}

TEST_F(DefaultWindowTest, OpensWithTheStoredValues)
{
    // Nearly every field differs from the defaults, so a control that ignored the file and kept
    // its default would show up.
    root.write("/etc/tavo.conf", "0,1,0\n2,0\n1,0.500,1.250\n1,7,200\n0,12,0\n0.05\n1,35\n1,30\n0,7\n1,30\n0,59\n"
                                 "3,50\nLAB,pw,\n0\n0\nMY TITLE,\n0\n0,1,0\n1\n");
    run_window({[] {
        const DefaultSetControls &c = def_set;
        EXPECT_TRUE(active(c.led_off));
        EXPECT_TRUE(active(c.bg_led_on));
        EXPECT_TRUE(active(c.file_type[2]));
        // The stored type 2 has to lock 16 bit as the window opens, without any press on the type
        // button.
        EXPECT_FALSE(gtk_widget_get_sensitive(swImgFileTypeBit[1]));
        EXPECT_TRUE(active(c.exposure_last));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_exposure)), "1.250");
        EXPECT_TRUE(active(c.mode_multiple));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_exp_interval)), "35");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_gain)), "200");
        // A stored gamma of 0 lies below the range.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_gamma)), "0.1");
        EXPECT_TRUE(active(c.roomlight_enable));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_roomlight)), "7");
        EXPECT_TRUE(active(c.whitelight_enable));
        EXPECT_TRUE(active(c.screen_size[3]));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_def_username)), "LAB");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_def_password)), "pw");
        // The entry holds the real text, as the line above reads it, but draws it masked.
        EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(en_def_password)));
        EXPECT_TRUE(active(c.deleteall_enable));
        EXPECT_TRUE(active(c.addinfo_off));
        EXPECT_FALSE(active(c.item_date));
        EXPECT_FALSE(active(c.item_title));
        EXPECT_TRUE(active(c.item_gain));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_def_title)), "MY TITLE");
        EXPECT_TRUE(active(c.satudet_on));
        EXPECT_EQ(off_screen_parts(def_set.dialog), "");
        click_later(def_set.save_button);
    }});
    // Saved as shown: the gamma of 0 now stored as 1 tenth.
    EXPECT_EQ(lines_of(root.read("/etc/tavo.conf"))[4], "0,12,1");
}

TEST_F(DefaultWindowTest, StoredValuesOutOfRangeOpenAndSave)
{
    // Each number lies outside its range and must open at the nearest limit or, for an index such
    // as file type 9 or screen size 42, at the first choice. The two extreme minute values are the
    // ends of a 32-bit int: multiplying them by 60 before limiting them would overflow.
    root.write("/etc/tavo.conf", "7,-1,2\n9,-3\n5,0.500,-4.000\n-2,7,-100\n3,12,-5\n0.05\n4,99999\n1,30\n"
                                 "-1,-9\n2,2147483647\n1,-2147483648\n42,50\n,,\n-5\n9\n,\n-1\n2,-2,3\n-7\n");
    // With no user name the web login cannot be set: Save says so.
    DialogAnswerer told("<span foreground=\"white\">The web login was not changed.\n"
                        "hash.sh: the user name is empty</span>",
                        GTK_RESPONSE_OK);
    run_window({[] {
        const DefaultSetControls &c = def_set;
        EXPECT_TRUE(active(c.file_type[0]));
        EXPECT_TRUE(active(swImgFileTypeBit[0]));
        EXPECT_TRUE(active(c.screen_size[0]));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_exposure)), "0.001");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_exp_interval)), "50");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_gain)), "0");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_gamma)), "0.1");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_roomlight)), "3");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_bgled)), "60");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c.en_def_whitelight)), "3");
        click_later(def_set.save_button);
    }});
    const std::vector<std::string> saved = lines_of(root.read("/etc/tavo.conf"));
    // ASSERT, because the checks below index the vector and would read past its end if the file
    // came out short.
    ASSERT_EQ(saved.size(), 19u);
    EXPECT_EQ(saved[1], "0,0");
    EXPECT_EQ(saved[2], "1,0.500,0.001");
    EXPECT_EQ(saved[6], "1,50");
    EXPECT_EQ(saved[8], "1,3");
    EXPECT_EQ(saved[9], "1,60");
    EXPECT_EQ(saved[11], "0,50");
    // Empty credentials and title keep what the settings held.
    EXPECT_EQ(saved[12], ",,");
    EXPECT_TRUE(told.answered());
}

TEST_F(DefaultWindowTest, RestoreThenSaveStoresTheFactoryValues)
{
    root.write("/etc/tavo.conf", "0,1,0\n2,1\n1,0.500,1.250\n1,7,200\n1,12,5\n0.50\n0,35\n0,9\n1,7\n1,8\n1,9\n"
                                 "3,73\nLAB,pw,\n0\n0\nMY TITLE,\n0\n0,0,0\n1\n");
    // Two windows, so two steps: the first only asks for Restore, and the second runs once the
    // Restore window is up and saves from there.
    run_window({[] { click_later(def_set.restore_button); },
                [] {
                    EXPECT_FALSE(gtk_widget_get_sensitive(def_set.restore_button));
                    EXPECT_EQ(def_set.ssh_button, nullptr);
                    // The factory type is 1, one of those limited to 8 bit, so the lock must
                    // follow the restored type and not the stored png or tiff choice.
                    EXPECT_FALSE(gtk_widget_get_sensitive(swImgFileTypeBit[1]));
                    click_later(def_set.save_button);
                }});
    EXPECT_EQ(root.read("/etc/tavo.conf"), "1,0,1\n1,0\n0,0.500,0.010\n0,7,0\n0,12,10\n0.10\n1,20\n0,9\n0,30\n"
                                            "0,30\n0,30\n1,73\nXELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n");
    // All three shut-off choices went from 1 to 0 in the file, so each of them counts as changed.
    EXPECT_EQ(roomlight_timerflag, 1);
    EXPECT_EQ(bgled_timerflag, 1);
    EXPECT_EQ(whitelight_timerflag, 1);
    EXPECT_EQ(roomlight_cntmax, 1800);
    EXPECT_EQ(whitelight_cntmax, 1800);
    EXPECT_STREQ(c_def_title, "XELTA IMAGE");
    // Save after Restore ends with 0 here, while Cancel after Restore ends with 1, as the next
    // test checks.
    EXPECT_EQ(run_def_oneflag, 0);
}

TEST_F(DefaultWindowTest, RestoreThenCancelWritesNothing)
{
    const std::string stored = "0,1,0\n2,1\n1,0.500,1.250\n1,7,200\n1,12,5\n0.50\n0,35\n0,9\n1,7\n1,8\n1,9\n"
                               "3,73\nLAB,pw,\n0\n0\nMY TITLE,\n0\n0,0,0\n1\n";
    root.write("/etc/tavo.conf", stored);
    // Loads the file just written, so that the running settings agree with it before the title
    // alone is made to differ.
    read_default();
    // The title changed on the main window since the file was written.
    g_strlcpy(c_def_title, "FROM MAIN", sizeof c_def_title);
    run_window({[] { click_later(def_set.restore_button); }, [] { click_later(def_set.cancel_button); }});
    EXPECT_EQ(root.read("/etc/tavo.conf"), stored);
    // Three titles are in play: "MY TITLE" in the file, the factory's in the Restore window and
    // "FROM MAIN" in the running program. Cancel must bring back the last, so rereading the file
    // would not be enough.
    EXPECT_STREQ(c_def_title, "FROM MAIN");
    EXPECT_EQ(run_def_oneflag, 1);
}

TEST_F(DefaultWindowTest, CancelKeepsTheMainWindowsTitle)
{
    g_strlcpy(c_def_title, "FROM MAIN", sizeof c_def_title);
    run_window({[] {
        // The window shows the stored title, having read the file.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_def_title)), "XELTA IMAGE");
        // A pending change, so that a Cancel which wrote the file after all would be seen in the
        // comparison below.
        choose(def_set.led_off);
        click_later(def_set.cancel_button);
    }});
    // Opening the window read the file's title, so the running one has to be kept aside and put
    // back on Cancel.
    EXPECT_STREQ(c_def_title, "FROM MAIN");
    EXPECT_EQ(root.read("/etc/tavo.conf"), kStoredDefaults);
}

TEST_F(DefaultWindowTest, SaveSetsTheWebLoginWithThePasswordMasked)
{
    run_window({[] {
        type_text(en_def_username, "LAB2");
        type_text(en_def_password, "s3cret");
        click_later(def_set.save_button);
    }});
    // Read before the md5sum command below is run, because that command line holds the password in
    // clear.
    const std::string log = root.read(kCommandLogPath);
    EXPECT_NE(log.find("sudo -n /etc/lighttpd/hash.sh LAB2 XELTA ********\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    // The project's script wrote the root's password file.
    std::string md5;
    // An htdigest line is user:realm:MD5(user:realm:password). printf %s adds no newline, which
    // would change the hash, and cut drops the file name md5sum prints after the digest.
    run_program_output({"/bin/sh", "-c", "printf %s 'LAB2:XELTA:s3cret' | md5sum | cut -d ' ' -f 1"}, &md5);
    EXPECT_EQ(root.read("/etc/lighttpd/tavo.htdigest"), "LAB2:XELTA:" + md5);
}

TEST_F(DefaultWindowTest, AUserNameTheScriptRefusesIsShownAsTheWebLoginNotChanged)
{
    // A hand-edited file's user name: the entry shows it, Save hands it to
    // the script, which refuses it; the server's login stays and Save says so.
    const struct {
        const char *line; // line 13 of the file
        const char *reason;
    } cases[] = {
        {"LAB:2,6089,", "hash.sh: the user name holds a colon"},
        {",6089,", "hash.sh: the user name is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines = lines_of(kStoredDefaults);
        lines[12] = c.line;
        std::string file;
        for (const std::string &l : lines)
            file += l + "\n";
        root.write("/etc/tavo.conf", file);
        // A known login put there beforehand, so that "not changed" can be checked against real
        // content and not against a missing file.
        root.write("/etc/lighttpd/tavo.htdigest", "XELTA:XELTA:0123456789abcdef0123456789abcdef\n");
        DialogAnswerer told(std::string("<span foreground=\"white\">The web login was not changed.\n") + c.reason +
                                "</span>",
                            GTK_RESPONSE_OK);
        run_window({[] { click_later(def_set.save_button); }});
        EXPECT_TRUE(told.answered());
        EXPECT_EQ(root.read("/etc/lighttpd/tavo.htdigest"), "XELTA:XELTA:0123456789abcdef0123456789abcdef\n");
        // The other settings were saved all the same.
        EXPECT_EQ(root.read("/etc/tavo.conf"), file);
    }
}

namespace {

const char kRestoreQuestion[] = "<span foreground=\"white\">Restore the factory login passwords?</span>";
const char kRestoredMessage[] = "<span foreground=\"white\">The factory login passwords were restored.</span>";

// The factory copies and the machine's accounts since: root's password
// changed, an account (sshd) made after the first install.
void write_accounts(const TempRoot &root)
{
    // The factory passwd has no sshd line. A restore that simply copied the factory files over the
    // machine's would lose that account, which the tests below would notice.
    root.write("/opt/tavo/passwd", "root:x:0:0:root:/root:/bin/sh\ntavo:x:999:999::/var/lib/tavo:/usr/sbin/nologin\n");
    root.write("/opt/tavo/shadow", "root:$y$j9T$f$Factory:19000:0:99999:7:::\ntavo:!:19000::::::\n");
    root.write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\ntavo:x:999:999::/var/lib/tavo:/usr/sbin/nologin\n"
                              "sshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n");
    // Root's entry differs from the factory copy in both its hash and its day of last change, so a
    // restored password can be told from an untouched one.
    root.write("/etc/shadow", "root:$y$j9T$c$Changed:20000:0:99999:7:::\ntavo:!:19000::::::\nsshd:!:20000::::::\n");
}

} // namespace

TEST_F(DefaultWindowTest, SshPasswordDefaultAsksFirstAndNoChangesNothing)
{
    write_accounts(root);
    // Kept as read back from the root, so the comparison after the dialog covers every account and
    // not just root's line.
    const std::string shadow = root.read("/etc/shadow");
    DialogAnswerer no(kRestoreQuestion, GTK_RESPONSE_NO, [](GtkWidget *question) {
        // The system's red question, with its Yes and No.
        EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_YES), nullptr);
        EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_NO), nullptr);
    });
    run_window({[] {
        choose(def_set.led_off);
        // No Save or Cancel follows: the SSH button ends the settings window by itself, even when
        // the answer is No. The room light choice made above must then be dropped, not saved.
        click_later(def_set.ssh_button);
    }});
    EXPECT_TRUE(no.answered());
    EXPECT_EQ(root.read("/etc/shadow"), shadow);
    EXPECT_EQ(root.read("/etc/tavo.conf"), kStoredDefaults);
    // Answering No must stop the command from being started at all, not merely leave the files
    // unchanged.
    EXPECT_EQ(root.read(kCommandLogPath).find("restore-passwords"), std::string::npos);
}

TEST_F(DefaultWindowTest, SshPasswordDefaultRestoresOnlyThePasswordsAndSaysSo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "chpasswd works on a test root only as root (it enters the root with chroot)";
    write_accounts(root);
    // Both answerers are set up before the window runs, since the question and the message that
    // follows it appear inside the one blocking call.
    DialogAnswerer yes(kRestoreQuestion, GTK_RESPONSE_YES);
    DialogAnswerer done(kRestoredMessage, GTK_RESPONSE_OK);
    run_window({[] {
        choose(def_set.led_off);
        click_later(def_set.ssh_button);
    }});
    EXPECT_TRUE(yes.answered());
    EXPECT_TRUE(done.answered());
    // Every account is kept, sshd's line as it was; root's password is the
    // factory's again. The settings were not saved.
    EXPECT_EQ(root.read("/etc/passwd"), "root:x:0:0:root:/root:/bin/sh\ntavo:x:999:999::/var/lib/tavo:/usr/sbin/nologin\n"
                                        "sshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n");
    const std::string shadow = root.read("/etc/shadow");
    // rfind with position 0 tests for a prefix. It stops before the day of last change, a field
    // that setting a password may rewrite.
    EXPECT_EQ(shadow.rfind("root:$y$j9T$f$Factory:", 0), 0u) << shadow;
    // The leading newline and the joined text require both complete lines, next to each other and
    // in their old order.
    EXPECT_NE(shadow.find("\ntavo:!:19000::::::\nsshd:!:20000::::::\n"), std::string::npos) << shadow;
    EXPECT_EQ(root.read("/etc/tavo.conf"), kStoredDefaults);
    EXPECT_NE(root.read(kCommandLogPath).find("sudo -n /usr/lib/tavo/restore-passwords\n"), std::string::npos);
}

TEST_F(DefaultWindowTest, SshPasswordDefaultShowsWhyItFailed)
{
    // No factory copies (a machine installed by hand): nothing changes and
    // the operator is told why.
    write_accounts(root);
    // Only the shadow copy is removed and the passwd copy stays, so the message has to name the
    // very file that is missing.
    unlink(root.path("/opt/tavo/shadow").c_str());
    const std::string shadow = root.read("/etc/shadow");
    DialogAnswerer yes(kRestoreQuestion, GTK_RESPONSE_YES);
    DialogAnswerer failed("<span foreground=\"white\">The factory login passwords were not restored.\n"
                          "/opt/tavo/shadow cannot be read (No such file or directory)</span>",
                          GTK_RESPONSE_OK);
    run_window({[] { click_later(def_set.ssh_button); }});
    EXPECT_TRUE(yes.answered());
    EXPECT_TRUE(failed.answered());
    EXPECT_EQ(root.read("/etc/shadow"), shadow);
}

TEST_F(DefaultWindowTest, AFileThatCannotBeWrittenLeavesTheValuesAndTellsTheOperator)
{
    // A folder where the file should be: it can be neither replaced nor
    // rewritten.
    ASSERT_EQ(std::system(("rm -f '" + root.path("/etc/tavo.conf") + "' && mkdir '" + root.path("/etc/tavo.conf") +
                           "'").c_str()), 0);
    // The part in brackets is the system's own text for EISDIR, the error from opening a directory
    // for writing.
    const std::string message =
        "<span foreground=\"white\">The settings could not be saved (Is a directory).\n"
        "Changes apply only until the program ends.</span>";
    DialogAnswerer answer(message, GTK_RESPONSE_OK);
    run_window({[] {
        choose(def_set.led_off);
        type_text(def_set.en_def_gain, "99");
        click_later(def_set.save_button);
    }});
    EXPECT_TRUE(answer.answered());
    // The failed write does not undo the choices: the running settings take the new room light and
    // gain values, as the message tells the operator.
    EXPECT_EQ(b_def_led, 0);
    EXPECT_EQ(i_def_gain, 99);
}

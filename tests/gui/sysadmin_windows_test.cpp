// The administration windows run modally as the System window runs them,
// answered from inside their own loops: the clock, About with its live
// temperature line, the calibration's and the upgrade's access codes, and
// the upgrade from the USB disk against real archives.
#include "files/full_osk.h"
#include "platform/system_commands.h"
#include "shell/monitor.h"
#include "shell/osk.h"
#include "shell/pending_update.h"
#include "sysadmin/about_window.h"
#include "sysadmin/access_code.h"
#include "sysadmin/build_info.h"
#include "sysadmin/clock_window.h"
#include "sysadmin/cpu_thermal.h"
#include "sysadmin/network_window.h"
#include "platform/interface_addresses.h"
#include "sysadmin/sysadmin.h"
#include "sysadmin/touch_calibration.h"
#include "sysadmin/upgrade_dialogs.h"
#include "tests/support/gui_util.h"
#include "tests/support/keyboard_steps.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/upgrade_archives.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/utsname.h>
#include <vector>

namespace {

// The program's texts, written out: a changed wording fails the tests.
const char kNetworkNotStoredText[] =
    "<span foreground=\"white\">The network settings could not be stored !\nThe interface keeps its old settings.</span>";
const char kPasswordEmptyText[] =
    "<span foreground=\"white\">\tPassword is empty !\t\t</span>";
const char kPasswordWrongText[] =
    "<span foreground=\"white\">\tPassword is wrong !\t\t</span>";
const char kCalibrationQuestionText[] =
    "<span foreground=\"white\">Do you want to calibrate touch screen ?</span>";
const char kUpgradeQuestionText[] =
    "<span foreground=\"white\">Do you want to upgrade this software ?</span>";
const char kRestoreQuestionText[] =
    "<span foreground=\"white\">Do you want to upgrade from USB disk?\nThis action may be crash the whole system. "
    "Please pay attention to it!\nAfter restoring, system will reboot automatically.</span>";
const char kInsertUsbDiskText[] =
    "<span font_desc=\"Sans 12\" foreground=\"white\">Please insert USB storage disk !</span>";
const char kNoUpgradeArchiveText[] =
    "<span foreground=\"white\">Does not conatin upgrading program in USB disk !</span>";

// Both access code windows, calibration and upgrade, carry this same label, so the tests of either
// find their window by it.
const char kPasswordLabel[] = "Please input password";
const char kPasswordTitle[] = "<span font_desc=\"Sans 14\" foreground=\"green\">Input password</span>";

// Runs step from whatever main loop runs (a modal window's own) every 20 ms
// until it returns true; gives up after ten seconds.
class EachTick {
public:
    // The step is kept before the timer starts. Nothing runs at construction: the timer fires only
    // inside a main loop, so the object is made ahead of the call that opens the modal window.
    explicit EachTick(std::function<bool()> step) : step_(std::move(step))
    {
        source_ = gdk_threads_add_timeout(20, tick, this);
    }
    ~EachTick()
    {
        // A source still pending holds a bare pointer to this object and would call into freed
        // memory in a later loop. Zero means tick has already ended the source itself, and GLib
        // complains about removing an id that is gone.
        if (source_ != 0)
            g_source_remove(source_);
    }
    // The running timer knows one address, and a copy would carry the same source id for two
    // destructors to remove.
    EachTick(const EachTick &) = delete;
    EachTick &operator=(const EachTick &) = delete;
    // Tells a step that reached its end from one that was given up on: after giving up the timer
    // is gone too, but this stays false.
    bool done() const { return done_; }

private:
    // Returning TRUE keeps the GLib source alive and FALSE drops it. Dropping happens in two
    // cases, success and giving up, and both leave through the same two lines at the end.
    static gboolean tick(gpointer data)
    {
        auto *self = static_cast<EachTick *>(data);
        // The waiting time is counted in ticks and not read from a clock: the 499th failed step
        // brings it to 9980 and goes on, the 500th to 10000 and stops. Steps that take long
        // themselves stretch the ten seconds.
        if (self->step_()) {
            self->done_ = true;
        } else if ((self->waited_ += 20) < 10000) {
            return TRUE;
        }
        // Cleared before FALSE makes GLib drop the source, so that the destructor does not remove
        // it a second time.
        self->source_ = 0;
        return FALSE;
    }
    std::function<bool()> step_;
    guint source_ = 0;
    int waited_ = 0;
    bool done_ = false;
};

// Presses the keypad's keys for the text, then OK.
void type_on_keypad(GtkWidget *entry, const std::string &keys)
{
    // The release on the entry is what brings up the keypad, hence the check right after it. A
    // failed ASSERT leaves only this function; the calling test goes on and still answers its
    // window.
    release(entry);
    ASSERT_NE(ms_osk, nullptr) << "no keypad";
    for (char c : keys) {
        // Keys are found by widget name: "7" gives bt_7, and the point, which has a name of its
        // own, gives bt_dot.
        const std::string name = c == '.' ? std::string("bt_dot") : std::string("bt_") + c;
        GtkWidget *key = osk_button(name.c_str());
        ASSERT_NE(key, nullptr) << name;
        gtk_button_clicked(GTK_BUTTON(key));
    }
    gtk_button_clicked(GTK_BUTTON(osk_button("bt_ok")));
}

class SysadminWindows : public MainWindowFixture {
protected:
    // The base fixture goes first, then the administration handlers are installed on top of what
    // it set up.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        install_sysadmin_handlers();
    }

    // The commands the program ran, in order, as one text. Tests compare the whole of it, so an
    // extra command, a missing one and a wrong order all fail; an empty text means that nothing
    // was run.
    std::string log() const { return root_->read(kCommandLogPath); }
};

TEST_F(SysadminWindows, ClockEntriesClampAndApplySetsBothClocks)
{
    std::vector<std::string> shown;
    DialogAnswerer dialog("24hr. clock:", GTK_RESPONSE_ACCEPT, [&](GtkWidget *) {
        // The table is filled inside the callback because the entry pointers are globals read here
        // while the clock window is up.
        const struct {
            GtkWidget *entry;
            const char *keys;
        } typed[] = {{en_sys_hour, "7"}, {en_sys_hour, "30"}, {en_sys_minute, "75"}, {en_sys_minute, "0"},
                     {en_sys_hour, "9"}, {en_sys_minute, "5"}};
        // The text is read back after every OK, so each value is seen as the window corrected it:
        // 30 becomes 23, 75 becomes 59, and single digits gain a leading zero. The last hour and
        // minute typed, 9 and 5, are the ones applied.
        for (const auto &t : typed) {
            type_on_keypad(t.entry, t.keys);
            shown.push_back(gtk_entry_get_text(GTK_ENTRY(t.entry)));
        }
        // GTK counts calendar months from 0, so 11 is December. The month is chosen before the
        // day, so that day 31 is picked in a month that has one.
        gtk_calendar_select_month(GTK_CALENDAR(cal_sys_time), 11, 2025);
        gtk_calendar_select_day(GTK_CALENDAR(cal_sys_time), 31);
    });
    run_sys_time_setup();
    ASSERT_TRUE(dialog.answered());
    EXPECT_EQ(shown, (std::vector<std::string>{"07", "23", "59", "00", "09", "05"}));
    // The order matters: hwclock -w copies the system time into the hardware clock, so date has to
    // set the system time first. The seconds are set to 00.
    EXPECT_EQ(log(), "date -s '2025-12-31 09:05:00'\nhwclock -w --localtime\n");
}

TEST_F(SysadminWindows, ClockCancelSetsNothing)
{
    DialogAnswerer dialog("24hr. clock:", GTK_RESPONSE_CANCEL);
    run_sys_time_setup();
    // Without this check the empty log would also pass if the window had not come up at all.
    ASSERT_TRUE(dialog.answered());
    EXPECT_EQ(log(), "");
}

TEST(ClockField, TwoDigitsWithinTheClamp)
{
    // Beyond the plain clamp: 23 is the highest hour and stays, an empty text counts as 0, "5.5"
    // loses its fraction, and the fourteen digits, too many for a 32-bit number, must still end at
    // 23 and not wrap round.
    const struct {
        const char *text;
        ClockField field;
        const char *shown;
    } cases[] = {
        {"7", ClockField::hour, "07"},      {"30", ClockField::hour, "23"},  {"23", ClockField::hour, "23"},
        {"75", ClockField::minute, "59"},   {"", ClockField::minute, "00"},  {"5.5", ClockField::minute, "05"},
        {"99999999999999", ClockField::hour, "23"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clock_field_text(c.text, c.field), c.shown);
    }
}

TEST_F(SysadminWindows, AboutShowsTheBuildAndFollowsTheTemperature)
{
    const char kZone[] = "/sys/class/thermal/thermal_zone0/temp";
    // The kernel gives thousandths of a degree. The line shows whole degrees cut off, not rounded,
    // with a fixed ".0": 45678 gives 45.0, where rounding would give 46. Text without a number and
    // a missing file both show dashes. The octal bytes are the degree sign in UTF-8.
    const struct {
        const char *contents; // nullptr: no file
        const char *line;
    } cases[] = {
        {"45678\n", "CPU thermal: 45.0 \302\260C"},
        {"abc\n", "CPU thermal: --"},
        {nullptr, "CPU thermal: --"},
    };
    // The expected kernel release is asked of the running machine, so the test does not depend on
    // where it runs.
    utsname names;
    ASSERT_EQ(uname(&names), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents != nullptr ? c.contents : "no file");
        // The cases share one root, so the last one has to delete the file the earlier ones wrote.
        if (c.contents != nullptr)
            root_->write(kZone, c.contents);
        else
            unlink(root_->path(kZone).c_str());
        std::string line;
        DialogAnswerer about("XELTA", GTK_RESPONSE_CANCEL, [&](GtkWidget *dialog) {
            EXPECT_NE(find_shown_dialog(std::string("Kernel: ") + names.release), nullptr);
            EXPECT_NE(find_shown_dialog("Program: 5.1"), nullptr);
            EXPECT_NE(find_shown_dialog("Build: 149 (" TAVO_BUILD_TIME ")"), nullptr);
            EXPECT_TRUE(off_screen_parts(dialog).empty()) << off_screen_parts(dialog);
            // Copied while the window is open; once it has closed, the label pointer is null, as
            // checked below.
            line = gtk_label_get_text(GTK_LABEL(lb_cpu_thermal));
        });
        run_sys_info_dialog();
        ASSERT_TRUE(about.answered());
        EXPECT_EQ(line, c.line);
        // Closing resets both the flag and the label pointer, so that nothing goes on to write
        // into a destroyed label through them.
        EXPECT_FALSE(bCPUflag);
        EXPECT_EQ(lb_cpu_thermal, nullptr);
    }
}

TEST_F(SysadminWindows, TheTemperatureLineFollowsTheFileWhileOpen)
{
    const char kZone[] = "/sys/class/thermal/thermal_zone0/temp";
    root_->write(kZone, "45678\n");
    // The shell's one-second monitor, as start-up installs it.
    const guint monitor = g_timeout_add_seconds(1, dpms_monitor_thread, nullptr);
    gint64 changed_at = 0, followed_at = 0;
    // A small state machine, one step a tick: wait until the window has its label, change the file
    // once and note the time, then watch the label. A changed_at of 0 means that the file has not
    // been changed yet.
    EachTick follow([&] {
        if (lb_cpu_thermal == nullptr)
            return false;
        if (changed_at == 0) {
            root_->write(kZone, "51999\n");
            changed_at = g_get_monotonic_time();
            return false;
        }
        // 51999 is cut to 51.0. After five seconds without the new text the step falls through and
        // closes the window all the same, so the test fails on the time below and does not hang.
        // The five seconds must stay well under the ten after which EachTick gives up, or nobody
        // would close the window.
        if (std::string(gtk_label_get_text(GTK_LABEL(lb_cpu_thermal))) != "CPU thermal: 51.0 \302\260C" &&
            g_get_monotonic_time() - changed_at < 5 * G_USEC_PER_SEC)
            return false;
        followed_at = g_get_monotonic_time();
        gtk_dialog_response(GTK_DIALOG(gtk_widget_get_toplevel(lb_cpu_thermal)), GTK_RESPONSE_CANCEL);
        return true;
    });
    run_sys_info_dialog();
    // The monitor is a source of the default main context and would otherwise keep firing in the
    // tests that follow.
    g_source_remove(monitor);
    ASSERT_TRUE(follow.done());
    // Two and a half seconds leave room for two periods of the one-second timer and some delay.
    EXPECT_LE(followed_at - changed_at, 2 * G_USEC_PER_SEC + G_USEC_PER_SEC / 2) << "the line did not follow";
}

// Stands for a machine without any address, so that the window opens with empty fields whatever
// the test machine's own network is.
std::vector<InterfaceAddress> no_addresses() { return {}; }

// The entries as the keypad's OK fills them; Apply's state after each.
TEST_F(SysadminWindows, NetworkApplyWaitsForThreeValidFieldsShown)
{
    set_interface_address_lister(no_addresses);
    // Writing the old file also creates its folder; without the folder storing fails, as the next
    // test shows.
    root_->write("/etc/network/interfaces", "old\n");
    const struct {
        GtkWidget **entry;
        const char *text;
        bool apply;
    } steps[] = {
        {&en_ip, "192.168.1.20", false},   {&en_netmask, "255.255.255.0", false}, {&en_gw, "192.168.1.1", true},
        {&en_ip, "192.168.1", false},      {&en_gw, "192.168.1.2", false},        {&en_ip, "192.168.1.30", true},
        {&en_gw, "192.168.2.1", false},    {&en_netmask, "255.255.0.0", true},
        // Leading zeros: the system would read 192.168.2.1 as another address.
        {&en_gw, "192.168.002.001", false}, {&en_gw, "192.168.2.1", true},
    };
    std::vector<bool> states;
    // Starts as true, the failing value, so that a callback that did not run cannot pass for a
    // disabled button.
    bool opened_enabled = true;
    DialogAnswerer dialog("MAC address:", GTK_RESPONSE_ACCEPT, [&](GtkWidget *d) {
        GtkWidget *apply = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        opened_enabled = gtk_widget_is_sensitive(apply);
        for (const auto &step : steps) {
            // The button is read straight after the text is set, with no events processed in
            // between, so its state has to follow within the entry's own change signal.
            gtk_entry_set_text(GTK_ENTRY(*step.entry), step.text);
            states.push_back(gtk_widget_is_sensitive(apply));
        }
    });
    run_tcpip_dlg();
    // Taken out before the first ASSERT, which would leave the test and let the empty lister reach
    // later ones.
    set_interface_address_lister(nullptr);
    ASSERT_TRUE(dialog.answered());
    EXPECT_FALSE(opened_enabled) << "Apply was on with empty fields";
    std::vector<bool> expected;
    for (const auto &step : steps)
        expected.push_back(step.apply);
    EXPECT_EQ(states, expected);
    // What is stored are the last texts of the steps above, not the first valid set.
    EXPECT_NE(root_->read("/etc/network/interfaces").find("\taddress 192.168.1.30\n\tnetmask 255.255.0.0\n"
                                                          "\tgateway 192.168.2.1\n"),
              std::string::npos);
    // The file is stored first and the interface then taken down and up, so that it comes back
    // with the new addresses.
    EXPECT_EQ(log(), "sudo -n /usr/lib/tavo/set-interfaces 192.168.1.30 255.255.0.0 192.168.2.1\nifdown eth0\nifup eth0\n");
}

TEST_F(SysadminWindows, NetworkFileThatCannotBeWrittenIsReportedAndTheDialogKeepsTheAddresses)
{
    root_->write("/sys/class/net/eth0/address", "00:1b:21:3a:4f:5c\n");
    // The route table gives addresses as hexadecimal with the bytes reversed: 0101A8C0 reads from
    // its end as C0 A8 01 01, that is 192.168.1.1. Destination 00000000 marks the default route,
    // whose gateway fills the entry.
    root_->write("/proc/net/route", "Iface\tDestination\tGateway\neth0\t00000000\t0101A8C0\n");
    // No /etc/network folder.
    DialogAnswerer dialog("MAC address:", GTK_RESPONSE_ACCEPT, [&](GtkWidget *) {
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_hwaddr)), "00:1b:21:3a:4f:5c");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(en_gw)), "192.168.1.1");
        gtk_entry_set_text(GTK_ENTRY(en_ip), "192.168.1.20");
        gtk_entry_set_text(GTK_ENTRY(en_netmask), "255.255.255.0");
    });
    // After the message the dialog is still open on the typed addresses.
    std::unique_ptr<DialogAnswerer> again;
    // Filled by the second answerer, which is created only when the error message appears. Created
    // at the start, it would look for the same "MAC address:" window as the first and could cancel
    // that one. Its pointer lives outside the callback so that it lasts until the window is shown
    // again.
    std::vector<std::string> shown_again;
    DialogAnswerer failed(kNetworkNotStoredText, GTK_RESPONSE_OK, [&](GtkWidget *) {
        again = std::make_unique<DialogAnswerer>("MAC address:", GTK_RESPONSE_CANCEL, [&](GtkWidget *d) {
            for (GtkWidget *entry : {en_ip, en_netmask, en_gw})
                shown_again.push_back(gtk_entry_get_text(GTK_ENTRY(entry)));
            // Apply has to be on again: the three typed fields are still valid, and the operator
            // may try once more.
            EXPECT_TRUE(gtk_widget_is_sensitive(
                gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT)));
        });
    });
    run_tcpip_dlg();
    EXPECT_TRUE(failed.answered());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->answered());
    EXPECT_EQ(shown_again, (std::vector<std::string>{"192.168.1.20", "255.255.255.0", "192.168.1.1"}));
    // The write was tried once; the interface was not touched.
    EXPECT_EQ(log(), "sudo -n /usr/lib/tavo/set-interfaces 192.168.1.20 255.255.255.0 192.168.1.1\n");
}

// The calibration script's stand-in: notes that it ran, ends as told.
void install_calibration_stand_in(const TempRoot &root, int status, const char *says = "")
{
    // The script writes its note beside itself, found from its own path, which is where the tests
    // read it. It appends, so a second run would leave a second line. The text goes to the error
    // stream inside single quotes and therefore must not contain one.
    root.write(kCalibrationScriptPath, std::string("#!/bin/sh\necho ran >> \"$(dirname \"$0\")/ran\"\necho '") + says +
                                           "' >&2\nexit " + std::to_string(status) + "\n");
    // The script needs its execute bit to be started by its path.
    chmod(root.path(kCalibrationScriptPath).c_str(), 0755);
}

TEST_F(SysadminWindows, CalibrationCodes)
{
    const std::string code = TAVO_CALIBRATION_CODE;
    // The code with one character more must be refused, which a comparison of only its beginning
    // would let through. An empty entry gets a message of its own, apart from a wrong one.
    const struct {
        const char *name;
        std::string keys;
        const char *message; // nullptr: none
        bool runs;
    } cases[] = {
        {"empty", "", kPasswordEmptyText, false},
        {"wrong", "1234", kPasswordWrongText, false},
        {"with a stray character", code + "9", kPasswordWrongText, false},
        {"with a stray point", code + ".", kPasswordWrongText, false},
        {"right", code, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for every case, so that a note left by one run of the script cannot count for
        // another.
        TempRoot root;
        install_calibration_stand_in(root, 0);
        // All answerers have to be in place before the click: the call runs the windows' own loops
        // and returns only after the last one has closed.
        DialogAnswerer question(kCalibrationQuestionText, GTK_RESPONSE_YES);
        DialogAnswerer password(kPasswordLabel, GTK_RESPONSE_ACCEPT, [&](GtkWidget *dialog) {
            EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(en_cali_passwd)));
            // The entry lies wholly inside the dialog, its border included.
            GtkAllocation window, entry;
            gtk_widget_get_allocation(dialog, &window);
            gtk_widget_get_allocation(en_cali_passwd, &entry);
            EXPECT_LE(entry.x + entry.width, window.width) << "the entry is cut at the dialog's edge";
            EXPECT_GE(window.width, 250);
            EXPECT_GE(window.height, 100);
            EXPECT_EQ(off_screen_parts(dialog), "");
            if (!c.keys.empty())
                type_on_keypad(en_cali_passwd, c.keys);
        });
        // Made only for the cases that expect a message; with the right code there is none to
        // answer.
        std::unique_ptr<DialogAnswerer> message;
        if (c.message != nullptr)
            message = std::make_unique<DialogAnswerer>(c.message, GTK_RESPONSE_OK);
        touch_cali_clicked();
        EXPECT_TRUE(question.answered());
        EXPECT_TRUE(password.answered());
        if (message) {
            EXPECT_TRUE(message->answered());
        }
        // The exact text also proves that the script ran no more than once.
        EXPECT_EQ(root.read("/opt/tavo/ran"), c.runs ? "ran\n" : "");
        // Empty for the right code too: the calibration script leaves no line in the command log.
        EXPECT_EQ(root.read(kCommandLogPath), "");
    }
}

TEST_F(SysadminWindows, CalibrationNoAsksNothingMore)
{
    install_calibration_stand_in(*root_, 0);
    // The question alone gets an answerer. A password window opening after No would find nobody
    // here to answer it.
    DialogAnswerer question(kCalibrationQuestionText, GTK_RESPONSE_NO);
    touch_cali_clicked();
    EXPECT_TRUE(question.answered());
    EXPECT_EQ(root_->read("/opt/tavo/ran"), "");
}

TEST_F(SysadminWindows, ACalibrationThatFailsSaysWhy)
{
    install_calibration_stand_in(*root_, 1, "No touch screen was found.");
    DialogAnswerer question(kCalibrationQuestionText, GTK_RESPONSE_YES);
    DialogAnswerer password(kPasswordLabel, GTK_RESPONSE_ACCEPT,
                            [&](GtkWidget *) { type_on_keypad(en_cali_passwd, TAVO_CALIBRATION_CODE); });
    // The script's echo ends its text with a newline, so the expected message is built from the
    // text with that newline.
    DialogAnswerer failed(calibration_failed_markup("No touch screen was found.\n"), GTK_RESPONSE_OK);
    touch_cali_clicked();
    EXPECT_TRUE(failed.answered());
    EXPECT_EQ(root_->read("/opt/tavo/ran"), "ran\n");
}

// The upgrade as the technician walks it: the question, the code typed in
// the text entry window, the USB step, the last question.
class Upgrade : public SysadminWindows {
protected:
    // The old tree is written before its snapshot is taken, and the tests compare against that
    // snapshot later. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        SysadminWindows::SetUp();
        root_->write("/opt/tavo/tavo", "old program");
        root_->write("/opt/tavo/gtkrc", "old gtkrc");
        old_ = tree_snapshot(root_->path("/opt/tavo"));
        ASSERT_TRUE(install_test_keyring(root_->dir()));
    }

    // Whether a disk is in is read from this mount table, so the files under /usbdisk do not count
    // without it.
    void mount_usb_disk() const { root_->write("/proc/mounts", "/dev/sdb1 /usbdisk vfat rw 0 0\n"); }
    std::string archive() const { return root_->path("/usbdisk/~tavo.cfg"); }

    // Through the access code to the USB step; the last question (when it
    // comes) gets `last`, and a red message afterwards `message`.
    void walk(gint last, const std::string &message = "")
    {
        // The answerers wait for their own windows, so the order they are made in is not the order
        // they act in. The text entry window opens from within the password window's answer and is
        // closed before that answer goes on.
        DialogAnswerer question(kUpgradeQuestionText, GTK_RESPONSE_YES);
        DialogAnswerer keyboard(kPasswordTitle, GTK_RESPONSE_OK, [&](GtkWidget *) {
            for (const char *key : {"Q", "K", "4", "7"}) {
                // A fatal failure inside a helper leaves only the helper, so it has to be asked
                // for here, or the loop would go on tapping keys.
                tap_key(key);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            gtk_button_clicked(GTK_BUTTON(full_osk::saveFileEnter));
        });
        DialogAnswerer password(kPasswordLabel, GTK_RESPONSE_ACCEPT, [&](GtkWidget *) {
            // The release opens the text entry window and comes back after its Enter, so the entry
            // already holds the typed text when it is read on the next line.
            release(sysgrade_passwd);
            typed_ = gtk_entry_get_text(GTK_ENTRY(sysgrade_passwd));
        });
        DialogAnswerer restore(kRestoreQuestionText, last);
        std::unique_ptr<DialogAnswerer> red;
        if (!message.empty())
            red = std::make_unique<DialogAnswerer>(message, GTK_RESPONSE_OK);
        system_upgrade_clicked();
        EXPECT_TRUE(keyboard.answered());
        EXPECT_EQ(typed_, "QK47");
        // Every walk must reach the last question, also with a bad archive: such archives are
        // refused after Yes, not before. Cases that stop earlier do not use this method.
        EXPECT_TRUE(restore.answered());
        if (red) {
            EXPECT_TRUE(red->answered()) << message;
        }
    }

    std::string old_;
    std::string typed_;
};

TEST_F(Upgrade, AGoodArchiveReplacesTheTreeAndReboots)
{
    mount_usb_disk();
    ASSERT_TRUE(make_upgrade_with_script(archive()));
    walk(GTK_RESPONSE_YES);
    // Compared inside EXPECT_TRUE, so that a failure prints the short message and not two whole
    // trees.
    EXPECT_TRUE(tree_snapshot(root_->path("/opt/tavo")) != old_) << "the tree stayed";
    // The old tree had no such file, so it can only have come from the archive.
    EXPECT_TRUE(root_->exists("/opt/tavo/TSCali.sh"));
    EXPECT_EQ(log(), "sudo -n /usr/lib/tavo/install-upgrade\nreboot\n");
}

TEST_F(Upgrade, UpdatesInTheArchiveRebootOnceMoreAtTheNextStart)
{
    mount_usb_disk();
    root_->write("/tmp/updates/etc/tavo-extra.conf", "outside the tree");
    const std::string updates = root_->path("/tmp/updates.tar.gz");
    // Packed relative to the updates folder, so the member is etc/tavo-extra.conf and lands in
    // /etc, outside the program's tree.
    ASSERT_TRUE(make_tar_gz(updates, root_->path("/tmp/updates"), "etc"));
    ASSERT_TRUE(make_upgrade_with_script(archive(), updates));
    walk(GTK_RESPONSE_YES);
    EXPECT_EQ(log(), "sudo -n /usr/lib/tavo/install-upgrade\nreboot\n");

    // The next start, before the program proper.
    EXPECT_TRUE(apply_pending_update());
    EXPECT_EQ(root_->read("/etc/tavo-extra.conf"), "outside the tree");
    // The archive has to be gone after it was applied, or every start would apply it and reboot
    // again.
    EXPECT_FALSE(root_->exists("/opt/tavo/updates.tar.gz"));
    // The log keeps growing over the test: its first two lines are those of the upgrade, the last
    // two those of the next start.
    EXPECT_EQ(log(), "sudo -n /usr/lib/tavo/install-upgrade\nreboot\n"
                     "sudo -n /usr/lib/tavo/apply-update\nsync;sync;sync;reboot\n");
}

TEST_F(Upgrade, NoInTheLastQuestionChangesNothing)
{
    // Disk, archive and code are all good, so the answer No is the single reason for nothing to
    // happen.
    mount_usb_disk();
    ASSERT_TRUE(make_upgrade_with_script(archive()));
    walk(GTK_RESPONSE_NO);
    EXPECT_TRUE(tree_snapshot(root_->path("/opt/tavo")) == old_) << "the tree changed";
    EXPECT_EQ(log(), "");
}

TEST_F(Upgrade, EnterInTheLastQuestionKeepsTheSoftware)
{
    mount_usb_disk();
    ASSERT_TRUE(make_upgrade_with_script(archive()));
    // GTK_RESPONSE_NONE means no answer so far, both for the handler and for the tick that waits
    // on it.
    gint first_response = GTK_RESPONSE_NONE;
    GtkWidget *asked = nullptr;
    gint64 pressed_at = 0;
    // Enter goes to the window as the keyboard would send it; the button it
    // activates answers a moment later (it shows itself pressed first). A
    // question still open after three seconds is closed.
    EachTick enter([&] {
        // The first tick that finds the question connects to it and sends the key; the ticks after
        // that only wait. The pointer doubles as the mark that the key has been sent.
        if (asked == nullptr) {
            asked = find_shown_dialog(kRestoreQuestionText);
            if (asked == nullptr)
                return false;
            // Keeps the first response alone, so later ones cannot hide what Enter did. The plus
            // sign turns the lambda into the plain function pointer that G_CALLBACK needs.
            g_signal_connect(asked, "response", G_CALLBACK(+[](GtkDialog *, gint id, gpointer seen) {
                                 gint *first = static_cast<gint *>(seen);
                                 if (*first == GTK_RESPONSE_NONE)
                                     *first = id;
                             }),
                             &first_response);
            GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
            // gdk_event_free drops a reference on the event's window, so the event must be given
            // one of its own.
            key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(asked)));
            key->key.keyval = GDK_Return;
            key->key.send_event = TRUE;
            // Key bindings look the key up by its code.
            GdkKeymapKey *codes = nullptr;
            gint n = 0;
            if (gdk_keymap_get_entries_for_keyval(nullptr, GDK_Return, &codes, &n) && n > 0)
                key->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
            g_free(codes);
            gtk_widget_event(asked, key);
            gdk_event_free(key);
            pressed_at = g_get_monotonic_time();
            return false;
        }
        if (first_response != GTK_RESPONSE_NONE)
            return true;
        if (g_get_monotonic_time() - pressed_at < 3 * G_USEC_PER_SEC)
            return false;
        // Recorded by the handler as the first response, so an Enter that did nothing fails the
        // check for No below, and the modal loop still ends.
        gtk_dialog_response(GTK_DIALOG(asked), GTK_RESPONSE_DELETE_EVENT);
        return true;
    });
    DialogAnswerer question(kUpgradeQuestionText, GTK_RESPONSE_YES);
    // The code is put straight into the entry, since the on-screen keyboard is not what is tested
    // here. The last question gets no answerer: the Enter key has to answer it.
    DialogAnswerer password(kPasswordLabel, GTK_RESPONSE_ACCEPT,
                            [&](GtkWidget *) { gtk_entry_set_text(GTK_ENTRY(sysgrade_passwd), TAVO_UPGRADE_CODE); });
    system_upgrade_clicked();
    EXPECT_EQ(first_response, GTK_RESPONSE_NO);
    EXPECT_TRUE(tree_snapshot(root_->path("/opt/tavo")) == old_) << "the tree changed";
    EXPECT_EQ(log(), "");
}

TEST_F(Upgrade, BadArchivesLeaveTheTreeAndDoNotReboot)
{
    mount_usb_disk();
    // Built once and kept off the USB disk; each case derives its own bad copy or writes a crafted
    // archive in its place.
    const std::string good = root_->path("/tmp/good.cfg");
    ASSERT_TRUE(make_upgrade_with_script(good));
    const char kDamaged[] = "<span foreground=\"white\">The upgrading program in USB disk is damaged !\n"
                            "The software was not changed.</span>";
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"truncated", kDamaged},
        {"corrupt", kDamaged},
        {"dotdot", "<span foreground=\"white\">The upgrading program in USB disk is refused !\n"
                   "opt/tavo/../../etc/evil would be written outside /opt/tavo.\n"
                   "The software was not changed.</span>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kind = c.name;
        if (kind == "truncated")
            ASSERT_TRUE(truncate_copy(good, archive()));
        else if (kind == "corrupt")
            ASSERT_TRUE(corrupt_copy(good, archive()));
        else
            ASSERT_TRUE(make_crafted_archive(archive(), kind));
        walk(GTK_RESPONSE_YES, c.message);
        EXPECT_TRUE(tree_snapshot(root_->path("/opt/tavo")) == old_) << "the tree changed";
        // Where the crafted member would land: from opt/tavo the two ".." lead back to the root,
        // leaving etc/evil.
        EXPECT_FALSE(root_->exists("/etc/evil"));
        // These archives are refused before the install helper is started, unlike those of the
        // next two tests, which leave its line in the log.
        EXPECT_EQ(log(), "");
    }
}

TEST_F(Upgrade, ATreeTheRootHelperRefusesIsShownAndNotBooted)
{
    // The listing lets a fifo inside the tree through; the helper does not
    // install one, and its reason reaches the message.
    mount_usb_disk();
    // The archive's path reaches the script as sys.argv[1]. A member's size has to match the data
    // given for it, here one byte; the fifo carries no data.
    ASSERT_EQ(run_program({"python3", "-c",
                           "import io,sys,tarfile\n"
                           "t=tarfile.open(sys.argv[1],'w:gz')\n"
                           "f=tarfile.TarInfo('opt/tavo/tavo'); f.size=1; f.mode=0o755; t.addfile(f, io.BytesIO(b'n'))\n"
                           "p=tarfile.TarInfo('opt/tavo/pipe'); p.type=tarfile.FIFOTYPE; t.addfile(p)\n"
                           "t.close()\n",
                           archive()}),
              0);
    // Signed after the archive is complete, so that the refusal comes from the fifo and not from a
    // missing signature.
    ASSERT_TRUE(sign_archive(archive()));
    walk(GTK_RESPONSE_YES, "<span foreground=\"white\">The new program could not be put in place !\n"
                           "opt/tavo/pipe is a fifo\nThe software was not changed.</span>");
    EXPECT_TRUE(tree_snapshot(root_->path("/opt/tavo")) == old_) << "the tree changed";
    // The helper was started and refused; no reboot follows a failed install.
    EXPECT_EQ(log(), "sudo -n /usr/lib/tavo/install-upgrade\n");
}

TEST_F(Upgrade, AnUnsignedArchiveIsRefusedWithItsReason)
{
    mount_usb_disk();
    ASSERT_TRUE(make_upgrade_with_script(archive()));
    // The archive itself stays good; taking away the signature beside it is the one change.
    unlink((archive() + ".sig").c_str());
    walk(GTK_RESPONSE_YES, "<span foreground=\"white\">The new program could not be put in place !\n"
                           "the upgrade is not signed: no /usbdisk/~tavo.cfg.sig\n"
                           "The software was not changed.</span>");
    EXPECT_TRUE(tree_snapshot(root_->path("/opt/tavo")) == old_) << "the tree changed";
    EXPECT_EQ(log(), "sudo -n /usr/lib/tavo/install-upgrade\n");
}

TEST(UpgradeMessage, RoomAndAFailedRollbackAreToldAsSuch)
{
    // In the first two cases the old program is still in place and the message says so. After a
    // failed rollback it is not, so the last line tells the operator to call the service, and the
    // helper's text names where the old tree is kept.
    const struct {
        UpgradeOutcome outcome;
        const char *markup;
    } cases[] = {
        {{UpgradeStep::no_room, "", ""},
         "<span foreground=\"white\">There is not enough room to unpack the upgrading program !\n"
         "The software was not changed.</span>"},
        {{UpgradeStep::too_large, "", ""},
         "<span foreground=\"white\">The upgrading program in USB disk is too large !\n"
         "The software was not changed.</span>"},
        {{UpgradeStep::rollback_failed, "", "the old program could not be put back: it is kept in /opt/.tavo-upgrade-x/previous"},
         "<span foreground=\"white\">The new program could not be put in place !\n"
         "the old program could not be put back: it is kept in /opt/.tavo-upgrade-x/previous\n"
         "Call the service before the next start.</span>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(upgrade_failed_markup(c.outcome), c.markup);
    }
}

TEST(UpgradeMessage, TheRefusedMemberAsValidShortText)
{
    // 224 characters: 9 for the folder, 200 for the name and 15 for the rest. The message keeps
    // the first 50 and the last 49 around an ellipsis, 100 in all, so the telling end stays
    // visible.
    const std::string long_name = "opt/tavo/" + std::string(200, 'n') + "/../../etc/evil";
    // Names come from the archive and may hold anything: markup characters are escaped, and each
    // byte that is not valid UTF-8 becomes the replacement character, so two bad bytes give two of
    // them.
    const struct {
        std::string member;
        std::string shown;
    } cases[] = {
        {"opt/tavo/../../etc/evil", "opt/tavo/../../etc/evil"},
        {"opt/tavo/a&b<c", "opt/tavo/a&amp;b&lt;c"},
        {"opt/tavo/\xff\xfe", "opt/tavo/\xef\xbf\xbd\xef\xbf\xbd"},
        {long_name, long_name.substr(0, 50) + "\u2026" + long_name.substr(long_name.size() - 49)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string markup = upgrade_failed_markup({UpgradeStep::escaping, c.member});
        EXPECT_NE(markup.find("\n" + c.shown + " would be written outside /opt/tavo.\n"), std::string::npos) << markup;
        // GTK needs valid UTF-8 and well-formed markup to show the message; a cut through a
        // character or an escape would break one or the other.
        EXPECT_TRUE(g_utf8_validate(markup.c_str(), -1, nullptr));
        EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr));
    }
}

TEST_F(Upgrade, WithoutADiskOrAnArchiveNothingIsAsked)
{
    const struct {
        const char *name;
        bool mounted;
        const char *message;
    } cases[] = {
        {"no USB disk", false, kInsertUsbDiskText},
        {"a disk with other files only", true, kNoUpgradeArchiveText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The picture is written in both cases, so the first also shows that a filled /usbdisk
        // folder without a mount is not taken for a disk.
        root_->write("/proc/mounts", c.mounted ? "/dev/sdb1 /usbdisk vfat rw 0 0\n" : "");
        root_->write("/usbdisk/GEL-1.tiff", "picture");
        DialogAnswerer question(kUpgradeQuestionText, GTK_RESPONSE_YES);
        DialogAnswerer password(kPasswordLabel, GTK_RESPONSE_ACCEPT,
                                [&](GtkWidget *) { gtk_entry_set_text(GTK_ENTRY(sysgrade_passwd), TAVO_UPGRADE_CODE); });
        DialogAnswerer message(c.message, GTK_RESPONSE_CLOSE);
        // Not expected to be used: should the question come up after all, it is answered and
        // reported below, where otherwise it would stay open.
        DialogAnswerer restore(kRestoreQuestionText, GTK_RESPONSE_YES);
        system_upgrade_clicked();
        EXPECT_TRUE(message.answered());
        EXPECT_FALSE(restore.answered());
        EXPECT_EQ(log(), "");
    }
}

TEST_F(Upgrade, EmptyAndWrongCodesRunNothing)
{
    // With a disk and a good archive ready, the code alone can stop the upgrade.
    mount_usb_disk();
    ASSERT_TRUE(make_upgrade_with_script(archive()));
    const std::string code = TAVO_UPGRADE_CODE;
    // The code must match in full and in upper and lower case; an empty entry is told apart from a
    // wrong one.
    const struct {
        const char *name;
        std::string typed;
        const char *message;
    } cases[] = {
        {"empty", "", kPasswordEmptyText},
        {"wrong", "QK48", kPasswordWrongText},
        {"with a stray character", code + "X", kPasswordWrongText},
        {"another case", "qk47", kPasswordWrongText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DialogAnswerer question(kUpgradeQuestionText, GTK_RESPONSE_YES);
        DialogAnswerer password(kPasswordLabel, GTK_RESPONSE_ACCEPT,
                                [&](GtkWidget *) { gtk_entry_set_text(GTK_ENTRY(sysgrade_passwd), c.typed.c_str()); });
        DialogAnswerer message(c.message, GTK_RESPONSE_OK);
        DialogAnswerer restore(kRestoreQuestionText, GTK_RESPONSE_YES);
        system_upgrade_clicked();
        EXPECT_TRUE(message.answered());
        EXPECT_FALSE(restore.answered());
        EXPECT_TRUE(tree_snapshot(root_->path("/opt/tavo")) == old_) << "the tree changed";
        EXPECT_EQ(log(), "");
    }
}

} // namespace

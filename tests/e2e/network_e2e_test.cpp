// The real program's Network Settings: from the System window, addresses
// typed on the keypad, Apply: the interfaces file holds them and the
// interface restart is logged (not run) under the root. The dialog probe
// gives the entries where they lie.
#include "platform/system_commands.h"
#include "tests/e2e/keypad_typing.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWindowTimeoutMs = 10000;

// gtest builds a new fixture for each test, so the files, the program and the count of dialogs
// already seen start afresh. The tests go window by window: touch a button, wait for the dialog it
// opens, then use the places that dialog reported.
class NetworkE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.write("/etc/tavo.conf", "");
        // eth0 starts on dhcp, so a static stanza found later can only come from Apply.
        root_.write("/etc/network/interfaces", "auto lo\niface lo inet loopback\n\nauto eth0\niface eth0 inet dhcp\n");
        root_.write("/sys/class/net/eth0/address", "00:1b:21:3a:4f:5c\n");
        // The default route's gateway 192.168.1.1; the address and netmask
        // come from this machine's own interfaces and are typed anew.
        root_.write("/proc/net/route",
                    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        tavo_ = std::make_unique<TavoProcess>(root_.dir(),
                                              with_dialog_probe(TAVO_DIALOG_PROBE_PATH, probe_log(), {"P95D_ABSENT=1"}));
        main_ = x_.wait_for_main_window(kStartTimeoutMs);
        // A fatal failure in SetUp makes gtest skip the test body, so no test touches a window
        // that never came.
        ASSERT_NE(main_, 0u);
    }

    std::string probe_log() const { return root_.path("/dialogs.log"); }

    // The first dialog since the last one waited for that has this button.
    ProbedDialog wait_dialog(const std::string &button)
    {
        ProbedDialog found;
        // The search starts at index seen_, so an earlier dialog with the same button is not taken
        // for the new one. On a timeout this only records a failure and returns an empty dialog,
        // which is why the callers check a button or the entries before using them.
        EXPECT_TRUE(wait_for_probed_dialog(
            probe_log(), seen_, [&](const ProbedDialog &d) { return d.button(button) != nullptr; }, found,
            kWindowTimeoutMs))
            << "no dialog with " << button << "\n"
            << root_.read("/dialogs.log");
        // The mark moves to the end of the log, not just past the match: with three dialogs
        // logged, the next wait starts at index 3. Each wait must therefore follow the touch that
        // opens its dialog.
        seen_ = dialogs_logged(probe_log());
        return found;
    }

    void click(const ProbedArea &a) const { x_.click(a.middle_x(), a.middle_y()); }

    // Touches the entry, waits for the keypad and types the text, then OK.
    void type_on_keypad(const ProbedArea &entry, const std::string &text)
    {
        // The leading :: picks the free function, which the member of the same name hides. ASSERT
        // leaves only this helper, so the tests wrap their calls in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        ASSERT_EQ(::type_on_keypad(x_, entry.middle_x(), entry.middle_y(), text, kWindowTimeoutMs), "");
    }

    // Members are destroyed in reverse order, so tavo_ goes before the X session and the root
    // folder that its program uses.
    TempRoot root_;
    XSession x_;
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0;
    size_t seen_ = 0;
};

TEST_F(NetworkE2E, AddressesTypedOnTheKeypadAreWrittenAndTheInterfaceRestarted)
{
    x_.click(kSystemX, kSystemY);
    // The doubled backslash matches the probe's log, which writes a line break as the two
    // characters \n.
    const ProbedDialog system = wait_dialog("Network\\nSettings");
    ASSERT_NE(system.button("Network\\nSettings"), nullptr);
    click(system.button("Network\\nSettings")->area);

    const ProbedDialog network = wait_dialog("gtk-apply");
    ASSERT_TRUE(network.says("MAC address:")) << root_.read("/dialogs.log");
    // The entries are taken by position, 1 for the address and 2 for the netmask, so their number
    // is checked before indexing.
    ASSERT_EQ(network.entries.size(), 4u) << root_.read("/dialogs.log");
    ASSERT_NO_FATAL_FAILURE(type_on_keypad(network.entries[1].area, "192.168.1.20"));
    ASSERT_NO_FATAL_FAILURE(type_on_keypad(network.entries[2].area, "255.255.255.0"));
    click(network.button("gtk-apply")->area);

    // The gateway is not typed: the route table's 0101A8C0, read from its last byte, is
    // C0.A8.01.01, or 192.168.1.1. The whole file is compared, so the loopback part must survive
    // unchanged.
    const std::string expected = "auto lo\n"
                                 "iface lo inet loopback\n"
                                 "\n"
                                 "auto eth0\n"
                                 "iface eth0 inet static\n"
                                 "\taddress 192.168.1.20\n"
                                 "\tnetmask 255.255.255.0\n"
                                 "\tgateway 192.168.1.1\n";
    EXPECT_TRUE(eventually([&] { return root_.read("/etc/network/interfaces") == expected; }, kWindowTimeoutMs))
        << root_.read("/etc/network/interfaces");
    // Searching for both lines together proves ifdown comes directly before ifup, whatever else
    // was logged.
    EXPECT_TRUE(eventually(
        [&] { return root_.read(kCommandLogPath).find("ifdown eth0\nifup eth0\n") != std::string::npos; },
        kWindowTimeoutMs))
        << root_.read(kCommandLogPath);

    // The dialog is gone; the System window closes, the program ends well.
    click(system.button("gtk-close")->area);
    x_.send_delete(main_);
    EXPECT_EQ(tavo_->wait_exit(5000), 0);
}

TEST_F(NetworkE2E, AFailedApplyKeepsTheDialogWithTheTypedAddresses)
{
    // No /etc/network folder: the file cannot be written.
    ASSERT_EQ(run_program({"rm", "-rf", root_.path("/etc/network")}), 0);
    x_.click(kSystemX, kSystemY);
    const ProbedDialog system = wait_dialog("Network\\nSettings");
    ASSERT_NE(system.button("Network\\nSettings"), nullptr);
    click(system.button("Network\\nSettings")->area);

    const ProbedDialog network = wait_dialog("gtk-apply");
    ASSERT_EQ(network.entries.size(), 4u) << root_.read("/dialogs.log");
    ASSERT_NO_FATAL_FAILURE(type_on_keypad(network.entries[1].area, "192.168.1.20"));
    ASSERT_NO_FATAL_FAILURE(type_on_keypad(network.entries[2].area, "255.255.255.0"));
    click(network.button("gtk-apply")->area);

    const ProbedDialog failed = wait_dialog("gtk-ok");
    ASSERT_TRUE(failed.says("<span foreground=\"white\">The network settings could not be stored !\\n"
                            "The interface keeps its old settings.</span>"))
        << root_.read("/dialogs.log");
    click(failed.button("gtk-ok")->area);

    // The folder is back; Apply again, nothing typed twice.
    ASSERT_EQ(run_program({"mkdir", "-p", root_.path("/etc/network")}), 0);
    // The areas reported before the failure still serve, as the dialog stayed open beneath the
    // warning.
    x_.click(network.button("gtk-apply")->area.middle_x(), network.button("gtk-apply")->area.middle_y());
    EXPECT_TRUE(eventually(
        [&] {
            // The old file went with its folder, so only the three address lines are looked for.
            return root_.read("/etc/network/interfaces").find("\taddress 192.168.1.20\n\tnetmask 255.255.255.0\n"
                                                              "\tgateway 192.168.1.1\n") != std::string::npos;
        },
        kWindowTimeoutMs))
        << root_.read("/etc/network/interfaces");
    EXPECT_TRUE(eventually(
        [&] { return root_.read(kCommandLogPath).find("ifdown eth0\nifup eth0\n") != std::string::npos; },
        kWindowTimeoutMs))
        << root_.read(kCommandLogPath);

    click(system.button("gtk-close")->area);
    x_.send_delete(main_);
    EXPECT_EQ(tavo_->wait_exit(5000), 0);
}

} // namespace

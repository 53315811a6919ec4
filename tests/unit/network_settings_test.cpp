// The network settings' logic: the check of the three fields, the route
// table, the interface address list, the written file and the restart.
#include "platform/interface_addresses.h"
#include "platform/system_commands.h"
#include "sysadmin/interfaces_file.h"
#include "sysadmin/ip_utils.h"
#include "sysadmin/network_check.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the network settings code on tables of inputs and compares what it returns, writes and logs
// with literal expected texts. Files are read and written under a TempRoot, and host commands are
// read back from the log at kCommandLogPath, so a case that checks files or the log makes its own
// root and starts with an empty log. The root script is the exception: it is run as a program and
// pointed at the test's file by an environment variable. The interface address test puts a
// function returning g_listed in place of the system's list and has to take it out again at the
// end.
const AddressField kIp = AddressField::ip, kMask = AddressField::netmask, kGw = AddressField::gateway;

TEST(NetworkCheck, EachChangeAgainstTheOtherFieldsLastValidTexts)
{
    const struct {
        const char *name;
        // An empty text is a field without a valid value so far. It keeps the result false even
        // when the new text is valid, as in the two "opened empty" cases.
        NetworkTexts before; // ip, netmask, gateway as the dialog holds them
        AddressField field;
        const char *text;
        bool apply;
        // Empty means the entry was refused and all three texts must stay as they were. The last
        // case names the old gateway instead, which comes to the same.
        const char *stored; // the field's text afterwards
    } cases[] = {
        {"the usual office network", {"192.168.1.20", "255.255.255.0", ""}, kGw, "192.168.1.1", true, "192.168.1.1"},
        {"gateway outside the subnet", {"192.168.1.20", "255.255.255.0", ""}, kGw, "192.168.2.1", false, "192.168.2.1"},
        {"a wider netmask takes it in", {"192.168.1.20", "", "192.168.2.1"}, kMask, "255.255.0.0", true, "255.255.0.0"},
        {"gateway equal to the address", {"192.168.1.20", "255.255.255.0", ""}, kGw, "192.168.1.20", false, "192.168.1.20"},
        // A netmask of 1.0.0.0 takes both in its subnet: only the last number
        // decides.
        {"same last number elsewhere", {"192.168.1.20", "1.0.0.0", ""}, kGw, "10.0.0.20", false, "10.0.0.20"},
        {"another last number there", {"192.168.1.20", "1.0.0.0", ""}, kGw, "10.0.0.21", true, "10.0.0.21"},
        {"first number 0", {"", "255.255.255.0", "192.168.1.1"}, kIp, "0.1.2.3", false, ""},
        {"first number 256", {"", "255.255.255.0", "192.168.1.1"}, kIp, "256.1.2.3", false, ""},
        {"address ending in 0", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192.168.1.0", false, ""},
        {"gateway ending in 0", {"192.168.1.20", "255.255.255.0", ""}, kGw, "192.168.1.0", false, ""},
        {"netmask may end in 0", {"192.168.1.20", "", "192.168.1.1"}, kMask, "255.255.255.0", true, "255.255.255.0"},
        {"three pieces", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192.168.1", false, ""},
        {"five pieces", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192.168.1.2.3", false, ""},
        {"an empty piece", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192..1.2", false, ""},
        {"an empty last piece", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192.168.1.", false, ""},
        {"empty text", {"", "255.255.255.0", "192.168.1.1"}, kIp, "", false, ""},
        {"not digits", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192.168.1a.20", false, ""},
        // Read as octal by the system (192.168.1.16), or not at all (08).
        {"leading zeros within 15", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192.168.001.020", false, ""},
        {"a leading zero in the last piece", {"10.0.0.1", "255.0.0.0", ""}, kGw, "10.0.0.08", false, ""},
        {"a leading zero in the netmask", {"192.168.1.20", "", "192.168.1.1"}, kMask, "255.255.255.00", false, ""},
        {"a leading zero in the first piece", {"", "255.255.255.0", "192.168.1.1"}, kIp, "0192.168.1.20", false,
         ""},
        {"0 itself is a piece", {"10.0.0.1", "255.0.0.0", ""}, kGw, "10.0.0.2", true, "10.0.0.2"},
        {"0 inside the address", {"", "255.255.0.0", "192.168.0.1"}, kIp, "192.168.0.20", true, "192.168.0.20"},
        {"leading zeros over 15", {"", "255.255.255.0", "192.168.1.1"}, kIp, "0192.168.001.020", false, ""},
        {"a huge piece", {"", "255.255.255.0", "192.168.1.1"}, kIp, "192.168.1.99999999999", false, ""},
        {"netmask field opened empty", {"192.168.1.20", "", ""}, kGw, "192.168.1.1", false, "192.168.1.1"},
        {"address field opened empty", {"", "255.255.255.0", ""}, kGw, "192.168.1.1", false, "192.168.1.1"},
        {"an invalid text keeps the last valid one", {"192.168.1.20", "255.255.255.0", "192.168.1.1"}, kGw,
         "192.168.1", false, "192.168.1.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the check writes an accepted text into the struct it is given.
        NetworkTexts texts = c.before;
        EXPECT_EQ(check_address_entry(c.text, c.field, texts), c.apply);
        // Starting from the texts before the change makes the three comparisons below also catch a
        // write to a field other than the edited one.
        NetworkTexts expected = c.before;
        if (*c.stored != '\0')
            expected.of(c.field) = c.stored;
        EXPECT_EQ(texts.ip, expected.ip);
        EXPECT_EQ(texts.netmask, expected.netmask);
        EXPECT_EQ(texts.gateway, expected.gateway);
    }
}

TEST(InterfacesFile, WrittenByteForByteThenTheInterfaceRestarts)
{
    TempRoot root;
    // An old file with other contents is there first, so the exact comparison below also shows
    // that it is replaced and not appended to.
    root.write("/etc/network/interfaces", "iface eth0 inet dhcp\n");
    ASSERT_TRUE(write_interfaces_file("192.168.1.20", "255.255.255.0", "192.168.1.1"));
    EXPECT_EQ(root.read("/etc/network/interfaces"), "auto lo\n"
                                                    "iface lo inet loopback\n"
                                                    "\n"
                                                    "auto eth0\n"
                                                    "iface eth0 inet static\n"
                                                    "\taddress 192.168.1.20\n"
                                                    "\tnetmask 255.255.255.0\n"
                                                    "\tgateway 192.168.1.1\n");
    // The new contents must not stay behind under the .new name once the write has succeeded.
    EXPECT_FALSE(root.exists("/etc/network/interfaces.new"));
    // The write is logged as the call of the root script with the three addresses in the order
    // address, netmask, gateway. With -n, sudo fails instead of waiting for a password that nobody
    // can type.
    const std::string written = "sudo -n /usr/lib/tavo/set-interfaces 192.168.1.20 255.255.255.0 192.168.1.1\n";
    EXPECT_EQ(root.read(kCommandLogPath), written);

    // The restart adds its two commands to the same log, so the expected text is the earlier line
    // plus these. The interface has to go down first: ifup does nothing for one that is already
    // configured.
    restart_network_interface();
    EXPECT_EQ(root.read(kCommandLogPath), written + "ifdown eth0\nifup eth0\n");
}

TEST(InterfacesFile, AFolderThatCannotBeWrittenKeepsTheOldFile)
{
    TempRoot root;
    // No /etc/network folder at all.
    EXPECT_FALSE(write_interfaces_file("192.168.1.20", "255.255.255.0", "192.168.1.1"));
    EXPECT_FALSE(root.exists("/etc/network/interfaces"));
}

// The cabinet's root script writes what the program writes under a root,
// and refuses anything but three addresses, leaving the old file.
TEST(InterfacesFile, TheRootScriptWritesTheSameFileAndRefusesOtherArguments)
{
    // Without the variable the path is relative to the current folder, so the test then has to be
    // started from the source folder.
    const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
    const std::string script = std::string(source != nullptr ? source : ".") + "/package/set-interfaces";
    const struct {
        std::vector<std::string> args;
        bool written;
    } cases[] = {
        {{"192.168.1.20", "255.255.255.0", "192.168.1.1"}, true},
        {{"10.0.0.1", "255.0.0.0", "0.0.0.0"}, true},
        {{"192.168.1.20", "255.255.255.0"}, false},
        {{"192.168.1.256", "255.255.255.0", "192.168.1.1"}, false},
        {{"192.168.1.20\n\tup reboot", "255.255.255.0", "192.168.1.1"}, false},
        {{"192.168.1", "255.255.255.0", "192.168.1.1"}, false},
        {{"192.168..1", "255.255.255.0", "192.168.1.1"}, false},
        {{"1.2.3.4.5", "255.255.255.0", "192.168.1.1"}, false},
        {{"", "255.255.255.0", "192.168.1.1"}, false},
        {{"192.168.001.020", "255.255.255.0", "192.168.1.1"}, false},
        {{"10.0.0.8", "255.0.0.0", "10.0.0.08"}, false},
        {{"192.168.1.20", "255.255.255.00", "192.168.1.1"}, false},
        {{"10.0.0.8", "255.0.0.0", "10.0.0.1"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(command_line_text(c.args));
        TempRoot root;
        // Restored for each case in a fresh root, so a refused call can be told from one that
        // wrote the file.
        root.write("/etc/network/interfaces", "iface eth0 inet dhcp\n");
        std::vector<std::string> argv = {script};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The variable sends the script's output to the temporary file instead of the machine's
        // own interfaces file.
        const int status = run_program(argv, {"TAVO_INTERFACES_FILE=" + root.path("/etc/network/interfaces")});
        EXPECT_EQ(status == 0, c.written);
        // An accepted call must give the same bytes as interfaces_file_text, which ties the
        // script's layout to the program's. A change to one has to be made in the other.
        EXPECT_EQ(root.read("/etc/network/interfaces"),
                  c.written ? interfaces_file_text(c.args[0], c.args[1], c.args[2]) : "iface eth0 inet dhcp\n");
    }
}

// The log line is quoted as a shell would need it. A single quote cannot stand inside single
// quotes, so it closes them, adds \' and opens them again: it's becomes 'it'\''s'. An empty
// argument is written as '' so that it does not vanish from the line.
TEST(HostProgram, LoggedAsOneLineAndNotRun)
{
    const struct {
        std::vector<std::string> argv;
        const char *line;
    } cases[] = {
        {{"date", "-s", "2025-12-31 09:05:00"}, "date -s '2025-12-31 09:05:00'"},
        {{"hwclock", "-w", "--localtime"}, "hwclock -w --localtime"},
        {{"echo", "it's; reboot"}, "echo 'it'\\''s; reboot'"},
        {{"echo", ""}, "echo ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        TempRoot root;
        EXPECT_EQ(run_host_program(c.argv), 0);
        EXPECT_EQ(root.read(kCommandLogPath), std::string(c.line) + "\n");
    }
}

// Gives an empty string when the file cannot be opened, so callers have to check for that.
std::string fixture(const char *name)
{
    const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
    std::FILE *in = std::fopen((std::string(source != nullptr ? source : ".") + "/tests/unit/fixtures/" + name).c_str(), "r");
    std::string text;
    if (in != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            text.append(buf, n);
        std::fclose(in);
    }
    return text;
}

TEST(RouteTable, TheDefaultRouteOfEth0)
{
    const struct {
        const char *file;
        const char *gateway; // "" when none
    } cases[] = {
        {"route_default_not_first", "192.168.1.1"},
        {"route_no_default", ""},
        {"route_other_interface_default", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string table = fixture(c.file);
        // Needed because an empty table has no default route either: the cases that expect none
        // would pass with their fixture missing.
        ASSERT_FALSE(table.empty()) << "missing fixture";
        TempRoot root;
        root.write("/proc/net/route", table);
        // 16 bytes hold the longest address, 15 characters, and its terminator. The starting text
        // shows that the buffer is left alone when no route is found.
        char gw[16] = "untouched";
        EXPECT_EQ(get_gatewayip(gw, sizeof gw), *c.gateway != '\0' ? 1 : 0);
        EXPECT_STREQ(gw, *c.gateway != '\0' ? c.gateway : "untouched");
    }
}

// The lister takes no arguments, so the case hands its list over through this global.
std::vector<InterfaceAddress> g_listed;
std::vector<InterfaceAddress> listed() { return g_listed; }

// The zero defaults serve the AF_PACKET and AF_INET6 entries, where the IPv4 fields carry nothing.
InterfaceAddress entry(const char *name, int family, const char *address = "0.0.0.0", const char *netmask = "0.0.0.0")
{
    InterfaceAddress a;
    a.name = name;
    a.family = family;
    inet_pton(AF_INET, address, &a.address);
    inet_pton(AF_INET, netmask, &a.netmask);
    return a;
}

TEST(InterfaceAddresses, TheFirstIpv4EntryOfEth0)
{
    const struct {
        const char *name;
        std::vector<InterfaceAddress> list;
        const char *ip, *netmask; // "" when left untouched
    } cases[] = {
        {"eth0 after others",
         {entry("lo", AF_INET, "127.0.0.1", "255.0.0.0"), entry("eth0", AF_PACKET), entry("eth0", AF_INET6),
          entry("eth0", AF_INET, "192.168.1.20", "255.255.255.0"), entry("eth0", AF_INET, "10.0.0.5", "255.0.0.0")},
         "192.168.1.20", "255.255.255.0"},
        {"a name that only begins with eth0", {entry("eth0.5", AF_INET, "10.1.1.1", "255.255.0.0")}, "", ""},
        {"no IPv4 entry", {entry("eth0", AF_PACKET), entry("eth0", AF_INET6)}, "", ""},
        {"nothing listed", {}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_listed = c.list;
        set_interface_address_lister(listed);
        // Both buffers start empty, so an empty expected text means nothing was written.
        char ip[16] = "", netmask[16] = "";
        searchIP(ip, sizeof ip);
        searchNetmask(netmask, sizeof netmask);
        EXPECT_STREQ(ip, c.ip);
        EXPECT_STREQ(netmask, c.netmask);
    }
    // Reached even after a failed case, since the EXPECT checks do not leave the test. Without it
    // later callers would still get this test's list.
    set_interface_address_lister(nullptr);
}

// Leading blanks are skipped and the word ends at the next blank or after 20 characters. A missing
// file gives an empty text, not the old buffer contents. The last name leads out of /sys/class/net
// to a file that does exist, and still has to give an empty text.
TEST(MacAddress, OneWordOfTheInterfacesAddressFile)
{
    const struct {
        const char *interface;
        const char *contents; // nullptr: no file
        const char *hwaddr;
    } cases[] = {
        {"eth0", "00:1b:21:3a:4f:5c\n", "00:1b:21:3a:4f:5c"},
        {"eth0", "  00:1b:21:3a:4f:5c trailing\n", "00:1b:21:3a:4f:5c"},
        {"eth0", "0123456789abcdef0123456789\n", "0123456789abcdef0123"},
        {"eth0", nullptr, ""},
        {"../../../etc", "x", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.interface);
        TempRoot root;
        if (c.contents != nullptr)
            root.write(std::string("/sys/class/net/") + c.interface + "/address", c.contents);
        // Room for 20 characters and the terminator: the 26-character contents come back as their
        // first 20.
        char hwaddr[21] = "untouched";
        get_hwaddr(hwaddr, c.interface);
        EXPECT_STREQ(hwaddr, c.hwaddr);
    }
}

} // namespace

/*
 * Runs the settings reader and writer on a file in a temporary root and compares the global
 * settings, turned into text, with expected maps. The expected side starts from a full set of
 * defaults and is overlaid with the values of the lines that should be taken; the comparison then
 * names each setting that differs. The settings are globals shared by all tests, so the fixture
 * gives them known values first, or one test's leftovers could pass as another's result. Reading
 * tests put a file, read it and check memory; writing tests read first, then write and check the
 * stored text, the permissions and the reported failures. For writes that fail, a small file
 * system is mounted on /etc and filled or made read-only between the read and the write.
 */
#include "settings/settings.h"

#include "settings/factory.h"
#include "shell/flags.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- Every setting by name, as text, so that a failure names the setting ----

using Settings = std::map<std::string, std::string>;

// Seventeen significant digits tell any two doubles apart, so equal text means equal values. That
// is why 0.05 appears in the expectations as 0.050000000000000003, while 0.01 stays short.
std::string num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
std::string num(int v) { return std::to_string(v); }
// A separate overload keeps unsigned settings unsigned: -1 read into DpmsSwitch shows as
// 4294967295.
std::string num(unsigned v) { return std::to_string(v); }
// What a field read at single precision holds.
std::string num_float(float v) { return num(static_cast<double>(v)); }

// Takes a copy of the settings as they are now. The character arrays become strings, so a snapshot
// kept by a test does not change with later reads or writes.
Settings current()
{
    return {
        {"b_def_led", num(b_def_led)},
        {"b_def_bg_led", num(b_def_bg_led)},
        {"b_def_date", num(b_def_date.load())},
        {"i_def_img_type", num(i_def_img_type)},
        {"i_def_img_type_bit", num(i_def_img_type_bit)},
        {"b_remember_exp", num(b_remember_exp)},
        {"i_last_integ_level", num(i_last_integ_level)},
        {"i_def_integ_level", num(i_def_integ_level)},
        {"b_remember_gain", num(b_remember_gain)},
        {"i_last_gain", num(i_last_gain)},
        {"i_def_gain", num(i_def_gain)},
        {"b_remember_gamma", num(b_remember_gamma)},
        {"i_last_gamma", num(i_last_gamma)},
        {"i_def_gamma", num(i_def_gamma)},
        {"d_saturation", num(d_saturation)},
        {"b_exp_mode", num(b_exp_mode)},
        {"i_multi_exp_interval", num(i_multi_exp_interval)},
        {"DpmsSwitch", num(DpmsSwitch)},
        {"DpmsSetTime", num(DpmsSetTime)},
        {"b_def_roomlight", num(b_def_roomlight)},
        {"i_def_roomlight", num(i_def_roomlight)},
        {"b_def_bgled", num(b_def_bgled)},
        {"i_def_bgled", num(i_def_bgled)},
        {"b_def_whitelight", num(b_def_whitelight)},
        {"i_def_whitelight", num(i_def_whitelight)},
        {"i_def_screensize", num(i_def_screensize)},
        {"i_def_screensizeVal", num(i_def_screensizeVal)},
        {"c_def_username", c_def_username},
        {"c_def_password", c_def_password},
        {"b_def_deleteall", num(b_def_deleteall)},
        {"b_def_title", num(b_def_title.load())},
        {"c_def_title", c_def_title},
        {"b_def_addinfo", num(b_def_addinfo.load())},
        {"b_def_exposure", num(b_def_exposure.load())},
        {"b_def_gain", num(b_def_gain.load())},
        {"b_def_gamma", num(b_def_gamma.load())},
        {"b_def_satudet", num(b_def_satudet)},
    };
}

// What memory should hold when a file exists but none of its lines is taken. This is not the
// factory column: i_def_gamma is 0 here and 10 there. The seven settings of set_unassigned match
// these zeros only because the fixture sets them to 0 first.
Settings defaults()
{
    return {
        {"b_def_led", "1"}, {"b_def_bg_led", "0"}, {"b_def_date", "1"},
        {"i_def_img_type", "1"}, {"i_def_img_type_bit", "0"},
        {"b_remember_exp", "0"}, {"i_last_integ_level", "0.01"}, {"i_def_integ_level", "0.01"},
        {"b_remember_gain", "0"}, {"i_last_gain", "0"}, {"i_def_gain", "0"},
        {"b_remember_gamma", "0"}, {"i_last_gamma", "0"}, {"i_def_gamma", "0"},
        {"d_saturation", "0.050000000000000003"},
        {"b_exp_mode", "0"}, {"i_multi_exp_interval", "10"},
        {"DpmsSwitch", "1"}, {"DpmsSetTime", "30"},
        {"b_def_roomlight", "1"}, {"i_def_roomlight", "30"},
        {"b_def_bgled", "1"}, {"i_def_bgled", "30"},
        {"b_def_whitelight", "1"}, {"i_def_whitelight", "30"},
        {"i_def_screensize", "0"}, {"i_def_screensizeVal", "50"},
        {"c_def_username", TAVO_FACTORY_USERNAME}, {"c_def_password", TAVO_FACTORY_PASSWORD},
        {"b_def_deleteall", "1"}, {"b_def_title", "1"}, {"c_def_title", "XELTA IMAGE"},
        {"b_def_addinfo", "1"},
        {"b_def_exposure", "1"}, {"b_def_gain", "1"}, {"b_def_gamma", "1"},
        {"b_def_satudet", "0"},
    };
}

// Names only settings that exist, so a misspelt expectation fails loudly.
Settings with(Settings base, const Settings &changes)
{
    // base is a copy, so the caller's map stays as it was. at() throws std::out_of_range for an
    // unknown name, where operator[] would quietly add an entry that same_settings might not
    // notice.
    for (const auto &[name, value] : changes)
        base.at(name) = value;
    return base;
}

// A new installation: the factory column over the defaults, the last values
// equal to the defaults.
Settings factory()
{
    // Five settings are not listed and keep their defaults: i_last_integ_level, i_last_gain,
    // DpmsSwitch, DpmsSetTime and i_def_screensizeVal. i_last_gamma is listed because it follows
    // the factory gamma of 10.
    return with(defaults(), {
        {"b_def_led", "1"}, {"b_def_bg_led", "0"}, {"b_def_date", "1"},
        {"i_def_img_type", "1"}, {"i_def_img_type_bit", "0"},
        {"b_remember_exp", "0"}, {"i_def_integ_level", "0.01"},
        {"b_remember_gain", "0"}, {"i_def_gain", "0"},
        {"b_remember_gamma", "0"}, {"i_last_gamma", "10"}, {"i_def_gamma", "10"},
        {"d_saturation", "0.10000000000000001"},
        {"b_exp_mode", "1"}, {"i_multi_exp_interval", "20"},
        {"b_def_roomlight", "0"}, {"i_def_roomlight", "30"},
        {"b_def_bgled", "0"}, {"i_def_bgled", "30"},
        {"b_def_whitelight", "0"}, {"i_def_whitelight", "30"},
        {"i_def_screensize", "1"},
        {"c_def_username", TAVO_FACTORY_USERNAME}, {"c_def_password", TAVO_FACTORY_PASSWORD},
        {"b_def_deleteall", "1"}, {"b_def_title", "1"}, {"c_def_title", "XELTA IMAGE"},
        {"b_def_addinfo", "1"},
        {"b_def_exposure", "1"}, {"b_def_gain", "1"}, {"b_def_gamma", "1"},
        {"b_def_satudet", "0"},
    });
}

::testing::AssertionResult same_settings(const Settings &got, const Settings &want)
{
    std::string diff;
    // The loop walks want, so a name found only in got is not reported; an expectation has to list
    // whatever it means to check. Differences are gathered rather than stopping at the first, so
    // one failure shows them all.
    for (const auto &[name, value] : want) {
        auto it = got.find(name);
        const std::string have = it == got.end() ? "<missing>" : it->second;
        if (have != value)
            diff += "\n  " + name + ": got \"" + have + "\", want \"" + value + "\"";
    }
    if (diff.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "settings differ:" << diff;
}

// The seven settings the reader never assigns; their default is their start value.
void set_unassigned(int v)
{
    // When their line is absent or does not parse, these settings keep what they held before the
    // read. A test therefore has to set them itself, or its result would depend on the test that
    // ran before.
    b_remember_exp = v;
    b_remember_gain = v;
    i_last_gain = v;
    i_def_gain = v;
    b_remember_gamma = v;
    i_last_gamma = v;
    i_def_gamma = v;
}

// Puts a value no default has into every setting the reader assigns, so that
// a test sees which ones it really assigned.
void scramble_assigned()
{
    b_def_led = b_def_bg_led = 7;
    b_def_date = 7;
    i_def_img_type = i_def_img_type_bit = 7;
    i_last_integ_level = i_def_integ_level = 7.5;
    d_saturation = 7.5;
    b_exp_mode = i_multi_exp_interval = 7;
    DpmsSwitch = DpmsSetTime = 7;
    b_def_roomlight = i_def_roomlight = 7;
    b_def_bgled = i_def_bgled = 7;
    b_def_whitelight = i_def_whitelight = 7;
    i_def_screensize = i_def_screensizeVal = 7;
    // The bounded copies end each string inside its array, so current() can turn the junk into
    // text even when the read under test leaves it in place.
    std::snprintf(c_def_username, sizeof c_def_username, "junk-user");
    std::snprintf(c_def_password, sizeof c_def_password, "junk-pass");
    b_def_deleteall = 7;
    b_def_title = 7;
    std::snprintf(c_def_title, sizeof c_def_title, "junk title");
    b_def_addinfo = 7;
    b_def_exposure = b_def_gain = b_def_gamma = 7;
    b_def_satudet = 7;
}

// ---- A settings file as the system writes it, every value off its default ----

const std::vector<std::string> kSystemLines = {
    "0,1,0",         // 1
    "3,1",           // 2
    "1,2.500,0.250", // 3
    "1,100,200",     // 4
    "1,15,12",       // 5
    "0.10",          // 6
    "1,25",          // 7
    "0,120",         // 8
    "0,5",           // 9
    "0,10",          // 10
    "0,15",          // 11
    "4,73",          // 12
    "admin,secret,", // 13
    "0",             // 14
    "0",             // 15
    "Gel 42,",       // 16
    "0",             // 17
    "0,1,0",         // 18
    "1",             // 19
};

// What each of those lines puts into memory.
const std::map<int, Settings> kSystemValues = {
    {1, {{"b_def_led", "0"}, {"b_def_bg_led", "1"}, {"b_def_date", "0"}}},
    {2, {{"i_def_img_type", "3"}, {"i_def_img_type_bit", "1"}}},
    {3, {{"b_remember_exp", "1"}, {"i_last_integ_level", "2.5"}, {"i_def_integ_level", "0.25"}}},
    {4, {{"b_remember_gain", "1"}, {"i_last_gain", "100"}, {"i_def_gain", "200"}}},
    {5, {{"b_remember_gamma", "1"}, {"i_last_gamma", "15"}, {"i_def_gamma", "12"}}},
    {6, {{"d_saturation", num_float(0.10f)}}},
    {7, {{"b_exp_mode", "1"}, {"i_multi_exp_interval", "25"}}},
    {8, {{"DpmsSwitch", "0"}, {"DpmsSetTime", "120"}}},
    {9, {{"b_def_roomlight", "0"}, {"i_def_roomlight", "5"}}},
    {10, {{"b_def_bgled", "0"}, {"i_def_bgled", "10"}}},
    {11, {{"b_def_whitelight", "0"}, {"i_def_whitelight", "15"}}},
    {12, {{"i_def_screensize", "4"}, {"i_def_screensizeVal", "73"}}},
    {13, {{"c_def_username", "admin"}, {"c_def_password", "secret"}}},
    {14, {{"b_def_deleteall", "0"}}},
    {15, {{"b_def_title", "0"}}},
    {16, {{"c_def_title", "Gel 42"}}},
    {17, {{"b_def_addinfo", "0"}}},
    {18, {{"b_def_exposure", "0"}, {"b_def_gain", "1"}, {"b_def_gamma", "0"}}},
    {19, {{"b_def_satudet", "1"}}},
};

// Each line gets a line feed, the last one too; an empty list gives an empty string. The case
// without a final line feed therefore cuts one character off.
std::string join(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines)
        out += line + '\n';
    return out;
}

std::string system_file() { return join(kSystemLines); }

// The system file with some lines (numbered from 1) replaced.
std::string system_file_with(const std::map<int, std::string> &replaced)
{
    // Works on a copy, so the shared lines stay intact. Numbers run from 1 to 19 as in the file; 0
    // or 20 makes at() throw instead of changing a wrong line.
    std::vector<std::string> lines = kSystemLines;
    for (const auto &[number, text] : replaced)
        lines.at(number - 1) = text;
    return join(lines);
}

// Memory after reading the system file when only the given lines are taken.
Settings taken_lines(std::initializer_list<int> lines)
{
    // No two lines set the same setting, so the order in which lines are given does not matter.
    Settings s = defaults();
    for (int line : lines)
        s = with(s, kSystemValues.at(line));
    return s;
}

// Every line of the system file taken except the given ones.
Settings all_but(std::set<int> skipped, const Settings &changes = {})
{
    Settings s = defaults();
    for (int line = 1; line <= 19; ++line) {
        if (skipped.count(line) == 0)
            s = with(s, kSystemValues.at(line));
    }
    return with(s, changes);
}

std::string bytes(int from, int to)
{
    // The counter is an int because a byte could not get past 255 and the loop would not end. Both
    // ends are included: bytes(11, 29) gives 19 characters.
    std::string out;
    for (int b = from; b <= to; ++b)
        out += static_cast<char>(b);
    return out;
}

std::string binary_file()
{
    // The 64 rounds make 16384 bytes with 64 line feeds, more than enough to reach all 19 lines of
    // the format.
    std::string out;
    for (int round = 0; round < 64; ++round)
        out += bytes(0, 255);
    return out;
}

// The seven unassigned settings as the program starts, before any test has
// touched them (they are constant-initialised, so this is safe at start-up).
const std::vector<int> kUnassignedAtStart = {b_remember_exp, b_remember_gain, i_last_gain, i_def_gain,
                                             b_remember_gamma, i_last_gamma, i_def_gamma};

// The reasons write_default gave for settings it could not store.
std::vector<std::string> not_stored;
// Each reason is kept as a string of its own, so it stays readable whatever becomes of the pointer
// after the call.
void note_not_stored(const char *reason) { not_stored.push_back(reason); }

// Shared start and end of the file tests. Each test gets its own root, junk in the settings that
// the reader assigns and an empty list of failure reports.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zero is what defaults() expects for these seven, so tests that compare with it need this
        // call before they read.
        set_unassigned(0);
        scramble_assigned();
        s_integ_level = 0.01;
        s_gain = 0;
        s_gamma = 0;
        not_stored.clear();
        settings_not_stored_handler = note_not_stored;
    }
    // The handler is a global, so it would otherwise stay installed for tests that do not use this
    // fixture.
    void TearDown() override { settings_not_stored_handler = nullptr; }

    void put(const std::string &contents) { root.write(kSettingsPath, contents); }
    std::string stored() const { return root.read(kSettingsPath); }
    // Gives the permission bits without the file type. A file that cannot be examined gives 0,
    // which does not equal the 0600 the tests look for.
    mode_t mode() const
    {
        struct stat st {};
        if (stat(root.path(kSettingsPath).c_str(), &st) != 0)
            return 0;
        return st.st_mode & 07777;
    }

    TempRoot root;
};

// Sets the process-wide umask for one scope and puts the old one back when the scope ends, also
// when an ASSERT leaves the test early. The tests pass 0 so that the mode asked for at creation
// shows unmasked: under a mask of 077 a file created with 0666 would end up as 0600 too.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : old_(umask(mask)) {}
    ~UmaskGuard() { umask(old_); }

private:
    mode_t old_;
};

// ---- Reading ----

TEST(SettingsStart, UnassignedSettingsStartAtZero)
{
    EXPECT_EQ(kUnassignedAtStart, std::vector<int>(7, 0));
}

TEST_F(SettingsFile, NoFileTakesTheFactoryValuesAndStoresThem)
{
    UmaskGuard open_umask(0);
    read_default();
    // The user name and password are the build's factory values ("XELTA"
    // and "6089" unless configured otherwise).
    EXPECT_TRUE(same_settings(current(), factory()));
    EXPECT_EQ(stored(), "1,0,1\n"
                        "1,0\n"
                        "0,0.010,0.010\n"
                        "0,0,0\n"
                        "0,10,10\n"
                        "0.10\n"
                        "1,20\n"
                        "1,30\n"
                        "0,30\n"
                        "0,30\n"
                        "0,30\n"
                        "1,50\n"
                        TAVO_FACTORY_USERNAME "," TAVO_FACTORY_PASSWORD ",\n"
                        "1\n"
                        "1\n"
                        "XELTA IMAGE,\n"
                        "1\n"
                        "1,1,1\n"
                        "0\n");
    EXPECT_EQ(mode(), 0600u);

    // From then on the file is read as any other (its floats at single
    // precision).
    scramble_assigned();
    set_unassigned(5);
    read_default();
    // The file says 0.010, but what is read back is the nearest float, which as a double prints as
    // 0.0099999997764825821. num_float builds the expectation the same way.
    EXPECT_TRUE(same_settings(current(), with(factory(), {{"i_last_integ_level", num_float(0.01f)},
                                                          {"i_def_integ_level", num_float(0.01f)},
                                                          {"d_saturation", num_float(0.1f)}})));
}

TEST_F(SettingsFile, EmptyFileGivesEveryDefault)
{
    // A file that exists but is empty is not a first start: the defaults apply, not the factory
    // values, and the file stays empty instead of being filled in.
    put("");
    read_default();
    EXPECT_TRUE(same_settings(current(), defaults()));
    EXPECT_EQ(stored(), "");
}

// read_default in a child process, so that one that never returns fails
// the test instead of hanging it: it must return within the bound with
// every default in place.
::testing::AssertionResult reads_defaults_within(int seconds)
{
    // The child reads into its own copy of the globals, so the parent's settings keep their junk
    // and the next case starts from the same state. The verdict comes back as the exit code.
    const pid_t child = fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
    if (child == 0) {
        read_default();
        // _exit ends the child at once. A normal exit would run exit handlers and destructors of
        // static objects and flush output buffers copied from the parent.
        _exit(same_settings(current(), defaults()) ? 0 : 1);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // With WNOHANG, waitpid returns 0 as long as the child runs, so this polls every 10 ms until
    // the child ends or the time is up. The steady clock keeps the limit right when the system
    // time is changed.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            // This second wait blocks until the killed child is gone, so it does not linger as a
            // zombie or hold the path open during the next case.
            waitpid(child, &status, 0);
            return ::testing::AssertionFailure() << "read_default did not return within " << seconds << " s";
        }
        usleep(10 * 1000);
    }
    // A child ended by a signal has no exit code, so a crash in the reader counts as a failure as
    // well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "read_default did not give every default";
    return ::testing::AssertionSuccess();
}

TEST_F(SettingsFile, AnythingButARegularFileGivesEveryDefaultAndStaysInPlace)
{
    struct Case {
        const char *name;
        // The lambdas capture nothing and so convert to plain function pointers. They pass on the
        // system call's result, 0 for success.
        int (*make)(const std::string &path);
        mode_t type;
    };
    const Case cases[] = {
        {"folder", [](const std::string &p) { return mkdir(p.c_str(), 0755); }, S_IFDIR},
        {"FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0600); }, S_IFIFO},
        {"link to an endless device", [](const std::string &p) { return symlink("/dev/zero", p.c_str()); },
         S_IFLNK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root.path(kSettingsPath);
        ASSERT_EQ(c.make(path), 0) << std::strerror(errno);
        // A plain blocking open of a FIFO waits for a writer that does not come, and /dev/zero
        // gives neither a line feed nor an end. Either could hold a reader for ever, hence the
        // child process and the limit of 5 seconds.
        EXPECT_TRUE(reads_defaults_within(5));
        struct stat st {};
        // lstat looks at the link itself. stat would follow it to /dev/zero and report a character
        // device.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        // rmdir succeeds just for the folder; the FIFO and the link make it fail and are unlinked.
        // The path has to be free again, or the next make would fail because the name exists.
        if (rmdir(path.c_str()) != 0)
            unlink(path.c_str());
    }
}

TEST_F(SettingsFile, ReaderLeavesTheSevenUnassignedSettingsAlone)
{
    set_unassigned(5);
    const Settings unassigned_at_5 = {
        {"b_remember_exp", "5"}, {"b_remember_gain", "5"},  {"i_last_gain", "5"}, {"i_def_gain", "5"},
        {"b_remember_gamma", "5"}, {"i_last_gamma", "5"}, {"i_def_gamma", "5"},
    };
    put("");
    read_default();
    EXPECT_TRUE(same_settings(current(), with(defaults(), unassigned_at_5)));

    // A line 3 that does not parse gives the exposures their defaults but
    // leaves the remember switch as it was; one that parses sets only its own.
    put(join({kSystemLines[0], kSystemLines[1], "1,2.5"}));
    read_default();
    EXPECT_TRUE(same_settings(current(), with(taken_lines({1, 2}), unassigned_at_5)));

    put(join({kSystemLines[0], kSystemLines[1], kSystemLines[2]}));
    read_default();
    EXPECT_TRUE(same_settings(current(), with(with(taken_lines({1, 2, 3}), unassigned_at_5),
                                                {{"b_remember_exp", "1"}})));
}

// name also becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct ReadCase {
    const char *name;
    std::string file;
    Settings expected;
};

// GoogleTest finds this by argument type and prints the name on failure. Without it the parameter
// would be dumped as raw bytes.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ReadFile : public SettingsFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFile, TakesTheLinesThatParse)
{
    put(GetParam().file);
    read_default();
    EXPECT_TRUE(same_settings(current(), GetParam().expected));
}

// Both are longer than the 19 characters a login field keeps, so the test sees each piece cut on
// its own.
const std::string kLongUser(25, 'u');
const std::string kLongPass(30, 'p');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFile,
    ::testing::Values(
        ReadCase{"SystemFileTakenWhole", system_file(), all_but({})},
        ReadCase{"EmptyFile", "", defaults()},
        ReadCase{"LastLineWithoutLineFeed", system_file().substr(0, system_file().size() - 1), all_but({})},
        ReadCase{"Line3WithTwoFields", system_file_with({{3, "1,2.5"}}), all_but({3})},
        ReadCase{"OnlyFiveLines", join(std::vector<std::string>(kSystemLines.begin(), kSystemLines.begin() + 5)),
                 taken_lines({1, 2, 3, 4, 5})},
        ReadCase{"LoginBareCommas", system_file_with({{13, ",,"}}),
                 all_but({13}, {{"c_def_username", ""}, {"c_def_password", ""}})},
        ReadCase{"LoginWithoutCommaKeepsPassword", system_file_with({{13, "ops"}}),
                 all_but({13}, {{"c_def_username", "ops"}})},
        ReadCase{"LoginOnePieceGivesEmptyPassword", system_file_with({{13, "ops,"}}),
                 all_but({13}, {{"c_def_username", "ops"}, {"c_def_password", ""}})},
        ReadCase{"LoginEmptyLine", system_file_with({{13, ""}}),
                 all_but({13}, {{"c_def_username", ""}})},
        ReadCase{"LoginPiecesCutToTheirFields", system_file_with({{13, kLongUser + "," + kLongPass + ","}}),
                 all_but({13}, {{"c_def_username", std::string(19, 'u')},
                                {"c_def_password", std::string(19, 'p')}})},
        ReadCase{"TitleUpToItsFirstComma", system_file_with({{16, "Gel, lane 1,"}}),
                 all_but({16}, {{"c_def_title", "Gel"}})},
        ReadCase{"TitleCutToItsField", system_file_with({{16, std::string(150, 't') + ","}}),
                 all_but({16}, {{"c_def_title", std::string(99, 't')}})},
        ReadCase{"TitleOf10000Characters", system_file_with({{16, std::string(10000, 't')}}),
                 all_but({16}, {{"c_def_title", std::string(99, 't')}})},
        // Were the rest of a long line read as the next line, every line
        // after it would shift and fail to parse.
        ReadCase{"RestOfALongLineIsDropped", system_file_with({{1, "0,1,0" + std::string(400, 'x')}}),
                 all_but({})},
        ReadCase{"LineOf10000CharactersCountsOnlyItsStart",
                 system_file_with({{1, std::string(9995, ' ') + "0,1,0"}}), all_but({1})},
        ReadCase{"Character255Counts", system_file_with({{1, std::string(250, ' ') + "0,1,0"}}),
                 all_but({})},
        ReadCase{"Character256IsDropped", system_file_with({{1, std::string(251, ' ') + "0,1,0"}}),
                 all_but({1})},
        ReadCase{"SpaceBeforeANumberButNotBeforeAComma",
                 system_file_with({{1, " 0, 1, 0"}, {2, "3 ,1"}}), all_but({2})},
        ReadCase{"TextAfterTheLastFieldIgnored", system_file_with({{18, "0,1,0 and more"}}),
                 all_but({})},
        ReadCase{"ValuesTakenAsTheyStand", system_file_with({{8, "-1,1000"}, {9, "-5,-7"}}),
                 all_but({8, 9}, {{"DpmsSwitch", "4294967295"},
                                  {"DpmsSetTime", "1000"},
                                  {"b_def_roomlight", "-5"},
                                  {"i_def_roomlight", "-7"}})},
        ReadCase{"IntegerBeyondItsTypeNotTaken", system_file_with({{4, "1,99999999999,7"}}),
                 all_but({4})},
        ReadCase{"NonFiniteFloatsNotTaken", system_file_with({{3, "1,1e39,0.5"}, {6, "nan"}}),
                 all_but({3, 6})},
        ReadCase{"FloatsReadAtSinglePrecision", system_file_with({{3, "1,0.1,0.0065"}}),
                 all_but({3}, {{"b_remember_exp", "1"},
                               {"i_last_integ_level", num_float(0.1f)},
                               {"i_def_integ_level", num_float(0.0065f)}})},
        ReadCase{"Garbage",
                 join({"[settings]", "led = on", "x,y,z", "", "--", "#", "0x", "1;2", ",1", ".",
                       "yes,no", "?", "Who,Me,Here", "-", "+", "What, ever", "~", "a,b,c", "\t"}),
                 with(defaults(), {{"c_def_username", "Who"},
                                   {"c_def_password", "Me"},
                                   {"c_def_title", "What"}})},
        // Bytes 0 to 255 over and over: line 1 starts with a NUL, so it is
        // empty; every later line holds bytes 11 to 255 (cut at the next NUL),
        // whose only comma is byte 44.
        ReadCase{"BinaryFile", binary_file(),
                 with(defaults(), {{"c_def_username", bytes(11, 29)},
                                   {"c_def_password", bytes(45, 63)},
                                   {"c_def_title", bytes(11, 43)}})}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// ---- Writing ----

TEST_F(SettingsFile, DefaultsAreWrittenInTheFileFormat)
{
    put("");
    read_default();
    write_default();
    EXPECT_EQ(stored(), "1,0,1\n"
                        "1,0\n"
                        "0,0.010,0.010\n"
                        "0,0,0\n"
                        "0,0,0\n"
                        "0.05\n"
                        "0,10\n"
                        "1,30\n"
                        "1,30\n"
                        "1,30\n"
                        "1,30\n"
                        "0,50\n"
                        TAVO_FACTORY_USERNAME "," TAVO_FACTORY_PASSWORD ",\n"
                        "1\n"
                        "1\n"
                        "XELTA IMAGE,\n"
                        "1\n"
                        "1,1,1\n"
                        "0\n");
}

TEST_F(SettingsFile, WritingAfterReadingReproducesTheFileButTheLiveValues)
{
    put(system_file());
    read_default();
    s_integ_level = 7.25;
    s_gain = 33;
    s_gamma = 18;
    write_default();
    EXPECT_EQ(stored(), system_file_with({{3, "1,7.250,0.250"}, {4, "1,33,200"}, {5, "1,18,12"}}));
    // The last values in memory change only when the file is read.
    EXPECT_EQ(i_last_integ_level, 2.5);
    EXPECT_EQ(i_last_gain, 100);
    EXPECT_EQ(i_last_gamma, 15);
}

TEST_F(SettingsFile, FloatsAreRoundedToSinglePrecisionBeforeFormatting)
{
    put("");
    read_default();
    // Each of these formats differently at double precision:
    // 0.0065 gives 0.006, 0.0025 gives 0.003, 0.005 gives 0.01.
    s_integ_level = 0.0065;
    // As floats, 0.0025 and 0.005 lie just below the halfway point and round down to 0.002 and
    // 0.00, while 0.0065 lies just above it and rounds up to 0.007.
    i_def_integ_level = 0.0025;
    d_saturation = 0.005;
    write_default();
    const std::string text = stored();
    EXPECT_NE(text.find("\n0,0.007,0.002\n0,0,0\n0,0,0\n0.00\n"), std::string::npos) << text;
}

TEST_F(SettingsFile, FullLengthStringsSurviveAWriteAndARead)
{
    read_default();
    // These strings fill their fields up to the terminating NUL: 19 characters for each login
    // field and 99 for the title. Together with the trailing comma they are the longest text these
    // lines can hold.
    std::snprintf(c_def_username, sizeof c_def_username, "%s", std::string(19, 'U').c_str());
    std::snprintf(c_def_password, sizeof c_def_password, "%s", std::string(19, 'P').c_str());
    std::snprintf(c_def_title, sizeof c_def_title, "%s", std::string(99, 'T').c_str());
    write_default();
    // Junk goes in between the write and the read, so the full strings can only come from the
    // file.
    scramble_assigned();
    read_default();
    EXPECT_EQ(std::string(c_def_username), std::string(19, 'U'));
    EXPECT_EQ(std::string(c_def_password), std::string(19, 'P'));
    EXPECT_EQ(std::string(c_def_title), std::string(99, 'T'));
}

TEST_F(SettingsFile, NewFileIsReadableByItsOwnerOnly)
{
    UmaskGuard open_umask(0);
    // Reading an existing empty file loads the defaults without storing anything. The file is then
    // removed, so write_default has to create it, and with a umask of 0 the mode is the one it
    // asked for.
    put("");
    read_default();
    unlink(root.path(kSettingsPath).c_str());
    write_default();
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(SettingsFile, ExistingFileIsMadeOwnerOnlyAndRewrittenWhole)
{
    // The extra line of 5000 characters makes the old file far longer than the new contents.
    // Writing over it without cutting it to length would leave that tail behind.
    put(system_file() + std::string(5000, '#') + "\n");
    ASSERT_EQ(chmod(root.path(kSettingsPath).c_str(), 0644), 0);
    read_default();
    write_default();
    EXPECT_EQ(mode(), 0600u);
    // The last values become 0.010, 0 and 0, the live ones from SetUp, while the remaining fields
    // are those just read.
    EXPECT_EQ(stored(), system_file_with({{3, "1,0.010,0.250"}, {4, "1,0,200"}, {5, "1,0,12"}}));
    // A file written beside the settings under this name must not be left over.
    EXPECT_FALSE(root.exists(std::string(kSettingsPath) + ".new"));
}

TEST_F(SettingsFile, UnwritablePathChangesNothing)
{
    put(system_file());
    read_default();
    const Settings before = current();

    // Each case breaks the path in its own way and then checks that write_default has not repaired
    // or replaced what it found.
    struct Case {
        const char *name;
        void (*make_unwritable)(const TempRoot &);
        bool (*check)(const TempRoot &);
    };
    const Case cases[] = {
        {"folder in place of the file",
         [](const TempRoot &r) {
             unlink(r.path(kSettingsPath).c_str());
             mkdir(r.path(kSettingsPath).c_str(), 0755);
         },
         [](const TempRoot &r) {
             struct stat st {};
             return stat(r.path(kSettingsPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
         }},
        {"no /etc folder",
         [](const TempRoot &r) {
             // The cases share one root, so this one starts with the folder the first one left.
             // Whichever of rmdir and unlink does not fit simply fails; the path must be gone
             // because /etc can be removed only when empty.
             rmdir(r.path(kSettingsPath).c_str());
             unlink(r.path(kSettingsPath).c_str());
             rmdir(r.path("/etc").c_str());
         },
         [](const TempRoot &r) { return !r.exists("/etc"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make_unwritable(root);
        // Emptied for each case, so that the count of one below belongs to this write alone.
        not_stored.clear();
        // Both streams are captured because a failed write must print nothing; the handler is the
        // one place where it may be heard.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        write_default();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(c.check(root));
        EXPECT_TRUE(same_settings(current(), before));
        // Reported through the handler, once.
        EXPECT_EQ(not_stored.size(), 1u);
    }
}

// ---- Writes that fail part of the way ----

// A file system of its own on /etc, which can fill up or turn read-only.
class SettingsFileSystem : public SettingsFile {
public:
    // The faults a case names.
    void fill();
    // The faults are public because the case table names them as member pointers from outside the
    // class. They return void because the ASSERT macros they use return without a value.
    void make_folder_read_only();
    void make_file_read_only();

protected:
    void SetUp() override
    {
        // The base goes first: it sets the globals and installs the handler that the failure
        // counts depend on.
        SettingsFile::SetUp();
        // The size is kept small so that fill() reaches the end after a few blocks.
        etc_ = std::make_unique<Tmpfs>(root.path("/etc"), "16k");
        // Mounting needs rights that a test run may lack. The test is then skipped rather than
        // failed, and TearDown still runs, so it has to cope with a mount that was not made.
        if (!etc_->mounted())
            GTEST_SKIP() << etc_->why();
    }
    void TearDown() override
    {
        // The file's own mount lies inside the one on /etc, so it is taken off first. MNT_DETACH
        // removes it from the tree even while something still uses it.
        if (!file_mount_.empty())
            umount2(file_mount_.c_str(), MNT_DETACH);
        etc_.reset();
        SettingsFile::TearDown();
    }

    std::vector<std::string> etc_names() const;

private:
    std::unique_ptr<Tmpfs> etc_;
    // The path of the mount to undo in TearDown; empty while the file has no mount of its own.
    std::string file_mount_;
};

// Fills the file system to its last byte.
void SettingsFileSystem::fill()
{
    const int fd = open(root.path("/etc/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT leaves only this method, not the test, so the test body checks for a fatal
    // failure after calling it.
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // Whole blocks go quickly until a write stores nothing; a last write may have been cut short.
    // The loop of single bytes then takes whatever room is left.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    // The filler stays on the disk, since deleting it would free the space again. etc_names()
    // leaves it out of its list.
    close(fd);
}

// The folder read-only; the file, when there, stays writable (a mount of
// its own).
void SettingsFileSystem::make_folder_read_only()
{
    const std::string file = root.path(kSettingsPath);
    if (root.exists(kSettingsPath)) {
        // Binding the file onto itself gives it a mount with its own flags, so making the folder's
        // mount read-only does not reach it. This has to come before the remount below, and the
        // path is noted only once the mount has succeeded.
        ASSERT_EQ(mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        file_mount_ = file;
    }
    // MS_REMOUNT with MS_BIND changes the flags of this one mount, not of the file system below
    // it. Without MS_BIND the whole file system would turn read-only, and the file with it.
    ASSERT_EQ(mount(nullptr, root.path("/etc").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
}

// The file read-only in a writable folder.
void SettingsFileSystem::make_file_read_only()
{
    const std::string file = root.path(kSettingsPath);
    // A remount works only on a mount point, and a plain file is not one until it is bound onto
    // itself.
    ASSERT_EQ(mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    file_mount_ = file;
    // The file now refuses writes and, being a mount point, cannot be replaced by a rename either,
    // although new files can still be made beside it.
    ASSERT_EQ(mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
}

std::vector<std::string> SettingsFileSystem::etc_names() const
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR *d = opendir(root.path("/etc").c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != "filler")
                names.push_back(name);
        }
        closedir(d);
    }
    // readdir gives names in no fixed order, so they are sorted to compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// One fault and its outcome. fault is a member pointer, so each case can run its own method on the
// test object; file_before tells whether the old file is still there when the write starts.
struct WriteFault {
    const char *name;
    bool file_before;
    void (SettingsFileSystem::*fault)();
    // Afterwards the file holds the new contents (else the old ones, or
    // there is none), and whether the failure was reported.
    bool stored_new;
    bool reported;
};

void PrintTo(const WriteFault &c, std::ostream *os) { *os << c.name; }

class FailingWrite : public SettingsFileSystem, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FailingWrite, StoresTheWholeFileOrNothingAndSaysWhenNothing)
{
    const WriteFault &c = GetParam();
    const std::string old_file = system_file();
    put(old_file);
    // The old file starts as 0644, so finding 0600 afterwards shows that the write also set the
    // mode.
    ASSERT_EQ(chmod(root.path(kSettingsPath).c_str(), 0644), 0);
    read_default();
    // The file is removed only after it was read, so memory holds the system values and a
    // successful write would have real contents to store.
    if (!c.file_before) {
        ASSERT_EQ(unlink(root.path(kSettingsPath).c_str()), 0);
    }
    (this->*c.fault)();
    // Stops here when the fault could not be set up; otherwise the write would run on a healthy
    // disk and the outcome would mean nothing.
    ASSERT_FALSE(HasFatalFailure());
    write_default();

    if (c.stored_new) {
        EXPECT_EQ(stored(), system_file_with({{3, "1,0.010,0.250"}, {4, "1,0,200"}, {5, "1,0,12"}}));
        EXPECT_EQ(mode(), 0600u);
    } else if (c.file_before) {
        // With no file before and nothing stored there is no text to compare; the empty name list
        // below covers that case.
        EXPECT_EQ(stored(), old_file);
    }
    // Nothing half-written or temporary is left.
    EXPECT_EQ(etc_names(), c.file_before ? std::vector<std::string>{"tavo.conf"} : std::vector<std::string>{});
    // A stored file must not be reported and a lost one must be reported exactly once.
    EXPECT_EQ(not_stored.size(), c.reported ? 1u : 0u);
}

// With the folder read-only no second file can be made beside the settings, so new contents can
// reach an existing file only in place, and with no file yet nothing can be stored. A full disk
// gives the same pair of results. A read-only file keeps its old contents even though its folder
// is writable.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingWrite,
    ::testing::Values(
        WriteFault{"FullDiskNoFileYet", false, &SettingsFileSystem::fill, false, true},
        // A file of the system's own has the blocks its new contents need.
        WriteFault{"FullDiskFileThere", true, &SettingsFileSystem::fill, true, false},
        WriteFault{"ReadOnlyFile", true, &SettingsFileSystem::make_file_read_only, false, true},
        WriteFault{"ReadOnlyFolderWritableFile", true, &SettingsFileSystem::make_folder_read_only, true, false},
        WriteFault{"ReadOnlyFolderNoFileYet", false, &SettingsFileSystem::make_folder_read_only, false, true}),
    [](const ::testing::TestParamInfo<WriteFault> &info) { return std::string(info.param.name); });

// ---- The factory values of the Restore button ----

TEST(SettingsRestoreValues, MatchTheFactoryColumn)
{
    // The restore values have their own structure, so they are copied into a map by name and go
    // through the same comparison as the globals.
    const SettingsRestore &r = kSettingsRestore;
    const Settings got = {
        {"b_def_led", num(r.b_def_led)}, {"b_def_bg_led", num(r.b_def_bg_led)},
        {"b_def_date", num(r.b_def_date)}, {"i_def_img_type", num(r.i_def_img_type)},
        {"i_def_img_type_bit", num(r.i_def_img_type_bit)}, {"b_remember_exp", num(r.b_remember_exp)},
        {"i_def_integ_level", num(r.i_def_integ_level)}, {"b_remember_gain", num(r.b_remember_gain)},
        {"i_def_gain", num(r.i_def_gain)}, {"b_remember_gamma", num(r.b_remember_gamma)},
        {"i_def_gamma", num(r.i_def_gamma)}, {"d_saturation", num(r.d_saturation)},
        {"b_exp_mode", num(r.b_exp_mode)}, {"i_multi_exp_interval", num(r.i_multi_exp_interval)},
        {"b_def_roomlight", num(r.b_def_roomlight)}, {"i_def_roomlight", num(r.i_def_roomlight)},
        {"b_def_bgled", num(r.b_def_bgled)}, {"i_def_bgled", num(r.i_def_bgled)},
        {"b_def_whitelight", num(r.b_def_whitelight)}, {"i_def_whitelight", num(r.i_def_whitelight)},
        {"i_def_screensize", num(r.i_def_screensize)}, {"c_def_username", r.c_def_username},
        {"c_def_password", r.c_def_password}, {"b_def_deleteall", num(r.b_def_deleteall)},
        {"b_def_title", num(r.b_def_title)}, {"c_def_title", r.c_def_title},
        {"b_def_addinfo", num(r.b_def_addinfo)}, {"b_def_exposure", num(r.b_def_exposure)},
        {"b_def_gain", num(r.b_def_gain)}, {"b_def_gamma", num(r.b_def_gamma)},
        {"b_def_satudet", num(r.b_def_satudet)},
    };
    // The last values, the two Dpms settings and i_def_screensizeVal are not part of this
    // comparison. The values listed repeat those in factory(), so a change to the factory column
    // has to be made in both places.
    const Settings want = {
        {"b_def_led", "1"}, {"b_def_bg_led", "0"}, {"b_def_date", "1"},
        {"i_def_img_type", "1"}, {"i_def_img_type_bit", "0"}, {"b_remember_exp", "0"},
        {"i_def_integ_level", "0.01"}, {"b_remember_gain", "0"}, {"i_def_gain", "0"},
        {"b_remember_gamma", "0"}, {"i_def_gamma", "10"}, {"d_saturation", "0.10000000000000001"},
        {"b_exp_mode", "1"}, {"i_multi_exp_interval", "20"},
        {"b_def_roomlight", "0"}, {"i_def_roomlight", "30"},
        {"b_def_bgled", "0"}, {"i_def_bgled", "30"},
        {"b_def_whitelight", "0"}, {"i_def_whitelight", "30"},
        {"i_def_screensize", "1"}, {"c_def_username", TAVO_FACTORY_USERNAME},
        {"c_def_password", TAVO_FACTORY_PASSWORD}, {"b_def_deleteall", "1"}, {"b_def_title", "1"},
        {"c_def_title", "XELTA IMAGE"}, {"b_def_addinfo", "1"}, {"b_def_exposure", "1"}, {"b_def_gain", "1"}, {"b_def_gamma", "1"},
        {"b_def_satudet", "0"},
    };
    EXPECT_TRUE(same_settings(got, want));
}

} // namespace

// The web share's password script: the one account it writes, checked
// against an MD5 computed apart from it, and the inputs it refuses.
#include "platform/system_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Each test gets its own temporary root holding an older account line. The script runs as a real
// child process, pointed at that root through TAVO_WEB_PASSWORD_FILE, and the tests then judge its
// exit status, its output and the file it leaves behind.
const std::string kScript = std::string(TAVO_SOURCE_DIR) + "/settings/web/hash.sh";

struct ScriptRun {
    int status;
    std::string output; // standard output and error
};

ScriptRun run_script(const TempRoot &root, const std::vector<std::string> &args)
{
    // The script's arguments stay arguments: the line only names them.
    std::vector<std::string> argv = {"env", "TAVO_WEB_PASSWORD_FILE=" + root.path("/etc/lighttpd/tavo.htdigest"),
                                     "/bin/sh", "-c", "\"$0\" \"$@\" 2>&1", kScript};
    // These follow kScript, which the shell takes as $0, so they arrive as $1 onwards. "$@" passes
    // each on unsplit: "lab 2" stays one argument and "" still counts as one.
    argv.insert(argv.end(), args.begin(), args.end());
    ScriptRun r;
    r.status = run_program_output(argv, &r.output);
    return r;
}

// The digest keeps the newline that print adds, so the comparison with the file also requires its
// line to end in one.
std::string independent_md5(const std::string &text)
{
    std::string out;
    run_program_output({"python3", "-c", "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())",
                        text},
                       &out);
    return out;
}

class WebPasswordScript : public ::testing::Test {
protected:
    // The seeded user differs from those the tests write, so a script that appended instead of
    // replacing would leave this line and fail.
    void SetUp() override { root.write("/etc/lighttpd/tavo.htdigest", "old:XELTA:0123456789abcdef0123456789abcdef\n"); }
    TempRoot root;
};

} // namespace

TEST_F(WebPasswordScript, WritesExactlyTheOneAccount)
{
    // The second row holds a space, a dollar, a quote and a final backslash, which careless shell
    // quoting would change before hashing.
    const struct {
        const char *user, *realm, *password;
    } cases[] = {
        {"XELTA", "XELTA", "6089"},
        {"lab 2", "XELTA", "pa$s w'rd\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        const ScriptRun r = run_script(root, {c.user, c.realm, c.password});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(root.read("/etc/lighttpd/tavo.htdigest"),
                  std::string(c.user) + ":" + c.realm + ":" +
                      independent_md5(std::string(c.user) + ":" + c.realm + ":" + c.password));
        struct stat st {};
        ASSERT_EQ(stat(root.path("/etc/lighttpd/tavo.htdigest").c_str(), &st), 0);
        // The mask drops the file type bits, leaving owner read and write, group read, and nothing
        // for others.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

TEST_F(WebPasswordScript, RefusesWhatCannotStandInTheLine)
{
    // A colon separates the fields and a newline ends the record. "6089\n" matters by itself
    // because shell command substitution strips trailing newlines. The last two rows pass two and
    // four arguments instead of three.
    const std::vector<std::vector<std::string>> refused = {
        {"", "XELTA", "6089"},          {"XELTA", "XELTA", ""},           {"a:b", "XELTA", "6089"},
        {"XELTA", "XELTA", "60:89"},    {"XEL\nTA", "XELTA", "6089"},     {"XELTA", "XELTA", "6089\n"},
        {"XELTA", "XELTA", "60\r89"},   {"XELTA", "XELTA"},               {"XELTA", "XELTA", "6089", "extra"},
    };
    const std::string before = root.read("/etc/lighttpd/tavo.htdigest");
    for (const std::vector<std::string> &args : refused) {
        SCOPED_TRACE(args.size() > 0 ? args[0] : "");
        const ScriptRun r = run_script(root, args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find("hash.sh: "), std::string::npos) << r.output;
        EXPECT_EQ(root.read("/etc/lighttpd/tavo.htdigest"), before);
    }
    // Nothing left beside it either.
    std::string listing;
    // With -A, ls also lists dot files, so a hidden temporary file would show up.
    run_program_output({"ls", "-A", root.path("/etc/lighttpd")}, &listing);
    EXPECT_EQ(listing, "tavo.htdigest\n");
}

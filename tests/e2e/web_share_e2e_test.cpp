// The web share end to end: the web server started from the shipped
// configuration (only its port and paths moved into the test's root), the
// remote login changed in the real program's Default Settings window, then
// a lab computer's requests made with curl.
#include "platform/system_commands.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWindowTimeoutMs = 10000;
constexpr int kSystemX = 643 + 68, kSystemY = 458 + 32;
const Area kRightPanel = {625, 0, 175, 600};

std::string source_file(const std::string &relative)
{
    const char *src = std::getenv("TAVO_TEST_SOURCE_DIR");
    return std::string(src != nullptr ? src : ".") + "/" + relative;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

void replace_once(std::string &text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A loopback port nobody listens on now.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    close(fd);
    return ntohs(addr.sin_port);
}

bool xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv) == 0;
}

void pause_ms(int ms)
{
    usleep(static_cast<useconds_t>(ms) * 1000);
}

struct Reply {
    std::string status; // the HTTP status, "000" when there was no answer
    std::string body;
};

class WebShareE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The web server drops to its own user, which must reach the root.
        ASSERT_EQ(chmod(root_.dir().c_str(), 0755), 0);
        root_.write("/etc/tavo.conf", "");
        port_ = free_port();
        ASSERT_GT(port_, 0);
        std::string conf = read_file(source_file("settings/web/lighttpd-tavo.conf"));
        replace_once(conf, "\"/var/tavo_images\"", "\"" + root_.path("/var/tavo_images") + "\"");
        replace_once(conf, "\"/etc/lighttpd/tavo.htdigest\"", "\"" + root_.path("/etc/lighttpd/tavo.htdigest") + "\"");
        replace_once(conf, "server.port = 80\n",
                     "server.port = " + std::to_string(port_) + "\nserver.bind = \"127.0.0.1\"\n");
        const std::string conf_path = root_.path("/lighttpd.conf");
        write_file(conf_path, conf);
        BackgroundProgram how;
        how.output = root_.path("/lighttpd.log");
        server_ = start_program({"lighttpd", "-D", "-f", conf_path}, how);
        ASSERT_GT(server_, 0) << "lighttpd could not be started (scripts/setup installs it)";
        ASSERT_TRUE(eventually([&] { return get("/", "", "").status != "000"; }, kStartTimeoutMs))
            << root_.read("/lighttpd.log");
    }

    void TearDown() override
    {
        if (tavo_ != nullptr && main_ != 0) {
            x_.send_delete(main_);
            EXPECT_EQ(tavo_->wait_exit(5000), 0);
        }
        if (server_ > 0) {
            kill(server_, SIGTERM);
            int status = 0;
            waitpid(server_, &status, 0);
        }
    }

    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // A request as a lab computer makes it, with digest login when a user
    // is given; extra holds curl's options for the method or body.
    Reply request(const std::string &path, const std::string &user, const std::string &password,
                  const std::vector<std::string> &extra = {}, const std::string &save_to = "") const
    {
        const std::string body = save_to.empty() ? root_.path("/reply.body") : save_to;
        std::vector<std::string> argv = {"curl", "-s", "--path-as-is", "-o", body, "-w", "%{http_code}"};
        if (!user.empty()) {
            argv.push_back("--digest");
            argv.push_back("-u");
            argv.push_back(user + ":" + password);
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url(path));
        Reply r;
        run_program_output(argv, &r.status);
        r.body = read_file(body);
        return r;
    }
    Reply get(const std::string &path, const std::string &user, const std::string &password) const
    {
        return request(path, user, password);
    }

    void start_program_under_test()
    {
        tavo_ = std::make_unique<TavoProcess>(
            root_.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root_.path("/dialogs.log"), {"P95D_ABSENT=1"}));
        main_ = x_.wait_for_toplevel(800, 600, kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
        ASSERT_TRUE(x_.wait_until_drawn(kRightPanel, kStartTimeoutMs));
    }

    // The first dialog logged since `after` that matches.
    bool wait_for(size_t after, const std::function<bool(const ProbedDialog &)> &matches, ProbedDialog &found) const
    {
        return eventually(
            [&] {
                const std::vector<ProbedDialog> dialogs = probed_dialogs(root_.path("/dialogs.log"));
                for (size_t i = after; i < dialogs.size(); ++i)
                    if (matches(dialogs[i])) {
                        found = dialogs[i];
                        return true;
                    }
                return false;
            },
            kWindowTimeoutMs);
    }
    size_t logged() const { return probed_dialogs(root_.path("/dialogs.log")).size(); }

    void touch(const ProbedArea &a) const
    {
        x_.click(a.middle_x(), a.middle_y());
        pause_ms(200);
    }

    // Types text into the text entry window a touch on `entry` opens, and
    // confirms it with "Create".
    void type_into(const ProbedDialog::Button &entry, const std::string &title, const std::string &text)
    {
        const size_t before = logged();
        const std::vector<Window> shown = x_.viewable_toplevels();
        touch(entry.area);
        ProbedDialog keyboard;
        ASSERT_TRUE(wait_for(before, [&](const ProbedDialog &d) { return d.says(title); }, keyboard))
            << root_.read("/dialogs.log");
        Window window = 0;
        for (Window w : x_.viewable_toplevels())
            if (std::find(shown.begin(), shown.end(), w) == shown.end())
                window = w;
        ASSERT_NE(window, 0u);
        // Its one entry, empty (masked in the password mode).
        ASSERT_EQ(keyboard.entries.size(), 1u) << root_.read("/dialogs.log");
        touch(keyboard.entries[0].area);
        ASSERT_TRUE(xdotool({"windowfocus", std::to_string(window), "type", "--delay", "20", "--", text}));
        pause_ms(300);
        const ProbedDialog::Button *create = keyboard.button("Create");
        ASSERT_NE(create, nullptr);
        touch(create->area);
        ASSERT_TRUE(x_.wait_gone(window, kWindowTimeoutMs));
    }

    TempRoot root_;
    XSession x_;
    int port_ = 0;
    pid_t server_ = -1;
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0;
};

} // namespace

TEST_F(WebShareE2E, TheLoginSetInTheSettingsWindowGuardsTheStoreReadOnly)
{
    std::mt19937 random(7);
    std::string image(5 * 1024 * 1024 + 700 * 1024, '\0');
    for (char &c : image)
        c = static_cast<char>(random());
    root_.write("/var/tavo_images/Run2/GEL-1.tiff", image);
    root_.write("/outside.txt", "not for the lab\n");
    ASSERT_EQ(symlink(root_.path("/outside.txt").c_str(), root_.path("/var/tavo_images/escape.txt").c_str()), 0);

    ASSERT_NO_FATAL_FAILURE(start_program_under_test());

    // System, then Default Settings.
    size_t before = logged();
    x_.click(kSystemX, kSystemY);
    ProbedDialog system;
    ASSERT_TRUE(wait_for(before, [](const ProbedDialog &d) { return d.button("Default\\nSettings") != nullptr; },
                         system))
        << root_.read("/dialogs.log");
    before = logged();
    touch(system.button("Default\\nSettings")->area);
    ProbedDialog settings;
    ASSERT_TRUE(wait_for(before, [](const ProbedDialog &d) { return d.button("SSH password default") != nullptr; },
                         settings))
        << root_.read("/dialogs.log");
    // For a look at the window as the operator sees it.
    const char *bin = std::getenv("TAVO_TEST_BINARY_DIR");
    x_.screenshot().save_ppm(std::string(bin != nullptr ? bin : ".") + "/e2e-default-settings.ppm");
    for (const ProbedDialog::Button &b : settings.buttons)
        EXPECT_TRUE(b.area.x >= 0 && b.area.y >= 0 && b.area.x + b.area.width <= 800 &&
                    b.area.y + b.area.height <= 600)
            << b.label << " lies off the screen";
    ASSERT_NE(settings.entry("XELTA"), nullptr) << root_.read("/dialogs.log");
    ASSERT_NE(settings.entry("(hidden)"), nullptr);

    ASSERT_NO_FATAL_FAILURE(type_into(*settings.entry("XELTA"),
                                      "<span font_desc=\"Sans 14\" foreground=\"green\">Input new user name</span>",
                                      "LAB7"));
    ASSERT_NO_FATAL_FAILURE(type_into(*settings.entry("(hidden)"),
                                      "<span font_desc=\"Sans 14\" foreground=\"green\">Input new password</span>",
                                      "PW42"));
    touch(settings.button("gtk-save")->area);
    ASSERT_TRUE(eventually(
        [&] { return root_.read("/etc/lighttpd/tavo.htdigest").rfind("LAB7:XELTA:", 0) == 0; }, kWindowTimeoutMs))
        << root_.read("/etc/lighttpd/tavo.htdigest") << root_.read("/var/log/tavo-commands.log");
    EXPECT_NE(root_.read("/etc/tavo.conf").find("LAB7,PW42,\n"), std::string::npos);
    const std::string commands = root_.read("/var/log/tavo-commands.log");
    EXPECT_NE(commands.find("sudo -n /etc/lighttpd/hash.sh LAB7 XELTA ********"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("PW42"), std::string::npos) << commands;

    // The listing of the store under the program's heading.
    const Reply listing = get("/", "LAB7", "PW42");
    EXPECT_EQ(listing.status, "200");
    EXPECT_NE(listing.body.find("XELTA Imaging System"), std::string::npos) << listing.body;
    EXPECT_NE(listing.body.find("Run2"), std::string::npos);
    const Reply folder = get("/Run2/", "LAB7", "PW42");
    EXPECT_NE(folder.body.find("GEL-1.tiff"), std::string::npos) << folder.body;

    const std::string fetched = root_.path("/fetched.tiff");
    const Reply download = request("/Run2/GEL-1.tiff", "LAB7", "PW42", {}, fetched);
    EXPECT_EQ(download.status, "200");
    EXPECT_TRUE(download.body == image) << "the image came back changed (" << download.body.size() << " bytes)";

    // The old login and none are refused.
    EXPECT_EQ(get("/Run2/GEL-1.tiff", "XELTA", "6089").status, "401");
    EXPECT_EQ(get("/Run2/GEL-1.tiff", "", "").status, "401");

    // Nothing outside the store: a path climbing out, a link pointing out.
    for (const char *path : {"/../outside.txt", "/Run2/../../outside.txt", "/%2e%2e/outside.txt", "/escape.txt"}) {
        const Reply r = get(path, "LAB7", "PW42");
        EXPECT_NE(r.status, "200") << path;
        EXPECT_EQ(r.body.find("not for the lab"), std::string::npos) << path;
    }

    // No upload, no other method.
    const std::string upload = root_.path("/upload.txt");
    write_file(upload, "uploaded\n");
    for (const std::vector<std::string> &method :
         std::vector<std::vector<std::string>>{{"-T", upload}, {"-X", "PUT", "--data-binary", "@" + upload},
                                               {"-d", "x=1"}, {"-X", "DELETE"}}) {
        const Reply r = request("/Run2/new.txt", "LAB7", "PW42", method);
        EXPECT_TRUE(r.status == "403" || r.status == "405" || r.status == "501") << method[0] << " " << r.status;
    }
    EXPECT_FALSE(root_.exists("/var/tavo_images/Run2/new.txt"));
    EXPECT_FALSE(root_.exists("/var/tavo_images/Run2/upload.txt"));
    const Reply post = request("/Run2/GEL-1.tiff", "LAB7", "PW42", {"-d", "x=1"});
    EXPECT_EQ(post.status, "403");
    EXPECT_EQ(read_file(root_.path("/var/tavo_images/Run2/GEL-1.tiff")), image);
}

// The web share end to end: the web server started from the shipped
// configuration (only its port and paths moved into the test's root), the
// remote login changed in the real program's Default Settings window, then
// a lab computer's requests made with curl.
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/text_entry.h"
#include "tests/e2e/web_server.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWindowTimeoutMs = 10000;

class WebShareE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The web server drops to its own user, which must reach the root.
        ASSERT_EQ(chmod(root_.dir().c_str(), 0755), 0);
        root_.write("/etc/tavo.conf", "");
        ASSERT_EQ(web_.start(kStartTimeoutMs), "");
    }

    void TearDown() override
    {
        // main_ stays 0 when the program's window never came; the process is then left to tavo_'s
        // destructor, which kills it. Otherwise an exit with code 0 is part of the test.
        if (tavo_ != nullptr && main_ != 0) {
            x_.send_delete(main_);
            EXPECT_EQ(tavo_->wait_exit(5000), 0);
        }
    }

    WebReply request(const std::string &path, const std::string &user, const std::string &password,
                     const std::vector<std::string> &extra = {}, const std::string &save_to = "") const
    {
        return web_.request(path, user, password, extra, save_to);
    }
    WebReply get(const std::string &path, const std::string &user, const std::string &password) const
    {
        return web_.get(path, user, password);
    }

    // The ASSERT ends just this helper, so the caller wraps the call in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    void start_program_under_test()
    {
        tavo_ = std::make_unique<TavoProcess>(
            root_.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root_.path("/dialogs.log"), {"P95D_ABSENT=1"}));
        main_ = x_.wait_for_main_window(kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
    }

    // The first dialog logged since `after` that matches.
    bool wait_for(size_t after, const DialogTest &matches, ProbedDialog &found) const
    {
        return wait_for_probed_dialog(root_.path("/dialogs.log"), after, matches, found, kWindowTimeoutMs);
    }
    size_t logged() const { return dialogs_logged(root_.path("/dialogs.log")); }

    // Each touch is followed by a wait for what it brings.
    void touch(const ProbedArea &a) const { x_.click(a.middle_x(), a.middle_y()); }

    void type_into(const ProbedDialog::Button &entry, const std::string &title, const std::string &text)
    {
        ASSERT_EQ(type_in_text_entry(x_, root_.path("/dialogs.log"), entry.area, title, text, kWindowTimeoutMs), "");
    }

    // Declared first and so destroyed last: the server and the program still use files under it
    // until their destructors stop them.
    TempRoot root_;
    XSession x_;
    WebServer web_{root_};
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0;
};

} // namespace

// Changes the login through the windows, checks what the program stored and logged, then makes
// requests with the new login, the old one and none. The later checks depend on the earlier: until
// the digest file holds LAB7, no request with that login can pass.
TEST_F(WebShareE2E, TheLoginSetInTheSettingsWindowGuardsTheStoreReadOnly)
{
    // The fixed seed gives the same bytes in each run. 5 MiB plus 700 KiB is 5,959,680 bytes, and
    // random content shows up lost, repeated or converted parts.
    std::mt19937 random(7);
    std::string image(5 * 1024 * 1024 + 700 * 1024, '\0');
    for (char &c : image)
        c = static_cast<char>(random());
    root_.write("/var/tavo_images/Run2/GEL-1.tiff", image);
    root_.write("/outside.txt", "not for the lab\n");
    // The link sits inside the store but points at a file outside it, for the /escape.txt request
    // below.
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
    x_.screenshot().save_ppm(shot_path("default-settings"));
    // Each button must lie wholly on the 800x600 screen: at x 700 a width of 100 passes and 101
    // fails.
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
    // rfind() with position 0 matches only at the start of the file. The file is polled because
    // the save goes on in another process.
    ASSERT_TRUE(eventually(
        [&] { return root_.read("/etc/lighttpd/tavo.htdigest").rfind("LAB7:XELTA:", 0) == 0; }, kWindowTimeoutMs))
        << root_.read("/etc/lighttpd/tavo.htdigest") << root_.read("/var/log/tavo-commands.log");
    EXPECT_NE(root_.read("/etc/tavo.conf").find("LAB7,PW42,\n"), std::string::npos);
    const std::string commands = root_.read("/var/log/tavo-commands.log");
    EXPECT_NE(commands.find("sudo -n /etc/lighttpd/hash.sh LAB7 XELTA ********"), std::string::npos) << commands;
    // The log shows the password as asterisks, and its plain text must appear nowhere in it.
    EXPECT_EQ(commands.find("PW42"), std::string::npos) << commands;

    // The listing of the store under the program's heading.
    const WebReply listing = get("/", "LAB7", "PW42");
    EXPECT_EQ(listing.status, "200");
    EXPECT_NE(listing.body.find("XELTA Imaging System"), std::string::npos) << listing.body;
    EXPECT_NE(listing.body.find("Run2"), std::string::npos);
    const WebReply folder = get("/Run2/", "LAB7", "PW42");
    EXPECT_NE(folder.body.find("GEL-1.tiff"), std::string::npos) << folder.body;

    const std::string fetched = root_.path("/fetched.tiff");
    // Saved to its own file, apart from the default reply file that later requests overwrite.
    const WebReply download = request("/Run2/GEL-1.tiff", "LAB7", "PW42", {}, fetched);
    EXPECT_EQ(download.status, "200");
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary
    // data.
    EXPECT_TRUE(download.body == image) << "the image came back changed (" << download.body.size() << " bytes)";

    // The old login and none are refused.
    EXPECT_EQ(get("/Run2/GEL-1.tiff", "XELTA", "6089").status, "401");
    EXPECT_EQ(get("/Run2/GEL-1.tiff", "", "").status, "401");

    // Nothing outside the store: a path climbing out, a link pointing out.
    for (const char *path : {"/../outside.txt", "/Run2/../../outside.txt", "/%2e%2e/outside.txt", "/escape.txt"}) {
        const WebReply r = get(path, "LAB7", "PW42");
        // Any status but 200 will do, since the server may refuse such a path or not find it; the
        // body is checked on its own, so an error page carrying the file's text fails too.
        EXPECT_NE(r.status, "200") << path;
        EXPECT_EQ(r.body.find("not for the lab"), std::string::npos) << path;
    }

    // No upload, no other method.
    const std::string upload = root_.path("/upload.txt");
    write_file(upload, "uploaded\n");
    // In curl's terms, -T sends a PUT with the file, --data-binary with @ puts the file's bytes in
    // the body unchanged, and -d makes the request a POST.
    for (const std::vector<std::string> &method :
         std::vector<std::vector<std::string>>{{"-T", upload}, {"-X", "PUT", "--data-binary", "@" + upload},
                                               {"-d", "x=1"}, {"-X", "DELETE"}}) {
        const WebReply r = request("/Run2/new.txt", "LAB7", "PW42", method);
        EXPECT_TRUE(r.status == "403" || r.status == "405" || r.status == "501") << method[0] << " " << r.status;
    }
    EXPECT_FALSE(root_.exists("/var/tavo_images/Run2/new.txt"));
    EXPECT_FALSE(root_.exists("/var/tavo_images/Run2/upload.txt"));
    // A POST to a file that exists must be refused too, and the image must still hold its original
    // bytes.
    const WebReply post = request("/Run2/GEL-1.tiff", "LAB7", "PW42", {"-d", "x=1"});
    EXPECT_EQ(post.status, "403");
    EXPECT_EQ(read_file(root_.path("/var/tavo_images/Run2/GEL-1.tiff")), image);
}

// The heading the program writes at start heads every listing of the store,
// not only the first: listings in a row, with a folder's between them.
TEST_F(WebShareE2E, EveryListingOfTheStoreCarriesTheHeading)
{
    root_.write("/var/tavo_images/Run2/GEL-1.tiff", "gel");
    // The login as the password script writes it.
    gchar *digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, "LAB7:XELTA:PW42", -1);
    root_.write("/etc/lighttpd/tavo.htdigest", std::string("LAB7:XELTA:") + digest + "\n");
    g_free(digest);
    ASSERT_NO_FATAL_FAILURE(start_program_under_test());
    ASSERT_EQ(root_.read("/var/tavo_images/HEADER.txt"), "XELTA Imaging System");

    for (const char *path : {"/", "/", "/Run2/", "/", "/"}) {
        SCOPED_TRACE(path);
        const WebReply listing = get(path, "LAB7", "PW42");
        ASSERT_EQ(listing.status, "200") << listing.body;
        if (std::string(path) == "/") {
            EXPECT_NE(listing.body.find("XELTA Imaging System"), std::string::npos) << listing.body;
            EXPECT_NE(listing.body.find(">Run2<"), std::string::npos);
        } else {
            EXPECT_NE(listing.body.find(">GEL-1.tiff<"), std::string::npos);
        }
        // The heading's file is the heading, not a row.
        EXPECT_EQ(listing.body.find(">HEADER.txt<"), std::string::npos) << listing.body;
    }
}

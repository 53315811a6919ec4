/*
 * Runs lighttpd on a rewritten copy of the shipped configuration and talks to it with curl.
 * start() picks the port, writes the copy, launches the server and polls until it answers, so it
 * must succeed before request() has a port to use. The destructor stops the server; the root
 * passed in must outlive the object, which keeps only a reference.
 */
#include "tests/e2e/web_server.h"

#include "platform/system_commands.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A loopback port nobody listens on now.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // The zeroed address leaves port 0, which makes bind() choose a free port; getsockname() then
    // reads the number back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    close(fd);
    return ok ? ntohs(addr.sin_port) : -1;
}

// A shipped setting that is not where the test expects it would leave the
// server on the host's paths or port: that is a failure, not a skip.
bool replace_once(std::string &text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

} // namespace

WebServer::WebServer(const TempRoot &root) : root_(root) {}

WebServer::~WebServer()
{
    // Without a started child pid_ is -1, and kill() on -1 would signal every process the user may
    // signal. The wait reaps the child.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string WebServer::start(int timeout_ms)
{
    port_ = free_port();
    if (port_ <= 0)
        return "no free loopback port";
    std::string conf = read_file(source_file("settings/web/lighttpd-tavo.conf"));
    // The newline after 80 keeps the port pattern from matching the start of a longer number such
    // as 8080.
    const std::pair<std::string, std::string> moves[] = {
        {"\"/var/tavo_images\"", "\"" + root_.path("/var/tavo_images") + "\""},
        {"\"/etc/lighttpd/tavo.htdigest\"", "\"" + root_.path("/etc/lighttpd/tavo.htdigest") + "\""},
        {"server.port = 80\n", "server.port = " + std::to_string(port_) + "\nserver.bind = \"127.0.0.1\"\n"},
    };
    for (const auto &move : moves)
        if (!replace_once(conf, move.first, move.second))
            return "the shipped configuration has no " + move.first;
    const std::string conf_path = root_.path("/lighttpd.conf");
    write_file(conf_path, conf);
    BackgroundProgram how;
    how.output = root_.path("/lighttpd.log");
    // -D keeps lighttpd in the foreground, so it does not detach from the process started here.
    pid_ = start_program({"lighttpd", "-D", "-f", conf_path}, how);
    if (pid_ <= 0)
        return "lighttpd could not be started (scripts/setup installs it)";
    // Any HTTP status ends the wait, a 401 included; curl prints 000 while there is no answer.
    if (!eventually([&] { return get("/", "", "").status != "000"; }, timeout_ms))
        return "lighttpd never answered:\n" + root_.read("/lighttpd.log");
    return "";
}

WebReply WebServer::request(const std::string &path, const std::string &user, const std::string &password,
                            const std::vector<std::string> &extra, const std::string &save_to) const
{
    const std::string body = save_to.empty() ? root_.path("/reply.body") : save_to;
    // No body left from an earlier request passes for this one's.
    unlink(body.c_str());
    // --path-as-is stops curl from resolving /../ itself; -o sends the body to the file, leaving
    // just the status code on standard output.
    std::vector<std::string> argv = {"curl", "-s", "--path-as-is", "-o", body, "-w", "%{http_code}"};
    if (!user.empty())
        argv.insert(argv.end(), {"--digest", "-u", user + ":" + password});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
    WebReply r;
    run_program_output(argv, &r.status);
    r.body = read_file(body);
    return r;
}

// The web share's server for the end-to-end tests: lighttpd on the shipped
// configuration, only its port (a free loopback one) and its paths moved
// into the test's root, and a lab computer's requests made with curl.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TempRoot;

struct WebReply {
    std::string status; // the HTTP status, "000" when there was no answer
    std::string body;
};

class WebServer {
public:
    explicit WebServer(const TempRoot &root);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Writes the configuration, starts the server and waits up to
    // timeout_ms for its first answer. "" once it answers, else what went
    // wrong (with the server's log).
    std::string start(int timeout_ms);

    // A request as a lab computer makes it, the path sent as it is, with
    // digest login when a user is given; extra holds curl's options for the
    // method or body. The body is saved to save_to (a file under the root
    // when empty) and read back.
    WebReply request(const std::string &path, const std::string &user, const std::string &password,
                     const std::vector<std::string> &extra = {}, const std::string &save_to = "") const;
    WebReply get(const std::string &path, const std::string &user, const std::string &password) const
    {
        return request(path, user, password);
    }

private:
    const TempRoot &root_;
    int port_ = -1;
    pid_t pid_ = -1;
};

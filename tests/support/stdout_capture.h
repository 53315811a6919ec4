// What the process writes to its standard output while the object lives,
// from any thread: the program's state messages and diagnostics go there.
// On the way out the captured text is written to the real standard output
// as well, so the test log keeps it (and GoogleTest's own lines).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        char name[] = "/tmp/tavo-stdout-XXXXXX";
        file_ = mkstemp(name);
        if (file_ >= 0) {
            unlink(name);
            saved_ = dup(STDOUT_FILENO);
            dup2(file_, STDOUT_FILENO);
        }
    }
    ~StdoutCapture()
    {
        if (file_ < 0)
            return;
        const std::string captured = text();
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(file_);
        fwrite(captured.data(), 1, captured.size(), stdout);
        fflush(stdout);
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written so far.
    std::string text() const
    {
        fflush(stdout);
        std::string result;
        char buffer[4096];
        for (off_t offset = 0;;) {
            const ssize_t n = pread(file_, buffer, sizeof buffer, offset);
            if (n <= 0)
                break;
            result.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        return result;
    }

    // How many times a text occurs in what was written so far.
    size_t count(const std::string &needle) const
    {
        const std::string all = text();
        size_t n = 0;
        for (size_t pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + needle.size()))
            ++n;
        return n;
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

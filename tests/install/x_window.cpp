// The install test's eyes and hand on its X server, for a shell script:
//
//   install_x_window toplevel WIDTH HEIGHT TIMEOUT_MS   prints the first mapped
//                                                        top-level of that size
//   install_x_window close WINDOW                       WM_DELETE_WINDOW, as a
//                                                        window manager closes it
//   install_x_window gone WINDOW TIMEOUT_MS             waits until it is unmapped
//
// Exit status 0 when done, 1 when the wait ran out, 2 for bad arguments or
// no display.
#include "tests/e2e/x_session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

bool number(const char *text, long min, long max, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: install_x_window toplevel WIDTH HEIGHT TIMEOUT_MS | close WINDOW | "
                         "gone WINDOW TIMEOUT_MS\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    constexpr long kMaxWaitMs = 600000;
    try {
        long width = 0, height = 0, timeout = 0, window = 0;
        if (command == "toplevel" && argc == 5 && number(argv[2], 1, 65535, width) &&
            number(argv[3], 1, 65535, height) && number(argv[4], 0, kMaxWaitMs, timeout)) {
            XSession x;
            const Window found = x.wait_for_toplevel(int(width), int(height), int(timeout));
            if (found == 0)
                return 1;
            std::printf("%lu\n", found);
            return 0;
        }
        if (command == "close" && argc == 3 && number(argv[2], 1, 0x7fffffff, window)) {
            XSession x;
            x.send_delete(Window(window));
            return 0;
        }
        if (command == "gone" && argc == 4 && number(argv[2], 1, 0x7fffffff, window) &&
            number(argv[3], 0, kMaxWaitMs, timeout)) {
            XSession x;
            return x.wait_gone(Window(window), int(timeout)) ? 0 : 1;
        }
    } catch (const std::exception &e) {
        // XSession throws when there is no display to open.
        std::fprintf(stderr, "install_x_window: %s\n", e.what());
        return 2;
    }
    return usage();
}

#include "shell/usb_utils.h"

#include "platform/paths.h"

#include <cstdio>
#include <cstring>
#include <memory>

int disk_selection = 0;

namespace {

constexpr size_t kMaxLine = 511;
constexpr int kMaxFields = 10;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// The second of at most ten fields, split at single spaces.
bool mount_point_is_usb_disk(char *line)
{
    line[std::strcspn(line, "\n")] = '\0';
    char *field = line;
    for (int n = 1; n <= kMaxFields && field != nullptr; ++n) {
        char *space = std::strchr(field, ' ');
        if (space != nullptr)
            *space = '\0';
        if (n == 2)
            return std::strcmp(field, kUsbDiskRoot) == 0;
        field = space != nullptr ? space + 1 : nullptr;
    }
    return false;
}

} // namespace

gboolean hasUSBdisk()
{
    std::unique_ptr<FILE, FileCloser> mounts(std::fopen(sys_path("/proc/mounts").c_str(), "re"));
    if (!mounts)
        return FALSE;
    char line[kMaxLine + 1];
    while (std::fgets(line, sizeof line, mounts.get()) != nullptr) {
        const bool whole_line = std::strchr(line, '\n') != nullptr;
        if (mount_point_is_usb_disk(line))
            return TRUE;
        // Only the first 511 characters of a line are looked at; the rest of
        // a longer one is skipped, not taken for a line of its own, where a
        // device's options could pass for a mount point.
        if (!whole_line) {
            int c;
            while ((c = std::fgetc(mounts.get())) != EOF && c != '\n') {
            }
        }
    }
    return FALSE;
}

/*
 * Copies listed files into the root of the USB disk and counts how the copies ended.
 * copy_files_to_usb asks about names already there and hands each file to copy_file_to_usb, which
 * opens and checks the source; write_and_rename then fills a temporary file on the same disk and
 * renames it over the target. Failures to copy are printed where they are found and travel up as a
 * UsbCopy value. required_kib and usb_has_room_for are for the caller to ask beforehand, since the
 * copying itself does not call them.
 */
#include "files/usb_copy.h"

#include "files/disk_usage.h"
#include "files/listed_names.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "shell/usb_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hidden, so a half-written copy never looks like an image; mkstemp fills
// the X's.
const char kTemporaryPattern[] = "/.tavo-copy-XXXXXX";

bool copy_contents(int in, int out)
{
    // Static keeps 64 KiB off the stack, and means that only one copy may run at a time.
    static char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all(out, buffer, size_t(n)))
            return false;
    }
}

UsbCopy failed(const std::string &what, int err)
{
    printf("Copy to USB failed: %s: %s\n", what.c_str(), strerror(err));
    fflush(stdout);
    return UsbCopy::failed;
}

// Writes the open source into a new temporary file on the USB disk and puts
// it in place under target.
UsbCopy write_and_rename(int in, const std::string &usb, const std::string &target)
{
    std::string temporary = usb + kTemporaryPattern;
    const int out = mkostemp(&temporary[0], O_CLOEXEC);
    if (out < 0)
        return failed(temporary, errno);
    fchmod(out, 0644); // a file system without modes (vfat) refuses: no matter
    int err = 0;
    // Flushed before the rename, so that the final name does not stand for contents not yet on the
    // disk. EIO stands in when errno is 0, because err alone decides below whether the copy
    // counts.
    if (!copy_contents(in, out) || fsync(out) != 0)
        err = errno != 0 ? errno : EIO;
    if (close(out) != 0 && err == 0)
        err = errno;
    // Still the disk the copy began on: a disk pulled out meanwhile would
    // leave the name on the empty mount point of the internal disk.
    if (err == 0 && !hasUSBdisk())
        err = ENODEV;
    if (err == 0 && rename(temporary.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        unlink(temporary.c_str());
        return failed(target, err);
    }
    // The new name itself on the disk too.
    const int dir = open(usb.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return UsbCopy::copied;
}

} // namespace

long long required_kib(const std::vector<std::string> &full_names)
{
    long long blocks = 0;
    for (const std::string &name : full_names) {
        const std::string path = listed_path(name);
        struct stat st;
        if (!path.empty() && lstat(path.c_str(), &st) == 0)
            blocks += st.st_blocks;
    }
    // Halving the sum instead of each file loses at most one block in all: two files of 3 blocks
    // give 6 / 2 = 3, not 1 + 1.
    return blocks / 2;
}

bool usb_has_room_for(long long kib)
{
    stat_usb();
    return (long long)usb_size - usb_du >= kib;
}

UsbCopy copy_file_to_usb(const std::string &full_name)
{
    const std::string source = listed_path(full_name);
    if (source.empty())
        return failed(full_name, EINVAL);
    // Not following a link, and not waiting on anything that is no file.
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        // Kept before lstat can overwrite it. A folder that cannot be opened still counts as
        // not_a_file, not as a failure.
        const int err = errno;
        struct stat st;
        if (lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return UsbCopy::not_a_file;
        return failed(source, err);
    }
    // The file type is taken from the open descriptor, so it holds for the very file that is read,
    // even if the name changes meanwhile.
    struct stat st;
    UsbCopy result;
    if (fstat(in, &st) != 0)
        result = failed(source, errno);
    else if (S_ISDIR(st.st_mode))
        result = UsbCopy::not_a_file;
    else if (!S_ISREG(st.st_mode))
        result = failed(source, EINVAL);
    else if (!hasUSBdisk())
        result = failed(sys_path(kUsbDiskRoot), ENODEV);
    else
        result = write_and_rename(in, sys_path(kUsbDiskRoot), sys_path(kUsbDiskRoot) + "/" + entry_name(full_name));
    close(in);
    return result;
}

UsbCopyReport copy_files_to_usb(const std::vector<std::string> &full_names, const UsbCopyHooks &hooks)
{
    UsbCopyReport report;
    for (const std::string &full_name : full_names) {
        // A name outside both disks keeps this value and counts as failed without a copy being
        // tried.
        UsbCopy result = UsbCopy::failed;
        if (!listed_path(full_name).empty()) {
            const std::string name = entry_name(full_name);
            const std::string target = sys_path(kUsbDiskRoot) + "/" + name;
            struct stat st;
            if (lstat(target.c_str(), &st) == 0 && hooks.replace && !hooks.replace(name)) {
                printf("Skip [%s]\n", full_name.c_str());
                ++report.skipped;
                continue;
            }
            if (hooks.busy)
                hooks.busy(true);
            result = copy_file_to_usb(full_name);
            if (hooks.busy)
                hooks.busy(false);
        }
        if (result == UsbCopy::copied)
            ++report.copied;
        // The old count is tested, so only the first failure leaves its name. not_a_file adds to
        // no count: one copied file, a folder and two failures give copied 1 and failed 2.
        if (result == UsbCopy::failed && report.failed++ == 0)
            report.first_failed = full_name;
    }
    fflush(stdout);
    return report;
}

std::string copy_failures_markup(const UsbCopyReport &report)
{
    // The name is escaped on its way in, so an ampersand or angle bracket in it cannot break the
    // markup.
    gchar *markup = g_markup_printf_escaped(
        "<span font_desc=\"Sans 12\" foreground=\"white\">%d file%s could not be copied to USB disk !\n"
        "The first: %s</span>",
        report.failed, report.failed == 1 ? "" : "s", shown_name(report.first_failed).c_str());
    std::string s = markup;
    g_free(markup);
    return s;
}

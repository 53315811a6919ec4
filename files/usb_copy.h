// Copying listed files into the root of the USB disk.
//
// Each copy is written under a temporary name on the USB disk and renamed
// into place only once it is complete and on the disk, so a copy that fails
// (the disk full or pulled out) leaves no partial file and an older file of
// the same name as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

// KiB the listed names take: their allocated blocks (lstat's st_blocks, 512
// bytes each) summed, then halved. A name that cannot be examined counts 0.
long long required_kib(const std::vector<std::string> &full_names);

// Whether the USB disk has room for that many KiB: stat_usb(), then
// usb_size - usb_du against it. Exactly enough is enough.
bool usb_has_room_for(long long kib);

// How one copy ended.
enum class UsbCopy {
    copied,
    not_a_file, // a folder: the copy is not recursive, nothing to do
    failed,
};

// Copies one listed regular file to "/usbdisk/<its name>" (mapped), replacing
// a file of that name only once the new one is complete.
UsbCopy copy_file_to_usb(const std::string &full_name);

struct UsbCopyHooks {
    // Asked when "/usbdisk/<name>" exists; FALSE skips the row.
    std::function<bool(const std::string &name)> replace;
    // Called with TRUE before and FALSE after each copy (the watch cursor).
    std::function<void(bool copying)> busy;
};

struct UsbCopyReport {
    int copied = 0;
    int skipped = 0;
    int failed = 0;
    std::string first_failed; // its full name
};

// Copies each listed name in order, asking before replacing.
UsbCopyReport copy_files_to_usb(const std::vector<std::string> &full_names, const UsbCopyHooks &hooks);

// The red message after a set in which some files could not be copied.
std::string copy_failures_markup(const UsbCopyReport &report);

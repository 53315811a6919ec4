// A file being written. The bytes go to a private name beside the target
// and are moved onto the target only once all of them are on the disk, so
// a write that fails half-way (disk full, USB disk pulled, library error)
// leaves neither a partial file nor a damaged earlier file of the same name.
// The leading dot keeps the unfinished file out of the way of anyone
// listing the folder meanwhile.
#pragma once

#include <cstdio>
#include <string>

class PendingFile {
public:
    explicit PendingFile(const char *target) : target_(target) {}
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // FALSE when no file can be made in the target's folder (missing,
    // read-only, not a folder).
    bool create();

    int fd() const { return fd_; }

    // A stdio stream on the file; the stream then owns the descriptor.
    FILE *stream();

    // Puts the finished file in place. Write errors that the page cache held
    // back (a USB disk pulled out, a full disk) only show at the flush to the
    // device, so the file is synced before it takes the target's name. With
    // replace FALSE a file that took the target's name meanwhile is kept and
    // the commit fails.
    bool commit(bool replace = true);

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    FILE *fp_ = nullptr;
    bool committed_ = false;
};

// A small ext2 file system with 1 KiB blocks, made in an image file and
// loop-mounted on a folder for a test's lifetime: for the sizes a tmpfs
// cannot show, since a tmpfs counts in whole 4 KiB pages. Needs root and
// mke2fs; mounted() is false otherwise and why() says why, for the test to
// skip.
#pragma once

#include <string>

class LoopDisk {
public:
    // Makes dir if missing and an image of size_kib KiB at image.
    LoopDisk(const std::string &dir, const std::string &image, int size_kib);
    // Detaches the mount (the loop device goes with it) and removes the image.
    ~LoopDisk();
    LoopDisk(const LoopDisk &) = delete;
    LoopDisk &operator=(const LoopDisk &) = delete;

    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }

private:
    std::string dir_;
    std::string image_;
    std::string why_;
    bool mounted_ = false;
};

// A small tmpfs mounted on a folder for a test's lifetime, for the checks
// that need a file system of a known size or one that fills up. Mounting
// needs root, the real one or that of a user namespace (the MOUNTS test
// programs run in one when not run as root): without it (or when the mount
// is refused) mounted() is false and why() says why, for the test to skip.
#pragma once

#include <string>

class Tmpfs {
public:
    // Makes dir if missing and mounts a tmpfs of size (mount's size=, e.g. "4m") on it.
    Tmpfs(const std::string &dir, const char *size);
    // Detaches the mount.
    ~Tmpfs();
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool mounted() const { return mounted_; }
    // Makes the mounted file system read-only; FALSE when it is not mounted
    // or the remount is refused.
    bool make_read_only();
    const std::string &why() const { return why_; }

private:
    std::string dir_;
    std::string why_;
    bool mounted_ = false;
};

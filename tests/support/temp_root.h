// A fresh TAVO_ROOT for one test: made on construction, removed afterwards,
// so nothing a test does reaches the real host.
#pragma once

#include <string>
#include <vector>

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &dir() const { return dir_; }
    // The mapped path of a fixed system path, e.g. path("/etc/tavo.conf").
    std::string path(const std::string &fixed) const { return dir_ + fixed; }

    // Whole contents of a file under the root ("" when missing).
    std::string read(const std::string &fixed) const;
    void write(const std::string &fixed, const std::string &contents) const;
    bool exists(const std::string &fixed) const;
    // The names in a folder under the root, sorted (none when missing).
    std::vector<std::string> entries(const std::string &fixed) const;

private:
    std::string dir_;
    std::string old_root_;
    bool had_old_root_ = false;
};

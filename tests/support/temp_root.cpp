/*
 * Points TAVO_ROOT at a new temporary folder for the object's lifetime, then puts the old value
 * back. platform_init follows each change of the variable. Objects may nest if they are destroyed
 * in reverse order, since each one remembers the value it found.
 */
#include "tests/support/temp_root.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

TempRoot::TempRoot()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tavo-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // An unset variable is told apart from an empty one, so the destructor can unset it again.
    if (const char *old = std::getenv("TAVO_ROOT")) {
        had_old_root_ = true;
        old_root_ = old;
    }
    setenv("TAVO_ROOT", dir_.c_str(), 1);
    platform_init();
    // The trailing slash makes the named folder itself count as a parent, so it is created too.
    for (const char *d : {"/etc", "/var/tavo_images", "/usbdisk", "/opt/tavo", "/tmp", "/var/log", "/proc"})
        make_parent_dirs(path(d) + "/");
}

TempRoot::~TempRoot()
{
    std::string cmd = "rm -rf '" + dir_ + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
    if (had_old_root_)
        setenv("TAVO_ROOT", old_root_.c_str(), 1);
    else
        unsetenv("TAVO_ROOT");
    platform_init();
}

std::string TempRoot::read(const std::string &fixed) const
{
    std::ifstream in(path(fixed), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempRoot::write(const std::string &fixed, const std::string &contents) const
{
    make_parent_dirs(path(fixed));
    std::ofstream out(path(fixed), std::ios::binary | std::ios::trunc);
    out << contents;
}

bool TempRoot::exists(const std::string &fixed) const
{
    struct stat st;
    return stat(path(fixed).c_str(), &st) == 0;
}

std::vector<std::string> TempRoot::entries(const std::string &fixed) const
{
    std::vector<std::string> names;
    if (DIR *d = opendir(path(fixed).c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

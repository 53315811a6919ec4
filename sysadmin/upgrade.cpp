#include "sysadmin/upgrade.h"

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/installed_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

const char *const kUpgradeArchivePath = "/usbdisk/~tavo.cfg";

namespace {

const char kTreeName[] = "opt/tavo";

bool is_real_directory(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Copies one entry of a folder: a link as a link, a file with its mode.
bool copy_entry(const std::string &from, const std::string &to)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size) + 1, '\0');
        const ssize_t n = readlink(from.c_str(), &target[0], target.size());
        if (n < 0 || size_t(n) >= target.size())
            return false;
        target.resize(size_t(n));
        return symlink(target.c_str(), to.c_str()) == 0;
    }
    if (!S_ISREG(st.st_mode))
        return true;
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    bool ok = out >= 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(out, buffer, size_t(n));
    }
    close(in);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    return ok;
}

} // namespace

bool carry_over_printer_library(const std::string &installed, const std::string &staged)
{
    const std::string from = installed + "/lib", to = staged + "/lib";
    DIR *d = opendir(from.c_str());
    if (d == nullptr)
        return true;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d))
        if (std::string(e->d_name).compare(0, sizeof kPrinterLibraryPrefix - 1, kPrinterLibraryPrefix) == 0)
            names.push_back(e->d_name);
    closedir(d);
    bool ok = true;
    for (const std::string &name : names) {
        if (exists(to + "/" + name))
            continue;
        if (!is_real_directory(to) && mkdir(to.c_str(), 0755) != 0) {
            ok = false;
            break;
        }
        ok = copy_entry(from + "/" + name, to + "/" + name) && ok;
    }
    return ok;
}

namespace {

UpgradeStep unpack_checked(const std::string &archive, const std::string &staging, std::string *escaping);

// The staging folder, there and empty. The package makes it; under a root
// (or should it be gone) the program makes it, its own and private.
bool ready_staging(const std::string &staging)
{
    make_parent_dirs(staging);
    if (mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return is_real_directory(staging) && empty_folder(staging);
}

} // namespace

UpgradeOutcome install_upgrade_archive(const std::string &archive)
{
    UpgradeOutcome outcome;
    const std::string installed = sys_path(kInstalledTreePath);
    const std::string staging = sys_path(kUpgradeStagingPath);
    if (!ready_staging(staging)) {
        outcome.step = UpgradeStep::extract_failed;
        return outcome;
    }
    outcome.step = unpack_checked(archive, staging, &outcome.member);
    if (outcome.step == UpgradeStep::done && !carry_over_printer_library(installed, staging + "/" + kTreeName))
        outcome.step = UpgradeStep::extract_failed;
    if (outcome.step != UpgradeStep::done) {
        empty_folder(staging);
        return outcome;
    }
    std::string said;
    // The helper takes no paths: its staging and installed trees are fixed.
    if (run_root_helper(kUpgradeHelperPath, TAVO_BUILD_UPGRADE_HELPER, &said) != 0) {
        outcome.step = UpgradeStep::swap_failed;
        outcome.reason = helper_reason(said);
    }
    // The helper empties it; whatever it could not reach is ours.
    empty_folder(staging);
    return outcome;
}

namespace {

// Lists and checks the archive, then unpacks its tree into
// staging/opt/tavo; nothing is unpacked unless every member passed.
UpgradeStep unpack_checked(const std::string &archive, const std::string &staging, std::string *escaping)
{
    const std::string plain = staging + "/archive.tar";
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    const bool plain_made = fd >= 0 && gunzip_archive(fd, plain);
    if (fd >= 0)
        close(fd);
    std::vector<ArchiveMember> members;
    if (!plain_made || !list_archive(plain, &members))
        return UpgradeStep::unreadable;
    *escaping = escaping_member(members, kTreeName);
    if (!escaping->empty())
        return UpgradeStep::escaping;
    // The tree's members as the archive names them ("opt/tavo" or
    // "./opt/tavo"), each handed to tar as it stands.
    std::set<std::string> tree_names;
    for (const ArchiveMember &m : members) {
        if (!in_member_tree(member_path(m.name), kTreeName))
            continue;
        const std::string::size_type at = m.name.find(kTreeName);
        tree_names.insert(m.name.substr(0, at + sizeof kTreeName - 1));
    }
    if (tree_names.empty())
        return UpgradeStep::no_tree;

    std::vector<std::string> extract = {"tar", "--extract", "--file", plain, "--directory", staging,
                                        "--no-same-owner", "--no-overwrite-dir", "--no-wildcards"};
    extract.insert(extract.end(), tree_names.begin(), tree_names.end());
    const bool unpacked = run_program(extract) == 0 && is_real_directory(staging + "/" + kTreeName);
    // Its pages need never reach the disk.
    unlink(plain.c_str());
    return unpacked ? UpgradeStep::done : UpgradeStep::extract_failed;
}

} // namespace

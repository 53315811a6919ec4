#include "sysadmin/upgrade.h"

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/installed_tree.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void (*upgrade_checked_for_test)() = nullptr;

namespace {

const char kTreeName[] = "opt/tavo";

bool is_real_directory(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

// The helper's status when it could not put the old tree back.
constexpr int kHelperRollbackFailed = 3;

} // namespace

UpgradeOutcome install_upgrade_archive(const std::string &archive)
{
    UpgradeOutcome outcome;
    const std::string staging = sys_path(kUpgradeStagingPath);
    if (!ready_staging(staging)) {
        outcome.step = UpgradeStep::extract_failed;
        return outcome;
    }
    outcome.step = unpack_checked(archive, staging, &outcome.member);
    // What the program unpacked only told whether the archive is worth the
    // helper's while: the helper takes none of it.
    empty_folder(staging);
    if (outcome.step != UpgradeStep::done)
        return outcome;
    if (upgrade_checked_for_test != nullptr)
        upgrade_checked_for_test();
    std::string said;
    // The helper takes no paths: the USB disk's archive, its signature and
    // the installed tree are fixed.
    const int status = run_root_helper(kUpgradeHelperPath, TAVO_BUILD_UPGRADE_HELPER, &said);
    if (status != 0) {
        outcome.step = status == kHelperRollbackFailed ? UpgradeStep::rollback_failed : UpgradeStep::swap_failed;
        outcome.reason = helper_reason(said);
    }
    return outcome;
}

void clear_upgrade_staging()
{
    const std::string staging = sys_path(kUpgradeStagingPath);
    if (is_real_directory(staging))
        empty_folder(staging);
}

namespace {

UpgradeStep step_of(Unpacked unpacked)
{
    switch (unpacked) {
    case Unpacked::whole: return UpgradeStep::done;
    case Unpacked::damaged: return UpgradeStep::unreadable;
    case Unpacked::too_large: return UpgradeStep::too_large;
    case Unpacked::no_room: return UpgradeStep::no_room;
    case Unpacked::unwritten: break;
    }
    return UpgradeStep::extract_failed;
}

// Lists and checks the archive, then unpacks its tree into
// staging/opt/tavo; nothing is unpacked unless every member passed.
UpgradeStep unpack_checked(const std::string &archive, const std::string &staging, std::string *escaping)
{
    const std::string plain = staging + "/archive.tar";
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const Unpacked unpacked = fd >= 0 ? gunzip_archive(fd, plain) : Unpacked::damaged;
    if (fd >= 0)
        close(fd);
    if (unpacked != Unpacked::whole)
        return step_of(unpacked);
    std::vector<ArchiveMember> members;
    if (!list_archive(plain, &members))
        return UpgradeStep::unreadable;
    *escaping = escaping_member(members, kTreeName);
    if (!escaping->empty())
        return UpgradeStep::escaping;
    if (std::none_of(members.begin(), members.end(),
                     [](const ArchiveMember &m) { return in_member_tree(member_path(m.name), kTreeName); }))
        return UpgradeStep::no_tree;
    if (tree_member_bytes(members, kTreeName) > room_for_unpacking(staging))
        return UpgradeStep::no_room;

    const std::string list = staging + "/members";
    std::vector<std::string> extract = extract_listed_members(plain, list, staging);
    extract.insert(extract.end(), {"--no-same-owner", "--no-overwrite-dir"});
    const bool unpacked_tree = write_tree_member_list(members, kTreeName, list) && run_program(extract) == 0 &&
                               is_real_directory(staging + "/" + kTreeName);
    // Its pages need never reach the disk.
    unlink(plain.c_str());
    unlink(list.c_str());
    return unpacked_tree ? UpgradeStep::done : UpgradeStep::extract_failed;
}

} // namespace

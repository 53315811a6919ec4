#include "sysadmin/update_archive.h"

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "platform/file_io.h"
#include "sysadmin/archive_members.h"
#include "sysadmin/installed_tree.h"
#include "sysadmin/staged_install.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string system_error(const std::string &what) { return what + ": " + strerror(errno); }

std::string owner_name(uid_t uid) { return uid == 0 ? std::string("root") : "user " + std::to_string(uid); }

// Why the archive at path, open on fd, is not taken; "" when it is.
std::string refusal(int fd, uid_t owner)
{
    const std::string path = kPendingUpdatePath;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return system_error(path);
    if (!S_ISREG(st.st_mode))
        return path + " is not a regular file";
    if (st.st_uid != owner)
        return path + " belongs to " + owner_name(st.st_uid) + ", not to " + owner_name(owner);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " may be written by others than " + owner_name(owner);
    return "";
}

// A folder of our own (mode 0700) for the decompressed copy, removed with it.
class WorkFolder {
public:
    WorkFolder()
    {
        const std::string parent = sys_path("/var/tmp");
        make_parent_dirs(parent + "/");
        std::string name = parent + "/tavo-update.XXXXXX";
        if (mkdtemp(&name[0]) != nullptr)
            path_ = name;
    }
    ~WorkFolder()
    {
        if (path_.empty())
            return;
        unlink(copy().c_str());
        unlink(plain().c_str());
        rmdir(path_.c_str());
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool made() const { return !path_.empty(); }
    std::string copy() const { return path_ + "/update.tar.gz"; }
    std::string plain() const { return path_ + "/update.tar"; }

private:
    std::string path_;
};

// The archive's bytes into the work folder, bounded, with their SHA-256:
// what is checked against the record is what is then unpacked.
bool copy_with_digest(int fd, const std::string &copy, std::string *digest)
{
    const int out = open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        if (out >= 0)
            close(out);
        return false;
    }
    std::vector<char> buf(1 << 20);
    unsigned long long done = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        done += static_cast<unsigned long long>(n);
        if (done > kMostUnpackedBytes || !write_all(out, buf.data(), std::size_t(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && sha256_of_fd(out, digest);
    return close(out) == 0 && ok;
}

// The digest the last verified upgrade recorded for its update; "" when
// there is none (or it is not root's own).
std::string recorded_digest(uid_t owner)
{
    std::string why;
    const int folder = open_private_folder(sys_path(kUpgradePrivatePath), owner, &why);
    if (folder < 0)
        return "";
    const int fd = openat(folder, kPendingUpdateRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(folder);
    if (fd < 0)
        return "";
    struct stat st;
    char text[128] = {};
    const bool mine = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner;
    const ssize_t n = mine ? read(fd, text, sizeof text - 1) : -1;
    close(fd);
    if (n < 64)
        return "";
    const std::string line(text, std::size_t(n));
    const std::string digest = line.substr(0, 64);
    if (digest.find_first_not_of("0123456789abcdef") != std::string::npos)
        return "";
    return digest;
}

void forget_record(uid_t owner)
{
    std::string why;
    const int folder = open_private_folder(sys_path(kUpgradePrivatePath), owner, &why);
    if (folder < 0)
        return;
    unlinkat(folder, kPendingUpdateRecordName, 0);
    close(folder);
}

// Set aside, so that it is not tried again at every start.
std::string move_aside(const std::string &why)
{
    const std::string archive = sys_path(kPendingUpdatePath);
    const std::string aside = archive + ".refused";
    const std::string shown_aside = std::string(kPendingUpdatePath) + ".refused";
    if (rename(archive.c_str(), aside.c_str()) != 0)
        return why + "; it could not be moved aside: " + strerror(errno);
    return why + ": moved aside to " + shown_aside;
}

std::string unpack_checked(int fd, uid_t owner)
{
    const std::string path = kPendingUpdatePath;
    WorkFolder work;
    if (!work.made())
        return system_error("no private folder for the update in /var/tmp");
    struct stat st;
    if (fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > room_for_unpacking(sys_path("/var/tmp")))
        return "not enough room in /var/tmp to copy " + path + ": nothing was unpacked";
    std::string digest;
    if (!copy_with_digest(fd, work.copy(), &digest))
        return path + " cannot be copied (or is larger than 2 GiB): nothing was unpacked";
    const std::string recorded = recorded_digest(owner);
    if (recorded.empty())
        return move_aside(path + " was brought by no verified upgrade");
    if (recorded != digest)
        return move_aside(path + " is not the file the verified upgrade brought");

    const int copy = open(work.copy().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const Unpacked unpacked = copy >= 0 ? gunzip_archive(copy, work.plain()) : Unpacked::unwritten;
    if (copy >= 0)
        close(copy);
    unlink(work.copy().c_str());
    switch (unpacked) {
    case Unpacked::whole: break;
    case Unpacked::too_large: return path + " unpacks to more than 2 GiB: nothing was unpacked";
    case Unpacked::no_room: return "not enough room in /var/tmp to unpack " + path + ": nothing was unpacked";
    case Unpacked::unwritten: return system_error("the update's copy in /var/tmp");
    case Unpacked::damaged: return path + " is no readable gzip-compressed tar archive: nothing was unpacked";
    }
    std::vector<ArchiveMember> members;
    if (!list_archive(work.plain(), &members))
        return path + " is no readable gzip-compressed tar archive: nothing was unpacked";
    // Over the root every member is in the tree; GNU tar would take a
    // leading "/" off an absolute name, refused here like ".." all the same.
    const std::string unsafe = escaping_member(members, "");
    if (!unsafe.empty())
        return path + ": the member \"" + shown_member_name(unsafe) + "\" could be written outside " + sys_path("/") +
               ": nothing was unpacked";
    if (tree_member_bytes(members, "") > room_for_unpacking(sys_path("/")))
        return "not enough room in " + sys_path("/") + " for " + path + ": nothing was unpacked";
    // As root tar gives each file the archive's owner and mode, which is
    // the update's to set. A folder member where the machine has a link to
    // a folder (/bin, /lib on Debian) goes through the link instead of
    // replacing it with a folder that holds only the update's files.
    std::string said;
    const int status = run_program_output({"tar", "--extract", "--file", work.plain(), "--directory", sys_path("/"),
                                           "--keep-directory-symlink"},
                                          &said, ProgramErrors::captured);
    if (status != 0) {
        const std::string why = helper_reason(said);
        return path + " could not be unpacked whole" + (why.empty() ? std::string() : ": " + why);
    }
    return "";
}

} // namespace

std::string apply_update_archive(uid_t owner)
{
    const std::string archive = sys_path(kPendingUpdatePath);
    // Never through a link, never blocking on a fifo.
    const int fd = open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return std::string(kPendingUpdatePath) + " is a symbolic link";
        return system_error(kPendingUpdatePath);
    }
    std::string reason = refusal(fd, owner);
    if (reason.empty())
        reason = unpack_checked(fd, owner);
    close(fd);
    if (!reason.empty())
        return reason;
    // Left in place, it would be unpacked again at every start; its record
    // lets in no other file.
    forget_record(owner);
    if (unlink(archive.c_str()) != 0 && errno != ENOENT)
        return system_error(std::string("unpacked, but ") + kPendingUpdatePath + " cannot be removed");
    sync();
    return "";
}

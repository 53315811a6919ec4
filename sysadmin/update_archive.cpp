#include "sysadmin/update_archive.h"

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/archive_members.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string system_error(const std::string &what) { return what + ": " + strerror(errno); }

// A member's name as a one-line reason shows it.
std::string shown(const std::string &name)
{
    std::string out;
    for (const char c : name.substr(0, 200))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return name.size() > 200 ? out + "..." : out;
}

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
        unlink(plain().c_str());
        rmdir(path_.c_str());
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool made() const { return !path_.empty(); }
    std::string plain() const { return path_ + "/update.tar"; }

private:
    std::string path_;
};

std::string unpack_checked(int fd)
{
    const std::string path = kPendingUpdatePath;
    WorkFolder work;
    if (!work.made())
        return system_error("no private folder for the update in /var/tmp");
    std::vector<ArchiveMember> members;
    if (!gunzip_archive(fd, work.plain()) || !list_archive(work.plain(), &members))
        return path + " is no readable gzip-compressed tar archive: nothing was unpacked";
    // Over the root every member is in the tree; GNU tar would take a
    // leading "/" off an absolute name, refused here like ".." all the same.
    const std::string unsafe = escaping_member(members, "");
    if (!unsafe.empty())
        return path + ": the member \"" + shown(unsafe) + "\" could be written outside " + sys_path("/") +
               ": nothing was unpacked";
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
        reason = unpack_checked(fd);
    close(fd);
    if (!reason.empty())
        return reason;
    // Left in place, it would be unpacked again at every start.
    if (unlink(archive.c_str()) != 0 && errno != ENOENT)
        return system_error(std::string("unpacked, but ") + kPendingUpdatePath + " cannot be removed");
    sync();
    return "";
}

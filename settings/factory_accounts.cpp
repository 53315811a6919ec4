#include "settings/factory_accounts.h"

#include "platform/paths.h"
#include "platform/system_commands.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const kFactoryShadowPath = "/opt/tavo/shadow";
const char *const kFactoryPasswdPath = "/opt/tavo/passwd";

namespace {

const char kAccountFolder[] = "/etc";

std::string base_name(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

// The root's copy, by library calls: the factory file only when it is a
// regular file itself (no link out of the root), written beside its place
// and renamed over it, so a link standing there is replaced, not followed.
int copy_inside_root(const std::string &fixed_source)
{
    const std::string source = sys_path(fixed_source);
    const std::string folder = sys_path(kAccountFolder);
    struct stat folder_st {};
    if (lstat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode))
        return 1;
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return 1;
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return 1;
    }
    std::string temporary = folder + "/." + base_name(fixed_source) + ".XXXXXX";
    const int out = mkostemp(&temporary[0], O_CLOEXEC);
    if (out < 0) {
        close(in);
        return 1;
    }
    bool ok = fchmod(out, st.st_mode & 07777) == 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = ok && n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
    }
    close(in);
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    const std::string target = folder + "/" + base_name(fixed_source);
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return 1;
    }
    return 0;
}

void copy_into_account_folder(const char *fixed_source)
{
    // The cabinet's own command, "cp SOURCE /etc/", as an argument vector.
    run_with_superuser_rights({"cp", sys_path(fixed_source), sys_path(kAccountFolder) + "/"},
                              [fixed_source] { return copy_inside_root(fixed_source); });
}

} // namespace

void restore_factory_accounts()
{
    copy_into_account_folder(kFactoryShadowPath);
    copy_into_account_folder(kFactoryPasswdPath);
}

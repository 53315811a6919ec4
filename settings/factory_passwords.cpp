#include "settings/factory_passwords.h"

#include "platform/paths.h"
#include "platform/system_commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

const char *const kFactoryShadowPath = "/opt/tavo/shadow";
const char *const kFactoryPasswdPath = "/opt/tavo/passwd";
const char *const kRestorePasswordsHelperPath = "/usr/lib/tavo/restore-passwords";

namespace {

const char kPasswdPath[] = "/etc/passwd";
const char kShadowPath[] = "/etc/shadow";
const char kChpasswd[] = "/usr/sbin/chpasswd";
// Account files of a cabinet are a few kilobytes; a megabyte is no account
// file of it.
constexpr off_t kLargestFile = 1 << 20;
constexpr std::size_t kPasswdFields = 7, kShadowFields = 9;

std::vector<std::string> split(const std::string &line, char separator)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

// No blank or control character: it goes into chpasswd's line as it is.
bool plain(const std::string &text)
{
    for (const unsigned char c : text)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

// The entries of an account file with `count` fields, by name (the first
// of a name counts, as for the system's own lookups).
std::map<std::string, std::vector<std::string>> entries(const std::string &text, std::size_t count)
{
    std::map<std::string, std::vector<std::string>> found;
    for (const std::string &line : split(text, '\n')) {
        if (line.empty() || line[0] == '+' || line[0] == '-' || line[0] == '#')
            continue;
        std::vector<std::string> fields = split(line, ':');
        if (fields.size() != count || fields[0].empty() || !plain(fields[0]) || !plain(fields[1]))
            continue;
        found.emplace(fields[0], std::move(fields));
    }
    return found;
}

// The whole file into *text: for a factory file only a regular file of
// `owner` with one link that its group and others cannot write, opened
// without following a link.
std::string read_account_file(const std::string &fixed, bool factory, uid_t owner, std::string *text)
{
    const std::string path = sys_path(fixed);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fixed + " cannot be read (" + std::strerror(errno) + ")";
    struct stat st {};
    std::string reason;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        reason = fixed + " is not a file";
    else if (st.st_size > kLargestFile)
        reason = fixed + " is too large";
    else if (factory && (st.st_uid != owner || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_nlink != 1))
        reason = fixed + " is not the factory's file (owner, mode or links)";
    text->clear();
    char buf[65536];
    while (reason.empty()) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            reason = fixed + " cannot be read (" + std::strerror(errno) + ")";
        if (n <= 0)
            break;
        text->append(buf, std::size_t(n));
        if (text->size() > std::size_t(kLargestFile))
            reason = fixed + " is too large";
    }
    close(fd);
    return reason;
}

} // namespace

std::vector<AccountPassword> factory_passwords(const std::string &factory_passwd, const std::string &factory_shadow,
                                               const std::string &passwd, const std::string &shadow,
                                               std::size_t *listed)
{
    const auto old_accounts = entries(factory_passwd, kPasswdFields);
    const auto old_shadow = entries(factory_shadow, kShadowFields);
    const auto accounts = entries(passwd, kPasswdFields);
    const auto shadowed = entries(shadow, kShadowFields);
    std::vector<AccountPassword> result;
    std::size_t still_there = 0;
    for (const auto &[name, old] : old_accounts) {
        const auto now = accounts.find(name);
        // The user id tells an account from a later one of the same name.
        if (now == accounts.end() || now->second[2] != old[2])
            continue;
        const auto old_hidden = old_shadow.find(name);
        const auto now_hidden = shadowed.find(name);
        std::string field, current;
        if (old_hidden != old_shadow.end()) {
            if (now_hidden == shadowed.end())
                continue;
            field = old_hidden->second[1];
            current = now_hidden->second[1];
        } else if (old[1] != "x") {
            field = old[1];
            current = now_hidden != shadowed.end() ? now_hidden->second[1] : now->second[1];
        } else {
            continue;
        }
        ++still_there;
        if (field != current)
            result.push_back({name, field});
    }
    if (listed != nullptr)
        *listed = still_there;
    return result;
}

std::string chpasswd_input(const std::vector<AccountPassword> &accounts)
{
    std::string input;
    for (const AccountPassword &a : accounts)
        input += a.name + ":" + a.field + "\n";
    return input;
}

std::string restore_factory_passwords(uid_t owner)
{
    std::string factory_passwd, factory_shadow, passwd, shadow;
    for (const auto &[fixed, factory, text] :
         {std::make_tuple(kFactoryPasswdPath, true, &factory_passwd),
          std::make_tuple(kFactoryShadowPath, true, &factory_shadow), std::make_tuple(kPasswdPath, false, &passwd),
          std::make_tuple(kShadowPath, false, &shadow)}) {
        const std::string reason = read_account_file(fixed, factory, owner, text);
        if (!reason.empty())
            return reason;
    }
    std::size_t listed = 0;
    const std::vector<AccountPassword> accounts =
        factory_passwords(factory_passwd, factory_shadow, passwd, shadow, &listed);
    if (listed == 0)
        return "no account of the factory files is left on this machine";
    if (accounts.empty())
        return "";

    // chpasswd locks and rewrites the account files the shadow suite's own
    // way (lock files, a backup, a rename); -e takes the fields as stored.
    // Under a root it works on the root's files from inside it (-R).
    std::vector<std::string> argv = {kChpasswd, "-e"};
    if (platform_sandboxed()) {
        char root[PATH_MAX];
        if (realpath(platform_root().c_str(), root) == nullptr)
            return "the root " + platform_root() + " cannot be found";
        argv = {kChpasswd, "-R", root, "-e"};
    }
    std::string said;
    const int status = run_program_input(argv, chpasswd_input(accounts), &said);
    if (status != 0) {
        std::string reason = helper_reason(said);
        return reason.empty() ? "chpasswd failed (status " + std::to_string(status) + ")" : reason;
    }
    return "";
}

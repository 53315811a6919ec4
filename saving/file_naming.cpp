/*
 * Turns a capture's name, folders and type into a path, and tells which names can stand as one
 * entry of a folder. compose_save_path joins its parts unchecked, so a name has to pass
 * is_one_name before it gets there. list_folders alone reads a directory, and it opens the path
 * just as given, so a fixed path must be mapped by the caller first.
 */
#include "saving/file_naming.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

const char *const kRejectedCharMarkup = "<span foreground=\"white\">Unaccept this special character.</span>";
const char *const kFolderRootEntry = "[root]";
const char *const kFolderChildEntry = "[child]";

namespace {

constexpr int kMaxFolderLevels = 3;

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

} // namespace

std::string default_save_name(bool stamping, bool title_on, const std::string &title, std::time_t now)
{
    // An empty title passes is_one_name, so with both flags on the result is an empty name, not
    // the time. A title such as "a/b" falls through to the digits.
    if (stamping && title_on && is_one_name(title))
        return title;
    std::tm local;
    localtime_r(&now, &local);
    char digits[32];
    if (std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local) == 0)
        return std::string();
    return digits;
}

bool is_rejected_name_char(char c)
{
    // Bytes from 0x80 up, the parts of UTF-8 letters, match no range and pass, as does the space
    // that replace_rejected_last_char puts in.
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2C) || u == 0x2F || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x5E) ||
           u == 0x60 || (u >= 0x7B && u <= 0x7E);
}

bool is_one_name(const std::string &name)
{
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

bool replace_rejected_last_char(std::string &name)
{
    if (name.empty() || !is_rejected_name_char(name.back()))
        return false;
    name.back() = ' ';
    return true;
}

std::string compose_save_path(const std::string &root, const std::vector<std::string> &folders,
                              const std::string &name, const std::string &type)
{
    std::string path = root;
    for (size_t i = 0; i < folders.size() && i < kMaxFolderLevels; ++i)
        path += "/" + folders[i];
    path += "/" + name + "." + type;
    return path;
}

std::vector<std::string> list_folders(const std::string &dir)
{
    std::vector<std::string> folders;
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d)
        return folders;
    while (const dirent *entry = readdir(d.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        const std::string full = dir + "/" + entry->d_name;
        // d_name is relative to dir, so lstat needs the joined path. An entry it cannot read is
        // left out.
        if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            folders.emplace_back(entry->d_name);
    }
    return folders;
}

std::string disk_usage_markup(long long used_kib, long long total_kib)
{
    // In 64 bits: a USB disk of more than 20 GiB used would overflow
    // used x 100 in an int.
    const long long percent = total_kib != 0 ? used_kib * 100 / total_kib : 0;
    char text[256];
    // 1536 of 4096 KiB gives 153600 / 4096 = 37 percent, the fraction cut off, and 1.50MB /
    // 4.00MB.
    std::snprintf(text, sizeof text,
                  "<span font_desc=\"Sans 10\" foreground=\"white\">Disk usage: (%lld%%) %.2fMB / %.2fMB</span>",
                  percent, used_kib / 1024.0, total_kib / 1024.0);
    return text;
}

#include "files/store_removal.h"

#include "files/listed_names.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kShownLimit = 60; // the slash-prefixed name, in characters
constexpr size_t kShownKept = 57;

bool g_tree_removal_failed = false;

int remove_entry(const char *path, const struct stat *, int type, FTW *)
{
    // Children come before their folder (FTW_DEPTH); a link is an entry of
    // its own (FTW_PHYS) and goes by unlink, whatever it points at.
    const int r = (type == FTW_DP || type == FTW_DNR) ? rmdir(path) : unlink(path);
    if (r != 0 && errno != ENOENT) {
        printf("remove %s: %s\n", path, strerror(errno));
        g_tree_removal_failed = true;
    }
    return 0;
}

} // namespace

int delete_regular_files(const std::vector<std::string> &full_names)
{
    int removed = 0;
    for (const std::string &name : full_names) {
        const std::string path = listed_path(name);
        struct stat st;
        if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (unlink(path.c_str()) == 0)
            ++removed;
        else
            printf("remove %s: %s\n", path.c_str(), strerror(errno));
    }
    return removed;
}

std::string folder_not_empty_markup(const std::string &full_name)
{
    std::string shown = shown_name(full_name);
    // Counted and cut in characters, so a cut never splits one.
    gchar *valid = g_utf8_make_valid(shown.c_str(), -1);
    shown = valid;
    g_free(valid);
    if (1 + size_t(g_utf8_strlen(shown.c_str(), -1)) > kShownLimit) {
        const char *end = g_utf8_offset_to_pointer(shown.c_str(), kShownKept);
        shown = shown.substr(0, size_t(end - shown.c_str())) + "...";
    }
    gchar *markup =
        g_markup_printf_escaped("<span font_desc=\"Sans 12\" foreground=\"white\">%s folder is not empty!</span>", shown.c_str());
    std::string s = markup;
    g_free(markup);
    return s;
}

int remove_folders(const std::vector<std::string> &full_names,
                   const std::function<void(const std::string &full_name)> &not_removed)
{
    int removed = 0;
    for (const std::string &name : full_names) {
        const std::string path = listed_path(name);
        const int r = path.empty() ? -1 : rmdir(path.c_str());
        printf("rmdir = %d\n", r);
        if (r == 0)
            ++removed;
        else if (not_removed)
            not_removed(name);
    }
    fflush(stdout);
    return removed;
}

bool remove_tree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    g_tree_removal_failed = false;
    if (nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0)
        return false;
    return !g_tree_removal_failed && lstat(path.c_str(), &st) != 0;
}

bool remake_image_store()
{
    const std::string store = sys_path(kImageStorePath);
    // A store that is a file system of its own keeps its mount point: what
    // counts is that it is empty afterwards.
    remove_tree(store);
    if (mkdir(store.c_str(), 0755) != 0 && errno != EEXIST) {
        printf("mkdir %s: %s\n", store.c_str(), strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(store.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Empty means no entry besides "." and "..".
    GDir *dir = g_dir_open(store.c_str(), 0, nullptr);
    if (dir == nullptr)
        return false;
    const bool empty = g_dir_read_name(dir) == nullptr;
    g_dir_close(dir);
    return empty;
}

#include "editor/work_files.h"

#include "platform/file_io.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const char *const kWorkingCopyName = "cropimg2.tmp";
const char *const kCropResultName = "cropimg.tmp";
const char *const kTextBeforeName = "textimg.tmp";
const char *const kTextDrawnName = "textimg2.tmp";
const char *const kTextBaseName = "textundo.tmp";

namespace {

std::string folder;

bool has_suffix(const char *name, const char *suffix)
{
    const size_t n = strlen(name), s = strlen(suffix);
    // The length test comes first so that a name shorter than the suffix never gives a pointer
    // before its start.
    return n >= s && strcmp(name + n - s, suffix) == 0;
}

// Removes the folder's files whose names start with one of the prefixes
// and end in ".tmp".
void remove_matching(std::initializer_list<const char *> prefixes)
{
    const std::string &dir = work_folder();
    if (dir.empty())
        return;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    // Names are gathered first and unlinked after closedir, so the folder does not change while
    // readdir walks it.
    std::vector<std::string> doomed;
    while (dirent *e = readdir(d)) {
        if (!has_suffix(e->d_name, ".tmp"))
            continue;
        for (const char *p : prefixes)
            if (strncmp(e->d_name, p, strlen(p)) == 0)
                doomed.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
    for (const std::string &path : doomed)
        unlink(path.c_str());
}

} // namespace

const std::string &work_folder()
{
    // Tried again at every use while there is none: a temporary folder that
    // was full or in the way may be usable now.
    if (folder.empty()) {
        const std::string tmp = sys_path("/tmp");
        make_parent_dirs(tmp + "/x");
        std::string tmpl = tmp + "/tavo-editor-XXXXXX";
        // mkdtemp makes it 0700.
        if (mkdtemp(tmpl.data()) != nullptr)
            folder = tmpl;
        else
            perror("editor work folder");
    }
    return folder;
}

void set_work_folder(const std::string &dir) { folder = dir; }

// Without a folder a file has no name, never one in the host's root.
std::string work_file(const char *name)
{
    const std::string &dir = work_folder();
    return dir.empty() ? std::string() : dir + "/" + name;
}

std::string text_step_file(int k) { return work_file(("textundo-" + std::to_string(k) + ".tmp").c_str()); }

bool copy_work_file(const std::string &from, const std::string &to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // The paths must name different files, since O_TRUNC empties the target before the first read.
    // A source that failed to open has already returned, leaving the target untouched.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        // Zero is the end of the file and keeps ok true, so an empty source copies successfully.
        if (n <= 0)
            break;
        if (!write_all(out, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    // close stands first so it runs even after a failed copy; its own error also counts as
    // failure.
    ok = close(out) == 0 && ok;
    if (!ok)
        unlink(to.c_str());
    return ok;
}

void remove_textcrop_temfile() { remove_matching({"cropimg", "textimg"}); }

void remove_text_history_files() { remove_matching({"textundo"}); }

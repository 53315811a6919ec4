#include "platform/pending_file.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

PendingFile::~PendingFile()
{
    if (fp_ != nullptr)
        fclose(fp_);
    else if (fd_ >= 0)
        close(fd_);
    if (!temp_.empty() && !committed_)
        unlink(temp_.c_str());
}

bool PendingFile::create()
{
    const std::string::size_type slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // Room for the dot and the unique suffix within a file name's 255 bytes.
    if (base.size() > 200)
        base.resize(200);
    std::string tmpl = dir + "." + base + ".XXXXXX";
    // 0666 before the umask, as a plain fopen would create it: the web
    // server publishing the store must be able to read the file.
    fd_ = g_mkstemp_full(tmpl.data(), O_RDWR | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return false;
    temp_ = tmpl;
    return true;
}

FILE *PendingFile::stream()
{
    if (fp_ == nullptr && fd_ >= 0)
        fp_ = fdopen(fd_, "wb");
    return fp_;
}

bool PendingFile::commit(bool replace)
{
    bool ok = true;
    if (fp_ != nullptr) {
        ok = fflush(fp_) == 0 && ferror(fp_) == 0;
        ok = ok && fsync(fileno(fp_)) == 0;
        ok = fclose(fp_) == 0 && ok;
        fp_ = nullptr;
    } else {
        ok = fsync(fd_) == 0;
        ok = close(fd_) == 0 && ok;
    }
    fd_ = -1;
    if (!ok)
        return false;
    if (replace) {
        if (rename(temp_.c_str(), target_.c_str()) != 0)
            return false;
    } else if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without the exclusive rename (some USB disks' formats):
        // the name was free a moment ago, so a plain rename after a last look.
        struct stat st;
        if (errno != EINVAL || lstat(target_.c_str(), &st) == 0 || rename(temp_.c_str(), target_.c_str()) != 0)
            return false;
    }
    committed_ = true;
    return true;
}

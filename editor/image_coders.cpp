/*
 * Tells an image's type from its first bytes. coder_of_file opens the path, accepts only a regular
 * file and passes up to 8 bytes to coder_of_head, which returns the coder of the first signature
 * that matches. Failures come back as a text in why, with coder left empty.
 */
#include "editor/image_coders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct Signature {
    const char *coder;
    const char *bytes;
    // Needed because the bytes may hold a NUL: strlen would see only 2 of the 4 bytes in "MM\0*".
    size_t size;
};

// Classic and big TIFF in both byte orders; the rest by their fixed heads.
const Signature kSignatures[] = {
    {"TIFF", "II*\0", 4}, {"TIFF", "MM\0*", 4}, {"TIFF", "II+\0", 4}, {"TIFF", "MM\0+", 4},
    {"PNG", "\x89PNG\r\n\x1a\n", 8},
    {"JPEG", "\xff\xd8\xff", 3},
    {"BMP", "BM", 2},
    {"GIF", "GIF87a", 6}, {"GIF", "GIF89a", 6},
};

// The length of the longest signature, PNG's; a longer one would need this raised to match at all.
constexpr size_t kHeadSize = 8;

} // namespace

std::string coder_of_head(const unsigned char *head, size_t size)
{
    for (const Signature &s : kSignatures)
        if (size >= s.size && memcmp(head, s.bytes, s.size) == 0)
            return s.coder;
    return "";
}

CoderLookup coder_of_file(const std::string &path)
{
    CoderLookup result;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.why = strerror(errno);
        return result;
    }
    struct stat st;
    unsigned char head[kHeadSize] = {};
    ssize_t got = 0;
    if (fstat(fd, &st) != 0) {
        result.why = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        result.why = "Not a file";
    } else {
        do
            got = read(fd, head, sizeof head);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            result.why = strerror(errno);
        else if ((result.coder = coder_of_head(head, size_t(got))).empty())
            result.why = "Not a TIFF, PNG, JPEG, BMP or GIF image";
    }
    close(fd);
    return result;
}

bool coder_writable(const std::string &coder) { return !coder.empty() && coder != "GIF"; }

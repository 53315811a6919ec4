/*
 * Repeats write() on the rest of the buffer until nothing is left; a zero-byte write counts as
 * failure, and size 0 succeeds at once.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <unistd.h>

bool write_all(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

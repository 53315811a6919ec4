// Plain descriptor writes that finish what they start.
#pragma once

#include <cstddef>

// Writes all of the bytes, through short writes and signals; false on the
// first error (errno tells which).
bool write_all(int fd, const void *data, size_t size);

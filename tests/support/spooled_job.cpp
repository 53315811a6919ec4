/*
 * Checks the header, then reads width x height bytes, failing when the stream ends early.
 */
#include "tests/support/spooled_job.h"

#include <fstream>

bool read_pgm(const std::string &path, SpooledJob &job)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> job.width >> job.height >> maxval) || magic != "P5" || maxval != 255)
        return false;
    // Exactly one whitespace byte separates maxval from the pixels.
    in.get();
    job.rows.resize(size_t(job.width) * job.height);
    in.read(reinterpret_cast<char *>(job.rows.data()), std::streamsize(job.rows.size()));
    return bool(in);
}

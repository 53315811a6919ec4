/*
 * Probes numbered names beside the given path, one access call each, and returns the first that is
 * missing without creating it, so another writer can still take it first.
 */
#include "platform/free_name.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

gchar *get_available_filename(const char *filename)
{
    const std::string path = filename;
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Searched in the name alone, so a folder's dot is no extension: /a.b/c gives /a.b/c-1, and
    // x.tar.gz gives x.tar-1.gz.
    const std::string::size_type dot = name.rfind('.');
    const std::string main_part = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int n = 1; n <= 9999; ++n) {
        const std::string candidate = folder + main_part + "-" + std::to_string(n) + extension;
        // Anything of that name counts as taken, readable or not.
        if (access(candidate.c_str(), F_OK) == 0 || errno != ENOENT) {
            printf("File exists: %s\n", candidate.c_str());
            continue;
        }
        // A missing folder also gives ENOENT, so it ends here at -1.
        printf("New filename: %s\n", candidate.c_str());
        return g_strdup(candidate.c_str());
    }
    return nullptr;
}

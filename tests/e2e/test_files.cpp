/*
 * Builds paths from two environment folders, falling back to the current folder when a variable is
 * unset, and reads, writes and splits text without reporting errors.
 */
#include "tests/e2e/test_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string from_env(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : ".";
}

} // namespace

std::string source_file(const std::string &relative)
{
    return from_env("TAVO_TEST_SOURCE_DIR") + "/" + relative;
}

std::string shot_path(const std::string &name, const std::string &extension)
{
    return from_env("TAVO_TEST_BINARY_DIR") + "/e2e-" + name + "." + extension;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

std::string line_of(const std::string &text, int n)
{
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos)
            return "";
        ++start;
    }
    return text.substr(start, text.find('\n', start) - start);
}

// Writes the settings file a new cabinet starts with to the path given, as
// the program writes it on a first start without one (the factory values):
// the package installs it as /etc/tavo.conf, which the program's user may
// rewrite but could not create in /etc.
//
//   tavo_factory_settings OUTPUT
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavo_factory_settings OUTPUT\n");
        return 2;
    }
    std::error_code ec;
    std::string root = (fs::temp_directory_path(ec) / "tavo-factory-XXXXXX").string();
    if (ec || mkdtemp(root.data()) == nullptr) {
        std::perror("tavo_factory_settings: temporary folder");
        return 1;
    }
    // Every fixed path under the temporary root, before anything asks for one.
    setenv("TAVO_ROOT", root.c_str(), 1);
    int status = 0;
    fs::create_directories(fs::path(root) / "etc", ec);
    if (!ec)
        read_default();
    const fs::path written = fs::path(root) / "etc" / "tavo.conf";
    const fs::path aside = std::string(argv[1]) + ".part";
    if (ec || !fs::is_regular_file(written) ||
        !fs::copy_file(written, aside, fs::copy_options::overwrite_existing, ec) || ec) {
        std::fprintf(stderr, "tavo_factory_settings: the settings file was not written\n");
        status = 1;
    } else {
        fs::rename(aside, argv[1], ec);
        if (ec) {
            std::fprintf(stderr, "tavo_factory_settings: %s: %s\n", argv[1], ec.message().c_str());
            status = 1;
        }
    }
    fs::remove_all(root, ec);
    return status;
}

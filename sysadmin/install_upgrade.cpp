// install-upgrade: the upgrade's root helper, run by the program through
// sudo with no arguments. Its paths are fixed (under TAVO_ROOT for the
// tests and the demo; sudo's clean environment drops that variable), so
// the caller can name nothing it would write or read.
#include "platform/paths.h"
#include "sysadmin/staged_install.h"

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char **)
{
    if (argc != 1) {
        fprintf(stderr, "install-upgrade takes no arguments\n");
        return 2;
    }
    umask(022);
    platform_init();
    const std::string reason = install_staged_tree();
    if (!reason.empty()) {
        fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    return 0;
}

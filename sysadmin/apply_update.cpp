// apply-update: the unattended update's root helper, run by the program at
// its start through sudo with no arguments. It takes the archive the
// upgrade left in the installed tree only as root's own file, checks every
// member and unpacks it over the root of the file system (the update's job:
// it brings system files), then removes it. Its paths are fixed (under
// TAVO_ROOT for the tests; sudo's clean environment drops that variable),
// so the caller can name nothing it would write or read. Status 0 once the
// archive is unpacked and gone; otherwise 1 and the reason on one line of
// its standard error.
#include "platform/paths.h"
#include "sysadmin/update_archive.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **)
{
    if (argc != 1) {
        fprintf(stderr, "apply-update takes no arguments\n");
        return 2;
    }
    umask(022);
    platform_init();
    // On the cabinet the archive must be root's. A test root has no files
    // of root's: there it must be the file of whoever runs the helper.
    const uid_t owner = platform_sandboxed() ? geteuid() : 0;
    const std::string reason = apply_update_archive(owner);
    if (!reason.empty()) {
        fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    return 0;
}

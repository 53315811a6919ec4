// install-upgrade: the upgrade's root helper, run by the program through
// sudo with no arguments. It installs the USB disk's archive only when the
// cabinet's maker signed it, from its own copy. Its paths are fixed (under
// TAVO_ROOT for the tests and the demo; sudo's clean environment drops that
// variable), so the caller can name nothing it would write or read. Status
// 0 once the new tree is in place, 1 when nothing changed, 3 when the old
// tree could not be put back (the reason says where it is), 2 for
// arguments; the reason on the last line of its standard error.
#include "platform/paths.h"
#include "sysadmin/staged_install.h"

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

int main(int argc, char **)
{
    if (argc != 1) {
        fprintf(stderr, "install-upgrade takes no arguments\n");
        return 2;
    }
    // Once started it runs to its end: the program's close, the session's
    // hang-up or its stop must not cut it short between the two renames of
    // a swap that cannot be made in one.
    for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
        signal(sig, SIG_IGN);
    umask(022);
    platform_init();
    const HelperOutcome outcome = install_signed_upgrade();
    if (outcome.status != 0)
        fprintf(stderr, "%s\n", outcome.reason.c_str());
    return outcome.status;
}

// restore-passwords: the root helper of "SSH password default", run by the
// program through sudo with no arguments. It puts the password fields of
// the factory copies of the account files (/opt/tavo/passwd and shadow,
// root's) back into the accounts of this machine that still exist, with
// chpasswd -e, and changes no other account and nothing else. Its paths are
// fixed (under TAVO_ROOT for the tests; sudo's clean environment drops that
// variable). Status 0 when done; otherwise 1 and the reason on one line of
// its standard error.
#include "platform/paths.h"
#include "settings/factory_passwords.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **)
{
    if (argc != 1) {
        fprintf(stderr, "restore-passwords takes no arguments\n");
        return 2;
    }
    umask(077);
    platform_init();
    // On the cabinet the factory files must be root's. A test root has no
    // files of root's: there they must be the files of whoever runs it.
    const uid_t owner = platform_sandboxed() ? geteuid() : 0;
    const std::string reason = restore_factory_passwords(owner);
    if (!reason.empty()) {
        fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    return 0;
}

#include "shell/pending_update.h"

#include "platform/paths.h"
#include "platform/system_commands.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

bool present(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

bool apply_pending_update()
{
    const std::string archive = sys_path(kPendingUpdatePath);
    // A link or anything else in its place is the helper's to refuse, with
    // its reason.
    if (!present(archive))
        return false;
    // The program's user may write neither the root of the file system nor
    // the installed tree, so the root helper unpacks and removes it.
    std::string said;
    const int status = run_root_helper(kApplyUpdateHelperPath, TAVO_BUILD_APPLY_UPDATE_HELPER, &said);
    if (status != 0) {
        std::string reason = helper_reason(said);
        if (reason.empty())
            reason = status < 0 ? std::string("apply-update could not be run")
                                : "apply-update ended with status " + std::to_string(status);
        // Rebooting now would meet the same archive at every start.
        printf("The update %s was not applied: %s\n", kPendingUpdatePath, reason.c_str());
        fflush(stdout);
        return false;
    }
    if (present(archive)) {
        printf("The update %s is still there after it was applied: no reboot\n", kPendingUpdatePath);
        fflush(stdout);
        return false;
    }
    run_host_programs("sync;sync;sync;reboot", {{"sync"}, {"sync"}, {"sync"}, {"reboot"}});
    return true;
}

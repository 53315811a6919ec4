#include "shell/pending_update.h"

#include "platform/paths.h"
#include "platform/system_commands.h"

#include <unistd.h>

const char *const kPendingUpdatePath = "/opt/tavo/updates.tar.gz";

bool apply_pending_update()
{
    const std::string archive = sys_path(kPendingUpdatePath);
    if (access(archive.c_str(), F_OK) != 0)
        return false;
    const std::string root = platform_sandboxed() ? platform_root() : std::string("/");
    // The archive is trusted as it stands (it comes out of the technician's
    // upgrade); the results are not examined: the reboot follows regardless.
    run_program({"tar", "-xzf", archive, "-C", root});
    run_program({"rm", "-f", archive});
    run_host_programs("sync;sync;sync;reboot", {{"sync"}, {"sync"}, {"sync"}, {"reboot"}});
    return true;
}

#include "settings/web_login.h"

#include "platform/paths.h"
#include "platform/system_commands.h"

#include <climits>
#include <unistd.h>

const char *const kWebRealm = "XELTA";

namespace {

// The script's argument that holds the password, counted from the script.
constexpr std::size_t kPasswordArgument = 3;

// How the project's script is told which file to write. sudo's clean
// environment drops it on the cabinet, and the script ignores it there.
const char kPasswordFileVariable[] = "TAVO_WEB_PASSWORD_FILE";

std::string program_folder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

} // namespace

std::string sandbox_web_password_script()
{
    const std::string beside = program_folder() + "/web/hash.sh";
    if (access(beside.c_str(), R_OK) == 0)
        return beside;
    return TAVO_BUILD_WEB_PASSWORD_SCRIPT;
}

std::string update_web_login(const char *username, const char *password)
{
    const std::vector<std::string> argv = {kWebPasswordScriptPath, username, kWebRealm, password};
    std::string said;
    const int status = run_with_superuser_rights_output(
        argv,
        [&] {
            const std::string file = sys_path(kWebPasswordFilePath);
            make_parent_dirs(file);
            // env sets the file for the script alone: our own environment
            // stays as it is.
            return run_program_output({"env", std::string(kPasswordFileVariable) + "=" + file, "/bin/sh",
                                       sandbox_web_password_script(), username, kWebRealm, password},
                                      &said, ProgramErrors::captured);
        },
        &said, {kPasswordArgument});
    if (status == 0)
        return "";
    const std::string reason = helper_reason(said);
    return reason.empty() ? "the password script failed (status " + std::to_string(status) + ")" : reason;
}

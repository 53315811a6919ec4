#include "platform/system_commands.h"

#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

const char *const kCommandLogPath = "/var/log/tavo-commands.log";

namespace {

int wait_status(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void log_host_command(const std::string &line)
{
    const std::string log = sys_path(kCommandLogPath);
    make_parent_dirs(log);
    // One write per line with O_APPEND keeps lines whole even when two
    // threads log at once.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string record = line + "\n";
    ssize_t n = write(fd, record.data(), record.size());
    (void)n;
    close(fd);
}

} // namespace

int run_host_command(const std::string &line)
{
    if (platform_sandboxed()) {
        log_host_command(line);
        return 0;
    }
    return run_program({"/bin/sh", "-c", line});
}

int run_program(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return wait_status(pid);
}

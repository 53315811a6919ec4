#include "platform/system_commands.h"

#include "platform/paths.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

const char *const kCommandLogPath = "/var/log/tavo-commands.log";

namespace {

// Turns a child's end into one number: exit 3 gives 3, while a child killed by a signal gives -1,
// the same as a failed wait. A wait interrupted by a signal is taken up again, so the child is
// still reaped.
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
    // A fresh sandbox root may have no log folder yet. Logging is best effort: when the folder or
    // file cannot be made the line is dropped, and the callers carry on as if it had been logged.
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

// The one place a program is started. Streams: in_fd, when given, becomes
// its standard input; out_fd, when given, becomes
// its standard output, else out_path is opened for it (and its standard
// error follows it there), else it keeps ours; err_path, when given, is
// opened for its standard error.
struct Launch {
    const std::string *cwd = nullptr;
    const std::vector<std::string> *env = nullptr;
    int in_fd = -1;
    int out_fd = -1;
    const char *out_path = nullptr;
    const char *err_path = nullptr;
    bool err_to_out = false; // standard error follows out_fd too
    bool own_session = false; // out of our session and process group
};

pid_t launch(const std::vector<std::string> &argv, const Launch &how)
{
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    if (how.env != nullptr) {
        envp.reserve(how.env->size() + 1);
        for (const std::string &e : *how.env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (how.cwd != nullptr && !how.cwd->empty())
        posix_spawn_file_actions_addchdir_np(&actions, how.cwd->c_str());
    if (how.in_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, how.in_fd, STDIN_FILENO);
    if (how.out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, how.out_fd, STDOUT_FILENO);
        if (how.err_to_out)
            posix_spawn_file_actions_adddup2(&actions, how.out_fd, STDERR_FILENO);
    } else if (how.out_path != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, how.out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (how.err_path != nullptr)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, how.err_path, O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (how.own_session)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                                     how.env != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// The host programs that need root, each at its absolute place: on the
// cabinet they run through "sudo -n" under exactly the names the sudoers
// drop-in (package/sudoers.d/tavo) allows, as the program runs as its own
// user.
const struct {
    const char *name;
    const char *path;
} kRootPrograms[] = {
    {"date", "/usr/bin/date"},       {"hwclock", "/usr/sbin/hwclock"}, {"ifdown", "/usr/sbin/ifdown"},
    {"ifup", "/usr/sbin/ifup"},      {"reboot", "/usr/sbin/reboot"},
};

} // namespace

std::vector<std::string> host_program_argv(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return argv;
    for (const auto &p : kRootPrograms) {
        // Matches the bare name or the exact listed path: {"date", "-s", t} becomes {"sudo", "-n",
        // "/usr/bin/date", "-s", t}. The same program under another path is not matched and runs
        // without sudo.
        if (argv[0] == p.name || argv[0] == p.path) {
            std::vector<std::string> with_rights = {"sudo", "-n", p.path};
            with_rights.insert(with_rights.end(), argv.begin() + 1, argv.end());
            return with_rights;
        }
    }
    return argv;
}

int run_host_command(const std::string &line)
{
    if (platform_sandboxed()) {
        log_host_command(line);
        return 0;
    }
    return run_program({"/bin/sh", "-c", line});
}

int run_host_program(const std::vector<std::string> &argv)
{
    if (platform_sandboxed()) {
        log_host_command(command_line_text(argv));
        return 0;
    }
    return run_program(host_program_argv(argv));
}

int run_host_programs(const std::string &line, const std::vector<std::vector<std::string>> &programs)
{
    if (platform_sandboxed()) {
        log_host_command(line);
        return 0;
    }
    // A failing program does not stop the ones after it, just as ";" works in a shell, and its
    // status is overwritten by the next. An empty list gives 0.
    int status = 0;
    for (const std::vector<std::string> &argv : programs)
        status = run_program(host_program_argv(argv));
    return status;
}

int run_program(const std::vector<std::string> &argv)
{
    const pid_t pid = launch(argv, {});
    return pid < 0 ? -1 : wait_status(pid);
}

int run_program(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env)
{
    std::vector<std::string> env;
    // Our entry is left out when extra_env has the same name, since duplicates would leave it open
    // which one the program reads. With extra "LANG=C", our "LANG=en_US.UTF-8" is dropped and
    // "LANG=C" is appended.
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string &extra : extra_env)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    Launch how;
    how.env = &env;
    const pid_t pid = launch(argv, how);
    return pid < 0 ? -1 : wait_status(pid);
}

std::string command_line_text(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &a : argv) {
        if (!line.empty())
            line += ' ';
        // An empty argument is not plain, so it shows as '' instead of vanishing between two
        // spaces.
        const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_-./:=,+@%") == std::string::npos;
        if (plain) {
            line += a;
            continue;
        }
        line += '\'';
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting reopened: it's becomes 'it'\''s'.
        for (const char c : a) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    }
    return line;
}

namespace {

// The command log's line for a call with superuser rights, its secret
// arguments masked.
std::string superuser_call_text(const std::vector<std::string> &argv, const std::vector<std::size_t> &secret)
{
    std::string shown = "sudo -n";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        bool hidden = false;
        for (const std::size_t s : secret)
            hidden = hidden || s == i;
        shown += ' ';
        shown += hidden ? "********" : command_line_text({argv[i]});
    }
    return shown;
}

} // namespace

int run_with_superuser_rights(const std::vector<std::string> &argv, const std::function<int()> &in_sandbox,
                              const std::vector<std::size_t> &secret)
{
    if (!platform_sandboxed()) {
        // -n: where sudo would ask for a password it fails at once instead;
        // the program has no terminal to answer it on and must not hang.
        std::vector<std::string> sudo_argv = {"sudo", "-n"};
        sudo_argv.insert(sudo_argv.end(), argv.begin(), argv.end());
        return run_program(sudo_argv);
    }
    log_host_command(superuser_call_text(argv, secret));
    return in_sandbox ? in_sandbox() : 0;
}

int run_with_superuser_rights_output(const std::vector<std::string> &argv, const std::function<int()> &in_sandbox,
                                     std::string *said, const std::vector<std::size_t> &secret)
{
    if (!platform_sandboxed()) {
        std::vector<std::string> sudo_argv = {"sudo", "-n"};
        sudo_argv.insert(sudo_argv.end(), argv.begin(), argv.end());
        return run_program_output(sudo_argv, said, ProgramErrors::captured);
    }
    log_host_command(superuser_call_text(argv, secret));
    return in_sandbox ? in_sandbox() : 0;
}

namespace {

// A root helper's run, made to outlive the program: the program's close
// must not end it half way (the upgrade's helper may be swapping the tree).
// It runs in a session of its own, out of reach of the hang-up the session
// sends our process group when the program ends, and what it says goes
// into a file rather than a pipe, whose closing would end it at its next
// word.
int run_outliving_helper(const std::vector<std::string> &argv, std::string *said)
{
    said->clear();
    const int out = memfd_create("helper-output", MFD_CLOEXEC);
    if (out < 0)
        return -1;
    Launch how;
    how.out_fd = out;
    how.err_to_out = true;
    how.own_session = true;
    const pid_t pid = launch(argv, how);
    const int status = pid < 0 ? -1 : wait_status(pid);
    char buf[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(out, buf, sizeof buf, at);
        if (n > 0) {
            said->append(buf, size_t(n));
            at += n;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(out);
    return status;
}

} // namespace

int run_root_helper(const char *helper, const std::string &sandbox_helper, std::string *said)
{
    if (platform_sandboxed()) {
        log_host_command("sudo -n " + command_line_text({helper}));
        return run_outliving_helper({sandbox_helper}, said);
    }
    if (geteuid() == 0)
        return run_outliving_helper({helper}, said);
    // -n: sudo fails at once where it would ask for a password.
    return run_outliving_helper({"sudo", "-n", helper}, said);
}

std::string helper_reason(const std::string &said, size_t limit)
{
    std::string reason = said;
    // Trailing newlines go first, or the last line would be the empty one after them:
    // "checking\nbad archive\n" gives "bad archive".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    const std::string::size_type newline = reason.rfind('\n');
    if (newline != std::string::npos)
        reason = reason.substr(newline + 1);
    if (reason.size() > limit)
        reason = reason.substr(0, limit);
    // Cut inside a character, or not text at all: up to the last whole one,
    // so the line can go into a message's markup.
    const gchar *valid_end = nullptr;
    // valid_end is set to the first byte that is not valid UTF-8, or to the end. If a two-byte
    // character starts at offset 299 and the limit is 300, the result is 299 bytes long.
    g_utf8_validate(reason.c_str(), -1, &valid_end);
    reason.resize(static_cast<size_t>(valid_end - reason.c_str()));
    return reason;
}

namespace {

int run_program_io(const std::vector<std::string> &argv, int in_fd, std::string *out, ProgramErrors errors)
{
    out->clear();
    // Close-on-exec, so no other program started meanwhile (another thread)
    // holds the write end open and keeps the read below from ending.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    Launch how;
    how.in_fd = in_fd;
    how.out_fd = fds[1];
    how.err_path = errors == ProgramErrors::discarded ? "/dev/null" : nullptr;
    how.err_to_out = errors == ProgramErrors::captured;
    const pid_t pid = launch(argv, how);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            out->append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    return wait_status(pid);
}

} // namespace

int run_program_output(const std::vector<std::string> &argv, std::string *out, ProgramErrors errors)
{
    return run_program_io(argv, -1, out, errors);
}

int run_program_input(const std::vector<std::string> &argv, const std::string &input, std::string *out)
{
    // The input waits whole in a memory file, so the program can take it at
    // its own pace while we read what it says: no pipe to fill both ways.
    const int in = memfd_create("tavo-input", MFD_CLOEXEC);
    if (in < 0)
        return -1;
    bool written = true;
    for (std::size_t done = 0; written && done < input.size();) {
        const ssize_t n = write(in, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? std::size_t(n) : 0;
    }
    if (!written || lseek(in, 0, SEEK_SET) != 0) {
        close(in);
        return -1;
    }
    const int status = run_program_io(argv, in, out, ProgramErrors::captured);
    close(in);
    return status;
}

pid_t start_program(const std::vector<std::string> &argv, const BackgroundProgram &how)
{
    Launch launch_how;
    launch_how.cwd = &how.cwd;
    // An env that is set but empty starts the program with no environment at all, unlike an unset
    // one, which passes on ours.
    launch_how.env = how.env ? &*how.env : nullptr;
    launch_how.out_path = how.output.empty() ? nullptr : how.output.c_str();
    return launch(argv, launch_how);
}

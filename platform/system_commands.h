// The one runner for external commands.
//
// Commands that change the host (reboot, clock, network, screen saver, extra
// rights) go through run_host_command: on the cabinet the exact command line
// runs through the shell; under TAVO_ROOT the line is appended to
// var/log/tavo-commands.log under the root and nothing runs.
//
// Commands that only work on files go through run_program with an argument
// vector whose paths the caller has mapped with sys_path, so no path or
// operator text is ever parsed by a shell. These run in both modes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The fixed path of the sandbox's command log (mapped under TAVO_ROOT).
extern const char *const kCommandLogPath;

// Returns the shell's exit status, or 0 when the line was only logged.
int run_host_command(const std::string &line);

// The same for a host-changing command whose arguments come from outside
// (the clock's time from the entries): argv runs as it is, with no shell in
// between; under TAVO_ROOT it is logged in its command_line_text form
// ("date -s '2025-12-31 09:05:00'") and nothing runs. Returns the exit
// status, -1 when it could not be started, 0 when only logged.
int run_host_program(const std::vector<std::string> &argv);

// What run_host_program runs on the cabinet: the programs that need root
// (date, hwclock, ifdown, ifup, reboot) as "sudo -n" and their absolute
// path with the same arguments; any other argv as it is.
std::vector<std::string> host_program_argv(const std::vector<std::string> &argv);

// A fixed host-changing line made of plain programs run in turn ("sync;
// reboot"): under TAVO_ROOT the line is logged as written; on the cabinet
// each program runs as run_host_program runs it, with no shell, so the
// ones that need root get it through sudo. Returns the last one's status.
int run_host_programs(const std::string &line, const std::vector<std::vector<std::string>> &programs);

// Runs argv[0] from PATH with the given arguments and waits for it.
// Returns the exit status, or -1 when it could not be started.
int run_program(const std::vector<std::string> &argv);

// The same, with these "NAME=value" entries added to our environment (an
// entry of a name we have replaces ours).
int run_program(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env);

// Runs argv with superuser rights: on the cabinet as "sudo -n" followed by
// argv, with no shell between (never waiting for a password). Under TAVO_ROOT sudo's rights are not taken:
// the call is logged as the cabinet would make it, with the arguments whose
// indexes (in argv) are in secret shown as "********", and then in_sandbox
// runs in its place, when given (the same work on the root's files, with
// our rights). Returns sudo's or in_sandbox's status (0 when there is none).
int run_with_superuser_rights(const std::vector<std::string> &argv, const std::function<int()> &in_sandbox,
                              const std::vector<std::size_t> &secret = {});

// The same for a root helper whose reason for a failure the caller shows:
// its standard output and error go into *said (sudo's own refusal too).
// Under TAVO_ROOT the call is logged (the arguments in secret masked) and
// in_sandbox runs, filling *said itself.
int run_with_superuser_rights_output(const std::vector<std::string> &argv, const std::function<int()> &in_sandbox,
                                     std::string *said, const std::vector<std::size_t> &secret = {});

// Runs one of the root helpers that take no arguments (their paths are
// fixed, so the caller names nothing they read or write), for a caller that
// shows the helper's reason: as root the helper at its fixed path
// (helper) directly; otherwise through "sudo -n"; under TAVO_ROOT the call
// is logged as the cabinet would make it and the build's own copy
// (sandbox_helper) runs instead, with our rights, on the root's files. Its
// standard output and error (or sudo's refusal) go into *said. Returns the
// helper's (or sudo's) status, -1 when it could not be started. The helper
// outlives the program should it end meanwhile: it runs in a session of
// its own and writes into a file, never a pipe.
int run_root_helper(const char *helper, const std::string &sandbox_helper, std::string *said);

// The reason a program gave: the last line it printed, at most `limit`
// bytes, ending on a whole character.
std::string helper_reason(const std::string &said, size_t limit = 300);

// The command log's form of a call: the arguments joined by spaces, each
// one that a shell would split or expand shown in single quotes.
std::string command_line_text(const std::vector<std::string> &argv);

// Where the standard error of a program run for its output goes: nowhere,
// to ours, or into the captured output with its standard output.
enum class ProgramErrors { discarded, shown, captured };

// Runs argv[0] like run_program and reads its standard output to the end
// into *out (what it printed, whatever its status). Its standard error goes
// to /dev/null unless shown. Returns the exit status, or -1 when it could
// not be started or did not exit by itself.
int run_program_output(const std::vector<std::string> &argv, std::string *out,
                       ProgramErrors errors = ProgramErrors::discarded);

// The same for a program that reads its standard input: it gets input
// (read from memory, never from a file another user could reach) and its
// standard output and error go into *out.
int run_program_input(const std::vector<std::string> &argv, const std::string &input, std::string *out);

// How a program started in the background runs.
struct BackgroundProgram {
    std::string cwd;                             // its working folder; empty: ours
    std::optional<std::vector<std::string>> env; // its whole environment; none: ours
    std::string output;                          // the file its standard output and error
                                                 // go to (truncated); empty: ours
};

// Starts argv[0] (from PATH when it names no folder) and returns at once:
// its process id, or -1 when it could not be started. The caller reaps it.
pid_t start_program(const std::vector<std::string> &argv, const BackgroundProgram &how = {});

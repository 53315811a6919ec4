/*
 * Runs the simulator as a child process with a pipe to its input and one from its output. A reader
 * thread splits the output into lines_, and callers wait on changed_ until the lines show what
 * they look for. mutex_ guards lines_ and ended_, which both threads use. Callers pass a start
 * index from line_count() to leave out lines printed earlier.
 */
#include "tests/support/plc_sim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TAVO_PLC_SIM_PATH
#error "TAVO_PLC_SIM_PATH must name the tavo-plc-sim binary"
#endif

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kCommandTimeoutMs = 5000;

} // namespace

PlcSimProcess::PlcSimProcess()
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Taken before the fork, for the child to compare with its own parent.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec. The simulator
        // keeps serving after end of input, so tie it to the test's life.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; a changed parent id
        // shows that.
        if (getppid() != parent)
            _exit(127);
        // The copies made by dup2 stay open across exec, while the pipe ends themselves are closed
        // by O_CLOEXEC.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        char *argv[] = {const_cast<char *>(TAVO_PLC_SIM_PATH), nullptr};
        execv(TAVO_PLC_SIM_PATH, argv);
        _exit(127);
    }
    // The parent must drop the child's ends: with out[1] still open here, the reader would never
    // see end of file and stop() would hang in join.
    close(in[0]);
    close(out[1]);
    to_sim_ = in[1];
    from_sim_ = out[0];
    reader_ = std::thread([this] { read_output(); });

    // The first line is the pty's path.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs),
                           [this] { return !lines_.empty() || ended_; }) ||
        lines_.empty()) {
        // stop() joins the reader, which needs mutex_ to set ended_, so holding the lock here
        // would deadlock.
        lock.unlock();
        stop();
        throw std::runtime_error("tavo-plc-sim did not start: " TAVO_PLC_SIM_PATH);
    }
    port_ = lines_.front();
    // Without the path, index 0 is the first line the simulator prints after it.
    lines_.erase(lines_.begin());
}

PlcSimProcess::~PlcSimProcess()
{
    stop();
}

void PlcSimProcess::stop()
{
    if (pid_ <= 0)
        return;
    if (to_sim_ >= 0) {
        ssize_t n = write(to_sim_, "quit\n", 5);
        (void)n;
        close(to_sim_);
        to_sim_ = -1;
    }
    // quit ends it at once; a simulator stuck in a reply delay gets a signal.
    for (int i = 0; i < 200; ++i) {
        // Polls every 10 ms: SIGTERM goes out after about a second, SIGKILL below after about two.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        usleep(10 * 1000);
        if (i == 100)
            kill(pid_, SIGTERM);
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The child is gone, so the reader gets end of file and finishes. The descriptor is closed
    // only after the join, as the reader uses it until then.
    if (reader_.joinable())
        reader_.join();
    if (from_sim_ >= 0)
        close(from_sim_);
    from_sim_ = -1;
}

void PlcSimProcess::read_output()
{
    // Carries an unfinished line over to the next read: "hold" followed by "ing 1 0 0\n" becomes
    // one line.
    std::string partial;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(from_sim_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                lines_.push_back(partial);
                partial.clear();
            } else {
                partial += buffer[i];
            }
        }
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes the constructor's wait at once when the simulator exits without printing anything.
    ended_ = true;
    changed_.notify_all();
}

bool PlcSimProcess::command(const std::string &line)
{
    // Taken before the write, so an earlier "ok" for the same command does not count and a quick
    // answer is not missed.
    const size_t from = line_count();
    const std::string text = line + "\n";
    if (write(to_sim_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return false;
    const std::string ok = "ok " + line;
    return wait_for([&](const std::vector<std::string> &lines) { return count(lines, ok, from) > 0; },
                    kCommandTimeoutMs);
}

std::vector<std::string> PlcSimProcess::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

size_t PlcSimProcess::line_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

bool PlcSimProcess::wait_for(const std::function<bool(const std::vector<std::string> &)> &condition,
                             int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition runs with mutex_ held: it must use the lines it is given, as calling lines()
    // or line_count() would lock the mutex twice.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return condition(lines_); });
}

std::vector<std::array<int, 3>> PlcSimProcess::writes(const std::vector<std::string> &lines, size_t from)
{
    std::vector<std::array<int, 3>> result;
    for (size_t i = from; i < lines.size(); ++i) {
        std::array<int, 3> regs;
        char tail;
        // The extra %c catches trailing text: "holding 1 0 0" converts 3 items and is taken,
        // "holding 1 0 0 5" converts 4 and is left out.
        if (std::sscanf(lines[i].c_str(), "holding %d %d %d%c", &regs[0], &regs[1], &regs[2], &tail) == 3)
            result.push_back(regs);
    }
    return result;
}

bool PlcSimProcess::wait_for_last_write(const std::array<int, 3> &regs, size_t from, int timeout_ms) const
{
    return wait_for(
        [&](const std::vector<std::string> &lines) {
            const auto written = writes(lines, from);
            return !written.empty() && written.back() == regs;
        },
        timeout_ms);
}

size_t PlcSimProcess::count(const std::vector<std::string> &lines, const std::string &line, size_t from)
{
    size_t n = 0;
    for (size_t i = from; i < lines.size(); ++i)
        n += lines[i] == line;
    return n;
}

// tavo-plc-sim run from a test or a benchmark: started on construction,
// ended with the object (and with the test process, should that die first).
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class PlcSimProcess {
public:
    // Starts the simulator and waits for its pty path; throws when it does
    // not come up.
    PlcSimProcess();
    ~PlcSimProcess();
    PlcSimProcess(const PlcSimProcess &) = delete;
    PlcSimProcess &operator=(const PlcSimProcess &) = delete;

    // The pty to hand to the link as TAVO_PLC_PORT.
    const std::string &port() const { return port_; }

    // Sends one command line and waits (up to 5 s) for its "ok" line, so the
    // simulator has taken it when this returns TRUE. The command must be
    // written the way the simulator confirms it (single spaces).
    bool command(const std::string &line);

    // Every line printed after the pty path, so far.
    std::vector<std::string> lines() const;
    size_t line_count() const;
    // Waits up to timeout_ms until the condition holds for the lines.
    bool wait_for(const std::function<bool(const std::vector<std::string> &)> &condition, int timeout_ms) const;

    // The holding-register lines among lines[from..]: {BG-LED, room light, white plate}.
    static std::vector<std::array<int, 3>> writes(const std::vector<std::string> &lines, size_t from = 0);
    // Waits up to timeout_ms until the last holding-register write among
    // lines[from..] is regs.
    bool wait_for_last_write(const std::array<int, 3> &regs, size_t from, int timeout_ms) const;
    // How many of lines[from..] are exactly this line.
    static size_t count(const std::vector<std::string> &lines, const std::string &line, size_t from = 0);

private:
    void read_output();
    void stop();

    pid_t pid_ = -1;
    int to_sim_ = -1, from_sim_ = -1;
    std::string port_;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// A serial line between the PLC link and tavo-plc-sim, paced as a real one:
// a pseudo-terminal of its own for the link (port()), the simulator's on the
// far side, a relay thread for each direction.
//
// Each byte is handed on once the line would have carried it: one character
// time (11 bits at 8E1) after it was sent, or after the byte before it,
// whichever is later. A real slave takes a request as ended only after 3.5
// character times of silence, and answers after that: so the first byte of
// an answer starts no earlier than 3.5 character times after the last byte
// of the request reached the slave.
#pragma once

#include <atomic>
#include <string>
#include <thread>

// One character of 8E1 at the link's rate, in milliseconds.
double plc_char_ms();
// The silence that ends an RTU frame, in character times.
constexpr double kRtuFrameGapChars = 3.5;

class PacedLine {
public:
    // Throws std::runtime_error when the line cannot be set up.
    explicit PacedLine(const std::string &far_path);
    ~PacedLine();
    PacedLine(const PacedLine &) = delete;
    PacedLine &operator=(const PacedLine &) = delete;

    const std::string &port() const { return port_; }

private:
    void relay(int from, int to, bool to_slave);

    int near_ = -1, keeper_ = -1, far_ = -1, stop_ = -1;
    std::string port_;
    // When the last request byte reached the slave (CLOCK_MONOTONIC, ns),
    // and whether the slave's answer to it has begun.
    std::atomic<long long> request_end_ns_{0};
    std::atomic<bool> answer_due_{false};
    std::thread to_far_, to_near_;
};

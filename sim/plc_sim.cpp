// tavo-plc-sim: the cabinet PLC as a Modbus RTU slave on a pseudo-terminal.
//
// It serves the register map of cabinet/plc_registers.h on a pty it creates,
// prints the pty's path as its first line and then one line for every write
// of the holding registers. Commands on standard input set the input
// registers and make it misbehave the ways a real PLC line does: silence,
// malformed frames, exception answers, slow answers.
#include "cabinet/plc_registers.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const char kProgram[] = "tavo-plc-sim";

const char kUsage[] =
    "usage: tavo-plc-sim [--link PATH]\n"
    "\n"
    "Serves the cabinet PLC (Modbus RTU slave, id 1) on a new pseudo-terminal.\n"
    "The first line printed is the pty's path; with --link PATH a symbolic link\n"
    "to it is made at PATH as well (an existing symbolic link there is replaced).\n"
    "Then every write of the holding registers prints one line:\n"
    "  holding BG-LED ROOM-LIGHT WHITE-PLATE\n"
    "every request not answered normally one line naming what it got:\n"
    "  silent|garbage|exception read|write\n"
    "and every command is confirmed with a line \"ok COMMAND\".\n"
    "\n"
    "Commands on standard input, one a line:\n"
    "  input A B C              set input registers 0, 1, 2 (0 to 65535)\n"
    "  silent [read|write]      stop answering (all requests, or only reads or writes)\n"
    "  garbage [read|write]     answer with malformed frames (a rotation of kinds:\n"
    "                           bad CRC, wrong slave, wrong function, cut short,\n"
    "                           noise, wrong count)\n"
    "  exception [read|write]   answer with Modbus exception 4 (server device failure)\n"
    "  delay MS                 wait MS milliseconds (0 to 10000) before each answer\n"
    "  answer                   answer everything normally again (the delay stays)\n"
    "  quit                     end\n"
    "A write that is not answered normally is not taken either.\n"
    "End of input leaves the simulator serving; quit, SIGINT or SIGTERM end it.\n";

constexpr int kMaxCommandLine = 1024;
constexpr int kMaxDelayMs = 10000;
// Bytes of a request may trickle in; a pause this long ends it.
constexpr uint32_t kByteTimeoutUs = 50000;

volatile sig_atomic_t g_stop = 0;

void on_stop_signal(int)
{
    g_stop = 1;
}

// Every line goes out at once: the tests and the demo read it as it comes.
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

void complain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", kProgram);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

enum class Answer { Normal, Silent, Garbage, Exception };

enum class RequestKind { Read, Write, Other };

RequestKind kind_of(uint8_t function)
{
    switch (function) {
    case 1: case 2: case 3: case 4:
        return RequestKind::Read;
    case 5: case 6: case 15: case 16: case 22: case 23:
        return RequestKind::Write;
    default:
        return RequestKind::Other;
    }
}

const char *answer_name(Answer answer)
{
    switch (answer) {
    case Answer::Silent:
        return "silent";
    case Answer::Garbage:
        return "garbage";
    case Answer::Exception:
        return "exception";
    case Answer::Normal:
        break;
    }
    return "normal";
}

const char *kind_name(RequestKind kind)
{
    return kind == RequestKind::Read ? "read" : kind == RequestKind::Write ? "write" : "other";
}

// Owns everything it holds: every way out of main gives it all back.
struct Simulator {
    Simulator() = default;
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;
    ~Simulator()
    {
        if (ctx != nullptr) {
            // The master is ours to close, not libmodbus's.
            modbus_set_socket(ctx, -1);
            modbus_free(ctx);
        }
        if (map != nullptr)
            modbus_mapping_free(map);
        if (slave_keeper >= 0)
            close(slave_keeper);
        if (master >= 0)
            close(master);
    }

    modbus_t *ctx = nullptr;
    modbus_mapping_t *map = nullptr;
    int master = -1;
    int slave_keeper = -1;
    Answer read_answer = Answer::Normal;
    Answer write_answer = Answer::Normal;
    int delay_ms = 0;
    unsigned garbage_turn = 0;
    bool stdin_open = true;
    bool quit = false;
    std::string pending; // a command line still coming in
    bool discarding = false; // inside an over-long line
};

uint16_t word_at(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint16_t crc16(const std::vector<uint8_t> &frame)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

void append_crc(std::vector<uint8_t> &frame)
{
    const uint16_t crc = crc16(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

// Whether libmodbus takes this request as a valid write of holding registers
// (it answers the others with an exception and changes nothing).
bool holding_write_accepted(const uint8_t *req, int length)
{
    const int count = kPlcHoldingCount;
    switch (req[1]) {
    case 6:
        return length >= 8 && word_at(req + 2) < count;
    case 16: {
        if (length < 9)
            return false;
        const int addr = word_at(req + 2), nb = word_at(req + 4);
        return nb >= 1 && nb <= MODBUS_MAX_WRITE_REGISTERS && req[6] == nb * 2 && addr + nb <= count;
    }
    case 22:
        return length >= 10 && word_at(req + 2) < count;
    case 23: {
        if (length < 13)
            return false;
        const int read_addr = word_at(req + 2), read_nb = word_at(req + 4);
        const int write_addr = word_at(req + 6), write_nb = word_at(req + 8);
        return write_nb >= 1 && write_nb <= MODBUS_MAX_WR_WRITE_REGISTERS && read_nb >= 1 &&
               read_nb <= MODBUS_MAX_WR_READ_REGISTERS && req[10] == write_nb * 2 && write_addr + write_nb <= count &&
               read_addr + read_nb <= count;
    }
    default:
        return false;
    }
}

// The holding registers as an accepted write leaves them, the way libmodbus
// will apply it.
void apply_holding_write(uint16_t *regs, const uint8_t *req)
{
    switch (req[1]) {
    case 6:
        regs[word_at(req + 2)] = word_at(req + 4);
        break;
    case 16:
        for (int i = 0; i < word_at(req + 4); ++i)
            regs[word_at(req + 2) + i] = word_at(req + 7 + 2 * i);
        break;
    case 22: {
        const uint16_t and_mask = word_at(req + 4), or_mask = word_at(req + 6);
        uint16_t &reg = regs[word_at(req + 2)];
        reg = static_cast<uint16_t>((reg & and_mask) | (or_mask & ~and_mask));
        break;
    }
    case 23:
        for (int i = 0; i < word_at(req + 8); ++i)
            regs[word_at(req + 6) + i] = word_at(req + 11 + 2 * i);
        break;
    }
}

// The answer a working PLC would give, without its CRC; empty when the
// request is not one whose answer can be garbled meaningfully.
std::vector<uint8_t> normal_answer(const Simulator &sim, const uint8_t *req, int length)
{
    std::vector<uint8_t> frame;
    if (length < 8)
        return frame;
    const uint8_t function = req[1];
    if (function == 3 || function == 4) {
        const uint16_t *table = function == 4 ? sim.map->tab_input_registers : sim.map->tab_registers;
        const int size = function == 4 ? kPlcInputCount : kPlcHoldingCount;
        const int addr = word_at(req + 2), nb = word_at(req + 4);
        frame = {req[0], function, static_cast<uint8_t>(nb * 2)};
        for (int i = 0; i < nb; ++i) {
            const uint16_t v = (addr + i < size) ? table[addr + i] : 0;
            frame.push_back(static_cast<uint8_t>(v >> 8));
            frame.push_back(static_cast<uint8_t>(v & 0xFF));
        }
    } else if (function == 6 || function == 16) {
        frame.assign(req, req + 6);
    }
    return frame;
}

// A malformed answer; the kinds take turns, so a run of them tries every way
// a reply can be broken.
std::vector<uint8_t> garbage_answer(Simulator &sim, const uint8_t *req, int length)
{
    std::vector<uint8_t> frame = normal_answer(sim, req, length);
    const unsigned kind = sim.garbage_turn++ % 6;
    if (frame.empty() || kind == 4) // noise
        return {0x55, 0xAA, 0xFF, 0x00, 0x13, 0x37, 0xA5, 0x5A};
    switch (kind) {
    case 0: // bad CRC
        append_crc(frame);
        frame.back() ^= 0xFF;
        return frame;
    case 1: // another slave answers
        frame[0] = static_cast<uint8_t>(frame[0] + 1);
        break;
    case 2: // wrong function
        frame[1] = static_cast<uint8_t>(frame[1] ^ 0x01);
        break;
    case 3: // cut short: the rest never comes
        frame.resize(4);
        return frame;
    case 5: // a count that does not match the request
        if (frame[1] == 3 || frame[1] == 4)
            frame[2] = static_cast<uint8_t>(frame[2] - 2);
        else
            frame[5] = static_cast<uint8_t>(frame[5] + 1);
        break;
    }
    append_crc(frame);
    return frame;
}

void write_frame(const Simulator &sim, const std::vector<uint8_t> &frame)
{
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = write(sim.master, frame.data() + done, frame.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            complain("cannot write to the pty: %s", strerror(errno));
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void serve_request(Simulator &sim)
{
    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    const int length = modbus_receive(sim.ctx, req);
    // 0: a request for another slave; -1: a frame that did not check out.
    // Neither gets an answer, as on a real bus.
    if (length <= 0)
        return;

    const RequestKind kind = kind_of(req[1]);
    const Answer answer = kind == RequestKind::Read ? sim.read_answer
                          : kind == RequestKind::Write ? sim.write_answer
                                                       : Answer::Normal;
    if (answer != Answer::Normal)
        say("%s %s\n", answer_name(answer), kind_name(kind));
    if (answer == Answer::Silent)
        return;
    // A write is taken, and printed, as it arrives; a slow PLC is slow to
    // answer it. Whoever waits for the answer finds the line already there.
    if (answer == Answer::Normal && holding_write_accepted(req, length)) {
        uint16_t after[kPlcHoldingCount];
        std::memcpy(after, sim.map->tab_registers, sizeof after);
        apply_holding_write(after, req);
        say("holding %u %u %u\n", after[kPlcHoldingBgLed], after[kPlcHoldingRoomLight],
            after[kPlcHoldingWhitePlate]);
    }
    if (sim.delay_ms > 0)
        usleep(static_cast<useconds_t>(sim.delay_ms) * 1000);

    switch (answer) {
    case Answer::Normal:
        modbus_reply(sim.ctx, req, length, sim.map);
        break;
    case Answer::Exception:
        modbus_reply_exception(sim.ctx, req, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        break;
    case Answer::Garbage:
        write_frame(sim, garbage_answer(sim, req, length));
        break;
    case Answer::Silent:
        break;
    }
}

bool parse_number(const std::string &word, long max, long &value)
{
    if (word.empty() || word.size() > 10)
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    value = std::strtol(word.c_str(), nullptr, 10);
    return value <= max;
}

// "silent", "silent read", "silent write": which requests a mode is for.
bool set_mode(Simulator &sim, Answer mode, const std::vector<std::string> &words)
{
    if (words.size() == 1) {
        sim.read_answer = sim.write_answer = mode;
        return true;
    }
    if (words.size() == 2 && words[1] == "read") {
        sim.read_answer = mode;
        return true;
    }
    if (words.size() == 2 && words[1] == "write") {
        sim.write_answer = mode;
        return true;
    }
    complain("%s takes nothing, \"read\" or \"write\"", words[0].c_str());
    return false;
}

void run_command(Simulator &sim, const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return;
    const std::string &verb = words[0];
    bool ok = false;
    if (verb == "input") {
        long v[kPlcInputCount];
        ok = words.size() == 1 + kPlcInputCount;
        for (int i = 0; ok && i < kPlcInputCount; ++i)
            ok = parse_number(words[1 + i], 65535, v[i]);
        if (ok)
            for (int i = 0; i < kPlcInputCount; ++i)
                sim.map->tab_input_registers[i] = static_cast<uint16_t>(v[i]);
        else
            complain("input needs three register values from 0 to 65535: \"%s\"", line.c_str());
    } else if (verb == "silent") {
        ok = set_mode(sim, Answer::Silent, words);
    } else if (verb == "garbage") {
        ok = set_mode(sim, Answer::Garbage, words);
    } else if (verb == "exception") {
        ok = set_mode(sim, Answer::Exception, words);
    } else if (verb == "answer") {
        ok = words.size() == 1;
        if (ok)
            sim.read_answer = sim.write_answer = Answer::Normal;
        else
            complain("answer takes no arguments: \"%s\"", line.c_str());
    } else if (verb == "delay") {
        long ms = 0;
        ok = words.size() == 2 && parse_number(words[1], kMaxDelayMs, ms);
        if (ok)
            sim.delay_ms = static_cast<int>(ms);
        else
            complain("delay needs milliseconds from 0 to %d: \"%s\"", kMaxDelayMs, line.c_str());
    } else if (verb == "quit") {
        ok = words.size() == 1;
        if (ok)
            sim.quit = true;
        else
            complain("quit takes no arguments: \"%s\"", line.c_str());
    } else {
        complain("unknown command \"%s\" (commands: input, silent, garbage, exception, delay, answer, quit;"
                 " see --help)",
                 verb.c_str());
    }
    if (ok) {
        std::string normalised = verb;
        for (size_t i = 1; i < words.size(); ++i)
            normalised += " " + words[i];
        say("ok %s\n", normalised.c_str());
    }
}

void read_commands(Simulator &sim)
{
    char buffer[512];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN)
            sim.stdin_open = false;
        return;
    }
    if (n == 0) {
        sim.stdin_open = false;
        if (!sim.pending.empty() && !sim.discarding)
            run_command(sim, sim.pending);
        sim.pending.clear();
        return;
    }
    for (ssize_t i = 0; i < n && !sim.quit; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
            if (!sim.discarding)
                run_command(sim, sim.pending);
            sim.pending.clear();
            sim.discarding = false;
        } else if (!sim.discarding) {
            if (sim.pending.size() >= kMaxCommandLine) {
                complain("command line longer than %d characters, ignored", kMaxCommandLine);
                sim.pending.clear();
                sim.discarding = true;
            } else {
                sim.pending += c;
            }
        }
    }
}

bool make_raw(int fd)
{
    struct termios tios;
    if (tcgetattr(fd, &tios) != 0)
        return false;
    cfmakeraw(&tios);
    return tcsetattr(fd, TCSANOW, &tios) == 0;
}

// The link at PATH, replacing an old link but nothing else.
bool make_link(const std::string &path, const std::string &target)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            complain("%s exists and is not a symbolic link; not replacing it", path.c_str());
            return false;
        }
        unlink(path.c_str());
    }
    if (symlink(target.c_str(), path.c_str()) != 0) {
        complain("cannot link %s to %s: %s", path.c_str(), target.c_str(), strerror(errno));
        return false;
    }
    return true;
}

void remove_link(const std::string &path, const std::string &target)
{
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == target)
        unlink(path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::string link_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--link" && i + 1 < argc && argv[i + 1][0] != '\0') {
            link_path = argv[++i];
        } else {
            complain("unknown or incomplete option \"%s\"", arg.c_str());
            fputs(kUsage, stderr);
            return 2;
        }
    }

    struct sigaction stop = {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Simulator sim;
    sim.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (sim.master < 0 || grantpt(sim.master) != 0 || unlockpt(sim.master) != 0) {
        complain("cannot create a pseudo-terminal: %s", strerror(errno));
        return 1;
    }
    const char *slave_name = ptsname(sim.master);
    if (slave_name == nullptr) {
        complain("cannot name the pseudo-terminal: %s", strerror(errno));
        return 1;
    }
    const std::string slave_path = slave_name;
    // Holding the slave side open keeps the pty alive while the program is
    // not connected (a master with no slave open reads as hung up), and makes
    // it raw from the start, so nothing is echoed or translated before the
    // program sets the line up.
    sim.slave_keeper = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    if (sim.slave_keeper < 0 || !make_raw(sim.slave_keeper) || !make_raw(sim.master)) {
        complain("cannot set up %s: %s", slave_path.c_str(), strerror(errno));
        return 1;
    }

    sim.ctx = modbus_new_rtu(slave_path.c_str(), kPlcBaud, kPlcParity, kPlcDataBits, kPlcStopBits);
    sim.map = modbus_mapping_new(0, 0, kPlcHoldingCount, kPlcInputCount);
    if (sim.ctx == nullptr || sim.map == nullptr) {
        complain("cannot set up the Modbus slave: %s", modbus_strerror(errno));
        return 1;
    }
    modbus_set_slave(sim.ctx, kPlcSlaveId);
    modbus_set_byte_timeout(sim.ctx, 0, kByteTimeoutUs);
    modbus_set_error_recovery(sim.ctx, MODBUS_ERROR_RECOVERY_PROTOCOL);
    // libmodbus serves on a descriptor it did not open: the pty's master.
    modbus_set_socket(sim.ctx, sim.master);

    if (!link_path.empty() && !make_link(link_path, slave_path))
        return 1;
    say("%s\n", slave_path.c_str());

    while (!g_stop && !sim.quit) {
        struct pollfd fds[2] = {{sim.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const nfds_t count = sim.stdin_open ? 2 : 1;
        const int ready = poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            complain("poll: %s", strerror(errno));
            break;
        }
        // Commands first: one that arrived with a request applies to it.
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            read_commands(sim);
        if (sim.quit)
            break;
        if (fds[0].revents & POLLIN)
            serve_request(sim);
        else if (fds[0].revents & (POLLHUP | POLLERR)) {
            complain("the pseudo-terminal hung up");
            break;
        }
    }

    if (!link_path.empty())
        remove_link(link_path, slave_path);
    return 0;
}

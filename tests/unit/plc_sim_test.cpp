// tavo-plc-sim itself: its command line, its commands, and its answers to a
// plain libmodbus master, so the link's tests stand on a simulator that is
// known to behave like the PLC.
#include "cabinet/plc_registers.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The status keeps -1 when the simulator was ended by a signal; otherwise it is the exit code.
struct SimRun {
    int status = -1;
    std::string out, err;
};

// Reads until end of file or an error. End of file comes only once every copy of the pipe's write
// end is closed, so callers close their own first.
std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs the simulator to its end with these arguments and this input.
SimRun run_sim(const std::vector<std::string> &args, const std::string &input)
{
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The originals go once they are duplicated. A copy of in[1] left open in the child would
        // keep its own standard input from ever ending.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        // execv() wants pointers to non-const characters but doesn't change them; the strings
        // belong to args, which outlives the call.
        std::vector<char *> argv = {const_cast<char *>(TAVO_PLC_SIM_PATH)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TAVO_PLC_SIM_PATH, argv.data());
        // Reached only when execv() fails. _exit() skips the exit handlers and buffers copied from
        // the test process, and 127 is the shell's status for a program not found.
        _exit(127);
    }
    // With these ends still open here, drain() below would wait forever for an end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The input is small enough for the pipe.
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Gives the simulator end of input after the last command.
    close(in[1]);
    SimRun run;
    // The two streams are read one after the other, which relies on the error text fitting in its
    // pipe while standard output is still being drained.
    run.out = drain(out[0]);
    run.err = drain(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    // Waiting comes after draining: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string first_line(const std::string &text)
{
    // Without a newline find() gives npos, and substr() then returns the whole text.
    return text.substr(0, text.find('\n'));
}

// A plain Modbus RTU master on the simulator's pty, set up as the link is.
struct Master {
    modbus_t *ctx = nullptr;
    explicit Master(const std::string &port)
    {
        ctx = modbus_new_rtu(port.c_str(), kPlcBaud, kPlcParity, kPlcDataBits, kPlcStopBits);
        modbus_set_slave(ctx, kPlcSlaveId);
        // 0 s and 300000 µs: a silent simulator costs a request 300 ms, and an answer delayed by
        // 100 ms still arrives in time.
        modbus_set_response_timeout(ctx, 0, 300000);
        // After a malformed answer libmodbus pauses and flushes the line, so leftover bytes aren't
        // read as the start of the next answer.
        modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_PROTOCOL);
        EXPECT_EQ(modbus_connect(ctx), 0);
    }
    ~Master()
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};

TEST(PlcSim, HelpAndBadOptions)
{
    const SimRun help = run_sim({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    // rfind() with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(help.out.rfind("usage: tavo-plc-sim [--link PATH]\n", 0), 0u) << help.out;

    const struct {
        std::vector<std::string> args;
        const char *error;
    } bad[] = {
        {{"--bogus"}, "tavo-plc-sim: unknown or incomplete option \"--bogus\"\n"},
        {{"--link"}, "tavo-plc-sim: unknown or incomplete option \"--link\"\n"},
        {{"--link", ""}, "tavo-plc-sim: unknown or incomplete option \"--link\"\n"},
        {{"/dev/pts/1"}, "tavo-plc-sim: unknown or incomplete option \"/dev/pts/1\"\n"},
    };
    // A bad command line exits with 2, apart from the 1 for a link that can't be made. Standard
    // output stays empty, so nobody reading it mistakes the usage text for a pty path.
    for (const auto &b : bad) {
        const SimRun run = run_sim(b.args, "");
        EXPECT_EQ(run.status, 2) << b.error;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(b.error, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: tavo-plc-sim"), std::string::npos);
    }
}

TEST(PlcSim, BadCommandsAreNamedAndChangeNothing)
{
    // Nine bad commands, two blank lines, then two good ones. 70000 is beyond a 16-bit register
    // and 10001 is one past the longest delay. The blank lines bring neither an error nor an "ok",
    // and the extra spaces in the last input are accepted.
    const SimRun run = run_sim({}, "bogus\ninput 1 2\ninput 1 2 70000\ninput 1 2 x\ndelay\ndelay 10001\n"
                                "silent sometimes\ngarbage read write\nanswer now\n\n   \ninput  4   5 6\nquit\n");
    EXPECT_EQ(run.status, 0);
    const std::string expected_err =
        "tavo-plc-sim: unknown command \"bogus\" (commands: input, silent, garbage, exception, delay, answer, "
        "quit; see --help)\n"
        "tavo-plc-sim: input needs three register values from 0 to 65535: \"input 1 2\"\n"
        "tavo-plc-sim: input needs three register values from 0 to 65535: \"input 1 2 70000\"\n"
        "tavo-plc-sim: input needs three register values from 0 to 65535: \"input 1 2 x\"\n"
        "tavo-plc-sim: delay needs milliseconds from 0 to 10000: \"delay\"\n"
        "tavo-plc-sim: delay needs milliseconds from 0 to 10000: \"delay 10001\"\n"
        "tavo-plc-sim: silent takes nothing, \"read\" or \"write\"\n"
        "tavo-plc-sim: garbage takes nothing, \"read\" or \"write\"\n"
        "tavo-plc-sim: answer takes no arguments: \"answer now\"\n";
    EXPECT_EQ(run.err, expected_err);
    // The path, then only the good commands.
    const std::string path = first_line(run.out);
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << run.out;
    // Skips the path and its newline. The echo has single spaces, so "input  4   5 6" was split
    // into words and not repeated as typed.
    EXPECT_EQ(run.out.substr(path.size() + 1), "ok input 4 5 6\nok quit\n");
}

TEST(PlcSim, LinkIsMadeAndRemovedButNeverReplacesAFile)
{
    TempRoot root;
    const std::string link = root.path("/tmp/plc");
    const SimRun run = run_sim({"--link", link}, "quit\n");
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat st;
    // lstat() looks at the link itself. stat() would follow it to the vanished pty and fail even
    // if the link were still there.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the simulator";

    // While it runs, the link leads to the pty it printed.
    {
        // The old link leads to an existing file, so replacing it is tested on a link that isn't
        // dangling.
        root.write("/tmp/old", "");
        ASSERT_EQ(symlink(root.path("/tmp/old").c_str(), link.c_str()), 0);
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child still holds its inherited in[1], so closing ours doesn't end its input;
            // the quit command is what stops it.
            execl(TAVO_PLC_SIM_PATH, TAVO_PLC_SIM_PATH, "--link", link.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        std::string printed;
        char c;
        // Blocks until the path line is complete, which also holds back the look at the link until
        // the simulator has started.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            printed += c;
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), printed) << "an old link is replaced";
        ASSERT_EQ(write(in[1], "quit\n", 5), 5);
        close(in[1]);
        waitpid(pid, nullptr, 0);
        close(out[0]);
        EXPECT_NE(lstat(link.c_str(), &st), 0);
    }

    // An ordinary file in the link's place makes the simulator exit with 1 and leave the contents
    // alone.
    root.write("/tmp/plc", "not a link");
    const SimRun refused = run_sim({"--link", link}, "quit\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tavo-plc-sim: " + link + " exists and is not a symbolic link; not replacing it\n");
    EXPECT_EQ(root.read("/tmp/plc"), "not a link");
}

TEST(PlcSim, ServesTheRegisterMapAndPrintsEveryHoldingWrite)
{
    PlcSimProcess sim;
    Master master(sim.port());
    // Filled with nines so that the zeros have to come from the simulator.
    uint16_t regs[kPlcInputCount] = {9, 9, 9};
    ASSERT_EQ(modbus_read_input_registers(master.ctx, 0, kPlcInputCount, regs), kPlcInputCount);
    // The values are added as int, where three 16-bit numbers can't wrap, so a sum of zero means
    // each is zero.
    EXPECT_EQ(regs[0] + regs[1] + regs[2], 0) << "the inputs start at zero";

    ASSERT_TRUE(sim.command("input 1 65535 7"));
    ASSERT_EQ(modbus_read_input_registers(master.ctx, 0, kPlcInputCount, regs), kPlcInputCount);
    EXPECT_EQ(regs[0], 1);
    EXPECT_EQ(regs[1], 65535);
    EXPECT_EQ(regs[2], 7);

    // Taken before the writes, so the comparison at the end covers what they print and nothing
    // earlier.
    const size_t from = sim.line_count();
    const uint16_t three[kPlcHoldingCount] = {1, 0, 1};
    ASSERT_EQ(modbus_write_registers(master.ctx, 0, kPlcHoldingCount, three), kPlcHoldingCount);
    // The same values again: a repeated write is printed too, though no register changes.
    ASSERT_EQ(modbus_write_registers(master.ctx, 0, kPlcHoldingCount, three), kPlcHoldingCount);
    // A single-register write prints the whole map as it then stands: 1 0 1 becomes 1 1 1.
    ASSERT_EQ(modbus_write_register(master.ctx, kPlcHoldingRoomLight, 1), 1);
    // Outside the map: refused, not printed.
    EXPECT_EQ(modbus_write_registers(master.ctx, 1, kPlcHoldingCount, three), -1);
    // Starting at 1, three registers run past the end of the map. libmodbus hands the PLC's
    // exception over in errno.
    EXPECT_EQ(errno, EMBXILADD);
    uint16_t holding[kPlcHoldingCount] = {};
    ASSERT_EQ(modbus_read_registers(master.ctx, 0, kPlcHoldingCount, holding), kPlcHoldingCount);
    EXPECT_EQ(holding[kPlcHoldingRoomLight], 1);
    // The simulator's output reaches us through a pipe and a reader thread.
    sim.wait_for([&](const std::vector<std::string> &l) { return l.size() >= from + 3; }, 5000);
    const auto lines = sim.lines();
    // An exact comparison, so a line for the refused write or for a read would fail it.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end()),
              (std::vector<std::string>{"holding 1 0 1", "holding 1 0 1", "holding 1 1 1"}));
}

TEST(PlcSim, FaultModesFailTheMasterTheWayTheyShould)
{
    PlcSimProcess sim;
    Master master(sim.port());
    uint16_t regs[kPlcInputCount];
    const uint16_t on[kPlcHoldingCount] = {1, 1, 1};

    ASSERT_TRUE(sim.command("exception write"));
    // The fault is limited to writes; a read in the same mode is still answered.
    EXPECT_EQ(modbus_read_input_registers(master.ctx, 0, kPlcInputCount, regs), kPlcInputCount);
    EXPECT_EQ(modbus_write_registers(master.ctx, 0, kPlcHoldingCount, on), -1);
    EXPECT_EQ(errno, EMBXSFAIL);

    ASSERT_TRUE(sim.command("silent read"));
    EXPECT_EQ(modbus_read_input_registers(master.ctx, 0, kPlcInputCount, regs), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    ASSERT_TRUE(sim.command("answer"));
    // Named without a direction, unlike the modes above; the loop tries it on reads.
    ASSERT_TRUE(sim.command("garbage"));
    // Repeated because the malformed answers come in more than one form, and the master has to
    // reject each.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(modbus_read_input_registers(master.ctx, 0, kPlcInputCount, regs), -1) << "malformed answer " << i;
        // Drops whatever the bad answer left in the line, so that the next round judges its own
        // answer.
        modbus_flush(master.ctx);
    }

    ASSERT_TRUE(sim.command("answer"));
    ASSERT_TRUE(sim.command("delay 100"));
    EXPECT_EQ(modbus_write_registers(master.ctx, 0, kPlcHoldingCount, on), kPlcHoldingCount)
        << "a slow answer within the timeout still counts";

    // The write's line comes through the output pipe and may lag behind the answer the master
    // already has.
    sim.wait_for([](const std::vector<std::string> &l) { return !PlcSimProcess::writes(l).empty(); }, 5000);
    const auto lines = sim.lines();
    // One line for each request that met the fault, so these counts also show that the master
    // didn't send any of them twice.
    EXPECT_EQ(PlcSimProcess::count(lines, "exception write"), 1u);
    EXPECT_EQ(PlcSimProcess::count(lines, "silent read"), 1u);
    EXPECT_EQ(PlcSimProcess::count(lines, "garbage read"), 12u);
    // The write refused with an exception carried the same 1 1 1, so it would show here as a
    // second entry.
    EXPECT_EQ(PlcSimProcess::writes(lines), (std::vector<std::array<int, 3>>{{1, 1, 1}}))
        << "only the write that was answered normally was taken";
}

} // namespace

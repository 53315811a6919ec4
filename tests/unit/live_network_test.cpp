// The network dialog's reading of eth0 against a real interface: a veth end
// named eth0 in a network namespace of its own (the pair's other end there
// too), with a known MAC address,
// address and routes. The reading runs inside the namespace (ip netns exec
// also mounts that namespace's /sys for it) through the real getifaddrs,
// /proc/net/route and /sys/class/net.
#include "platform/system_commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

class LiveNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns_ = "tavo-net-" + std::to_string(getpid());
        if (geteuid() != 0 || run_quiet({"ip", "netns", "add", ns_}) != 0)
            GTEST_SKIP() << "network namespaces are not allowed here (needs root and ip netns)";
        made_ = true;
        const std::vector<std::vector<std::string>> steps = {
            // Both ends inside the namespace: nothing of it shows on the host.
            {"ip", "-n", ns_, "link", "add", "eth0", "type", "veth", "peer", "name", "peer0"},
            {"ip", "-n", ns_, "link", "set", "eth0", "address", "02:5a:11:22:33:44"},
            {"ip", "-n", ns_, "addr", "add", "10.77.3.20/24", "dev", "eth0"},
            {"ip", "-n", ns_, "link", "set", "eth0", "up"},
            {"ip", "-n", ns_, "link", "set", "peer0", "up"},
            // A route before the default one in the table.
            {"ip", "-n", ns_, "route", "add", "10.99.0.0/16", "via", "10.77.3.5", "dev", "eth0"},
            {"ip", "-n", ns_, "route", "add", "default", "via", "10.77.3.1", "dev", "eth0"},
        };
        for (const auto &step : steps)
            ASSERT_EQ(run_quiet(step), 0) << step[3] << " " << step[4];
    }

    void TearDown() override
    {
        if (made_)
            run_quiet({"ip", "netns", "del", ns_});
    }

    static int run_quiet(const std::vector<std::string> &argv)
    {
        std::string out;
        return run_program_output(argv, &out);
    }

    std::string ns_;
    bool made_ = false;
};

TEST_F(LiveNetwork, TheDialogReadsTheInterfaceAsConfigured)
{
    std::string out;
    ASSERT_EQ(run_program_output({"ip", "netns", "exec", ns_, "env", "-u", "TAVO_ROOT", LIVE_NETWORK_PROBE}, &out,
                                 ProgramErrors::shown),
              0);
    EXPECT_EQ(out, "02:5a:11:22:33:44\n10.77.3.20\n255.255.255.0\n10.77.3.1\n");
}

} // namespace

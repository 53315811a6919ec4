// CPU the running program spends on the live view and on the frozen view:
// the real binary with the simulated camera on the bench's X server, a
// fresh root each run. The simulated camera runs inside the program (on the
// camera worker, while it waits for a frame), so its frame generator's part
// is measured here on its own, per frame, and taken off at the camera's
// 15 frames a second: what is left is the program's own.
//
// The PLC answers as on the cabinet: tavo-plc-sim behind a line paced as a
// real one (bench/paced_line.h), so the PLC worker cycles throughout (a run
// in which the simulator saw no register write is refused).
//
// Each run: the program started, live frames awaited, a warm-up, the live
// window; then the Freeze button, a settling pause, the frozen window.
// Prints one line per run and the min / median / max of the runs; with
// TAVO_BENCH_RATIOS=FILE appends the goals to FILE (benchmark, ratio, target,
// min, median, max), from which bench/run prints its table.
//
//   live_cpu_bench [runs [seconds]]      (default 3 runs of 10 s each)
#include "bench/paced_line.h"
#include "sim/frame_generator.h"
#include "tests/e2e/x_session.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/temp_root.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kFramesPerSecond = 15.0;
constexpr int kStartTimeoutMs = 30000;
// Faces of the main window's Freeze button and the camera area, screen
// coordinates.
constexpr int kFreezeX = 643, kFreezeY = 128, kFreezeW = 137, kFreezeH = 66;
constexpr Area kCameraArea = {175, 0, 450, 600};

// CPU time one thread has run, from the scheduler's own account
// (nanoseconds, unlike the 10 ms ticks of stat).
struct ThreadCpu {
    std::string name;
    double seconds = 0;
    long switches = 0; // voluntary and involuntary
};

std::string read_all(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<long, ThreadCpu> thread_cpu(pid_t pid)
{
    std::map<long, ThreadCpu> threads;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(task.c_str());
    if (dir == nullptr)
        return threads;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = task + "/" + e->d_name;
        ThreadCpu t;
        std::istringstream sched(read_all(base + "/schedstat"));
        double run_ns = 0;
        if (!(sched >> run_ns))
            continue;
        t.seconds = run_ns / 1e9;
        t.name = read_all(base + "/comm");
        if (!t.name.empty() && t.name.back() == '\n')
            t.name.pop_back();
        std::istringstream status(read_all(base + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                t.switches += std::atol(line.substr(line.find(':') + 1).c_str());
        threads[std::atol(e->d_name)] = t;
    }
    closedir(dir);
    return threads;
}

struct Window_ {
    double cpu_share = 0;     // of one core, whole program
    double camera_share = 0;  // of one core, the camera worker alone
    double plc_share = 0;     // of one core, the PLC worker alone
    double switches_per_s = 0;
};

// The program's CPU over `seconds` of wall time.
Window_ measure(pid_t pid, double seconds)
{
    const auto before = thread_cpu(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = thread_cpu(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Window_ w;
    double cpu = 0, camera = 0, plc = 0;
    long switches = 0;
    for (const auto &[tid, a] : after) {
        auto b = before.find(tid);
        const double spent = a.seconds - (b != before.end() ? b->second.seconds : 0.0);
        cpu += spent;
        switches += a.switches - (b != before.end() ? b->second.switches : 0);
        if (a.name == "CCD_comm")
            camera += spent;
        if (a.name == "PLC_comm")
            plc += spent;
    }
    w.plc_share = plc / wall;
    w.cpu_share = cpu / wall;
    w.camera_share = camera / wall;
    w.switches_per_s = double(switches) / wall;
    return w;
}

// Thread CPU of one generated frame of the live format, as the simulated
// camera makes them: a fresh noise pattern each time.
double generator_seconds_per_frame()
{
    SimFrameFormat format;
    format.pixelformat = V4L2_PIX_FMT_GREY;
    format.width = kSimSensorWidth;
    format.height = kSimSensorHeight;
    format.bytesperline = kSimSensorWidth;
    format.sizeimage = kSimSensorWidth * kSimSensorHeight;
    frame_generator_configure(format);
    std::vector<uint8_t> frame(format.sizeimage);
    frame_generator_generate(frame.data(), 1.0, 0);
    constexpr int kFrames = 60;
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    for (int i = 1; i <= kFrames; ++i)
        frame_generator_generate(frame.data(), 1.0, uint32_t(i));
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return ((b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9) / kFrames;
}

std::string load()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

struct Run {
    Window_ live, frozen;
    double generator = 0; // share of one core at the camera's rate
};

bool run_once(double seconds, Run &run)
{
    TempRoot root;
    // The factory settings: 50 % mask, exposure within free run.
    root.write("/etc/tavo.conf", "");
    XSession x;
    PlcSimProcess plc;
    PacedLine line(plc.port());
    TavoProcess tavo(root.dir(), {"TAVO_PLC_PORT=" + line.port(), "P95D_ABSENT=1"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    if (main == 0) {
        fprintf(stderr, "live_cpu_bench: the main window never appeared\n");
        return false;
    }
    // Frames arrive: the picture changes (every frame has its own noise).
    const Screenshot first = x.screenshot();
    if (!eventually([&] { return x.screenshot().differs_in(first, kCameraArea); }, 10000)) {
        fprintf(stderr, "live_cpu_bench: no live picture\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const size_t lines_before = plc.line_count();
    run.live = measure(tavo.pid(), seconds);
    if (PlcSimProcess::writes(plc.lines(), lines_before).empty()) {
        fprintf(stderr, "live_cpu_bench: the PLC worker wrote no register while measured\n");
        return false;
    }

    const Screenshot live = x.screenshot();
    x.click(kFreezeX + kFreezeW / 2, kFreezeY + kFreezeH / 2);
    if (!eventually([&] { return x.screenshot().differs_in(live, kFreezeX, kFreezeY, kFreezeW, kFreezeH); }, 5000)) {
        fprintf(stderr, "live_cpu_bench: the Freeze button does not show frozen\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.frozen = measure(tavo.pid(), seconds);
    x.send_delete(main);
    tavo.wait_exit(5000);
    return true;
}

struct Spread {
    double min, median, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10.0;
    // The program is in the build folder's runtime/, beside this one's
    // bench/; found from this program's own place unless told.
    if (std::getenv("TAVO_TEST_BINARY_DIR") == nullptr) {
        std::string bench;
        if (const char *dir = std::getenv("TAVO_BENCH_DIR")) {
            bench = dir;
        } else {
            char self[4096];
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            bench = n > 0 ? std::string(self, size_t(n)) : std::string();
            bench = bench.substr(0, bench.rfind('/'));
        }
        const std::string build = bench + "/..";
        setenv("TAVO_TEST_BINARY_DIR", build.c_str(), 1);
    }

    std::vector<double> live, live_own, frozen, camera, plc, switches, frozen_switches;
    printf("live view CPU, %% of one core, %g s windows (generator's share taken off at %g fps)\n", seconds,
           kFramesPerSecond);
    printf("  %-4s %8s %10s %8s %8s %8s %9s %8s %9s  %s\n", "run", "live", "generator", "own", "camera", "PLC",
           "switch/s", "frozen", "switch/s", "load");
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!run_once(seconds, r))
            return 1;
        r.generator = generator_seconds_per_frame() * kFramesPerSecond;
        const double own = r.live.cpu_share - r.generator;
        printf("  %-4d %8.2f %10.2f %8.2f %8.2f %8.2f %9.0f %8.2f %9.0f  %s\n", i + 1, 100 * r.live.cpu_share,
               100 * r.generator, 100 * own, 100 * r.live.camera_share, 100 * r.live.plc_share, r.live.switches_per_s,
               100 * r.frozen.cpu_share, r.frozen.switches_per_s, load().c_str());
        live.push_back(100 * r.live.cpu_share);
        live_own.push_back(100 * own);
        frozen.push_back(100 * r.frozen.cpu_share);
        camera.push_back(100 * r.live.camera_share);
        plc.push_back(100 * r.live.plc_share);
        switches.push_back(r.live.switches_per_s);
        frozen_switches.push_back(r.frozen.switches_per_s);
    }

    FILE *ratios = nullptr;
    if (const char *path = std::getenv("TAVO_BENCH_RATIOS"))
        ratios = fopen(path, "a");
    printf("min / median / max\n");
    auto line = [&](const char *label, const std::vector<double> &v, const char *target) {
        const Spread s = spread(v);
        printf("  %-48s %7.2f %7.2f %7.2f%s%s\n", label, s.min, s.median, s.max, target[0] ? "  target " : "",
               target);
        if (ratios != nullptr && target[0])
            fprintf(ratios, "live_cpu_bench\t%s\t%s\t%.2f\t%.2f\t%.2f\n", label, target, s.min, s.median, s.max);
    };
    line("live view, whole program, % of a core", live, "");
    line("live view, program's own, % of a core", live_own, "< 3");
    line("live view, camera worker, % of a core", camera, "");
    line("live view, PLC worker, % of a core", plc, "");
    line("live view, context switches a second", switches, "");
    line("frozen view, % of a core", frozen, "< 1");
    line("frozen view, context switches a second", frozen_switches, "");
    if (ratios != nullptr)
        fclose(ratios);
    return 0;
}

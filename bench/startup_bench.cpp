// Time from process start to its 800 x 600 window being mapped: the program
// itself (in a fresh root) beside an empty GTK+ 2 window, in the same run.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include "platform/system_commands.h"
#include "tests/e2e/wm_delete.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string runtime_dir()
{
    const char *dir = std::getenv("TAVO_RUNTIME_DIR");
    return dir != nullptr ? dir : "build/runtime";
}

std::string bench_dir()
{
    const char *dir = std::getenv("TAVO_BENCH_DIR");
    return dir != nullptr ? dir : "build/bench";
}

pid_t spawn_in(const std::string &program, const std::string &cwd, const std::vector<std::string> &extra_env)
{
    BackgroundProgram how;
    how.cwd = cwd;
    how.env.emplace();
    for (char **e = environ; *e != nullptr; ++e)
        how.env->emplace_back(*e);
    how.env->insert(how.env->end(), extra_env.begin(), extra_env.end());
    // The program's own messages would drown the figures.
    how.output = "/dev/null";
    return start_program({program}, how);
}

// Waits for the MapNotify of a full-screen-sized top-level window.
Window wait_for_map(Display *dpy)
{
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify) {
            XWindowAttributes attr;
            if (XGetWindowAttributes(dpy, ev.xmap.window, &attr) && attr.width == 800 && attr.height == 600)
                return ev.xmap.window;
        }
    }
}

void close_and_reap(Display *dpy, Window w, pid_t pid)
{
    send_wm_delete(dpy, w);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(20000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

double time_to_map(Display *dpy, const std::string &program, const std::string &cwd,
                   const std::vector<std::string> &env)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn_in(program, cwd, env);
    if (pid < 0)
        return -1;
    Window w = wait_for_map(dpy);
    const auto mapped = std::chrono::steady_clock::now();
    close_and_reap(dpy, w, pid);
    // Drop the unmap and destroy notifications of this round.
    XSync(dpy, True);
    return std::chrono::duration<double, std::milli>(mapped - start).count();
}

// Both programs in turns within each iteration, so a change in the
// machine's load hits both alike; the ratio is the figure that counts.
void BM_StartupToMappedWindow(benchmark::State &state)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    char root[] = "/tmp/tavo-bench-XXXXXX";
    if (mkdtemp(root) == nullptr) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string r = root;
    std::system(("mkdir -p " + r + "/etc " + r + "/var/tavo_images " + r + "/var/log " + r + "/opt/tavo " + r + "/tmp").c_str());
    const std::vector<std::string> tavo_env = {"TAVO_ROOT=" + r, "TAVO_CAMERA=sim", "TAVO_PLC_PORT=",
                                               "P95D_ABSENT=1"};
    double empty_total = 0, tavo_total = 0;
    for (auto _ : state) {
        const double empty = time_to_map(dpy, bench_dir() + "/empty_window", runtime_dir(), {});
        const double tavo = time_to_map(dpy, runtime_dir() + "/tavo", runtime_dir(), tavo_env);
        if (empty < 0 || tavo < 0) {
            state.SkipWithError("cannot start a program");
            break;
        }
        empty_total += empty;
        tavo_total += tavo;
        state.SetIterationTime((empty + tavo) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = empty_total / n;
    state.counters["tavo_ms"] = tavo_total / n;
    state.counters["ratio"] = tavo_total / empty_total;
    std::system(("rm -rf " + r).c_str());
    XCloseDisplay(dpy);
}

} // namespace

// Each repetition's ratio is one figure; bench/run shows their spread.
BENCHMARK(BM_StartupToMappedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK_MAIN();

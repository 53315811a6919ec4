// The long run: the real program live at the simulated camera's highest
// rate, a capture saved every 30 s, the PLC falling silent for a while at a
// fixed period, and the program's resident memory, CPU, open descriptors and
// threads sampled into a CSV. Not a test: bench/soak/run runs it and draws
// the plot.
//
//   soak MINUTES OUT_DIR [PLC_PERIOD_S PLC_SILENT_S]
//
// Defaults 60 minutes, the PLC silent for 60 s every 600 s. It prints a
// summary line and exits 1 when a save was missed, the PLC dialog did not
// come and go each time, or the program did not exit 0.
#include "platform/system_commands.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/temp_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSaveEvery = 30, kSampleEvery = 30;
const char kCommWarnMarkup[] = "<span font_desc=\"16\" foreground=\"red\">PLC communication error!</span>";
// Exposure and gain remembered, the shortest exposure the live view takes at
// its full rate.
const char kSettings[] = "1,0,1\n1,0\n1,0.010,0.010\n1,40,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
                         "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

using Clock = std::chrono::steady_clock;

struct Sample {
    long rss_kb = 0;
    double cpu_s = 0;
    int fds = 0, threads = 0;
};

int entries_in(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return -1;
    int n = 0;
    while (const dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

Sample sample(pid_t pid)
{
    Sample s;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            s.rss_kb = std::atol(line.c_str() + 6);
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: utime is the 14th.
    std::istringstream after(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; after >> f;)
        fields.push_back(f);
    if (fields.size() > 12)
        s.cpu_s = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / double(sysconf(_SC_CLK_TCK));
    s.fds = entries_in(proc + "/fd");
    s.threads = entries_in(proc + "/task");
    return s;
}

// One capture saved under the default name, then moved out of the store so
// the next one finds the name free.
bool capture_and_save(const XSession &x, const TempRoot &root, int n)
{
    const std::string log = root.path("/dialogs.log");
    const size_t before = dialogs_logged(log);
    x.click(kCaptureX + n % 2, kCaptureY);
    ProbedDialog preview;
    if (!wait_for_probed_dialog(
            log, before, [](const ProbedDialog &d) { return d.button("gtk-save") != nullptr; }, preview, 20000))
        return false;
    const size_t before_save = dialogs_logged(log);
    const ProbedDialog::Button *save = preview.button("gtk-save");
    x.click(save->area.middle_x(), save->area.middle_y());
    ProbedDialog window;
    if (!wait_for_probed_dialog(
            log, before_save, [](const ProbedDialog &d) { return d.button("Save") != nullptr; }, window, 20000))
        return false;
    const ProbedDialog::Button *store = window.button("Save");
    x.click(store->area.middle_x(), store->area.middle_y());
    const std::string file = root.path("/var/tavo_images/XELTA IMAGE.jpeg");
    if (!eventually([&] { return access(file.c_str(), F_OK) == 0; }, 20000))
        return false;
    struct timespec settle = {0, 300 * 1000 * 1000};
    nanosleep(&settle, nullptr);
    const std::string kept = root.path("/saved/" + std::to_string(n) + ".jpeg");
    return rename(file.c_str(), kept.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const std::string out = argc > 2 ? argv[2] : "soak";
    const int plc_period = argc > 3 ? std::atoi(argv[3]) : 600;
    const int plc_silent = argc > 4 ? std::atoi(argv[4]) : 60;
    if (minutes <= 0 || plc_period <= 0 || plc_silent <= 0 || plc_silent >= plc_period) {
        std::fprintf(stderr, "usage: soak MINUTES OUT_DIR [PLC_PERIOD_S PLC_SILENT_S] (silent shorter than the period)\n");
        return 2;
    }
    mkdir(out.c_str(), 0755);
    const char *probe = std::getenv("TAVO_DIALOG_PROBE");
    if (probe == nullptr) {
        std::fprintf(stderr, "soak: TAVO_DIALOG_PROBE names the dialog probe module\n");
        return 2;
    }

    TempRoot root;
    root.write("/etc/tavo.conf", kSettings);
    root.write("/saved/.keep", "");
    PlcSimProcess sim;
    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(probe, root.path("/dialogs.log"),
                                                   {"P95D_ABSENT=1", "TAVO_PLC_PORT=" + sim.port()}));
    const Window main_window = x.wait_for_toplevel(800, 600, 20000);
    if (main_window == 0) {
        std::fprintf(stderr, "soak: no main window\n");
        return 1;
    }

    std::FILE *csv = std::fopen((out + "/soak.csv").c_str(), "w");
    std::fprintf(csv, "seconds,rss_kb,cpu_percent,fds,threads,saves,missed,plc_dialogs_shown,plc_dialogs_removed\n");
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    int saves = 0, missed = 0, shown = 0, removed = 0, silences = 0;
    double next_save = kSaveEvery, next_sample = 0, last_cpu = 0, last_t = -1;
    double next_silence = plc_period, silence_ends = -1;
    size_t silence_log = 0;
    bool silent = false;
    long rss_at_five = -1, rss_max_after = 0;
    int fds_at_five = -1, fds_max_after = 0;
    for (;;) {
        const double t = elapsed();
        if (t >= minutes * 60)
            break;
        if (t >= next_sample) {
            const Sample s = sample(tavo.pid());
            // The first sample has no interval before it.
            const double cpu = last_t >= 0 ? 100.0 * (s.cpu_s - last_cpu) / (t - last_t) : 0;
            std::fprintf(csv, "%.0f,%ld,%.1f,%d,%d,%d,%d,%d,%d\n", t, s.rss_kb, cpu, s.fds, s.threads, saves, missed,
                         shown, removed);
            std::fflush(csv);
            last_cpu = s.cpu_s;
            last_t = t;
            if (t >= 300) {
                if (rss_at_five < 0) {
                    rss_at_five = s.rss_kb;
                    fds_at_five = s.fds;
                }
                rss_max_after = std::max(rss_max_after, s.rss_kb);
                fds_max_after = std::max(fds_max_after, s.fds);
            }
            next_sample += kSampleEvery;
        }
        // A silence that could not end (and its dialog go) before the run
        // ends is not started.
        if (!silent && t >= next_silence && t + plc_silent + 20 < minutes * 60) {
            silence_log = dialogs_logged(root.path("/dialogs.log"));
            sim.command("silent");
            silent = true;
            ++silences;
            silence_ends = t + plc_silent;
        }
        if (silent) {
            ProbedDialog warn;
            if (shown < silences &&
                wait_for_probed_dialog(
                    root.path("/dialogs.log"), silence_log,
                    [](const ProbedDialog &d) { return d.says(kCommWarnMarkup); }, warn, 0))
                ++shown;
            if (t >= silence_ends) {
                sim.command("answer");
                silent = false;
                next_silence += plc_period;
                // The dialog goes once the PLC answers again.
                if (shown == silences && eventually([&] { return x.viewable_toplevels().size() == 1; }, 15000))
                    ++removed;
            }
        }
        if (!silent && t >= next_save) {
            if (capture_and_save(x, root, saves + missed))
                ++saves;
            else
                ++missed;
            next_save += kSaveEvery;
        }
        struct timespec tick = {0, 200 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    std::fclose(csv);
    x.send_delete(main_window);
    const int status = tavo.wait_exit(10000);
    const long rss_growth = rss_at_five < 0 ? 0 : rss_max_after - rss_at_five;
    const int fds_growth = fds_at_five < 0 ? 0 : fds_max_after - fds_at_five;
    const std::string growth = rss_at_five < 0 ? std::string("growth after 5 min not measured (a shorter run)")
                                               : "RSS growth after 5 min " + std::to_string(rss_growth) +
                                                     " kB, descriptors growth " + std::to_string(fds_growth);
    std::printf("soak: %.1f min, saves %d, missed %d, PLC silences %d, dialog shown %d, removed %d, %s, exit %d\n",
                minutes, saves, missed, silences, shown, removed, growth.c_str(), status);
    const bool good = missed == 0 && shown == silences && removed == silences && status == 0 &&
                      rss_growth < 1024 && fds_growth == 0;
    return good ? 0 : 1;
}

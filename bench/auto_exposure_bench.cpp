// The automatic exposure's time, from the request to the exposure found,
// against the least it could take: the exposures of the frames it had to
// wait for, summed. The real camera worker and engine on the simulated
// camera, its light set so that the search ends at about 0.01 s, 0.2 s and
// 2 s (the standard gel gives 0.0084 s at full light and gain 0).
//
// TAVO_BENCH_RATIOS=FILE appends the ratios to FILE (benchmark, ratio,
// target, min, median, max), from which bench/run prints its table.
//
//   auto_exposure_bench [runs]      (default 3 runs of each)
#include "camera/camera.h"
#include "platform/video_device.h"
#include "shell/camera_worker.h"
#include "shell/flags.h"
#include "shell/worker_handles.h"
#include "shell/workers.h"
#include "sim/virtual_camera.h"
#include "tests/support/temp_root.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex toolkit_lock;
void toolkit_enter() { toolkit_lock.lock(); }
void toolkit_leave() { toolkit_lock.unlock(); }

constexpr double kFullLightResult = 0.00844;

template <typename F> bool wait_for(F done, double seconds)
{
    const gint64 end = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() > end)
            return false;
        g_usleep(500);
    }
    return true;
}

struct Run {
    double took = 0, floor = 0, found = 0;
    bool ok = false;
};

Run one_search(double light)
{
    virtual_camera_set_light(light);
    s_integ_level = 0.010;
    s_integ_level_changed = true;
    ring_camera_worker();
    g_usleep(300 * 1000);

    Run r;
    auto_exposure_ended = false;
    const gint64 t0 = g_get_monotonic_time();
    s_auto_exposure = true;
    ring_camera_worker();
    r.ok = wait_for([] { return auto_exposure_ended.load(); }, 120.0);
    r.took = (g_get_monotonic_time() - t0) / double(G_USEC_PER_SEC);
    r.floor = auto_exposure_waited;
    r.found = auto_exposure_found;
    r.ok = r.ok && auto_exposure_outcome == 1; // ExposureOutcome::Found
    s_auto_exposure = false;
    ring_camera_worker();
    wait_for([] { return !os_auto_exposure.load(); }, 5.0);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    gdk_threads_set_lock_functions(G_CALLBACK(toolkit_enter), G_CALLBACK(toolkit_leave));
    gdk_threads_init();
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "auto_exposure_bench: no X display\n");
        return 1;
    }
    TempRoot root;
    video_device_set_ops(virtual_camera_ops());
    reset_shared_flags();
    CCD_comm_terminated = false;
    CCD_comm_tag = start_worker("CCD_comm", CCD_comm_thread);
    if (!wait_for([] { return camera_worked.load(); }, 10.0)) {
        fprintf(stderr, "auto_exposure_bench: the simulated camera did not start\n");
        return 1;
    }

    FILE *ratios = nullptr;
    if (const char *path = std::getenv("TAVO_BENCH_RATIOS"))
        ratios = fopen(path, "a");
    int failed = 0;
    printf("result   min / median / max of (time to the result / exposures waited for)\n");
    for (double target : {0.01, 0.2, 2.0}) {
        std::vector<double> ratio;
        double found = 0, took = 0, floor = 0;
        for (int i = 0; i < runs; ++i) {
            const Run r = one_search(kFullLightResult / target);
            if (!r.ok) {
                ++failed;
                continue;
            }
            ratio.push_back(r.took / r.floor);
            found = r.found, took = r.took, floor = r.floor;
        }
        if (ratio.empty())
            continue;
        std::sort(ratio.begin(), ratio.end());
        const double min = ratio.front(), med = ratio[ratio.size() / 2], max = ratio.back();
        printf("%6.3f s  %6.2f %6.2f %6.2f   (last: found %.3f s in %.3f s, floor %.3f s)\n", target, min, med, max,
               found, took, floor);
        if (ratios != nullptr)
            fprintf(ratios, "auto_exposure_bench\tAUTO to %.2g s / exposures waited for\t\t%.2f\t%.2f\t%.2f\n", target,
                    min, med, max);
    }
    if (ratios != nullptr)
        fclose(ratios);
    gdk_threads_enter();
    stop_worker(CCD_comm_tag, CCD_comm_terminated);
    gdk_threads_leave();
    video_device_set_ops(nullptr);
    return failed == 0 ? 0 : 1;
}

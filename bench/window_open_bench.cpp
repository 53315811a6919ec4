// Opening the Default Settings window beside opening the system window, in
// the same run, in process on the display: each from its handler's call
// (what the button's release runs) to the window's map event, then closed.
// The store holds a few dozen files, so the system window's list has rows
// to build as on a cabinet in use.
#include <benchmark/benchmark.h>

#include "files/system_window.h"
#include "platform/paths.h"
#include "settings/default_window.h"
#include "settings/settings.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_mapped;
bool g_seen = false;

// Every dialog that maps is timed and then answered, which ends its run.
gboolean on_map(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    GtkWidget *widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (!GTK_IS_DIALOG(widget))
        return TRUE;
    g_mapped = Clock::now();
    g_seen = true;
    g_object_ref(widget);
    gdk_threads_add_idle(
        [](gpointer d) -> gboolean {
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            g_object_unref(d);
            return FALSE;
        },
        widget);
    return TRUE;
}

double min_of(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double max_of(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

template <typename Open> void time_opening(benchmark::State &state, Open open)
{
    for (auto _ : state) {
        g_seen = false;
        const Clock::time_point start = Clock::now();
        open();
        if (!g_seen) {
            state.SkipWithError("the window was not mapped");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(g_mapped - start).count());
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }
}

void BM_SystemWindowOpen(benchmark::State &state)
{
    time_opening(state, [] { sys_setup_clicked(nullptr, nullptr, nullptr); });
}
BENCHMARK(BM_SystemWindowOpen)
    ->Iterations(30)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ComputeStatistics("max", max_of)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_DefaultSettingsOpen(benchmark::State &state)
{
    time_opening(state, [] { run_default_set(); });
}
BENCHMARK(BM_DefaultSettingsOpen)
    ->Iterations(30)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ComputeStatistics("max", max_of)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void make_file(const std::string &path, const char *contents)
{
    make_parent_dirs(path);
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(contents, f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char **argv)
{
    char root_template[] = "/tmp/tavo-window-bench-XXXXXX";
    if (mkdtemp(root_template) == nullptr)
        return 1;
    const std::string root = root_template;
    setenv("TAVO_ROOT", root.c_str(), 1);
    platform_init();
    make_file(sys_path(kSettingsPath), "");
    for (int folder = 0; folder < 4; ++folder)
        for (int i = 0; i < 10; ++i)
            make_file(sys_path(std::string(kImageStorePath) + "/Run" + std::to_string(folder) + "/GEL-" +
                               std::to_string(i) + ".tiff"),
                      "image");

    gdk_threads_init();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    gdk_threads_enter();
    read_default();
    g_type_class_ref(GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gdk_threads_leave();

    const std::string cleanup = "rm -rf '" + root + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

// The system window's file list on stores of 1,000, 10,000 and 100,000
// files, in folders and flat, each beside a plain walk of the same tree with
// nftw + lstat, in the same run:
// - BM_RefreshAllFileitems: the list's rebuild (refresh_all_fileitems)
//   without its usage label, so du's own walk is not in the figure, and
//   with it, to show what the usage line adds;
// - BM_SystemWindow: the real window, from the touch (the system button's
//   handler) to the GUI thread idle again: the window built, filled,
//   mapped, its columns sized, drawn, and nothing left to do.
// The walk and the list take turns, repetition by repetition, so a busy
// spell of the machine does not land on one side only.
//
// The trees go to TAVO_FILE_LIST_BENCH_DIR, else /dev/shm (memory, so the
// disk's speed does not drown the difference), else the temporary folder.
#include "bench/interleaved.h"
#include <benchmark/benchmark.h>

#include "files/file_list.h"
#include "files/system_window.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "shell/usb_utils.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string g_base;

// Files of 100,000-file trees are empty: a byte each would hold a page of
// memory each.
void make_file(const std::string &path, int i, int files)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (files <= 10000 && write(fd, "x", 1) != 1)
        std::perror(path.c_str());
    close(fd);
    // Distinct times, not in name order: the sort has work to do.
    const time_t t = 1700000000 + (i * 7919) % files;
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A root holding var/tavo_images with the files spread over that many
// folders (1: all at the top), made on first use and kept for the run.
const std::string &tree(int files, int folders)
{
    static std::map<std::pair<int, int>, std::string> made;
    auto found = made.find({files, folders});
    if (found != made.end())
        return found->second;
    const std::string root = g_base + "/" + std::to_string(files) + "-in-" + std::to_string(folders);
    const std::string store = root + "/var/tavo_images";
    make_parent_dirs(store + "/");
    for (int i = 0; i < files; ++i) {
        std::string folder = store;
        if (folders > 1) {
            folder += "/F" + std::to_string(i % folders);
            mkdir(folder.c_str(), 0755);
        }
        make_file(folder + "/GEL-" + std::to_string(i) + ".tiff", i, files);
    }
    return made[{files, folders}] = root;
}

void use_root(const std::string &root)
{
    setenv("TAVO_ROOT", root.c_str(), 1);
    platform_init();
    disk_selection = 0;
}

void pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

GtkWidget *g_window = nullptr;

void build_list(bool with_usage_label)
{
    if (g_window != nullptr)
        gtk_widget_destroy(g_window);
    g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(g_window), box);
    gtk_box_pack_start(GTK_BOX(box), init_filelist(gtk_image_new(), TRUE), TRUE, TRUE, 0);
    if (with_usage_label) {
        file_list::lb_disk_usage = gtk_label_new(nullptr);
        gtk_box_pack_start(GTK_BOX(box), file_list::lb_disk_usage, FALSE, FALSE, 0);
    } else {
        file_list::lb_disk_usage = nullptr;
    }
}

int g_seen = 0;
// FTW_PHYS: nftw examines each entry with lstat, as the list does.
int lstat_entry(const char *, const struct stat *st, int, struct FTW *ftw)
{
    if (ftw->level > 0 && (S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)))
        ++g_seen;
    return 0;
}

void BM_PlainWalk(benchmark::State &state)
{
    const std::string store = tree(int(state.range(0)), int(state.range(1))) + "/var/tavo_images";
    for (auto _ : state) {
        g_seen = 0;
        nftw(store.c_str(), lstat_entry, 16, FTW_PHYS);
        benchmark::DoNotOptimize(g_seen);
    }
    state.counters["entries"] = g_seen;
}

void BM_RefreshAllFileitems(benchmark::State &state)
{
    use_root(tree(int(state.range(0)), int(state.range(1))));
    build_list(state.range(2) != 0);
    for (auto _ : state)
        refresh_all_fileitems();
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist));
    GList *rows = get_file_selection(model, TRUE);
    state.counters["rows"] = g_list_length(rows);
    g_list_free_full(rows, g_free);
    gtk_widget_destroy(g_window);
    g_window = nullptr;
}

// ---- the system window, touch to idle ----

Clock::time_point g_idle;
GtkWidget *g_dialog = nullptr;
bool g_done = false;

bool any_row_expanded(GtkTreeView *view)
{
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    for (gboolean ok = model != nullptr && gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
        const bool expanded = gtk_tree_view_row_expanded(view, path);
        gtk_tree_path_free(path);
        if (expanded)
            return true;
    }
    return false;
}

gboolean check_idle(gpointer);

// Looked at again shortly: a source left ready would keep the window's own
// event loops (which run until nothing is pending) from ever ending.
gboolean look_again(gpointer)
{
    gdk_threads_add_idle_full(G_PRIORITY_LOW, check_idle, nullptr, nullptr);
    return FALSE;
}

// The window's handler has reached its modal loop: gtk_dialog_run connects
// its own delete-event handler for the loop's length (the window has none
// of its own).
bool in_modal_loop(GtkWidget *dialog)
{
    return g_signal_has_handler_pending(dialog, g_signal_lookup("delete-event", GTK_TYPE_WIDGET), 0, FALSE) != FALSE;
}

// Runs when nothing of higher priority is ready. Idle means: the handler in
// its modal loop, the list's sizing pass over (no row left expanded), the X
// server's answers all in, and no event waiting.
gboolean check_idle(gpointer)
{
    const Clock::time_point now = Clock::now();
    gdk_display_sync(gdk_display_get_default());
    if (g_dialog == nullptr || file_list::filelist == nullptr || !in_modal_loop(g_dialog) || gtk_events_pending() ||
        any_row_expanded(GTK_TREE_VIEW(file_list::filelist))) {
        gdk_threads_add_timeout(1, look_again, nullptr);
        return FALSE;
    }
    g_idle = now;
    g_done = true;
    gtk_dialog_response(GTK_DIALOG(g_dialog), GTK_RESPONSE_CLOSE);
    return FALSE;
}

gboolean on_map(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    GtkWidget *widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (GTK_IS_DIALOG(widget) && g_dialog == nullptr) {
        g_dialog = widget;
        gdk_threads_add_idle_full(G_PRIORITY_LOW, check_idle, nullptr, nullptr);
    }
    return TRUE;
}

void BM_SystemWindow(benchmark::State &state)
{
    use_root(tree(int(state.range(0)), int(state.range(1))));
    for (auto _ : state) {
        g_dialog = nullptr;
        g_done = false;
        const Clock::time_point start = Clock::now();
        sys_setup_clicked(nullptr, nullptr, nullptr);
        if (!g_done) {
            state.SkipWithError("the window never became idle");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(g_idle - start).count());
        pump();
    }
}

// {files, folders}: the layouts of the store.
const std::vector<std::pair<int, int>> kTrees = {{1000, 10}, {10000, 100}, {10000, 1}, {100000, 100}, {100000, 1000}};

void walks(benchmark::internal::Benchmark *b)
{
    for (const auto &[files, folders] : kTrees)
        b->Args({files, folders});
    b->Unit(benchmark::kMillisecond)->Repetitions(3);
}

void refreshes(benchmark::internal::Benchmark *b)
{
    for (const auto &[files, folders] : kTrees)
        b->Args({files, folders, 0});
    b->Unit(benchmark::kMillisecond)->Repetitions(3);
}

BENCHMARK(BM_PlainWalk)->Apply(walks);
BENCHMARK(BM_RefreshAllFileitems)->Apply(refreshes);
BENCHMARK(BM_RefreshAllFileitems)
    ->Args({10000, 100, 1})
    ->Args({10000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(BM_SystemWindow)
    ->Args({10000, 100})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->UseManualTime();
BENCHMARK(BM_SystemWindow)
    ->Args({100000, 100})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime();

std::string pick_base()
{
    if (const char *dir = std::getenv("TAVO_FILE_LIST_BENCH_DIR"))
        return dir;
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
        return "/dev/shm";
    const char *tmp = std::getenv("TMPDIR");
    return tmp != nullptr ? tmp : "/tmp";
}

} // namespace

int main(int argc, char **argv)
{
    gdk_threads_init();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display: the list needs one (bench/run starts Xvfb)\n");
        return 1;
    }
    gdk_threads_enter();
    std::string pattern = pick_base() + "/tavo-file-list-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_base = pattern;
    g_type_class_ref(GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);

    run_interleaved_benchmarks(argc, argv);
    if (g_window != nullptr)
        gtk_widget_destroy(g_window);
    gdk_threads_leave();
    return run_program({"rm", "-rf", "--", g_base}) == 0 ? 0 : 1;
}

// Opening the system window's list (refresh_all_fileitems) on a store of
// 10,000 files, in 100 folders and in one flat folder, beside a plain walk
// of the same tree with nftw + lstat in the same run. The list is built
// without its usage label, so du's own walk is not in the figure; a third
// run with the label shows what the usage line adds.
//
// The trees go to TAVO_FILE_LIST_BENCH_DIR, else /dev/shm (memory, so the
// disk's speed does not drown the difference), else the temporary folder.
#include <benchmark/benchmark.h>

#include "files/file_list.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "shell/usb_utils.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFiles = 10000;

std::string g_base;

void make_file(const std::string &path, int i)
{
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputc('x', f);
        std::fclose(f);
    }
    // Distinct times, not in name order: the sort has work to do.
    const time_t t = 1700000000 + (i * 7919) % kFiles;
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A root holding var/tavo_images with the files spread over that many
// folders (1: all at the top).
std::string make_tree(const char *name, int folders)
{
    const std::string root = g_base + "/" + name;
    const std::string store = root + "/var/tavo_images";
    make_parent_dirs(store + "/");
    for (int i = 0; i < kFiles; ++i) {
        std::string folder = store;
        if (folders > 1) {
            folder += "/F" + std::to_string(i % folders);
            mkdir(folder.c_str(), 0755);
        }
        make_file(folder + "/GEL-" + std::to_string(i) + ".tiff", i);
    }
    return root;
}

const std::string &tree(int folders)
{
    static const std::string nested = make_tree("nested", 100);
    static const std::string flat = make_tree("flat", 1);
    return folders > 1 ? nested : flat;
}

void use_root(const std::string &root)
{
    setenv("TAVO_ROOT", root.c_str(), 1);
    platform_init();
    disk_selection = 0;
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
    const std::string store = tree(int(state.range(0))) + "/var/tavo_images";
    for (auto _ : state) {
        g_seen = 0;
        nftw(store.c_str(), lstat_entry, 16, FTW_PHYS);
        benchmark::DoNotOptimize(g_seen);
    }
    state.counters["entries"] = g_seen;
}

void BM_RefreshAllFileitems(benchmark::State &state)
{
    use_root(tree(int(state.range(0))));
    build_list(state.range(1) != 0);
    for (auto _ : state)
        refresh_all_fileitems();
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist));
    GList *rows = get_file_selection(model, TRUE);
    state.counters["rows"] = g_list_length(rows);
    g_list_free_full(rows, g_free);
}

// 100 folders, then one flat folder.
BENCHMARK(BM_PlainWalk)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAllFileitems)->Args({100, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAllFileitems)->Args({100, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(5);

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
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display: the list needs one (bench/run starts Xvfb)\n");
        return 1;
    }
    std::string pattern = pick_base() + "/tavo-file-list-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_base = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_window != nullptr)
        gtk_widget_destroy(g_window);
    return run_program({"rm", "-rf", "--", g_base}) == 0 ? 0 : 1;
}

// The USB upgrade of a 30 MB archive from the operator's Yes to the reboot
// request (the archive listed and checked, its tree unpacked into the
// staging folder, the root helper's check, take-over and swap (the build's
// helper, run directly under the root; the staging folder lies on the
// installed tree's file system, so the tree is moved, not copied), the old
// tree removed, the file system flushed), beside the one-line extraction the upgrade replaces: tar -xzf
// of the same archive over the installed tree, then the flush. Both run on
// the same file system in the same run, taking turns repetition by
// repetition; bench/run prints the ratio (target: at most 1.1). The archive
// lies on the root's USB disk, signed as an upgrade must be, with the tests'
// throwaway maker key, whose keyring the root holds.
#include "bench/interleaved.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/upgrade.h"
#include "tests/support/upgrade_archives.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Scene {
    std::string root, archive, installed;
};

// A tree like an installed program: a few large files of machine code-like
// bytes (half random, half repeating) and many small ones, packed to about
// 30 MB.
const Scene &scene()
{
    static Scene s = [] {
        Scene made;
        const char *tmp = std::getenv("TAVO_BENCH_TMP");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/var/tmp") + "/tavo-upgrade-bench-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        made.root = pattern;
        const std::string stage = made.root + "/stage/opt/tavo";
        make_parent_dirs(stage + "/pict/x");
        std::mt19937 random(149);
        for (int f = 0; f < 8; ++f) {
            std::ofstream out(stage + "/lib" + std::to_string(f) + ".so", std::ios::binary);
            std::string block(4096, '\0');
            for (int b = 0; b < 1250; ++b) {
                for (size_t i = 0; i < block.size(); i += 4) {
                    const uint32_t v = (i / 4) % 2 == 0 ? random() : uint32_t(b * 7 + i);
                    block.replace(i, 4, reinterpret_cast<const char *>(&v), 4);
                }
                out.write(block.data(), std::streamsize(block.size()));
            }
        }
        for (int f = 0; f < 400; ++f)
            std::ofstream(stage + "/pict/k" + std::to_string(f) + ".png") << std::string(3000 + f, char('a' + f % 26));
        // The helper takes a tree only with the program it can run.
        std::ofstream(stage + "/tavo") << "new program";
        chmod((stage + "/tavo").c_str(), 0755);
        made.archive = made.root + "/usbdisk/~tavo.cfg";
        make_parent_dirs(made.archive);
        if (run_program({"tar", "-czf", made.archive, "-C", made.root + "/stage", "opt/tavo"}) != 0 ||
            !sign_archive(made.archive) || !install_test_keyring(made.root))
            std::abort();
        made.installed = made.root + "/opt/tavo";
        // Kept apart from the scene, which is gone by the time this runs.
        static char scratch[4096];
        snprintf(scratch, sizeof scratch, "%s", made.root.c_str());
        std::atexit([] { run_program({"rm", "-rf", scratch}); });
        return made;
    }();
    return s;
}

// An installed tree to replace, outside the timing.
void fresh_installed_tree(const Scene &s)
{
    run_program({"rm", "-rf", s.root + "/opt"});
    make_parent_dirs(s.installed + "/x");
    std::ofstream(s.installed + "/tavo") << "old program";
    sync();
}

void BM_PlainTarExtract(benchmark::State &state)
{
    const Scene &s = scene();
    for (auto _ : state) {
        state.PauseTiming();
        fresh_installed_tree(s);
        state.ResumeTiming();
        if (run_program({"tar", "-xzf", s.archive, "-C", s.root, "opt/tavo"}) != 0) {
            state.SkipWithError("tar failed");
            break;
        }
        sync();
    }
    struct stat st;
    stat(s.archive.c_str(), &st);
    state.counters["archive_mb"] = double(st.st_size) / (1024 * 1024);
}

void BM_UpgradeFromYes(benchmark::State &state)
{
    const Scene &s = scene();
    // The reboot request is logged, not run, under a root.
    setenv("TAVO_ROOT", s.root.c_str(), 1);
    platform_init();
    for (auto _ : state) {
        state.PauseTiming();
        fresh_installed_tree(s);
        state.ResumeTiming();
        const UpgradeOutcome outcome = install_upgrade_archive(s.archive);
        if (outcome.step != UpgradeStep::done) {
            fprintf(stderr, "upgrade_bench: the upgrade failed: %s\n", outcome.reason.c_str());
            state.SkipWithError("upgrade failed");
            break;
        }
        sync();
        run_host_program({"reboot"});
    }
    unsetenv("TAVO_ROOT");
    platform_init();
}

BENCHMARK(BM_PlainTarExtract)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_UpgradeFromYes)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    run_interleaved_benchmarks(argc, argv);
    return 0;
}

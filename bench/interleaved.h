// Runs the benchmarks of a program whose two sides are compared with each
// other: they take turns, so a busy spell of the machine does not land on
// one side only.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

inline void run_interleaved_benchmarks(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

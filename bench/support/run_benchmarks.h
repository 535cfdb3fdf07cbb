#pragma once

#include <benchmark/benchmark.h>

namespace qm::bench {

// Runs the benchmarks the command line names, once the program's application object exists;
// 1 for an argument the library does not know.
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qm::bench

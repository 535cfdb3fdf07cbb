#include "run_benchmarks.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Benchmarks run on a Qt event loop, as the program does: workers complete through it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qm::bench::runBenchmarks(argc, argv);
}

#include "ui/kit/fonts.h"
#include "run_benchmarks.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// Widget benchmarks paint offscreen, with the fonts the program ships.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qm::registerShippedFonts();
    return qm::bench::runBenchmarks(argc, argv);
}

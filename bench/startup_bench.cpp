// Start-up of the program as a user meets it: from starting the process to the first painted
// frame of the welcome screen with an empty data folder, and the resident memory at that moment.
// Side by side with the floor any program of this toolkit pays: a process that shows one empty
// window and reports its first frame the same way.
#include "ui/app/boot.h"
#include "support/run_benchmarks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

QString programPath()
{
    // The bench lives in build/bench; the program in build/src.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/quillmere"));
}

// One start in a fresh home: the time until the marker line arrives, and the memory it reports.
bool startOnce(const QString& program, const QStringList& arguments, double& seconds, long& rssKb)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QM_STARTUP_PROBE"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = std::chrono::steady_clock::now();
    process.start(program, arguments);
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(20000)) {
        out += process.readAllStandardOutput();
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    process.waitForFinished(10000);
    const QByteArray line = out.left(out.indexOf('\n'));
    if (!line.startsWith("first-frame rss-kb=")) {
        return false;
    }
    rssKb = line.mid(int(qstrlen("first-frame rss-kb="))).toLong();
    return true;
}

void measure(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    long rss = 0;
    for (auto _ : state) {
        double seconds = 0;
        if (!startOnce(program, arguments, seconds, rss)) {
            state.SkipWithError("no first frame reported");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rss_mb"] = double(rss) / 1024.0;
}

void BM_Startup_WelcomeFirstFrame(benchmark::State& state)
{
    measure(state, programPath(), {});
}

// The floor: this same binary showing one empty window of the toolkit.
void BM_Startup_PlainToolkitWindow(benchmark::State& state)
{
    measure(state, QCoreApplication::applicationFilePath(), {QStringLiteral("--plain-window")});
}

BENCHMARK(BM_Startup_WelcomeFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Startup_PlainToolkitWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Paints once and reports like the program does.
class PlainWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (!reported_) {
            reported_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-frame rss-kb=%ld\n", qm::residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--plain-window") == 0) {
        QApplication app(argc, argv);
        PlainWindow window;
        window.resize(1280, 720);
        window.show();
        return QApplication::exec();
    }
    QCoreApplication app(argc, argv);
    return qm::bench::runBenchmarks(argc, argv);
}

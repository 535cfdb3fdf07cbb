// Command output through the connector next to the system ssh client against the same sshd in
// the same run, both with the same cipher (chacha20-poly1305, the first choice of both clients),
// ssh writing to /dev/null. Connecting is timed apart: the throughput runs start on a connection
// that is already up (for ssh, its median connect time is taken off). Counters: MiB/s, CPU
// seconds per GiB (this process for the connector, the ssh process for ssh) and the ratio
// connector speed / ssh speed; for connect + auth + exec `true`, the median of 20 runs each.
#include "../tests/support/sshd_server.cpp"
#include "ssh/sys_ssh_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr qint64 kBytes = 1024ll * 1024 * 1024;
constexpr int kConnectRuns = 20;
const QString kCipher = QStringLiteral("chacha20-poly1305@openssh.com");

qm::test::SshdServer* server()
{
    static qm::test::SshdServer* sshd = [] {
        auto* s = new qm::test::SshdServer();
        if (!s->start()) {
            std::cerr << "sshd: " << s->errorText().toStdString() << "\n";
        }
        return s;
    }();
    return sshd;
}

QString command()
{
    return QStringLiteral("head -c %1 /dev/zero").arg(kBytes);
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::unique_ptr<qm::SshTransport> connectorConnect(qm::SysSshConnector& connector)
{
    qm::test::SshdServer* sshd = server();
    return QCoro::waitFor(connector.connect({std::nullopt, {{sshd->clientPrivateKey(), std::nullopt}}},
                                            {sshd->host(), sshd->port(), sshd->user()}, 10s,
                                            [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
}

struct Run {
    double seconds = 0;
    double cpu = 0;
};

// kBytes through the connector's process channel on a connection already up.
Run connectorRun(qm::SshTransport& transport)
{
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    auto process = QCoro::waitFor(transport.openProcess(command()));
    qint64 received = 0;
    QObject::connect(process.get(), &qm::SshProcess::stdoutData, [&](const QByteArray& b) { received += b.size(); });
    while (!process->isDone()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    const Run run{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
    if (received != kBytes) {
        std::cerr << "connector received " << received << "\n";
    }
    return run;
}

// ssh running `remote`, its output to /dev/null; wall time and the ssh process's CPU time.
Run sshRun(const QString& remote)
{
    QStringList args = server()->sshArgs(remote);
    args.prepend(kCipher);
    args.prepend(QStringLiteral("-c"));
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    QProcess ssh;
    ssh.setStandardOutputFile(QProcess::nullDevice());
    ssh.start(QStringLiteral("ssh"), args);
    ssh.waitForFinished(-1);
    const Run run{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
    if (ssh.exitCode() != 0) {
        std::cerr << "ssh failed: " << ssh.readAllStandardError().toStdString() << "\n";
    }
    return run;
}

void BM_ExecStdoutThroughput(benchmark::State& state)
{
    if (!server()->isRunning()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    qm::SysSshConnector connector;
    auto transport = connectorConnect(connector);
    std::vector<double> sshConnects;
    for (int i = 0; i < 5; ++i) {
        sshConnects.push_back(sshRun(QStringLiteral("true")).seconds);
    }
    const double sshConnect = median(sshConnects);
    Run connectorTotal;
    Run sshTotal;
    for (auto _ : state) {
        const Run c = connectorRun(*transport);
        const Run s = sshRun(command());
        connectorTotal.seconds += c.seconds;
        connectorTotal.cpu += c.cpu;
        sshTotal.seconds += s.seconds - sshConnect;
        sshTotal.cpu += s.cpu;
    }
    const double runs = static_cast<double>(state.iterations());
    const double mib = kBytes / (1024.0 * 1024.0);
    const double gib = kBytes / (1024.0 * 1024.0 * 1024.0);
    state.counters["connector_MiB_s"] = mib * runs / connectorTotal.seconds;
    state.counters["ssh_MiB_s"] = mib * runs / sshTotal.seconds;
    state.counters["connector_cpu_s_GiB"] = connectorTotal.cpu / (gib * runs);
    state.counters["ssh_cpu_s_GiB"] = sshTotal.cpu / (gib * runs);
    state.counters["ratio"] = sshTotal.seconds / connectorTotal.seconds;
    QCoro::waitFor(transport->close());
}
BENCHMARK(BM_ExecStdoutThroughput)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ConnectAuthExecTrue(benchmark::State& state)
{
    if (!server()->isRunning()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    qm::SysSshConnector connector;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        for (int i = 0; i < kConnectRuns; ++i) {
            QElapsedTimer timer;
            timer.start();
            auto transport = connectorConnect(connector);
            QCoro::waitFor(transport->exec(QStringLiteral("true")));
            ours.push_back(timer.nsecsElapsed() / 1e9);
            QCoro::waitFor(transport->close());
            theirs.push_back(sshRun(QStringLiteral("true")).seconds);
        }
    }
    state.counters["connector_ms"] = median(ours) * 1000;
    state.counters["ssh_ms"] = median(theirs) * 1000;
    state.counters["ratio"] = median(ours) / median(theirs);
}
BENCHMARK(BM_ConnectAuthExecTrue)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete server();
    return 0;
}

// Throughput of a command's standard output through the connector, next to the system ssh
// client against the same server in the same run. Starts its own sshd on loopback (the test
// fixture); the "ratio" counter is connector speed / ssh speed.
#include "../tests/support/sshd_server.cpp"
#include "ssh/sys_ssh_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <iostream>

namespace {

using namespace std::chrono_literals;
constexpr qint64 kBytes = 256ll * 1024 * 1024;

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

// Seconds to move kBytes through the connector's process channel.
double connectorSeconds(qm::SshTransport& transport)
{
    QElapsedTimer timer;
    timer.start();
    auto process = QCoro::waitFor(transport.openProcess(command()));
    qint64 received = 0;
    QObject::connect(process.get(), &qm::SshProcess::stdoutData, [&](const QByteArray& b) { received += b.size(); });
    while (!process->isDone()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    if (received != kBytes) {
        std::cerr << "connector received " << received << "\n";
    }
    return timer.nsecsElapsed() / 1e9;
}

double systemSshSeconds()
{
    QElapsedTimer timer;
    timer.start();
    QProcess ssh;
    ssh.start(QStringLiteral("ssh"), server()->sshArgs(command()));
    qint64 received = 0;
    while (ssh.state() != QProcess::NotRunning || ssh.bytesAvailable() > 0) {
        ssh.waitForReadyRead(100);
        received += ssh.readAllStandardOutput().size();
    }
    if (received != kBytes) {
        std::cerr << "ssh received " << received << "\n";
    }
    return timer.nsecsElapsed() / 1e9;
}

void BM_ExecStdoutThroughput(benchmark::State& state)
{
    qm::test::SshdServer* sshd = server();
    if (!sshd->isRunning()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    qm::SysSshConnector sysConnector;
    auto transport = QCoro::waitFor(sysConnector.connect(
        {std::nullopt, {{sshd->clientPrivateKey(), std::nullopt}}}, {sshd->host(), sshd->port(), sshd->user()}, 10s,
        [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
    double connector = 0;
    double ssh = 0;
    for (auto _ : state) {
        connector += connectorSeconds(*transport);
        ssh += systemSshSeconds();
    }
    const double runs = static_cast<double>(state.iterations());
    const double mib = kBytes / (1024.0 * 1024.0);
    state.counters["connector_MiB_s"] = mib * runs / connector;
    state.counters["ssh_MiB_s"] = mib * runs / ssh;
    state.counters["ratio"] = ssh / connector;
    QCoro::waitFor(transport->close());
}
BENCHMARK(BM_ExecStdoutThroughput)->Iterations(2)->Unit(benchmark::kMillisecond);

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

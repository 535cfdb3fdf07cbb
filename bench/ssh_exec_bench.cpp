// The connector next to the system OpenSSH clients against the same sshd in the same run, the
// side that goes first alternating from round to round. A round whose output or file is short
// (or whose client failed) ends the benchmark with an error. The sshd of each run allows one cipher and one key exchange
// (curve25519-sha256), so both clients use the same, and the output names them.
// - Exec: `head -c 1GiB /dev/zero`, timed on both sides from the remote command's start (it
//   prints the time first) to the end of the client's run; ssh writes to /dev/null.
// - SFTP: a 512 MiB download and upload between /dev/shm files; the connector on a connection
//   already up, `sftp -b` with the median time of an empty batch (connect, login, quit) taken off.
// - Connect: connect + key login + exec `true`, median of 20 each.
// Counters: MiB/s, CPU seconds per GiB (this whole process for the connector; the ssh or sftp
// process and its ssh for OpenSSH), all medians of the rounds, and ratio = connector speed /
// OpenSSH speed with the lowest and highest round (connect: time ratio, lower is better).
#include "support/bench_sshd.h"
#include "ssh/sys_ssh_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr qint64 kExecBytes = 1024ll * 1024 * 1024;
constexpr qint64 kSftpBytes = 512ll * 1024 * 1024;
constexpr int kConnectRuns = 20;
const QString kAesGcm = QStringLiteral("aes128-gcm@openssh.com");

// The rounds of one benchmark: each runs both sides, the one that goes first alternating, so
// neither always meets the other's after-effects (page cache, a warm sshd).
struct Rounds {
    std::vector<Run> connector;
    std::vector<Run> openssh;
    template <typename Ours, typename Theirs>
    void run(Ours ours, Theirs theirs)
    {
        if (connector.size() % 2 == 0) {
            connector.push_back(ours());
            openssh.push_back(theirs());
        } else {
            openssh.push_back(theirs());
            connector.push_back(ours());
        }
    }
    // Speeds from the median times; ratio = connector speed / OpenSSH speed, with the lowest and
    // highest round beside it.
    void report(benchmark::State& state, qint64 bytes, const QString& what) const
    {
        const auto medianOf = [](const std::vector<Run>& runs, double Run::*field) {
            std::vector<double> values;
            for (const Run& r : runs) {
                values.push_back(r.*field);
            }
            return median(values);
        };
        std::vector<double> ratios;
        for (size_t i = 0; i < connector.size(); ++i) {
            ratios.push_back(openssh[i].seconds / connector[i].seconds);
        }
        if (ratios.empty()) {
            return;
        }
        const double mib = double(bytes) / (1024.0 * 1024.0);
        const double gib = mib / 1024.0;
        const double ours = medianOf(connector, &Run::seconds);
        const double theirs = medianOf(openssh, &Run::seconds);
        state.counters["connector_MiB_s"] = mib / ours;
        state.counters["openssh_MiB_s"] = mib / theirs;
        state.counters["connector_cpu_s_GiB"] = medianOf(connector, &Run::cpu) / gib;
        state.counters["openssh_cpu_s_GiB"] = medianOf(openssh, &Run::cpu) / gib;
        state.counters["ratio"] = theirs / ours;
        if (connector.front().pieces > 0) {
            // How many pieces the output reached the UI thread in: each is a hop between threads.
            state.counters["connector_pieces_GiB"] = double(connector.front().pieces) / gib;
        }
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        state.SetLabel(what.toStdString());
    }
};

// The remote command of the exec runs: its start time on stderr, then the bytes on stdout.
QString execCommand()
{
    return QStringLiteral("date +%s.%N >&2; head -c %1 /dev/zero").arg(kExecBytes);
}

Run connectorExec(qm::SshTransport& transport)
{
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    auto process = QCoro::waitFor(transport.openProcess(execCommand()));
    qint64 received = 0;
    QByteArray stderrText;
    QEventLoop loop;
    qint64 pieces = 0;
    QObject::connect(process.get(), &qm::SshProcess::stdoutData, [&](const QByteArray& b) {
        received += b.size();
        ++pieces;
    });
    QObject::connect(process.get(), &qm::SshProcess::stderrData, [&](const QByteArray& b) { stderrText += b; });
    QObject::connect(process.get(), &qm::SshProcess::finished, &loop, &QEventLoop::quit);
    if (!process->isDone()) {
        loop.exec();
    }
    const double ended = now();
    QCoreApplication::processEvents();
    Run run{ended - stderrText.trimmed().toDouble(), cpuSeconds(RUSAGE_SELF) - cpuBefore};
    run.failed = received != kExecBytes || process->exitStatus() != 0;
    run.pieces = pieces;
    if (run.failed) {
        std::cerr << "connector received " << received << " of " << kExecBytes << " bytes, exit status "
                  << process->exitStatus().value_or(-1) << "\n";
    }
    return run;
}

Run opensshExec(const BenchSshd& sshd, const QString& cipher)
{
    QByteArray stderrText;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const Run client = runClient(QStringLiteral("ssh"), sshd.sshArgs(cipher, execCommand()), &stderrText);
    const double ended = now();
    return {ended - stderrText.trimmed().split('\n').last().toDouble(), cpuSeconds(RUSAGE_CHILDREN) - cpuBefore,
            client.failed};
}

void execThroughput(benchmark::State& state, const QString& cipher)
{
    BenchSshd sshd(cipher);
    if (!fixture()->isRunning() || !sshd.ok()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    qm::SysSshConnector connector;
    auto transport = sshd.connect(connector);
    Rounds rounds;
    for (auto _ : state) {
        rounds.run([&] { return connectorExec(*transport); }, [&] { return opensshExec(sshd, cipher); });
        if (rounds.connector.back().failed || rounds.openssh.back().failed) {
            state.SkipWithError("a run did not carry the whole output");
            break;
        }
    }
    rounds.report(state, kExecBytes, cipher + QStringLiteral(" / ") + kKex);
    QCoro::waitFor(transport->close());
}

void BM_ExecStdout_Chacha20(benchmark::State& state)
{
    execThroughput(state, kChacha);
}
BENCHMARK(BM_ExecStdout_Chacha20)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ExecStdout_Aes128Gcm(benchmark::State& state)
{
    execThroughput(state, kAesGcm);
}
BENCHMARK(BM_ExecStdout_Aes128Gcm)->Iterations(5)->Unit(benchmark::kMillisecond);

void sftpThroughput(benchmark::State& state, bool download)
{
    BenchSshd sshd(kChacha);
    if (!fixture()->isRunning() || !sshd.ok()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    qm::SysSshConnector connector;
    auto transport = sshd.connect(connector);
    auto sftp = QCoro::waitFor(transport->openSftp());
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const QString remoteSource = QStringLiteral("/dev/shm/qm-bench-remote-%1").arg(tag);
    const QString localSource = QStringLiteral("/dev/shm/qm-bench-local-%1").arg(tag);
    const QString ours = QStringLiteral("/dev/shm/qm-bench-ours-%1").arg(tag);
    const QString theirs = QStringLiteral("/dev/shm/qm-bench-theirs-%1").arg(tag);
    QCoro::waitFor(transport->exec(QStringLiteral("head -c %1 /dev/urandom > %2").arg(kSftpBytes).arg(remoteSource),
                                   std::nullopt, 120s));
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c %1 /dev/urandom > %2")
                                                                       .arg(kSftpBytes)
                                                                       .arg(localSource)});
    QTemporaryFile emptyBatch;
    QTemporaryFile transferBatch;
    const QString empty = writeBatch(emptyBatch, QStringLiteral("pwd\n"));
    const QString batch = writeBatch(transferBatch, download ? QStringLiteral("get %1 %2\n").arg(remoteSource, theirs)
                                                             : QStringLiteral("put %1 %2\n").arg(localSource, theirs));
    std::vector<double> connects;
    for (int i = 0; i < 5; ++i) {
        connects.push_back(runClient(QStringLiteral("sftp"), sshd.sftpArgs(kChacha, empty)).seconds);
    }
    const double connectTime = median(connects);
    Rounds rounds;
    for (auto _ : state) {
        rounds.run(
            [&] {
                const double cpuBefore = cpuSeconds(RUSAGE_SELF);
                QElapsedTimer timer;
                timer.start();
                if (download) {
                    QCoro::waitFor(sftp->downloadToFile(remoteSource, ours));
                } else {
                    QCoro::waitFor(sftp->uploadFromFile(localSource, ours));
                }
                return Run{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
            },
            [&] {
                Run o = runClient(QStringLiteral("sftp"), sshd.sftpArgs(kChacha, batch));
                o.seconds -= connectTime;
                return o;
            });
        const bool whole = QFileInfo(ours).size() == kSftpBytes && QFileInfo(theirs).size() == kSftpBytes;
        QFile::remove(ours);
        QFile::remove(theirs);
        if (!whole || rounds.openssh.back().failed) {
            state.SkipWithError("a transfer did not carry the whole file");
            break;
        }
    }
    rounds.report(state, kSftpBytes, kChacha + QStringLiteral(" / ") + kKex);
    QCoro::waitFor(transport->exec(QStringLiteral("rm -f %1 %2 %3").arg(remoteSource, ours, theirs)));
    QFile::remove(localSource);
    sftp->close();
    QCoro::waitFor(transport->close());
}

void BM_SftpDownload(benchmark::State& state)
{
    sftpThroughput(state, true);
}
BENCHMARK(BM_SftpDownload)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SftpUpload(benchmark::State& state)
{
    sftpThroughput(state, false);
}
BENCHMARK(BM_SftpUpload)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ConnectAuthExecTrue(benchmark::State& state)
{
    BenchSshd sshd(kChacha);
    if (!fixture()->isRunning() || !sshd.ok()) {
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
            auto transport = sshd.connect(connector);
            QCoro::waitFor(transport->exec(QStringLiteral("true")));
            ours.push_back(timer.nsecsElapsed() / 1e9);
            QCoro::waitFor(transport->close());
            theirs.push_back(runClient(QStringLiteral("ssh"), sshd.sshArgs(kChacha, QStringLiteral("true"))).seconds);
        }
    }
    state.counters["connector_ms"] = median(ours) * 1000;
    state.counters["openssh_ms"] = median(theirs) * 1000;
    state.counters["ratio"] = median(ours) / median(theirs);
    state.SetLabel((kChacha + QStringLiteral(" / ") + kKex).toStdString());
}
BENCHMARK(BM_ConnectAuthExecTrue)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWithSshd(argc, argv);
}

#pragma once

// An sshd of its own for benchmarks that set the connector beside the system OpenSSH clients:
// the test fixture's account, keys and configuration, limited to one cipher and one key exchange
// so that both sides use the same, and the helpers that time the OpenSSH clients.
#include "../../tests/support/echo_server.cpp"
#include "../../tests/support/sshd_server.cpp"
#include "ssh/sys_ssh_transport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <csignal>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

namespace {

using namespace std::chrono_literals;
const QString kKex = QStringLiteral("curve25519-sha256");
const QString kChacha = QStringLiteral("chacha20-poly1305@openssh.com");

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall-clock time in seconds, comparable with `date +%s.%N` on the (same) host.
double now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The fixture's account, keys and configuration (it runs, unused, on its own port); each run
// adds an sshd of its own limited to one cipher and the one key exchange.
qm::test::SshdServer* fixture()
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

class BenchSshd {
public:
    explicit BenchSshd(const QString& cipher)
    {
        qm::test::SshdServer* base = fixture();
        QFile in(base->dir() + QStringLiteral("/sshd_config"));
        in.open(QIODevice::ReadOnly);
        QString config = QString::fromUtf8(in.readAll());
        port_ = qm::test::freeLoopbackPort();
        config.replace(QStringLiteral("Port %1\n").arg(base->port()),
                       QStringLiteral("Port %1\nCiphers %2\nKexAlgorithms %3\n").arg(port_).arg(cipher, kKex));
        config.replace(QStringLiteral("sshd.pid"), QStringLiteral("sshd-bench.pid"));
        const QString path = base->dir() + QStringLiteral("/sshd_bench_config");
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(config.toUtf8());
        out.close();
        // Dies with the benchmark, even one that crashed.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(QStringLiteral("/usr/sbin/sshd"),
                       {QStringLiteral("-D"), QStringLiteral("-f"), path, QStringLiteral("-E"),
                        base->dir() + QStringLiteral("/sshd-bench.log")});
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
            if (probe.waitForConnected(100)) {
                ok_ = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    ~BenchSshd()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    bool ok() const { return ok_; }
    quint16 port() const { return port_; }

    // OpenSSH options shared by ssh and sftp for this server (the host key is not checked: a
    // loopback server of this run, on a port that changes every run).
    QStringList options(const QString& cipher) const
    {
        qm::test::SshdServer* base = fixture();
        return {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
                QStringLiteral("KexAlgorithms=") + kKex, QStringLiteral("-c"), cipher, QStringLiteral("-i"),
                base->clientKeyPath()};
    }
    QStringList sshArgs(const QString& cipher, const QString& command) const
    {
        return options(cipher) + QStringList{QStringLiteral("-p"), QString::number(port_), QStringLiteral("-l"),
                                             fixture()->user(), QStringLiteral("127.0.0.1"), command};
    }
    QStringList sftpArgs(const QString& cipher, const QString& batchFile) const
    {
        return options(cipher) + QStringList{QStringLiteral("-P"), QString::number(port_), QStringLiteral("-b"),
                                             batchFile, fixture()->user() + QStringLiteral("@127.0.0.1")};
    }

    std::unique_ptr<qm::SshTransport> connect(qm::SysSshConnector& connector) const
    {
        qm::test::SshdServer* base = fixture();
        return QCoro::waitFor(connector.connect({std::nullopt, {{base->clientPrivateKey(), std::nullopt}}},
                                                {QStringLiteral("127.0.0.1"), port_, base->user()}, 10s,
                                                [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
    }

private:
    QProcess process_;
    quint16 port_ = 0;
    bool ok_ = false;
};

struct Run {
    double seconds = 0;
    double cpu = 0;
    bool failed = false;
    qint64 pieces = 0; // deliveries of the output, where counted
};

// Runs an OpenSSH client to its end; wall time from `started` (or the client's start) and the
// client's CPU time (its own ssh child included).
Run runClient(const QString& program, const QStringList& args, QByteArray* stderrText = nullptr)
{
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double started = now();
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(program, args);
    client.waitForFinished(-1);
    const Run run{now() - started, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
    const QByteArray errors = client.readAllStandardError();
    if (stderrText) {
        *stderrText = errors;
    }
    Run result = run;
    result.failed = client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0;
    if (result.failed) {
        std::cerr << program.toStdString() << " failed: " << errors.toStdString() << "\n";
    }
    return result;
}

// Times `ours` and `theirs` (each gives seconds) once per round, the order of the two rotated
// every round, and reports the medians in milliseconds under `oursName` and "openssh_ms", with
// ratio = OpenSSH time / our time and its lowest and highest round.
template <typename Ours, typename Theirs>
void compareRotated(benchmark::State& state, const char* oursName, Ours ours, Theirs theirs)
{
    std::vector<double> oursTimes;
    std::vector<double> theirTimes;
    std::vector<double> ratios;
    int round = 0;
    for (auto _ : state) {
        double o = 0;
        double t = 0;
        if (round++ % 2 == 0) {
            o = ours();
            t = theirs();
        } else {
            t = theirs();
            o = ours();
        }
        oursTimes.push_back(o);
        theirTimes.push_back(t);
        ratios.push_back(t / o);
    }
    state.counters[oursName] = median(oursTimes) * 1000;
    state.counters["openssh_ms"] = median(theirTimes) * 1000;
    state.counters["ratio"] = median(theirTimes) / median(oursTimes);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

QString writeBatch(QTemporaryFile& file, const QString& text)
{
    file.open();
    file.write(text.toUtf8());
    file.close();
    return file.fileName();
}

// The main of these benchmarks: on a Qt event loop, the fixture's sshd stopped at the end (an
// interface benchmark has a main of its own with the GUI application).
[[maybe_unused]] int runWithSshd(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete fixture();
    return 0;
}

} // namespace

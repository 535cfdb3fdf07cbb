// The connector next to the system OpenSSH clients against the same sshd in the same run, rounds
// interleaved. The sshd of each run allows one cipher and one key exchange
// (curve25519-sha256), so both clients use the same, and the output names them.
// - Exec: `head -c 1GiB /dev/zero`, timed on both sides from the remote command's start (it
//   prints the time first) to the end of the client's run; ssh writes to /dev/null.
// - SFTP: a 512 MiB download and upload between /dev/shm files; the connector on a connection
//   already up, `sftp -b` with the median time of an empty batch (connect, login, quit) taken off.
// - Connect: connect + key login + exec `true`, median of 20 each.
// Counters: MiB/s, CPU seconds per GiB (this whole process for the connector; the ssh or sftp
// process and its ssh for OpenSSH) and ratio = connector speed / OpenSSH speed (connect: time
// ratio, lower is better).
#include "../tests/support/sshd_server.cpp"
#include "ssh/sys_ssh_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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
const QString kKex = QStringLiteral("curve25519-sha256");
const QString kChacha = QStringLiteral("chacha20-poly1305@openssh.com");
const QString kAesGcm = QStringLiteral("aes128-gcm@openssh.com");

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
        port_ = qm::test::freePort();
        config.replace(QStringLiteral("Port %1\n").arg(base->port()),
                       QStringLiteral("Port %1\nCiphers %2\nKexAlgorithms %3\n").arg(port_).arg(cipher, kKex));
        config.replace(QStringLiteral("sshd.pid"), QStringLiteral("sshd-bench.pid"));
        const QString path = base->dir() + QStringLiteral("/sshd_bench_config");
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(config.toUtf8());
        out.close();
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
};

struct Totals {
    Run connector;
    Run openssh;
    void add(const Run& c, const Run& o)
    {
        connector.seconds += c.seconds;
        connector.cpu += c.cpu;
        openssh.seconds += o.seconds;
        openssh.cpu += o.cpu;
    }
    void report(benchmark::State& state, qint64 bytes, const QString& what) const
    {
        const double runs = static_cast<double>(state.iterations());
        const double mib = double(bytes) / (1024.0 * 1024.0);
        const double gib = mib / 1024.0;
        state.counters["connector_MiB_s"] = mib * runs / connector.seconds;
        state.counters["openssh_MiB_s"] = mib * runs / openssh.seconds;
        state.counters["connector_cpu_s_GiB"] = connector.cpu / (gib * runs);
        state.counters["openssh_cpu_s_GiB"] = openssh.cpu / (gib * runs);
        state.counters["ratio"] = openssh.seconds / connector.seconds;
        state.SetLabel(what.toStdString());
    }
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
    if (client.exitCode() != 0) {
        std::cerr << program.toStdString() << " failed: " << errors.toStdString() << "\n";
    }
    return run;
}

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
    QObject::connect(process.get(), &qm::SshProcess::stdoutData, [&](const QByteArray& b) { received += b.size(); });
    QObject::connect(process.get(), &qm::SshProcess::stderrData, [&](const QByteArray& b) { stderrText += b; });
    QObject::connect(process.get(), &qm::SshProcess::finished, &loop, &QEventLoop::quit);
    if (!process->isDone()) {
        loop.exec();
    }
    const double ended = now();
    QCoreApplication::processEvents();
    if (received != kExecBytes) {
        std::cerr << "connector received " << received << "\n";
    }
    return {ended - stderrText.trimmed().toDouble(), cpuSeconds(RUSAGE_SELF) - cpuBefore};
}

Run opensshExec(const BenchSshd& sshd, const QString& cipher)
{
    QByteArray stderrText;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    runClient(QStringLiteral("ssh"), sshd.sshArgs(cipher, execCommand()), &stderrText);
    const double ended = now();
    return {ended - stderrText.trimmed().split('\n').last().toDouble(), cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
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
    Totals totals;
    for (auto _ : state) {
        const Run c = connectorExec(*transport);
        const Run o = opensshExec(sshd, cipher);
        totals.add(c, o);
    }
    totals.report(state, kExecBytes, cipher + QStringLiteral(" / ") + kKex);
    QCoro::waitFor(transport->close());
}

void BM_ExecStdout_Chacha20(benchmark::State& state)
{
    execThroughput(state, kChacha);
}
BENCHMARK(BM_ExecStdout_Chacha20)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ExecStdout_Aes128Gcm(benchmark::State& state)
{
    execThroughput(state, kAesGcm);
}
BENCHMARK(BM_ExecStdout_Aes128Gcm)->Iterations(3)->Unit(benchmark::kMillisecond);

QString writeBatch(QTemporaryFile& file, const QString& text)
{
    file.open();
    file.write(text.toUtf8());
    file.close();
    return file.fileName();
}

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
    Totals totals;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        if (download) {
            QCoro::waitFor(sftp->downloadToFile(remoteSource, ours));
        } else {
            QCoro::waitFor(sftp->uploadFromFile(localSource, ours));
        }
        const Run c{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
        Run o = runClient(QStringLiteral("sftp"), sshd.sftpArgs(kChacha, batch));
        o.seconds -= connectTime;
        totals.add(c, o);
        QFile::remove(ours);
        QFile::remove(theirs);
    }
    totals.report(state, kSftpBytes, kChacha + QStringLiteral(" / ") + kKex);
    QCoro::waitFor(transport->exec(QStringLiteral("rm -f %1 %2 %3").arg(remoteSource, ours, theirs)));
    QFile::remove(localSource);
    sftp->close();
    QCoro::waitFor(transport->close());
}

void BM_SftpDownload(benchmark::State& state)
{
    sftpThroughput(state, true);
}
BENCHMARK(BM_SftpDownload)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SftpUpload(benchmark::State& state)
{
    sftpThroughput(state, false);
}
BENCHMARK(BM_SftpUpload)->Iterations(3)->Unit(benchmark::kMillisecond);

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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete fixture();
    return 0;
}

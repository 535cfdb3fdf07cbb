// Listing a folder of 10,000 files: the SSH-backed file browser next to OpenSSH's `sftp -b` with
// `ls -la` of the same folder, against the same sshd (one cipher, one key exchange), in the same
// run, the order of the two rotated every round. The browser lists on a connection already up;
// each sftp run lists the folder kListings times and has the median time of an empty batch
// (connect, login, quit) taken off, so both sides are timed per listing.
// Counters: milliseconds per listing on each side, ratio = OpenSSH time / browser time (at least
// 0.9 wanted: the browser at nine tenths of OpenSSH's speed or better) with its lowest and
// highest round.
#include "support/bench_sshd.h"
#include "ssh/sys_sftp_browser.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 10000;
constexpr int kListings = 5;

void BM_ListTenThousandEntries(benchmark::State& state)
{
    BenchSshd sshd(kChacha);
    if (!fixture()->isRunning() || !sshd.ok()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    qm::SysSshConnector connector;
    auto transport = sshd.connect(connector);
    const auto browser = std::make_shared<qm::SysSftpBrowser>(QCoro::waitFor(transport->openSftp()));
    const QString folder = QStringLiteral("/dev/shm/qm-bench-list-%1").arg(QCoreApplication::applicationPid());
    const QString make = QStringLiteral("rm -rf %1 && mkdir %1 && cd %1 && ").arg(folder)
                         + QStringLiteral("seq -f 'file-%05g.txt' 1 ") + QString::number(kEntries) + QStringLiteral(" | xargs touch");
    QCoro::waitFor(transport->exec(make, std::nullopt, 120s));
    QTemporaryFile emptyBatch;
    QTemporaryFile listBatch;
    const QString empty = writeBatch(emptyBatch, QStringLiteral("pwd\n"));
    QString listing;
    for (int i = 0; i < kListings; ++i) {
        listing += QStringLiteral("ls -la %1\n").arg(folder);
    }
    const QString batch = writeBatch(listBatch, listing);
    std::vector<double> connects;
    for (int i = 0; i < 7; ++i) {
        connects.push_back(runClient(QStringLiteral("sftp"), sshd.sftpArgs(kChacha, empty)).seconds);
    }
    const double connectTime = median(connects);

    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kListings; ++i) {
            const std::vector<qm::SftpEntry> entries = QCoro::waitFor(browser->list(folder));
            if (entries.size() != size_t(kEntries)) {
                std::cerr << "listed " << entries.size() << "\n";
            }
        }
        return timer.nsecsElapsed() / 1e9 / kListings;
    };
    const auto theirs = [&] {
        return (runClient(QStringLiteral("sftp"), sshd.sftpArgs(kChacha, batch)).seconds - connectTime) / kListings;
    };
    compareRotated(state, "browser_ms", ours, theirs);
    state.SetLabel((kChacha + QStringLiteral(" / ") + kKex).toStdString());
    QCoro::waitFor(transport->exec(QStringLiteral("rm -rf %1").arg(folder)));
    browser->close();
    QCoro::waitFor(transport->close());
}
BENCHMARK(BM_ListTenThousandEntries)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWithSshd(argc, argv);
}

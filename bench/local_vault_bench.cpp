// The local vault as the interface meets it: unlocking a vault of many items (key derivation plus
// opening and decoding every row) and storing one item (sealing plus the atomic save of the file),
// one at a time and in bursts, with the longest stretch the event loop stayed busy meanwhile.

#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "vault/local_vault.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace qm {
namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");

HostItem sampleHost(const QString& id, int n)
{
    HostItem host;
    host.id = id;
    host.label = QStringLiteral("web-%1").arg(n);
    host.address = QStringLiteral("10.0.%1.%2").arg(n / 250).arg(n % 250);
    host.username = QStringLiteral("deploy");
    host.password = QStringLiteral("correct horse battery staple");
    host.tags = {QStringLiteral("prod"), QStringLiteral("eu-west")};
    host.persistence = SessionPersistence::tmux;
    return host;
}

// A created vault of `items` hosts in a temporary folder.
struct VaultOfItems {
    explicit VaultOfItems(int items)
        : vault(QStringLiteral("bench"),
                std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                         std::make_shared<UnavailableLocalAuthentication>()),
                QStringLiteral("reason"), std::make_shared<FileVaultStore>(dir.path()))
    {
        QCoro::waitFor(vault.init());
        QCoro::waitFor(vault.create(kPassword));
        for (int n = 0; n < items; ++n) {
            const QString id = vault.newId();
            QCoro::waitFor(vault.upsert(sampleHost(id, n)));
        }
    }

    QTemporaryDir dir;
    LocalVault vault;
};

// A created vault of `hosts` hosts, filled by ssh_config imports of 2,000 hosts each (one save per
// import), and the id of one of them.
struct LargeVault {
    explicit LargeVault(int hosts) : fixture(0)
    {
        constexpr int kChunk = 2000;
        for (int start = 0; start < hosts; start += kChunk) {
            QString config;
            for (int n = start; n < std::min(hosts, start + kChunk); ++n) {
                config += QStringLiteral("Host web-%1\n  HostName 10.%2.%3.%4\n  User deploy\n")
                              .arg(n)
                              .arg(n / 65536)
                              .arg((n / 256) % 256)
                              .arg(n % 256);
            }
            QCoro::waitFor(fixture.vault.importSshConfig(config));
        }
        hostId = itemId(*fixture.vault.all().front());
    }

    VaultOfItems fixture;
    QString hostId;
};

// The longest time between two turns of the event loop while it runs: on the wall clock, and in
// CPU time of the event loop's thread (what the thread itself spent, whatever else the machine ran).
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            const qint64 cpu = threadCpuNs();
            longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
            lastCpu_ = cpu;
        });
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start();
    }
    double longestCpuMs() const
    {
        return static_cast<double>(std::max(longestCpu_, threadCpuNs() - lastCpu_)) / 1e6;
    }
    // Counts the stretch since the last turn too: a run that never yields is one long stall.
    double longestMs() const
    {
        return static_cast<double>(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e6;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longestCpu_ = 0;
};

constexpr int kLargeVault = 10000;
constexpr int kSaves = 1000;

// Runs the saves that `run` starts once per iteration under a stall meter, and reports.
template <typename Run>
void measureSaves(benchmark::State& state, Run run)
{
    double stall = 0;
    double cpuStall = 0;
    for (auto _ : state) {
        StallMeter meter;
        auto task = run();
        QCoro::waitFor(std::move(task));
        stall = std::max(stall, meter.longestMs());
        cpuStall = std::max(cpuStall, meter.longestCpuMs());
    }
    state.counters["items"] = kLargeVault;
    state.counters["saves"] = kSaves;
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_stall_cpu_ms"] = cpuStall;
}

// 1,000 saves of one host in a vault of 10,000 items, each awaited before the next, as a user
// editing one host again and again; the event loop gets a turn between saves.
void BM_SingleHostSaves(benchmark::State& state)
{
    LargeVault large(kLargeVault);
    measureSaves(state, [&]() -> QCoro::Task<> {
        for (int n = 0; n < kSaves; ++n) {
            auto save = large.fixture.vault.upsert(sampleHost(large.hostId, n));
            co_await std::move(save);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    });
}
BENCHMARK(BM_SingleHostSaves)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 saves of different hosts started at once in a vault of 10,000 items, then awaited.
void BM_BurstOfSaves(benchmark::State& state)
{
    LargeVault large(kLargeVault);
    std::vector<QString> ids;
    for (const auto& item : large.fixture.vault.all()) {
        if (ids.size() < kSaves) {
            ids.push_back(itemId(*item));
        }
    }
    measureSaves(state, [&]() -> QCoro::Task<> {
        std::vector<QCoro::Task<>> saves;
        saves.reserve(ids.size());
        for (std::size_t n = 0; n < ids.size(); ++n) {
            saves.push_back(large.fixture.vault.upsert(sampleHost(ids[n], static_cast<int>(n))));
        }
        for (auto& save : saves) {
            co_await std::move(save);
        }
    });
}
BENCHMARK(BM_BurstOfSaves)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnlockVault(benchmark::State& state)
{
    VaultOfItems fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QCoro::waitFor(fixture.vault.lock());
        QCoro::waitFor(fixture.vault.unlock(kPassword));
        benchmark::DoNotOptimize(fixture.vault.all().size());
    }
    state.counters["items"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_UnlockVault)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpsertItem(benchmark::State& state)
{
    VaultOfItems fixture(static_cast<int>(state.range(0)));
    const QString id = fixture.vault.newId();
    int n = 0;
    for (auto _ : state) {
        QCoro::waitFor(fixture.vault.upsert(sampleHost(id, ++n)));
    }
    state.counters["items"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_UpsertItem)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qm

// The local vault as the interface meets it: unlocking a vault of many items (key derivation plus
// opening and decoding every row) and storing one item (sealing plus the atomic save of the file).

#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "vault/local_vault.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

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

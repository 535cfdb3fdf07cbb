// Sync against the fake account server on loopback: a first sync of 10,000 items to an empty
// account, the first sync of a second device that pulls them, and an incremental sync of one
// changed item. Each reports the time spent sealing or opening the items (crypto) beside the run,
// whose remainder is HTTP, JSON and the vault file.

#include "api/account_service_impl.h"
#include "core/crypto/sealed_blob.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "support/fake_account_server.h"
#include "vault/codecs.h"
#include "vault/local_vault.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>

namespace qm {
namespace {

const QString kEmail = QStringLiteral("bench@example.org");
const QString kPassword = QStringLiteral("correct horse battery staple");
constexpr int kItems = 10000;

HostItem sampleHost(const QString& id, int n)
{
    HostItem host;
    host.id = id;
    host.label = QStringLiteral("web-%1").arg(n);
    host.address = QStringLiteral("10.0.%1.%2").arg(n / 250).arg(n % 250);
    host.username = QStringLiteral("deploy");
    host.tags = {QStringLiteral("prod"), QStringLiteral("eu-west")};
    return host;
}

double millisOf(const QElapsedTimer& timer)
{
    // Nanoseconds divided as a double keep fractions of a millisecond: 1,500,000 ns gives 1.5.
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One installation signed in to the account of the shared server.
struct Device {
    // Builds and initialises the vault, then the account on top of it. The vault's quick-unlock
    // store and the account's state store share one secure storage. No vault is created and nobody
    // is signed in yet: the caller does both, vault first.
    explicit Device(test::FakeAccountServer& server)
    {
        auto storage = std::make_shared<FakeSecureStorage>();
        vault = std::make_shared<LocalVault>(QStringLiteral("bench"),
                                             std::make_shared<SecureQuickUnlockStore>(
                                                 storage, std::make_shared<UnavailableLocalAuthentication>()),
                                             QStringLiteral("reason"), std::make_shared<FileVaultStore>(dir.path()));
        QCoro::waitFor(vault->init());
        auto store = std::make_shared<SecureAccountStateStore>(storage);
        auto client = std::make_shared<ApiClient>(server.baseUrl().toString(), std::make_shared<QNetworkAccessManager>(),
                                                  QStringLiteral("en"), store);
        account = std::make_shared<AccountServiceImpl>(
            client, DeviceInfo{QStringLiteral("bench"), QStringLiteral("linux")}, QStringLiteral("en"),
            std::make_shared<ConnectivityNetworkMonitor>(ConnectivitySource{}), store, StoreChannel::direct, vault);
        QCoro::waitFor(account->init());
    }
    // Waits for sync runs still going before the members are destroyed, as those runs work on the
    // account and its vault.
    ~Device() { QCoro::waitFor(account->syncRuns().runsFinished()); }

    // Declared first so that it is destroyed last: the folder under the vault's file store is
    // removed only after this object has let go of the account and the vault.
    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<AccountServiceImpl> account;
};

// A registered account whose first device holds `kItems` sealed, unsynced hosts.
struct Fixture {
    Fixture()
    {
        QCoro::waitFor(first.vault->create(kPassword));
        QCoro::waitFor(first.account->registerAccount(kEmail, kPassword));
        QCoro::waitFor(first.account->verifyEmail(server.emailCode(kEmail)));
        // Registration and verification may have set off runs; they end here, before the document
        // is filled by hand.
        QCoro::waitFor(first.account->syncRuns().runsFinished());
        VaultDocument& document = *first.vault->document();
        QElapsedTimer timer;
        timer.start();
        for (int n = 0; n < kItems; ++n) {
            const QString id = first.vault->newId();
            // The item's id is used for sealing as well as for the map key, and opening the blob
            // later takes the same id.
            const QString blob = first.vault->sealEnvelope(id, VaultItemCodec::encode(sampleHost(id, n)));
            document.items.insert(id, StoredItem{id, 0, 0, false, true, blob});
        }
        sealMs = millisOf(timer);
    }

    // Declared before the device, which needs its address when constructed and must be gone before
    // the server is.
    test::FakeAccountServer server;
    Device first{server};
    double sealMs = 0;
};

void BM_FirstSyncOf10000Items(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fixture;
        state.ResumeTiming();
        const SyncReport report = QCoro::waitFor(fixture.first.account->syncRuns().syncEngine().run());
        state.counters["pushed"] = report.pushed;
        state.counters["seal_all_ms"] = fixture.sealMs;
    }
}
// Real time is reported because the run also waits on the event loop for HTTP replies, which CPU
// time would leave out.
BENCHMARK(BM_FirstSyncOf10000Items)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondDevicePulls10000Items(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fixture fixture;
        // Puts the items on the server, untimed, so that the second device has something to pull.
        QCoro::waitFor(fixture.first.account->syncRuns().syncEngine().run());
        Device second(fixture.server);
        QCoro::waitFor(second.vault->create(kPassword));
        QCoro::waitFor(second.account->signIn(kEmail, kPassword, std::nullopt));
        // Signing in already fills this vault, which gives the loop below its rows to open.
        QCoro::waitFor(second.account->syncRuns().runsFinished());
        // What opening every row costs, the part of the run's commit that is crypto.
        QElapsedTimer opening;
        opening.start();
        for (const auto& [id, row] : second.vault->document()->items) {
            if (row.blob) {
                // Keeps the compiler from dropping an opening whose result nobody uses.
                benchmark::DoNotOptimize(second.vault->openEnvelope(id, *row.blob));
            }
        }
        const double openMs = millisOf(opening);
        // Takes the device back to the start, cursor and row revisions alike, so that the timed
        // run pulls everything again. The rows themselves stay in the vault.
        second.vault->document()->syncCursor = 0;
        for (auto& [id, row] : second.vault->document()->items) {
            (void)id;
            row.revision = 0;
        }
        state.ResumeTiming();
        const SyncReport report = QCoro::waitFor(second.account->syncRuns().syncEngine().run());
        state.counters["pulled"] = report.pulled;
        state.counters["open_all_ms"] = openMs;
    }
}
BENCHMARK(BM_SecondDevicePulls10000Items)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IncrementalSyncOfOneChangedItem(benchmark::State& state)
{
    Fixture fixture;
    // Clears the backlog once, outside the loop, so that each timed run finds only the item
    // changed just before it.
    QCoro::waitFor(fixture.first.account->syncRuns().syncEngine().run());
    const QString id = fixture.first.vault->document()->items.begin()->first;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer sealing;
        sealing.start();
        // Each round gives the same item a new number, so its label and address differ from the
        // round before: web-1, then web-2, up to web-5.
        QCoro::waitFor(fixture.first.vault->upsert(sampleHost(id, ++n)));
        // Assigned, not added up: the report shows the value of the last round.
        state.counters["seal_one_and_save_ms"] = millisOf(sealing);
        state.ResumeTiming();
        const SyncReport report = QCoro::waitFor(fixture.first.account->syncRuns().syncEngine().run());
        state.counters["pushed"] = report.pushed;
    }
}
BENCHMARK(BM_IncrementalSyncOfOneChangedItem)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qm

#pragma once

// One installation for the account tests: its data folder with a real vault file, its in-memory
// secure storage, a network monitor and a clock the test moves, and its account service talking
// to the shared fake account server.

#include "api_test_support.h"

#include "api/account_service_impl.h"
#include "platform/local_authentication.h"
#include "support/manual_clock.h"
#include "vault/codecs.h"
#include "vault/local_vault.h"

#include <QTemporaryDir>

#include <initializer_list>
#include <map>

namespace qm::test {

inline const QString kEmail = QStringLiteral("ada@example.org");
inline const QString kPassword = QStringLiteral("correct horse battery staple");
inline const QString kOtherPassword = QStringLiteral("another long passphrase");

struct TestDevice {
    // `folder`: the data folder, a temporary one when empty.
    TestDevice(FakeAccountServer& server, QString name, QString folder = {})
        : server(server), name(std::move(name)), folder(std::move(folder))
    {
        start();
    }
    // A run still under way would report to this device after it is gone.
    ~TestDevice() { settle(); }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    void settle()
    {
        if (account) {
            waitForTask(account->syncRuns().runsFinished());
        }
    }

    // A vault over the folder's file, opened as at start-up.
    void openVault()
    {
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(storage, std::make_shared<FakeLocalAuthentication>());
        VaultClock vaultClock = VaultClock::system();
        // Shared: a write still under way when the device goes reads the time from the cell.
        vaultClock.now = [cell = vaultNowCell] { return *cell; };
        vault = std::make_shared<LocalVault>(name, quickUnlock, QStringLiteral("Unlock"),
                                             std::make_shared<FileVaultStore>(folder.isEmpty() ? dir.path() : folder),
                                             vaultClock);
        waitForTask(vault->init());
    }

    void createVault(const QString& password)
    {
        recoveryKey = waitForTask(vault->create(password));
    }

    // The engine's start: vault, store, client and account service, then `init`.
    void start()
    {
        openVault();
        store = std::make_shared<SecureAccountStateStore>(storage, [this](const QString& line) { debugLines << line; });
        client = std::make_shared<ApiClient>(server.baseUrl().toString(), http, QStringLiteral("de-DE"), store);
        account = std::make_shared<AccountServiceImpl>(client, DeviceInfo{name, QStringLiteral("linux")},
                                                       QStringLiteral("de-DE"), network, store, StoreChannel::direct, vault,
                                                       clock);
        account->syncRuns().errorOutput = [this](const QString& line) { errorLines << line; };
        waitForTask(account->init());
    }

    // A restart: everything built anew over the same folder and secure storage.
    void restart(const std::optional<QString>& unlockWith = std::nullopt)
    {
        // A run still under way would save the old vault over the one the restart reads.
        settle();
        account.reset();
        start();
        if (unlockWith) {
            waitForTask(vault->unlock(*unlockWith));
        }
    }

    std::optional<AccountState> stored() { return waitForTask(store->read()); }

    FakeAccountServer& server;
    QString name;
    QString folder;
    // The time the vault stamps on changed items.
    std::shared_ptr<UtcTime> vaultNowCell = std::make_shared<UtcTime>(*parseIsoTime(u"2026-03-01T10:00:00Z"));
    UtcTime& vaultNow = *vaultNowCell;
    QTemporaryDir dir;
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    QStringList debugLines;
    std::shared_ptr<QNetworkAccessManager> http = std::make_shared<QNetworkAccessManager>();
    // The links the network monitor hears of: `setOnline` reports a change.
    std::function<void(const QStringList&)> reportLinks;
    void setOnline(bool online) { reportLinks({online ? QStringLiteral("wifi") : QStringLiteral("none")}); }
    std::shared_ptr<ConnectivityNetworkMonitor> network = std::make_shared<ConnectivityNetworkMonitor>(ConnectivitySource{
        [this](std::function<void(const QStringList&)> report) {
            reportLinks = std::move(report);
            return Subscription();
        },
        {}});
    // Timers (debounce, retries, the sign-out limit) move only when the test moves this clock.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QStringList errorLines;
    std::shared_ptr<SecureAccountStateStore> store;
    std::shared_ptr<ApiClient> client;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<AccountServiceImpl> account;
    QString recoveryKey;
};

// The smallest item kind.
inline SnippetItem snippet(const QString& id, const QString& label = QStringLiteral("s"),
                           const QString& script = QStringLiteral("uptime"))
{
    SnippetItem item;
    item.id = id;
    item.label = label;
    item.script = script;
    return item;
}

// `device` makes a vault with kPassword, registers it as kEmail and confirms the mailed code.
inline void registerAndVerify(TestDevice& device)
{
    device.createVault(kPassword);
    waitForTask(device.account->registerAccount(kEmail, kPassword));
    waitForTask(device.account->verifyEmail(device.server.emailCode(kEmail)));
    device.settle();
}

// `first` registers the account; each of `others` makes a vault of its own and signs in to it.
inline void joinOneAccount(TestDevice& first, std::initializer_list<TestDevice*> others)
{
    registerAndVerify(first);
    for (TestDevice* device : others) {
        device->createVault(kOtherPassword);
        waitForTask(device->account->signIn(kEmail, kPassword, std::nullopt));
    }
    for (TestDevice* device : others) {
        device->settle();
    }
}

// One sync run of `device`, which must end idle.
inline void syncIdle(TestDevice& device)
{
    waitForTask(device.account->syncNow());
    ASSERT_EQ(device.account->syncStatus().value(), SyncStatus::idle)
        << device.account->syncErrorDetail().value().value_or(QString()).toStdString();
}

// A small item of a labelled kind: a host, a group, an identity, else a snippet.
inline VaultItem labelledItem(VaultItemType type, const QString& id, const QString& label)
{
    switch (type) {
    case VaultItemType::host: {
        HostItem host;
        host.id = id;
        host.label = label;
        host.address = QStringLiteral("db.example.org");
        host.port = 22;
        return host;
    }
    case VaultItemType::group: {
        GroupItem group;
        group.id = id;
        group.label = label;
        return group;
    }
    case VaultItemType::identity: {
        IdentityItem identity;
        identity.id = id;
        identity.label = label;
        identity.username = QStringLiteral("deploy");
        return identity;
    }
    default:
        return snippet(id, label);
    }
}

// The labels of a device's items of one kind, with how often each is there.
inline std::map<QString, int> labelCounts(const TestDevice& device, VaultItemType type)
{
    std::map<QString, int> out;
    for (const auto& item : device.vault->all()) {
        if (itemType(*item) == type) {
            ++out[VaultItemCodec::labelOf(*item).value_or(QString())];
        }
    }
    return out;
}

} // namespace qm::test

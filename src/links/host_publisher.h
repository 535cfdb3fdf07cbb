#pragma once

// This computer as a host of the user's own vault: one host item with its LAN, mDNS and relay
// paths, the SSH server's key pinned for each, filed in "My devices"; who may log in through
// authorized_keys (all of the user's devices, or one chosen key); the presence record the other
// devices read; and this computer's kept local sessions.

#include "core/contracts/account_records.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_repository.h"
#include "core/observable.h"
#include "core/single_flight.h"
#include "links/local_device.h"
#include "links/local_multiplexer.h"
#include "ssh/kept_sessions.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qm {

class DeviceKeyKeeper;
class PluginPtySpawner;

class LocalHostPublisher final : public LocalKeptHost {
public:
    // The ids of the signed-in account's devices; throws when they cannot be read.
    using ActiveDevices = std::function<QCoro::Task<QSet<QString>>()>;

    struct Services {
        std::shared_ptr<SysLocalShare> facts;
        Observable<AccountStatus>* accountStatus = nullptr;
        ActiveDevices activeDevices;
        // This installation's account device id, or none.
        std::function<std::optional<QString>()> deviceId;
        DeviceKeyKeeper* deviceKeys = nullptr;
        QString deviceName;
        // "My devices" in the language chosen at start-up.
        QString groupLabel;
        // Its local shell is the environment of multiplexer commands; may be absent.
        PluginPtySpawner* spawner = nullptr;
        VaultRepository* vault = nullptr;
        // The current time in UTC; the system clock when absent.
        std::function<UtcTime()> now;
        std::chrono::milliseconds presenceInterval{60000};
    };

    // Writes younger than this with the same online flag are not repeated.
    static constexpr std::chrono::seconds kPresenceRewrite{30};
    static QString productWord() { return QStringLiteral("Quillmere"); }
    // "@quillmere <host name>": the comment of a chosen key's line.
    static QString authorizedComment(const QString& hostname) { return QStringLiteral("@quillmere ") + hostname; }
    // Labels under which a "my devices" group may already exist (every catalogue language adds
    // its text at start-up).
    static std::set<QString>& knownDevicesGroupLabels();
    // Adds the labels `source` gives once the labels are first needed: reading every catalogue
    // language at start-up would cost the start, for a publisher that may never publish.
    static void addKnownDevicesGroupLabels(std::function<std::vector<QString>()> source);

    explicit LocalHostPublisher(Services services);
    ~LocalHostPublisher() override;
    LocalHostPublisher(const LocalHostPublisher&) = delete;
    LocalHostPublisher& operator=(const LocalHostPublisher&) = delete;

    Observable<LocalShareInfo>& info() { return info_; }
    // Publishes; joins the refresh in flight when there is one.
    QCoro::Task<> refresh();
    // UUIDv5 of "local-host/<host name>/<user name>".
    QString localHostId() const;
    const std::optional<LocalMultiplexer>& localMultiplexer() const { return multiplexer_; }
    bool multiplexerResolved() const { return multiplexerResolved_; }
    std::optional<int> sshdPort() const { return sshdPort_; }
    // What the relay listener dials: the port the last refresh found, else 22.
    static std::function<int()> sshPortSource(std::weak_ptr<const LocalHostPublisher> publisher);
    bool remoteAccess() const { return remoteAccess_; }
    std::optional<QSet<QString>> lastActiveSet() const { return lastActive_; }

    // --- Sharing
    // With a key id: that key's line, and the host names the key. Without: every device of the
    // account. VaultException "locked", "local_sshd_unavailable", "local_write_denied";
    // std::invalid_argument for an unknown or unusable key.
    QCoro::Task<> authorize(std::optional<QString> keyId = std::nullopt);
    // Removes every device line and the lines of the host's keys; the user's own lines stay.
    QCoro::Task<> revoke();
    // Brings the device lines in line with these account devices, in device mode only.
    QCoro::Task<> reconcileDevices(QSet<QString> ids);
    // The line `authorize` writes for that key, or for all devices.
    QString authorizedLinePreview(const std::optional<SshKeyItem>& key) const;
    QCoro::Task<> setRemoteAccess(bool on);
    QCoro::Task<> goOffline();
    void resumePresence();
    std::optional<SshKeyItem> quillmereKey() const;
    std::optional<QString> publishedHostId() const { return info_.value().hostId; }
    Subscription onShareChanged(std::function<void()> listener) override
    {
        return info_.subscribe([listener = std::move(listener)](const LocalShareInfo&) { listener(); });
    }

    // --- Kept local sessions
    QCoro::Task<bool> killLocalSession(QString sessionId);
    QCoro::Task<bool> hasOtherLocalClients(QString sessionId);
    QCoro::Task<std::vector<RemoteSessionInfo>> listLocalSessions();
    QCoro::Task<bool> installMultiplexer();

    // LocalKeptHost, for the session manager.
    std::optional<QString> hostId() const override { return publishedHostId(); }
    ActivePersistence multiplexer() const override;
    QCoro::Task<std::vector<RemoteSessionInfo>> listKept() override { return listLocalSessions(); }
    QCoro::Task<bool> otherClientsAttached(QString sessionId) override { return hasOtherLocalClients(std::move(sessionId)); }
    QCoro::Task<bool> kill(QString sessionId) override { return killLocalSession(std::move(sessionId)); }
    // Before the first refresh: a refresh, which looks for the multiplexer first.
    QCoro::Task<> resolveMultiplexer() override;
    std::optional<LocalShell> attachShell(const QString& sessionId, int columns, int rows,
                                          const LocalShell& shell) const override;

    // Called after every published share state.
    [[nodiscard]] Subscription addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }

private:
    struct Evaluation {
        bool deviceMode = false;
        std::optional<QString> keyId;
        bool shared = false;
    };

    QCoro::Task<> publication();
    QCoro::Task<> detectMultiplexer();
    void publish(LocalShareInfo next);
    void publishError(const QString& code);
    QCoro::Task<HostItem> upsertHost(const QStringList& addresses, const LocalSshdInfo& probe);
    std::vector<HostPath> accessPaths(const QStringList& addresses) const;
    QCoro::Task<> absorbConflicts(const HostItem& host);
    QCoro::Task<std::optional<QString>> groupStep();
    bool elected() const;
    QCoro::Task<> pinHostKey(const HostItem& host, const LocalSshdInfo& probe);
    QCoro::Task<Evaluation> evaluate(const HostItem& host) const;
    std::vector<SshKeyItem> keysOf(const HostItem& host) const;
    std::optional<SshKeyItem> legacyKey() const;
    QCoro::Task<std::optional<QSet<QString>>> readActiveDevices();
    QCoro::Task<> authorizeDevices();
    QCoro::Task<> reconcile(QSet<QString> ids);
    QCoro::Task<> beat(bool online);
    void startPresenceTimer();
    QCoro::Task<> tick();
    LocalShell localShell() const;
    bool unlocked() const;
    UtcTime now() const { return services_.now ? services_.now() : nowUtc(); }
    std::optional<QString> deviceId() const;

    Services services_;
    bool remoteAccess_ = false;
    std::optional<int> sshdPort_;
    std::optional<QSet<QString>> lastActive_;
    Observable<LocalShareInfo> info_;
    std::optional<LocalMultiplexer> multiplexer_;
    bool multiplexerResolved_ = false;
    SingleFlight<void> refreshing_;
    std::unique_ptr<QTimer> presenceTimer_;
    ListenerList<> listeners_;
    Subscription vaultSub_;
    Subscription accountSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The line's key prefix ("<type> <base64>") of a public key, or none when it is refused.
std::optional<QString> safeKeyPrefix(const QString& publicKey);

} // namespace qm

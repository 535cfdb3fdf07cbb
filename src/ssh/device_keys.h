#pragma once

// This install's own Ed25519 key, the device key. The private half stays sealed in the vault
// file's local section; the public half is published as a device-key item so the user's other
// devices can authorise it. Sessions to the user's own devices offer it first.

#include "core/contracts/account_records.h"
#include "core/contracts/vault_repository.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/single_flight.h"
#include "keys/device_key_records.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class DeviceKeyLines {
public:
    // "@quillmere <name> <device id>"; the name with runs of white space and control characters
    // turned into "-", outer "-" removed, "device" when nothing is left. Hosts find device keys in
    // authorized_keys by this comment.
    static QString comment(const QString& deviceName, const QString& deviceId);
    // The options text that every device key line starts with.
    static QString options() { return QStringLiteral("no-agent-forwarding,no-port-forwarding,no-X11-forwarding,no-user-rc"); }
    // Options, the key's type and base64, then the comment; std::invalid_argument as
    // AuthorizedKeys::normalizePublicKey for a key that is not one OpenSSH public key line.
    static QString line(const QString& publicKey, const QString& comment);
    // The device id of a device key line: the last word of an "@quillmere " comment when it is a
    // lower-case UUID; none for every other line.
    static std::optional<QString> deviceIdOfLine(const QString& line);
};

class DeviceKeyKeeper {
public:
    using DeviceIdLookup = std::function<std::optional<QString>()>;

    static QString labelPrefix() { return QStringLiteral("Quillmere"); }
    // The in-memory id of the current key: "device-key:" + device id.
    static QString currentKeyId(const QString& deviceId) { return QStringLiteral("device-key:") + deviceId; }

    // `vault` and `records` are normally the same local vault.
    DeviceKeyKeeper(VaultRepository& vault, LocalDeviceKeyRecords& records, DeviceIdLookup deviceIdLookup,
                    QString deviceName, Observable<AccountStatus>& accountStatus);
    DeviceKeyKeeper(const DeviceKeyKeeper&) = delete;
    DeviceKeyKeeper& operator=(const DeviceKeyKeeper&) = delete;

    // The key while the vault is unlocked after a successful ensure, else none.
    std::optional<SshKeyItem> current() const;
    // The account's device id; none when missing or empty.
    std::optional<QString> deviceId() const;
    const QString& deviceName() const { return deviceName_; }
    // Makes (once per device), publishes and returns the key; none without a device id or while
    // locked. Concurrent callers share one run.
    QCoro::Task<std::optional<SshKeyItem>> ensure();
    // The published item of that device while the vault is unlocked, else none.
    std::shared_ptr<const DeviceKeyItem> publishedFor(const QString& deviceId) const;

    // Called when the current key is made or dropped.
    [[nodiscard]] Subscription addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }

private:
    using Result = std::optional<SshKeyItem>;
    bool unlocked() const { return vault_.status().value() == VaultStatus::unlocked; }
    QCoro::Task<Result> runEnsure();
    void react();
    void drop();

    VaultRepository& vault_;
    LocalDeviceKeyRecords& records_;
    DeviceIdLookup deviceIdLookup_;
    QString deviceName_;
    Observable<AccountStatus>& accountStatus_;
    std::optional<SshKeyItem> current_;
    SingleFlight<Result> ensuring_;
    ListenerList<> listeners_;
    Subscription statusSub_;
    Subscription accountSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

#pragma once

// What the interface sees of this computer's reachability from the user's other devices: the
// relay listener that lets them open terminals here, and the local SSH share it hands them to.
// Both are optional slots of the engine bundle.

#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

namespace qm {

class RemoteAccessActions {
public:
    virtual ~RemoteAccessActions() = default;
    virtual Observable<RemoteAccessState>& state() = 0;
    // Remote sessions in progress through the relay.
    virtual Observable<int>& activeSessions() = 0;
    // The relay's last close code, or none.
    virtual std::optional<int> lastCloseCode() const = 0;
    // Switches the relay listener and the published relay path on or off.
    virtual QCoro::Task<> setEnabled(bool on) = 0;
};

// Sharing this computer's terminals with the user's other devices. Failures are VaultExceptions
// ("locked"; "local_sshd_unavailable" when no SSH server listens here).
class LocalShareActions {
public:
    virtual ~LocalShareActions() = default;
    virtual Observable<LocalShareInfo>& info() = 0;
    // Forgets and detects this computer's terminal multiplexer again, refreshes the share and
    // answers whether one is found now. It installs nothing itself.
    virtual QCoro::Task<bool> installMultiplexer() = 0;
    // Adds the line of one vault key, or with none one line per device of the account.
    virtual QCoro::Task<> authorize(std::optional<QString> keyId) = 0;
    // Removes the device lines and those of the shared keys; the user's own lines stay.
    virtual QCoro::Task<> revoke() = 0;
    // Stops publishing this computer and records it offline: the next sync tells the other devices.
    virtual QCoro::Task<> goOffline() = 0;
    // This install's own device key, or none.
    virtual std::optional<SshKeyItem> quillmereKey() = 0;
    // The authorized_keys line that `key` (none: the devices) would get here, or none.
    virtual std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>& key) = 0;
    // The id of the vault host that stands for this computer, also while it is not published.
    virtual QString localHostId() const = 0;
    // Publishes this computer again as it is now; joins a refresh in flight.
    virtual QCoro::Task<> refresh() = 0;
    // After the program resumes: writes the presence at once and restarts its timer, when
    // this computer is published.
    virtual void resumePresence() = 0;
    // How to install a terminal multiplexer here, or none.
    virtual std::optional<QString> installMultiplexerHint() const = 0;
    // Opens the system's remote-login settings; false when there is no such page to open.
    virtual QCoro::Task<bool> openRemoteLoginSettings() = 0;
};

} // namespace qm

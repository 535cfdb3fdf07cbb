#pragma once

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qm {

// A host key as the server presented it: its type and "SHA256:" fingerprint.
struct PresentedHostKey {
    QString keyType;
    QString fingerprint;

    bool operator==(const PresentedHostKey&) const = default;
    // "<type> <fingerprint>", as connection-log details name a key.
    QString text() const { return keyType + QLatin1Char(' ') + fingerprint; }
};

// The host-key check of one terminal session: compares the server's key with the pins of the
// vault (on the path in use or, for a host with several paths, on another of its paths), asks the
// user only when the attempt may ask, pins only what the user trusts, and remembers the key it
// accepted so that automatic reconnects need no vault read and stop when the key changes.
class HostKeyVerifier {
public:
    struct Services {
        // The first pin for exactly this address and port; throws VaultException while locked.
        std::function<std::optional<KnownHostItem>(const QString& address, int port)> pinned;
        std::function<QCoro::Task<>(KnownHostItem item)> pin;
        // Read at the moment of asking; a missing decider refuses.
        std::function<SessionManager::HostKeyDecider()> decider;
        // (event, detail) for the connection log; the session adds its endpoint and host id.
        std::function<void(const QString& event, const QString& detail)> log;
        std::function<UtcTime()> clock = nowUtc;
        std::function<QString()> newId;
    };

    explicit HostKeyVerifier(Services services);

    // True lets the handshake go on. `current` is the path being connected, `paths` all of the
    // session's paths. On false, reason() says why. Once `isCurrent` turns false (the attempt was
    // abandoned, its session may be gone) the answer is false and nothing is pinned or recorded. An
    // error writing the pin passes to the caller.
    QCoro::Task<bool> verify(PresentedHostKey key, bool mayAsk, HostPath current, std::vector<HostPath> paths,
                             std::function<bool()> isCurrent = [] { return true; });

    // "host_key_changed", "host_key_rejected" or "vault_locked" after a rejection.
    const std::optional<QString>& reason() const { return reason_; }
    void clearReason() { reason_.reset(); }
    const std::optional<PresentedHostKey>& accepted() const { return accepted_; }

private:
    std::optional<KnownHostItem> choosePin(const PresentedHostKey& key, const HostPath& current,
                                           const std::vector<HostPath>& paths) const;
    bool reject(const QString& reason, const QString& detail);

    Services services_;
    std::optional<PresentedHostKey> accepted_;
    std::optional<QString> reason_;
};

} // namespace qm

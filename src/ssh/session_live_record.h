#pragma once

// The vault record of one open SSH terminal session of a vault host: written while the session is
// open so that the user's other devices see it (and can join it), turned into a kept record when
// the session is closed with its multiplexer session left running, and deleted otherwise. It also
// lists the other devices that have the same kept session open ("also open on").

#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "core/utc_time.h"
#include "core/session_clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

class VaultLiveSessionStore;

class SessionLiveRecord {
public:
    // How often an open session refreshes its record.
    static constexpr std::chrono::seconds kHeartbeat{60};
    // Records of other devices not seen for longer than this are not listed (unless detached).
    static constexpr std::chrono::seconds kSeenWindow{180};

    // What the record reads of its session, asked anew at every use.
    struct View {
        std::function<std::optional<QString>()> hostId; // none for a direct session
        std::function<QString()> sessionId; // the kept multiplexer session's id
        std::function<bool()> deviceHost; // the host is one of the user's own devices
        std::function<std::optional<QString>()> customName;
        std::function<QString()> specTitle;
        std::function<ActivePersistence()> persistence;
        std::function<bool()> open; // not closed
        std::function<bool()> connected; // link state connected
        std::function<bool()> multiPath;
        std::function<std::optional<HostPath>()> attachedPath;
        std::function<std::vector<SessionLink>()> links;
        std::function<UtcTime()> now = [] { return nowUtc(); };
        // Other devices' kept (detached) records list their device too. A local terminal lists
        // only devices attached now: a device that kept the shell is not in it.
        bool listsKept = true;
    };

    // `store` may be null: nothing is then ever recorded or listed. `liveItemId` is the id of this
    // device's kept record that the session re-opens, so that it writes into that record.
    SessionLiveRecord(VaultLiveSessionStore* store, SessionClock& clock, Observable<QStringList>& alsoOpenOn, View view,
                      std::optional<QString> liveItemId = std::nullopt);
    ~SessionLiveRecord();
    SessionLiveRecord(const SessionLiveRecord&) = delete;
    SessionLiveRecord& operator=(const SessionLiveRecord&) = delete;

    // Writes the open record when the session is of a vault host, open, kept by a multiplexer (or
    // on a device host) and the store is available. The write is not awaited; its errors are
    // dropped.
    void publish();
    // Stops the heartbeat and deletes the record, if one was written or taken over. Completes when
    // the store is done; never fails.
    QCoro::Task<> remove();
    // Stops the heartbeat and turns the record into a kept one (deleted instead when another device
    // has the session open, or nothing keeps it). Completes when the store is done; never fails.
    QCoro::Task<> keep();
    // Publishes every 60 s from now on, until the record is removed or kept.
    void startHeartbeat();
    // Recomputes the "also open on" list; sets it only when it changed.
    void refreshAlsoOpenOn();

    // Republish when published and connected, so that the record follows the session.
    void onLinksChanged();
    void onRenamed();
    // The store changed: the vault's content or status, or the account status.
    void onStoreChanged();

    // Follows the store's change notifications (onStoreChanged) until stopListening().
    void listen();
    void stopListening();

    // A record was written since the last removal (and the store stayed available).
    bool published() const { return published_; }
    const std::optional<QString>& liveItemId() const { return liveItemId_; }

private:
    // The fields the open and the kept record share.
    LiveSessionItem recordOf(QString id, UtcTime now, QString hostId, SessionPersistence persistence,
                             QString deviceId) const;
    void scheduleHeartbeat();
    void republishIfPublished();

    VaultLiveSessionStore* store_;
    SessionClock& clock_;
    Observable<QStringList>& alsoOpenOn_;
    View view_;
    std::optional<QString> liveItemId_;
    std::optional<UtcTime> startedAt_;
    bool published_ = false;
    Subscription heartbeat_;
    Subscription storeSub_;
};

} // namespace qm

#include "ssh/session_live_record.h"

#include "core/log_categories.h"
#include "ssh/live_sessions.h"
#include "vault/vault_ids.h"

#include <utility>

namespace qm {

namespace {

// The writes run on after the call that started them and may outlive the record: they hold the
// store (which outlives every session) and their own arguments, never the record itself.
QCoro::Task<> upsertQuietly(VaultLiveSessionStore* store, LiveSessionItem item)
{
    try {
        co_await store->upsert(std::move(item));
    } catch (...) {
        // Recording is best effort: a locked vault or a failed save must not reach the session.
        logCaughtFailure(lcSsh(), "recording a live session");
    }
}

QCoro::Task<> removeQuietly(VaultLiveSessionStore* store, std::optional<QString> id)
{
    if (!store || !id) {
        co_return;
    }
    try {
        co_await store->remove(*id);
    } catch (...) {
        // As above.
        logCaughtFailure(lcSsh(), "removing a live session record");
    }
}

// What keeps a session on its host, as written into its record.
std::optional<SessionPersistence> keptBy(ActivePersistence active)
{
    switch (active) {
    case ActivePersistence::tmux:
        return SessionPersistence::tmux;
    case ActivePersistence::screen:
        return SessionPersistence::screen;
    case ActivePersistence::none:
    case ActivePersistence::unknown:
        break;
    }
    return std::nullopt;
}

// An open session is recorded when a multiplexer keeps it, or when its host is one of the user's
// devices (which the others can reach anyway); none on an ordinary host is not worth recording.
std::optional<SessionPersistence> publishedPersistence(ActivePersistence active, bool deviceHost)
{
    if (auto kept = keptBy(active)) {
        return kept;
    }
    if (active == ActivePersistence::none && deviceHost) {
        return SessionPersistence::none;
    }
    return std::nullopt;
}

} // namespace

SessionLiveRecord::SessionLiveRecord(VaultLiveSessionStore* store, SessionClock& clock,
                                     Observable<QStringList>& alsoOpenOn, View view, std::optional<QString> liveItemId)
    : store_(store), clock_(clock), alsoOpenOn_(alsoOpenOn), view_(std::move(view)), liveItemId_(std::move(liveItemId))
{
}

SessionLiveRecord::~SessionLiveRecord() = default;

void SessionLiveRecord::publish()
{
    if (!store_ || !view_.open() || !store_->available()) {
        return;
    }
    const std::optional<QString> hostId = view_.hostId();
    if (!hostId) {
        return;
    }
    const std::optional<SessionPersistence> persistence = publishedPersistence(view_.persistence(), view_.deviceHost());
    if (!persistence) {
        return;
    }
    const UtcTime now = view_.now();
    if (!startedAt_) {
        startedAt_ = now;
    }
    if (!liveItemId_) {
        liveItemId_ = VaultIds::random();
    }
    published_ = true;

    LiveSessionItem item = recordOf(*liveItemId_, now, *hostId, *persistence, store_->deviceId());
    item.startedAt = *startedAt_;
    item.lastSeenAt = now;
    for (const SessionLink& link : view_.links()) {
        item.links << link.activeAliases();
    }
    if (view_.multiPath()) {
        if (const std::optional<HostPath> path = view_.attachedPath()) {
            item.address = path->key();
        }
    }
    upsertQuietly(store_, std::move(item));
}

QCoro::Task<> SessionLiveRecord::remove()
{
    heartbeat_.cancel();
    published_ = false;
    return removeQuietly(store_, std::exchange(liveItemId_, std::nullopt));
}

QCoro::Task<> SessionLiveRecord::keep()
{
    heartbeat_.cancel();
    std::optional<QString> taken = std::exchange(liveItemId_, std::nullopt);
    published_ = false;

    const std::optional<QString> hostId = view_.hostId();
    const std::optional<SessionPersistence> persistence = keptBy(view_.persistence());
    // Another device still has the session open: it is not this device's to keep. Without a
    // multiplexer nothing keeps it, so an open record left behind would only mislead.
    if (!store_ || !hostId || !store_->canRecordKept() || !alsoOpenOn_.value().isEmpty() || !persistence) {
        return removeQuietly(store_, std::move(taken));
    }

    std::optional<LiveSessionItem> existing;
    if (taken) {
        for (LiveSessionItem& record : store_->all()) {
            if (record.id == *taken) {
                existing = std::move(record);
                break;
            }
        }
    }
    const UtcTime now = view_.now();
    LiveSessionItem item
        = recordOf(taken ? *taken : VaultIds::random(), now, *hostId, *persistence, store_->keptDeviceId());
    item.startedAt = existing ? existing->startedAt : startedAt_.value_or(now);
    item.lastSeenAt = existing ? existing->lastSeenAt : now;
    item.address = existing ? existing->address : std::nullopt;
    item.detachedAt = now;
    return upsertQuietly(store_, std::move(item));
}

LiveSessionItem SessionLiveRecord::recordOf(QString id, UtcTime now, QString hostId, SessionPersistence persistence,
                                            QString deviceId) const
{
    LiveSessionItem item;
    item.id = std::move(id);
    item.updatedAt = now;
    item.hostId = std::move(hostId);
    item.sessionId = view_.sessionId();
    item.persistence = persistence;
    item.deviceId = std::move(deviceId);
    item.deviceName = store_->deviceName();
    item.title = view_.customName().value_or(view_.specTitle());
    return item;
}

void SessionLiveRecord::startHeartbeat()
{
    scheduleHeartbeat();
}

void SessionLiveRecord::scheduleHeartbeat()
{
    heartbeat_ = clock_.schedule(kHeartbeat, [this] {
        scheduleHeartbeat();
        publish();
    });
}

void SessionLiveRecord::refreshAlsoOpenOn()
{
    if (!store_ || !store_->available() || !view_.open()) {
        if (!alsoOpenOn_.value().isEmpty()) {
            alsoOpenOn_.set({});
        }
        return;
    }
    const QString sessionId = view_.sessionId();
    const QString ownDevice = store_->deviceId();
    const UtcTime now = view_.now();
    QStringList names;
    for (const LiveSessionItem& record : store_->all()) {
        if (record.sessionId != sessionId || record.deviceId == ownDevice) {
            continue;
        }
        if (record.detachedAt ? !view_.listsKept : now - record.lastSeenAt > kSeenWindow) {
            continue;
        }
        names << record.deviceName;
    }
    names.removeDuplicates();
    names.sort();
    // Notifies only when the list differs.
    alsoOpenOn_.set(std::move(names));
}

void SessionLiveRecord::onLinksChanged()
{
    republishIfPublished();
}

void SessionLiveRecord::onRenamed()
{
    republishIfPublished();
}

void SessionLiveRecord::republishIfPublished()
{
    if (published_ && view_.connected()) {
        publish();
    }
}

void SessionLiveRecord::onStoreChanged()
{
    if (!view_.open()) {
        return;
    }
    refreshAlsoOpenOn();
    if (!store_ || !store_->available()) {
        published_ = false;
        return;
    }
    if (!published_ && view_.connected()) {
        publish();
    }
}

void SessionLiveRecord::listen()
{
    if (store_) {
        storeSub_ = store_->addListener([this] { onStoreChanged(); });
    }
}

void SessionLiveRecord::stopListening()
{
    storeSub_.cancel();
}

} // namespace qm

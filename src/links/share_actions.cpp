#include "links/share_actions.h"

#include "links/host_publisher.h"
#include "links/relay_listener.h"

namespace qm {

EngineLocalShareActions::EngineLocalShareActions(std::shared_ptr<LocalHostPublisher> publisher)
    : publisher_(std::move(publisher))
{
}

Observable<LocalShareInfo>& EngineLocalShareActions::info()
{
    return publisher_->info();
}

QCoro::Task<bool> EngineLocalShareActions::installMultiplexer()
{
    const std::shared_ptr<LocalHostPublisher> publisher = publisher_;
    const bool found = co_await publisher->installMultiplexer();
    co_return found;
}

QCoro::Task<> EngineLocalShareActions::authorize(std::optional<QString> keyId)
{
    const std::shared_ptr<LocalHostPublisher> publisher = publisher_;
    co_await publisher->authorize(std::move(keyId));
}

QCoro::Task<> EngineLocalShareActions::revoke()
{
    const std::shared_ptr<LocalHostPublisher> publisher = publisher_;
    co_await publisher->revoke();
}

QCoro::Task<> EngineLocalShareActions::goOffline()
{
    const std::shared_ptr<LocalHostPublisher> publisher = publisher_;
    co_await publisher->goOffline();
}

std::optional<SshKeyItem> EngineLocalShareActions::quillmereKey()
{
    return publisher_->quillmereKey();
}

std::optional<QString> EngineLocalShareActions::authorizedLinePreview(const std::optional<SshKeyItem>& key)
{
    const QString line = publisher_->authorizedLinePreview(key);
    return line.isEmpty() ? std::nullopt : std::optional<QString>(line);
}

QString EngineLocalShareActions::localHostId() const
{
    return publisher_->localHostId();
}

QCoro::Task<> EngineLocalShareActions::refresh()
{
    const std::shared_ptr<LocalHostPublisher> publisher = publisher_;
    co_await publisher->refresh();
}

void EngineLocalShareActions::resumePresence()
{
    publisher_->resumePresence();
}

EngineRemoteAccessActions::EngineRemoteAccessActions(std::shared_ptr<RelayListener> listener,
                                                     std::shared_ptr<LocalHostPublisher> publisher)
    : listener_(std::move(listener)), publisher_(std::move(publisher))
{
    state_.set(remoteAccessStateOf(listener_->state().value()));
    active_.set(listener_->activeSessions().value());
    stateSub_ = listener_->state().subscribe([this](const RelayListenState& s) { state_.set(remoteAccessStateOf(s)); });
    activeSub_ = listener_->activeSessions().subscribe([this](const int& n) { active_.set(n); });
}

std::optional<int> EngineRemoteAccessActions::lastCloseCode() const
{
    return listener_->lastCloseCode();
}

QCoro::Task<> EngineRemoteAccessActions::setEnabled(bool on)
{
    const std::shared_ptr<RelayListener> listener = listener_;
    const std::shared_ptr<LocalHostPublisher> publisher = publisher_;
    co_await listener->setEnabled(on);
    co_await publisher->setRemoteAccess(on);
}

} // namespace qm

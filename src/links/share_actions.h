#pragma once

// The interface's view of this computer as a host: the share state of the publisher and the
// relay listener's state, behind the contracts of the engine bundle.

#include "core/contracts/remote_access.h"

#include <memory>

namespace qm {

class LocalHostPublisher;
class RelayListener;

class EngineLocalShareActions final : public LocalShareActions {
public:
    explicit EngineLocalShareActions(std::shared_ptr<LocalHostPublisher> publisher);
    Observable<LocalShareInfo>& info() override;
    QCoro::Task<bool> installMultiplexer() override;
    QCoro::Task<> authorize(std::optional<QString> keyId) override;
    QCoro::Task<> revoke() override;
    QCoro::Task<> goOffline() override;
    std::optional<SshKeyItem> quillmereKey() override;
    std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>& key) override;
    QString localHostId() const override;
    QCoro::Task<> refresh() override;
    void resumePresence() override;
    // This build offers no install hint and no settings page.
    std::optional<QString> installMultiplexerHint() const override { return std::nullopt; }
    QCoro::Task<bool> openRemoteLoginSettings() override { co_return false; }

private:
    std::shared_ptr<LocalHostPublisher> publisher_;
};

class EngineRemoteAccessActions final : public RemoteAccessActions {
public:
    EngineRemoteAccessActions(std::shared_ptr<RelayListener> listener, std::shared_ptr<LocalHostPublisher> publisher);
    Observable<RemoteAccessState>& state() override { return state_; }
    Observable<int>& activeSessions() override { return active_; }
    std::optional<int> lastCloseCode() const override;
    // The listener first, then the publisher's relay path.
    QCoro::Task<> setEnabled(bool on) override;

private:
    std::shared_ptr<RelayListener> listener_;
    std::shared_ptr<LocalHostPublisher> publisher_;
    Observable<RemoteAccessState> state_{RemoteAccessState::off};
    Observable<int> active_{0};
    Subscription stateSub_;
    Subscription activeSub_;
};

} // namespace qm

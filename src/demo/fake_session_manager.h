#pragma once

// The demo's session service: opens demo sessions of vault hosts, typed addresses, this computer
// and kept sessions, asks about host keys as a real connection would, records kept sessions in
// the demo vault, answers one-shot commands with canned output and hands out a fake tunnel.

#include "core/connection_log.h"
#include "core/contracts/remote_access.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_repository.h"
#include "core/session_clock.h"
#include "demo/fake_terminal_session.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace qm {

class FakeSessionCore;
class FakeSessionLinker;

class FakeSessionManager final : public SessionManager {
public:
    static constexpr std::chrono::milliseconds kCommandDelay{150};
    static constexpr std::chrono::milliseconds kTerminateDelay{120};
    static constexpr int kTunnelPort = 33060;

    // `localTerminal` none: the local terminal is offered.
    FakeSessionManager(std::shared_ptr<VaultRepository> vault, std::shared_ptr<ConnectionLog> log,
                       std::optional<bool> localTerminal = std::nullopt, std::shared_ptr<SessionClock> clock = {});
    ~FakeSessionManager() override;

    // Set by the demo engine once they exist.
    void setLinker(std::shared_ptr<FakeSessionLinker> linker) { linker_ = std::move(linker); }
    void setLocalShare(std::shared_ptr<LocalShareActions> localShare) { localShare_ = std::move(localShare); }

    // "SHA256:NeWh0sT", the host id's 30-bit hash in base 36 (8 characters) and a fixed tail: the
    // key a first contact with that host offers, the same in every run.
    static QString firstContactFingerprint(const QString& hostId);
    static quint32 hostIdHash(const QString& hostId);

    Observable<std::vector<TerminalSessionPtr>>& sessions() override { return sessions_; }
    bool localTerminalSupported() const override { return localTerminal_.value_or(true); }
    HostKeyDecider hostKeyDecider() const override { return decider_; }
    void setHostKeyDecider(HostKeyDecider decider) override { decider_ = std::move(decider); }

    QCoro::Task<TerminalSessionPtr> openHost(const QString& hostId, const std::optional<HostPath>& viaPath) override;
    QCoro::Task<TerminalSessionPtr> openDirect(const QString& address, int port, const QString& username,
                                               const std::optional<QString>& password) override;
    QCoro::Task<TerminalSessionPtr> openLiveSession(const QString& liveSessionId) override;
    QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(const std::optional<QString>& sessionId) override;
    QCoro::Task<LocalTunnel> openTunnel(const QString& hostId, const QString& destinationAddress,
                                        int destinationPort) override;
    QCoro::Task<CommandResult> runCommand(const QString& hostId, const QString& command,
                                          std::chrono::milliseconds timeout) override;
    QCoro::Task<KeptTerminateOutcome> terminateKeptSession(const QString& liveSessionId) override;

    // Demo sessions never go offline and do not react to pauses.
    void onNetworkChanged() override {}
    void onAppPaused() override {}
    void onAppResumed() override {}
    bool closingAll() const override { return closingAll_; }
    QCoro::Task<> closeAll() override;

private:
    QString nextId();
    // A new id, the shared log and clock, and leaving the list on close.
    FakeSessionCore::Options optionsFor(QString endpoint, QString promptHost, QString user);
    std::shared_ptr<FakeSessionCore> coreOf(const TerminalSessionPtr& session) const;
    TerminalSessionPtr create(const HostItem& host, const QString& user, std::optional<ActivePersistence> persistence,
                              const std::optional<HostPath>& viaPath);
    void giveCallbacks(FakeSessionCore& session, bool keeps);
    void append(const TerminalSessionPtr& session);
    void remove(const QString& sessionId);
    QCoro::Task<> recordKept(FakeSessionCore& session);
    void refreshAlsoOpenOn();
    QString userOf(const HostItem& host) const;

    std::shared_ptr<VaultRepository> vault_;
    std::shared_ptr<ConnectionLog> log_;
    std::optional<bool> localTerminal_;
    std::shared_ptr<SessionClock> clock_;
    std::shared_ptr<FakeSessionLinker> linker_;
    std::shared_ptr<LocalShareActions> localShare_;
    Observable<std::vector<TerminalSessionPtr>> sessions_;
    HostKeyDecider decider_;
    int counter_ = 0;
    QHash<QString, QString> liveItemOf_;
    bool closingAll_ = false;
    Subscription revisionWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

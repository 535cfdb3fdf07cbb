#pragma once

// Sessions and a session manager whose answers the test sets, for the shell's routines. The real
// manager is exercised against the sshd fixture in the kept-session test.

#include "ui/app/test_engine.h"
#include "engine/minimal_services.h"
#include "ui/app/test_session.h"
#include "core/contracts/exceptions.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <deque>
#include <exception>
#include <functional>
#include <map>

namespace qm::test {

class FakeSession : public DrivenSession {
public:
    FakeSession(QString id, std::optional<QString> hostId, QString keptId = {})
        : id_(std::move(id)), hostId_(std::move(hostId)), keptId_(keptId.isEmpty() ? id_ + QStringLiteral("-kept") : keptId)
    {
    }
    QString id() const override { return id_; }
    QString sessionId() const override { return keptId_; }
    std::optional<QString> hostId() const override { return hostId_; }
    void usePath(const std::optional<HostPath>& path) override { usedPaths.push_back(path); }
    void setLink(LinkState state, bool retryScheduled = false)
    {
        LinkStatus status;
        status.state = state;
        if (retryScheduled) {
            status.retryAt = nowUtc();
        }
        link().set(status);
    }

    std::vector<std::optional<HostPath>> usedPaths;

private:
    QString id_;
    std::optional<QString> hostId_;
    QString keptId_;
};

class FakeLocalSession : public LocalTerminalSession {
public:
    FakeLocalSession(QString id, QString keptId, bool shareable)
        : inner_(std::move(id), std::nullopt, std::move(keptId)), shareable_(shareable)
    {
    }
    QString id() const override { return inner_.id(); }
    QString sessionId() const override { return inner_.sessionId(); }
    std::optional<QString> hostId() const override { return std::nullopt; }
    QString title() const override { return inner_.title(); }
    Observable<std::optional<QString>>& customName() override { return inner_.customName(); }
    QString endpoint() const override { return inner_.endpoint(); }
    Observable<LinkStatus>& link() override { return inner_.link(); }
    Observable<ConnectProgress>& connectProgress() override { return inner_.connectProgress(); }
    Observable<ActivePersistence>& persistence() override { return inner_.persistence(); }
    bool isPersistent() const override { return shareable_; }
    std::vector<HostPath> paths() const override { return {}; }
    Observable<std::optional<HostPath>>& forcedPath() override { return inner_.forcedPath(); }
    std::optional<QString> terminalPaletteId() const override { return std::nullopt; }
    TerminalModel& terminal() override { return inner_.terminal(); }
    Observable<std::vector<SessionLink>>& links() override { return inner_.links(); }
    Observable<QStringList>& alsoOpenOn() override { return inner_.alsoOpenOn(); }
    void sendText(const QString&) override {}
    QCoro::Task<> runSnippet(const QString&) override { co_return; }
    void usePath(const std::optional<HostPath>&) override {}
    void reconnectNow() override {}
    void rename(const std::optional<QString>&) override {}
    void resize(int, int) override {}
    QCoro::Task<> close() override { co_return; }
    QCoro::Task<> terminate() override { co_return; }
    bool shareable() const override { return shareable_; }

private:
    FakeSession inner_;
    bool shareable_;
};

// Opens what the test queued, or throws what it queued; records every call.
class FakeSessionManager : public EmptySessionManager {
public:
    using Opener = std::function<TerminalSessionPtr()>;

    bool localTerminalSupported() const override { return localSupported; }
    QCoro::Task<TerminalSessionPtr> openHost(const QString& hostId, const std::optional<HostPath>& viaPath) override
    {
        opened.push_back(hostId);
        openedPaths.push_back(viaPath);
        if (yieldFirst) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        auto session = std::make_shared<FakeSession>(QStringLiteral("new-%1").arg(opened.size()), hostId);
        add(session);
        co_return session;
    }
    QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(const std::optional<QString>& keptId) override
    {
        localOpens.push_back(keptId);
        if (failure) {
            std::rethrow_exception(failure);
        }
        auto session = std::make_shared<FakeLocalSession>(QStringLiteral("local-%1").arg(localOpens.size()),
                                                          QStringLiteral("lk"), false);
        add(session);
        co_return session;
    }
    QCoro::Task<TerminalSessionPtr> openLiveSession(const QString& recordId) override
    {
        liveOpens.push_back(recordId);
        if (yieldFirst) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        auto session = std::make_shared<FakeSession>(QStringLiteral("live-%1").arg(recordId), std::nullopt);
        add(session);
        co_return session;
    }
    QCoro::Task<KeptTerminateOutcome> terminateKeptSession(const QString& recordId) override
    {
        terminated.push_back(recordId);
        auto it = outcomes.find(recordId);
        if (it == outcomes.end()) {
            throw VaultException(QStringLiteral("locked"));
        }
        co_return it->second;
    }

    void add(TerminalSessionPtr session)
    {
        auto list = sessions().value();
        list.push_back(std::move(session));
        sessions().set(list);
    }

    bool localSupported = true;
    bool yieldFirst = false; // answer on a later turn, so a view can go meanwhile
    std::exception_ptr failure;
    std::map<QString, KeptTerminateOutcome> outcomes; // a record without one fails
    QStringList opened;
    std::vector<std::optional<HostPath>> openedPaths;
    std::vector<std::optional<QString>> localOpens;
    QStringList liveOpens;
    QStringList terminated;
};

} // namespace qm::test

#pragma once

// Sessions and a session manager whose answers the test sets, for the shell's routines. The real
// manager is exercised against the sshd fixture in the kept-session test.

#include "ui/app/test_engine.h"
#include "support/minimal_services.h"
#include "ui/app/test_session.h"
#include "core/contracts/exceptions.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <deque>
#include <exception>
#include <functional>
#include <map>

namespace qm::test {

// A session to a vault host (or a direct one) under its own id, kept as "<id>-kept" unless told.
class FakeSession : public DrivenSession {
public:
    FakeSession(QString id, std::optional<QString> hostId, QString keptId = {})
        : DrivenSession(std::move(id), QStringLiteral("ada@build.example"))
    {
        host = std::move(hostId);
        this->keptId = keptId.isEmpty() ? this->id() + QStringLiteral("-kept") : std::move(keptId);
    }
};

// A local shell, persistent and shareable when a multiplexer keeps it.
class FakeLocalSession : public FakeLocalTerminalSession {
public:
    FakeLocalSession(QString id, QString keptId, bool shareable) : FakeLocalTerminalSession(std::move(id))
    {
        this->keptId = std::move(keptId);
        ownTitle = endpointText = QStringLiteral("ada@build.example");
        persistent = multiplexed = shareable;
        setLink(LinkStatus{});
    }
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

#pragma once

// Terminal sessions against the real sshd fixture; the "host" is this machine as the fixture's
// user, with tmux and screen installed there.

#include "ssh/resilient_session.h"

#include "core/connection_log.h"
#include "core/contracts/exceptions.h"
#include "core/network_monitor.h"
#include "ssh/remote_persistence.h"
#include "ssh/live_sessions.h"
#include "ssh/sys_ssh_transport.h"
#include "support/memory_vault.h"
#include "support/sshd_server.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

namespace qm::test {

class RecordingLog final : public ConnectionLog {
public:
    Observable<qint64>& revision() override { return revision_; }
    QList<LogEntry> recent() const override { return entries; }
    QCoro::Task<void> clear() override
    {
        entries.clear();
        co_return;
    }
    void note(const LogRecord& record) override { add(record); }
    void add(const LogRecord& record) override
    {
        entries.append(LogEntry{nowUtc(), record.endpoint, record.event, record.hostId, record.detail});
    }
    void renameHostIds(const QHash<QString, QString>&) override {}

    // "event: detail" of every entry, oldest first.
    QStringList lines() const
    {
        QStringList out;
        for (const LogEntry& entry : entries) {
            out.append(entry.event + QStringLiteral(": ") + entry.detail.value_or(QString()));
        }
        return out;
    }

    QList<LogEntry> entries;

private:
    Observable<qint64> revision_{0};
};

class MemoryHostKeys final : public HostKeyStore {
public:
    std::shared_ptr<const KnownHostItem> pinned(const QString& address, int port) const override
    {
        for (const KnownHostItem& item : pins) {
            if (item.address == address && item.port == port) {
                return std::make_shared<const KnownHostItem>(item);
            }
        }
        return nullptr;
    }
    // A new pin for the same address and port replaces the old one.
    QCoro::Task<> pin(KnownHostItem item) override
    {
        if (failWrites) {
            throw VaultException(QStringLiteral("write_failed"));
        }
        for (KnownHostItem& existing : pins) {
            if (existing.address == item.address && existing.port == item.port) {
                existing = std::move(item);
                co_return;
            }
        }
        pins.push_back(std::move(item));
    }

    std::vector<KnownHostItem> pins;
    bool failWrites = false;
};

inline QCoro::Task<QStringList> onlineNow()
{
    co_return QStringList{QStringLiteral("ethernet")};
}

inline QCoro::Task<bool> answer(bool trust)
{
    co_return trust;
}

inline QCoro::Task<> done()
{
    co_return;
}

// Read at every attempt; fails as the vault does while it is locked.
inline QCoro::Task<SshCredentials> credentialsOf(QString privateKey, bool locked)
{
    if (locked) {
        throw VaultException(QStringLiteral("locked"));
    }
    SshCredentials credentials;
    credentials.keys.push_back(SshCredentialKey{privateKey, std::nullopt});
    co_return credentials;
}

class ResilientSessionOnHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString(); }

    void TearDown() override
    {
        sshd.signalConnections(SIGCONT);
        sessions.clear();
        for (const QString& id : keptIds) {
            local(QStringLiteral("tmux -L quillmere kill-session -t qm-%1 2>/dev/null").arg(id));
        }
    }

    struct Open {
        SessionPersistence persistence = SessionPersistence::none;
        bool trust = true;
        std::optional<QString> sessionId;
        std::optional<QString> privateKey;
        std::vector<HostPath> paths;
        std::shared_ptr<SessionClock> clock;
        std::optional<QString> liveItemId;
        // A session to a typed endpoint: no host id.
        bool direct = false;
    };

    std::shared_ptr<ResilientSession> open(SessionPersistence persistence, bool trust = true,
                                           std::optional<QString> sessionId = std::nullopt,
                                           std::optional<QString> privateKey = std::nullopt)
    {
        return open(Open{persistence, trust, std::move(sessionId), std::move(privateKey), {}, nullptr, std::nullopt});
    }

    std::shared_ptr<ResilientSession> open(Open how)
    {
        SessionSpec spec;
        spec.endpoint = SshEndpoint{sshd.host(), sshd.port(), sshd.user()};
        spec.title = QStringLiteral("fixture");
        spec.hostId = how.direct ? std::nullopt : std::optional<QString>(QStringLiteral("host-1"));
        spec.persistence = how.persistence;
        spec.paths = how.paths;

        SessionEnvironment environment;
        environment.connector = otherConnector ? otherConnector : &connector;
        environment.network = &network;
        environment.vaultStatus = &vaultStatus;
        environment.log = &log;
        environment.hostKeys = hostKeys;
        environment.connectTimeout = connectTimeout;
        const bool trust = how.trust;
        environment.hostKeyDecider = [this, trust]() -> SessionEnvironment::HostKeyDecider {
            return [this, trust](const HostKeyPrompt& prompt) {
                prompts.push_back(prompt);
                return decide ? decide(prompt) : answer(trust);
            };
        };
        environment.persistenceHint = QStringLiteral("[hint] install tmux");
        environment.closeKeepsSession = [this] { return keepOnClose; };
        environment.revokeLinks = [this](TerminalSession&) { return revoke(); };
        environment.liveSessions = &liveStore;
        environment.makeAgent = makeAgent;

        const QString key = how.privateKey.value_or(sshd.clientPrivateKey());
        ResilientSession::Options options;
        options.sessionId = how.sessionId;
        options.clock = how.clock;
        options.liveItemId = how.liveItemId;
        auto session = std::make_shared<ResilientSession>(
            [this, key] {
                return credentials ? credentials() : credentialsOf(key, vaultStatus.value() != VaultStatus::unlocked);
            },
            std::move(environment), std::move(spec), options);
        keptIds.append(session->sessionId());
        sessions.push_back(session);
        return session;
    }

    // Reports a network change as the platform would.
    void setOnline(bool online)
    {
        report(online ? QStringList{QStringLiteral("ethernet")} : QStringList{QStringLiteral("none")});
    }

    // Each attempt's time to connect, the host-key question included.
    std::chrono::milliseconds connectTimeout{20000};
    // When set, answers the host-key prompts instead of the `trust` of open().
    std::function<QCoro::Task<bool>(const HostKeyPrompt&)> decide;
    // When set, what every attempt reads as its credentials.
    std::function<QCoro::Task<SshCredentials>()> credentials;

    // Makes each session's agent; none by default.
    std::function<std::shared_ptr<SessionAgent>(const QString& title)> makeAgent;

    // What revoking a session's links does; by default it is done at once.
    std::function<QCoro::Task<>()> revoke = [] { return done(); };

    bool waitForState(ResilientSession& session, LinkState state, int ms = 20000)
    {
        return waitUntil([&] { return session.link().value().state == state; }, ms);
    }

    // Runs a command here as the fixture's sessions would; (exit code, standard output).
    std::pair<int, QString> local(const QString& command) { return sshd.runAsSessionUser(command); }

    // The live-session records of one kept session.
    std::vector<LiveSessionItem> recordsOf(const QString& sessionId) const
    {
        std::vector<LiveSessionItem> out;
        for (const LiveSessionItem& record : liveStore.all()) {
            if (record.sessionId == sessionId) {
                out.push_back(record);
            }
        }
        return out;
    }

    bool keptOnHost(const QString& id)
    {
        return local(QStringLiteral("tmux -L quillmere has-session -t qm-%1").arg(id)).first == 0;
    }

    SshdServer sshd;
    SysSshConnector connector;
    // When set, what the sessions opened after connect through (one over `connector`).
    SshConnector* otherConnector = nullptr;
    std::function<void(const QStringList&)> report;
    ConnectivityNetworkMonitor network{ConnectivitySource{
        [this](std::function<void(const QStringList&)> listener) {
            report = std::move(listener);
            return Subscription();
        },
        [] { return onlineNow(); }}};
    Observable<VaultStatus> vaultStatus{VaultStatus::unlocked};
    // Where sessions record themselves; signed in as device "dev-here".
    MemoryVault liveVault;
    Observable<AccountStatus> account{AccountStatus::signedIn};
    VaultLiveSessionStore liveStore{account, [] { return std::optional<QString>(QStringLiteral("dev-here")); },
                                    QStringLiteral("This laptop"), liveVault};
    RecordingLog log;
    std::shared_ptr<MemoryHostKeys> hostKeys = std::make_shared<MemoryHostKeys>();
    std::vector<HostKeyPrompt> prompts;
    bool keepOnClose = true;
    QStringList keptIds;
    std::vector<std::shared_ptr<ResilientSession>> sessions;
};

} // namespace qm::test

// Kept-session upkeep and termination against the real sshd fixture with real tmux and screen on
// the "host" (this machine as the fixture's session user), and a real vault file.

#include "ssh/kept_sessions.h"

#include "vault_host_fixture.h"

#include <QTcpServer>

namespace qm::test {
namespace {

// A fixed "now" for the stale-record rules.
const UtcTime kNow = parseIsoTime(u"2026-06-01T12:00:00.000000Z").value();

class KeptSessionsOnHost : public VaultHostTest {
protected:
    void tune(SessionManagerImpl::Services& services) override
    {
        services.now = [] { return kNow; };
        services.deviceId = [this] { return deviceId; };
        services.accountStatus = &account;
    }

    void TearDown() override
    {
        for (const QString& command : cleanup) {
            local(command);
        }
        for (QProcess* client : clients) {
            client->kill();
            client->waitForFinished(3000);
            delete client;
        }
        VaultHostTest::TearDown();
    }

    // A kept session "qm-<id>" made outside the application on the host.
    QString keepInTmux(const QString& socket, const QString& window = QStringLiteral("build"))
    {
        const QString id = RemotePersistence::newSessionId();
        const auto [code, out] = local(QStringLiteral("tmux -L %1 -f /dev/null new-session -d -s qm-%2 -n %3 'sleep 600'")
                                           .arg(socket, id, window));
        EXPECT_EQ(code, 0) << out.toStdString();
        cleanup.append(QStringLiteral("tmux -L %1 kill-session -t qm-%2 2>/dev/null").arg(socket, id));
        return id;
    }

    QString keepInScreen()
    {
        const QString id = RemotePersistence::newSessionId();
        const auto [code, out] = local(QStringLiteral("screen -dmS qm-%1 sleep 600").arg(id));
        EXPECT_EQ(code, 0) << out.toStdString();
        cleanup.append(QStringLiteral("screen -S qm-%1 -X quit 2>/dev/null").arg(id));
        return id;
    }

    // A terminal client attached to the tmux session from elsewhere (not this application).
    void attachClient(const QString& socket, const QString& id)
    {
        auto* client = new QProcess();
        sshd.startAsSessionUser(*client, QStringLiteral("script"),
                                {QStringLiteral("-qfc"), QStringLiteral("tmux -L %1 attach -t qm-%2").arg(socket, id),
                                 QStringLiteral("/dev/null")});
        clients.push_back(client);
        ASSERT_TRUE(waitUntil([&] { return !local(QStringLiteral("tmux -L %1 list-clients -t qm-%2").arg(socket, id)).second.isEmpty(); },
                              10000));
    }

    bool tmuxHas(const QString& socket, const QString& id)
    {
        return local(QStringLiteral("tmux -L %1 has-session -t qm-%2 2>/dev/null").arg(socket, id)).first == 0;
    }

    LiveSessionItem record(const QString& sessionId, const QString& device, std::chrono::seconds age, bool detached,
                           SessionPersistence persistence = SessionPersistence::tmux)
    {
        LiveSessionItem item;
        item.id = vault->newId();
        item.hostId = kHostId;
        item.sessionId = sessionId;
        item.persistence = persistence;
        item.deviceId = device;
        item.deviceName = device;
        item.title = QStringLiteral("fixture");
        item.startedAt = kNow - age;
        item.lastSeenAt = kNow - age;
        if (detached) {
            item.detachedAt = kNow - age;
        }
        item.updatedAt = kNow - age;
        waitForTask(vault->upsert(VaultItem(item)));
        return item;
    }

    std::vector<LiveSessionItem> records() const
    {
        std::vector<LiveSessionItem> out;
        for (const auto& item : vault->allOf<LiveSessionItem>()) {
            out.push_back(*item);
        }
        return out;
    }

    std::optional<LiveSessionItem> recordOf(const QString& sessionId) const
    {
        for (const LiveSessionItem& item : records()) {
            if (item.sessionId == sessionId) {
                return item;
            }
        }
        return std::nullopt;
    }

    bool exists(const LiveSessionItem& item) const { return vault->byId<LiveSessionItem>(item.id) != nullptr; }

    KeptTerminateOutcome terminate(const LiveSessionItem& item)
    {
        return waitForTask(manager->terminateKeptSession(item.id));
    }

    // A tab open on the fixture host, kept in tmux and connected; none when it did not connect.
    TerminalSessionPtr openKeptTab()
    {
        pinFixtureKey();
        putHost(sshd.host(), sshd.port(), kKeyId, SessionPersistence::tmux);
        TerminalSessionPtr session = waitForTask(manager->openHost(kHostId, std::nullopt));
        cleanup.append(QStringLiteral("tmux -L quillmere kill-session -t qm-%1 2>/dev/null").arg(session->sessionId()));
        const bool connected = waitUntil([&] { return session->link().value().state == LinkState::connected; }, 20000);
        return connected ? session : nullptr;
    }

public:
    std::pair<int, QString> run(const QString& command) { return local(command); }

protected:
    std::optional<QString> deviceId;
    QStringList cleanup;
    std::vector<QProcess*> clients;
};

TEST_F(KeptSessionsOnHost, DiscoveryAfterTheFirstAttachRecordsEveryKeptSessionOnce)
{
    pinFixtureKey();
    putHost(sshd.host(), sshd.port(), kKeyId, SessionPersistence::tmux);
    const QString onLegacy = keepInTmux(QStringLiteral("tessivar"));
    const QString onOldest = keepInTmux(QStringLiteral("corvisel"), QStringLiteral("bash"));
    const QString inScreen = keepInScreen();
    const QString elsewhere = keepInTmux(QStringLiteral("quillmere"));
    const LiveSessionItem theirs = record(elsewhere, QStringLiteral("desk"), 10s, false);
    const LiveSessionItem detachedGone = record(RemotePersistence::newSessionId(), QStringLiteral("desk"), 10s, true);
    const LiveSessionItem fresh = record(RemotePersistence::newSessionId(), QStringLiteral("desk"), 100s, false);
    const LiveSessionItem stale = record(RemotePersistence::newSessionId(), QStringLiteral("desk"), 130s, false);

    TerminalSessionPtr session = waitForTask(manager->openHost(kHostId, std::nullopt));
    cleanup.append(QStringLiteral("tmux -L quillmere kill-session -t qm-%1 2>/dev/null").arg(session->sessionId()));
    ASSERT_TRUE(waitUntil([&] { return session->link().value().state == LinkState::connected; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return recordOf(inScreen).has_value() && !exists(stale); }, 20000));

    const auto legacy = recordOf(onLegacy);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->title, QStringLiteral("fixture · build"));
    EXPECT_EQ(legacy->persistence, SessionPersistence::tmux);
    EXPECT_EQ(legacy->deviceId, QStringLiteral("local"));
    EXPECT_EQ(legacy->deviceName, QStringLiteral("This laptop"));
    EXPECT_EQ(legacy->detachedAt, kNow);
    EXPECT_EQ(legacy->lastSeenAt, kNow);
    EXPECT_TRUE(legacy->links.isEmpty());
    EXPECT_LT(std::chrono::abs(nowUtc() - legacy->startedAt), std::chrono::minutes(5)) << "the time tmux reports";
    ASSERT_TRUE(recordOf(onOldest));
    EXPECT_EQ(recordOf(onOldest)->title, QStringLiteral("fixture")) << "a plain shell is no title";
    // The open session's own multiplexer runs tmux, so screen finds are recorded as tmux too.
    EXPECT_EQ(recordOf(inScreen)->hostId, kHostId);

    int forElsewhere = 0;
    int forOpen = 0;
    for (const LiveSessionItem& item : records()) {
        forElsewhere += item.sessionId == elsewhere;
        forOpen += item.sessionId == session->sessionId();
    }
    EXPECT_EQ(forElsewhere, 1) << "recorded by another device already";
    EXPECT_EQ(forOpen, 0) << "the open tab is no kept session";
    EXPECT_TRUE(exists(theirs));
    EXPECT_FALSE(exists(detachedGone));
    EXPECT_TRUE(exists(fresh));
    EXPECT_FALSE(exists(stale));
}

TEST_F(KeptSessionsOnHost, OwnRecordsOfGoneTabsAndLongSilentOthersAreDropped)
{
    struct Case {
        const char* name;
        bool signedIn;
        // device, age, detached → kept?
        std::vector<std::tuple<QString, int, bool, bool>> records;
    };
    const QString own = QStringLiteral("dev-own");
    const QString other = QStringLiteral("dev-other");
    const std::vector<Case> cases = {
        {"signed in",
         true,
         {{own, 5, false, false}, {own, 5000, true, true}, {other, 1801, false, false}, {other, 1799, false, true},
          {other, 99999, true, true}}},
        {"store not available",
         false,
         {{own, 5, false, false}, {other, 1801, false, true}, {other, 1799, false, true}}},
    };
    deviceId = own;
    for (const Case& c : cases) {
        account.set(c.signedIn ? AccountStatus::signedIn : AccountStatus::signedOut);
        std::vector<std::pair<LiveSessionItem, bool>> made;
        for (const auto& [device, age, detached, kept] : c.records) {
            made.emplace_back(record(RemotePersistence::newSessionId(), device, std::chrono::seconds(age), detached), kept);
        }
        manager->kept().reconcileOwnLiveItems();
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::all_of(made.begin(), made.end(), [&](const auto& m) { return exists(m.first) == m.second; });
            },
            5000))
            << c.name;
        // Settled: further runs (every store change starts one) change nothing.
        waitUntil([] { return false; }, 200);
        for (const auto& [item, kept] : made) {
            EXPECT_EQ(exists(item), kept) << c.name << " " << item.deviceId.toStdString() << " "
                                          << (kNow - item.lastSeenAt).count();
            if (exists(item)) {
                waitForTask(vault->remove(item.id));
            }
        }
    }
}

TEST_F(KeptSessionsOnHost, TerminateEndsOnlyWhatNobodyElseUses)
{
    pinFixtureKey();
    const QString plain = keepInTmux(QStringLiteral("tessivar"));
    const QString watched = keepInTmux(QStringLiteral("quillmere"));
    attachClient(QStringLiteral("quillmere"), watched);
    const QString screened = keepInScreen();
    const LiveSessionItem plainRecord = record(plain, QStringLiteral("desk"), 10s, true);
    const LiveSessionItem watchedRecord = record(watched, QStringLiteral("desk"), 10s, true);
    const LiveSessionItem screenRecord = record(screened, QStringLiteral("desk"), 10s, true, SessionPersistence::screen);
    const LiveSessionItem goneRecord = record(RemotePersistence::newSessionId(), QStringLiteral("desk"), 10s, true);
    const LiveSessionItem goneScreen =
        record(RemotePersistence::newSessionId(), QStringLiteral("desk"), 10s, true, SessionPersistence::screen);

    EXPECT_EQ(terminate(plainRecord), KeptTerminateOutcome::killed);
    EXPECT_FALSE(tmuxHas(QStringLiteral("tessivar"), plain));
    EXPECT_FALSE(exists(plainRecord));

    EXPECT_EQ(terminate(watchedRecord), KeptTerminateOutcome::attachedElsewhere);
    EXPECT_TRUE(tmuxHas(QStringLiteral("quillmere"), watched));
    EXPECT_TRUE(exists(watchedRecord));

    EXPECT_EQ(terminate(screenRecord), KeptTerminateOutcome::killed);
    EXPECT_TRUE(waitUntil([&] { return local(QStringLiteral("screen -ls qm-%1 | grep -qF qm-%1").arg(screened)).first != 0; },
                          5000));
    EXPECT_FALSE(exists(screenRecord));

    EXPECT_EQ(terminate(goneRecord), KeptTerminateOutcome::gone);
    EXPECT_FALSE(exists(goneRecord));
    EXPECT_EQ(terminate(goneScreen), KeptTerminateOutcome::gone);

    const QString endpoint = sshd.user() + QStringLiteral("@127.0.0.1:") + QString::number(sshd.port());
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("disconnected: terminate_kept: killed"),
                                        QStringLiteral("disconnected: terminate_kept: attachedElsewhere"),
                                        QStringLiteral("disconnected: terminate_kept: killed"),
                                        QStringLiteral("disconnected: terminate_kept: gone"),
                                        QStringLiteral("disconnected: terminate_kept: gone")}));
    for (const LogEntry& entry : log.entries) {
        EXPECT_EQ(entry.endpoint, endpoint);
        EXPECT_EQ(entry.hostId, kHostId);
    }
    EXPECT_EQ(prompts, 0);
}

TEST_F(KeptSessionsOnHost, TerminateWithoutAReachableHost)
{
    pinFixtureKey();
    const LiveSessionItem kept = record(RemotePersistence::newSessionId(), QStringLiteral("desk"), 10s, true);

    // Not pinned for this port, then nothing listening: unreachable, and the record stays.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int closedPort = closed.serverPort();
    closed.close();
    putHost(sshd.host(), closedPort);
    EXPECT_EQ(terminate(kept), KeptTerminateOutcome::unreachable);
    EXPECT_TRUE(exists(kept));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("failed: terminate_kept: unreachable")});

    // The host deleted: gone, and the record with it, without connecting.
    waitForTask(vault->remove(kHostId));
    EXPECT_EQ(terminate(kept), KeptTerminateOutcome::gone);
    EXPECT_FALSE(exists(kept));
    EXPECT_EQ(log.lines().size(), 1);

    EXPECT_THROW(terminate(kept), std::invalid_argument);
    waitForTask(vault->lock());
    EXPECT_THROW(waitForTask(manager->terminateKeptSession(kept.id)), VaultException);
}

TEST_F(KeptSessionsOnHost, TerminatingAnOpenTabEndsItThroughTheTab)
{
    TerminalSessionPtr session = openKeptTab();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(tmuxHas(QStringLiteral("quillmere"), session->sessionId()));
    const LiveSessionItem mine = record(session->sessionId(), QStringLiteral("local"), 0s, false);

    EXPECT_EQ(terminate(mine), KeptTerminateOutcome::killed);
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    EXPECT_TRUE(waitUntil([&] { return !tmuxHas(QStringLiteral("quillmere"), session->sessionId()); }, 5000));
    EXPECT_FALSE(exists(mine));
}

TEST_F(KeptSessionsOnHost, AnOpenTabWhoseHostIsGoneIsNotReportedAsEnded)
{
    TerminalSessionPtr session = openKeptTab();
    ASSERT_NE(session, nullptr);
    const LiveSessionItem mine = record(session->sessionId(), QStringLiteral("local"), 0s, false);

    sshd.halt();
    ASSERT_TRUE(waitUntil([&] { return session->link().value().state == LinkState::reconnecting; }, 10000));
    // The tab closes, but the kept shell still runs on the host: its record stays.
    EXPECT_EQ(terminate(mine), KeptTerminateOutcome::unreachable);
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    EXPECT_TRUE(tmuxHas(QStringLiteral("quillmere"), session->sessionId()));
    EXPECT_TRUE(exists(mine));
}

// This computer as published to the vault: its kept sessions are the fixture user's tmux
// sessions on this machine, listed and ended with the same commands as on a host.
class LocalTmuxHost final : public LocalKeptHost {
public:
    LocalTmuxHost(KeptSessionsOnHost* test, QString hostId) : test_(test), hostId_(std::move(hostId)) {}
    std::optional<QString> hostId() const override { return hostId_; }
    ActivePersistence multiplexer() const override { return ActivePersistence::tmux; }
    QCoro::Task<std::vector<RemoteSessionInfo>> listKept() override
    {
        co_return RemotePersistence::parseTmuxList(test_->run(RemotePersistence::tmuxListSessions()).second);
    }
    QCoro::Task<bool> otherClientsAttached(QString sessionId) override
    {
        const auto [code, out] = test_->run(RemotePersistence::tmuxListClients(sessionId));
        co_return code == 0 && !out.trimmed().isEmpty();
    }
    QCoro::Task<bool> kill(QString sessionId) override
    {
        co_return test_->run(RemotePersistence::tmuxKill(sessionId)).first == 0;
    }

private:
    KeptSessionsOnHost* test_;
    QString hostId_;
};

const QString kThisComputer = QStringLiteral("8a0c2a7e-1f3b-4a55-8d59-0d8f2d3a7a33");

class KeptSessionsOfThisComputer : public KeptSessionsOnHost {
protected:
    void tune(SessionManagerImpl::Services& services) override
    {
        KeptSessionsOnHost::tune(services);
        services.localKept = &localHost;
    }

    LocalTmuxHost localHost{this, kThisComputer};
};

TEST_F(KeptSessionsOfThisComputer, FoundRecordedAndEndedThroughThePublisher)
{
    HostItem computer;
    computer.id = kThisComputer;
    computer.label = QStringLiteral("this laptop");
    computer.address = QStringLiteral("127.0.0.1");
    computer.username = sshd.user();
    waitForTask(vault->upsert(VaultItem(computer)));
    const QString idle = keepInTmux(QStringLiteral("quillmere"));
    const QString watched = keepInTmux(QStringLiteral("quillmere"), QStringLiteral("bash"));
    attachClient(QStringLiteral("quillmere"), watched);

    waitForTask(manager->kept().discoverLocalKept());
    const auto idleRecord = recordOf(idle);
    const auto watchedRecord = recordOf(watched);
    ASSERT_TRUE(idleRecord && watchedRecord);
    EXPECT_EQ(idleRecord->hostId, kThisComputer);
    EXPECT_EQ(idleRecord->title, QStringLiteral("this laptop · build"));
    EXPECT_EQ(watchedRecord->title, QStringLiteral("this laptop"));

    EXPECT_EQ(terminate(*watchedRecord), KeptTerminateOutcome::attachedElsewhere);
    EXPECT_TRUE(exists(*watchedRecord));
    EXPECT_EQ(terminate(*idleRecord), KeptTerminateOutcome::killed);
    EXPECT_FALSE(tmuxHas(QStringLiteral("quillmere"), idle));
    EXPECT_FALSE(exists(*idleRecord));
    LiveSessionItem gone = record(RemotePersistence::newSessionId(), QStringLiteral("desk"), 10s, true);
    gone.hostId = kThisComputer;
    waitForTask(vault->upsert(VaultItem(gone)));
    EXPECT_EQ(terminate(gone), KeptTerminateOutcome::gone);
    EXPECT_FALSE(exists(gone));
    EXPECT_TRUE(log.entries.isEmpty()) << "nothing connects for this computer";
}

// Answers each command with the next exit status listed for the first part it contains (the last
// one repeats); 1 for anything else.
class ScriptedTransport final : public SshTransport {
public:
    std::vector<std::pair<QString, std::vector<int>>> answers;

    QCoro::Task<SshExecResult> exec(QString command, std::optional<QString>, std::chrono::milliseconds) override
    {
        SshExecResult result;
        result.exitCode = 1;
        for (auto& [part, codes] : answers) {
            if (command.contains(part)) {
                result.exitCode = codes.front();
                if (codes.size() > 1) {
                    codes.erase(codes.begin());
                }
                break;
            }
        }
        co_return result;
    }
    QCoro::Task<std::unique_ptr<SshShell>> openShell(int, std::optional<QString>, int) override { throw unused(); }
    QCoro::Task<std::unique_ptr<SshProcess>> openProcess(QString) override { throw unused(); }
    QCoro::Task<std::unique_ptr<ForwardHandle>> openLocalForward(QString, int, QString, int) override { throw unused(); }
    QCoro::Task<std::unique_ptr<ForwardHandle>> openRemoteForward(QString, int, QString, int) override { throw unused(); }
    QCoro::Task<std::unique_ptr<ForwardHandle>> openDynamicForward(QString, int) override { throw unused(); }
    QCoro::Task<std::unique_ptr<SftpClient>> openSftp() override { throw unused(); }
    QCoro::Task<void> ping(std::chrono::milliseconds) override { co_return; }
    QCoro::Task<void> close() override { co_return; }
    void destroy() override {}
    bool isClosed() const override { return false; }

private:
    static std::logic_error unused() { return std::logic_error("not used by the kill sequence"); }
};

// A kill whose exit status reports a failure cannot be made to happen on demand with a real
// multiplexer; the kill sequence runs against scripted exit statuses instead.
TEST(KeptSessionsKill, AKillThatFailsIsNeverReportedAsKilled)
{
    struct Case {
        const char* name;
        SessionPersistence persistence;
        std::vector<std::pair<QString, std::vector<int>>> answers;
        KeptTerminateOutcome outcome;
    };
    const QString has = QStringLiteral("has-session");
    const QString kill = QStringLiteral("kill-session");
    const QString screenKill = QStringLiteral("-X quit");
    const QString screenPresent = QStringLiteral("grep -qF");
    const std::vector<Case> cases = {
        {"tmux kill works", SessionPersistence::tmux, {{has, {0}}, {kill, {0}}}, KeptTerminateOutcome::killed},
        {"tmux kill fails, session still there", SessionPersistence::tmux, {{has, {0}}, {kill, {1}}},
         KeptTerminateOutcome::unreachable},
        {"tmux kill fails, session gone meanwhile", SessionPersistence::tmux, {{has, {0, 1}}, {kill, {1}}},
         KeptTerminateOutcome::gone},
        {"screen kill fails, session still there", SessionPersistence::screen, {{screenPresent, {0}}, {screenKill, {1}}},
         KeptTerminateOutcome::unreachable},
        {"screen kill fails, session gone meanwhile", SessionPersistence::screen,
         {{screenPresent, {0, 1}}, {screenKill, {1}}}, KeptTerminateOutcome::gone},
    };
    for (const Case& c : cases) {
        ScriptedTransport transport;
        transport.answers = c.answers;
        LiveSessionItem record;
        record.sessionId = RemotePersistence::newSessionId();
        record.persistence = c.persistence;
        EXPECT_EQ(waitForTask(KeptSessions::killRemote(&transport, record)), c.outcome) << c.name;
    }
}

} // namespace
} // namespace qm::test

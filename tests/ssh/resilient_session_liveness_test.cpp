/*
 * Drives a resilient SSH session against a live sshd and checks how its link state, its log lines
 * and its stored records react to lost links, changed host keys, silent hosts, missing networks
 * and locked vaults. The pattern is to open a session, start it, wait for `connected`, disturb the
 * host or the environment, and then read `link()` and the log. Where timing matters a
 * `ManualClock` replaces the session's time, while sockets, processes and probes keep running on
 * real time, so clock steps are mixed with short real waits. The stepping helpers and
 * `ProbeCountingConnector` exist to keep those two times in step. The log, the prompts, the pinned
 * keys and the open sessions are fixture state that a test's steps share, so counts and "last
 * line" checks depend on the order of the steps.
 */
#include "resilient_session_fixture.h"

#include "core/coded_exception.h"
#include "support/manual_clock.h"
#include "support/wrapper_shell.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::ResilientSessionOnHost;

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Matches a whole log entry, not a part of one, so an expected line must be spelled out to its
// last character.
bool hasLine(const test::RecordingLog& log, const QString& line)
{
    return log.lines().contains(line);
}

TEST(ReconnectBackoff, DelaysDoubleUpToTheCapWithinTheirJitter)
{
    // The bounds for one attempt number, in milliseconds: the delay for a random value of 0 and
    // for one just below 1.
    struct Case {
        int attempt;
        qint64 lowest;
        qint64 highest;
    };
    // The numbers fit a base of 500 ms that doubles, spread by a quarter either way and held
    // between 500 and 15000. Attempt 3 has base 2000, giving 1500 to 2500. Attempt 1 would start
    // at 375 but is raised to 500, and attempt 6 has base 16000, cut to 15000 before the spread
    // and again after it, giving 11250 to 15000. Attempt 40 shows that a long outage neither
    // overflows nor leaves the cap.
    const std::vector<Case> cases = {
        {0, 500, 625},      {1, 500, 625},      {2, 750, 1250},     {3, 1500, 2500},
        {4, 3000, 5000},    {5, 6000, 10000},   {6, 11250, 15000},  {40, 11250, 15000},
    };
    for (const Case& c : cases) {
        double r = 0.0;
        // The generator reads `r` by reference, so changing `r` between two calls moves the same
        // object from one end of its jitter to the other.
        ReconnectBackoff backoff([&r] { return r; });
        EXPECT_EQ(backoff.delayFor(c.attempt).count(), c.lowest) << "attempt " << c.attempt;
        // Stands for the top of a random range that excludes 1. The exact upper bound is still
        // expected: a linear spread gives 624.99 for attempt 1, so the result has to be rounded,
        // not cut, to reach 625.
        r = 0.999999999;
        EXPECT_EQ(backoff.delayFor(c.attempt).count(), c.highest) << "attempt " << c.attempt;
    }
}

// The link is dropped under the session as a network loss would; it reconnects on its own.
TEST_F(ResilientSessionOnHost, ALostLinkReconnectsIntoTheSameKeptShellOrSaysItIsANewOne)
{
    struct Case {
        SessionPersistence persistence;
        QString reconnected;
        // What the terminal shows after the reconnect when asked for the shell variable.
        QString answer;
        // Whether the terminal advises installing tmux after the reconnect, expected only where
        // the old shell could not be kept.
        bool hint;
    };
    // `KEEP` is set to 41 before the link drops. The kept tmux shell still expands it to
    // `value-41-`, while a fresh shell has no such variable and prints `value--`.
    const std::vector<Case> cases = {
        {SessionPersistence::tmux, QStringLiteral("reconnected: tmux"), QStringLiteral("value-41-"), false},
        {SessionPersistence::none, QStringLiteral("reconnected: none"), QStringLiteral("value--"), true},
    };
    for (const Case& c : cases) {
        const std::string name = joined({enumNameQ(c.persistence)}).toStdString();
        // The log belongs to the fixture and outlives one round of the loop; without clearing it,
        // lines from the tmux round could satisfy checks in the next.
        log.entries.clear();
        auto session = open(c.persistence);
        session->start();
        ASSERT_TRUE(waitForState(*session, LinkState::connected)) << name << joined(log.lines()).toStdString();
        session->sendText(QStringLiteral("KEEP=41; echo set-$KEEP\n"));
        // Waits for the expanded text. The terminal's echo of the typed command holds `set-$KEEP`,
        // so `set-41` appears only once the shell has really run the assignment.
        ASSERT_TRUE(test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("set-41")); }, 10000));

        // Kills the processes serving the connections but not the listening server; nothing
        // relaunches it here, so the reconnect below depends on it still accepting.
        sshd.signalConnections(SIGKILL);
        ASSERT_TRUE(test::waitUntil([&] { return session->link().value().state == LinkState::reconnecting; }, 10000))
            << name;
        // A lower bound and not an exact value, because this session runs on real time and may
        // have begun a further attempt by now.
        EXPECT_GE(session->link().value().attempt, 1) << name;
        EXPECT_TRUE(session->link().value().retryAt.has_value()) << name;
        ASSERT_TRUE(waitForState(*session, LinkState::connected)) << name << joined(log.lines()).toStdString();
        // A successful connection resets the counter, so the next loss starts again from the
        // shortest delay.
        EXPECT_EQ(session->link().value().attempt, 0) << name;
        EXPECT_TRUE(hasLine(log, c.reconnected)) << name << joined(log.lines()).toStdString();
        const QStringList lines = log.lines();
        // A killed connection can be noticed in more than one way, so either reason is accepted.
        EXPECT_TRUE(lines.contains(QStringLiteral("disconnected: closed_by_host"))
                    || lines.contains(QStringLiteral("disconnected: unreachable")))
            << name << joined(lines).toStdString();
        // The closing dash separates an empty variable from a set one: `value--` cannot match
        // `value-41-`.
        session->sendText(QStringLiteral("echo value-$KEEP-\n"));
        EXPECT_TRUE(test::waitUntil([&] { return session->terminal().allText().contains(c.answer); }, 10000))
            << name << session->terminal().allText().toStdString();
        // The hint stands on its own line before the new shell's output.
        EXPECT_EQ(session->terminal().allText().contains(QStringLiteral("\n[hint] install tmux\n")), c.hint)
            << name << session->terminal().allText().toStdString();
        test::waitForTask(session->terminate());
    }
}

TEST_F(ResilientSessionOnHost, AChangedHostKeyStopsAnAutomaticReconnectButAUserRestartAsks)
{
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    // An unpinned host key asks exactly once; this prompt is the baseline for the counts further
    // down.
    ASSERT_EQ(prompts.size(), 1u);
    const QString keyType = prompts[0].keyType;
    const QString before = prompts[0].fingerprintSha256;

    // Relaunching with `true` brings the host back under another key, and it also drops the
    // running connection, which is what sets off the automatic reconnect.
    ASSERT_TRUE(sshd.relaunch(true)) << sshd.errorText().toStdString();
    // Fingerprints are compared for the key type that was prompted before, since a host can hold
    // keys of several types.
    const QString after = sshd.hostKeyFingerprint(keyType);
    ASSERT_NE(before, after);
    // The state is `failed` and not `reconnecting`: a changed key ends the automatic retries until
    // somebody acts.
    ASSERT_TRUE(waitForState(*session, LinkState::failed)) << joined(log.lines()).toStdString();
    EXPECT_EQ(session->link().value().reason, QStringLiteral("host_key_changed"));
    EXPECT_EQ(prompts.size(), 1u); // never asked on its own
    EXPECT_TRUE(hasLine(log, QStringLiteral("host_key_blocked: ") + keyType + QLatin1Char(' ') + after
                                 + QStringLiteral(" (was ") + before + QLatin1Char(')')))
        << joined(log.lines()).toStdString();
    // The blocked attempt must leave the old pin in place, or the next connection would accept the
    // new key without a question.
    ASSERT_EQ(hostKeys->pins.size(), 1u);
    EXPECT_EQ(hostKeys->pins[0].fingerprintSha256, before);

    // The user restarts: the prompt names the key pinned before, and trusting replaces the pin.
    session->reconnectNow();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1].fingerprintSha256, after);
    EXPECT_EQ(prompts[1].pinnedFingerprint, before);
    // Still one pin: trusting the new key overwrites the old entry and adds no second one.
    ASSERT_EQ(hostKeys->pins.size(), 1u);
    EXPECT_EQ(hostKeys->pins[0].fingerprintSha256, after);
}

TEST_F(ResilientSessionOnHost, TheRemoteShellExitingClosesTheSession)
{
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    // The status 3 lets the test tell the shell's own exit code from a default; it shows up in the
    // log line but not in the link's reason.
    session->sendText(QStringLiteral("exit 3\n"));
    // A shell that ends by itself leads to `closed`, unlike a lost link, which leads to
    // `reconnecting`.
    ASSERT_TRUE(waitForState(*session, LinkState::closed)) << joined(log.lines()).toStdString();
    EXPECT_EQ(session->link().value().reason, QStringLiteral("shell_exited"));
    EXPECT_EQ(log.lines().last(), QStringLiteral("disconnected: shell_exited (3)"));
    // Closing afterwards has nothing left to do.
    test::waitForTask(session->close());
    EXPECT_EQ(log.lines().last(), QStringLiteral("disconnected: shell_exited (3)"));
}

TEST_F(ResilientSessionOnHost, UnansweredKeepAlivePingsEndTheLinkAtTheSecondMiss)
{
    auto clock = std::make_shared<ManualClock>();
    // The session takes its time from this clock, so the keep-alive runs only when the test
    // advances it; the network traffic still needs real time.
    auto session = open(Open{.persistence = SessionPersistence::none, .clock = clock});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();

    // Answered pings keep the link (each gets ample real time to come back).
    for (int tick = 0; tick < 3; ++tick) {
        clock->advanceBy(10s);
        // The condition never holds, so this is a plain wait of half a second in which the ping's
        // answer can arrive before the next tick.
        test::waitUntil([] { return false; }, 500);
    }
    EXPECT_EQ(session->link().value().state, LinkState::connected);

    // A host that stops answering: the ping sent at the next tick stays outstanding.
    sshd.signalConnections(SIGSTOP);
    clock->advanceBy(10s);
    // Each tick gets real time to be handled before the next one. Advancing by 30 seconds in one
    // go would not show which miss ends the link.
    test::waitUntil([] { return false; }, 200);
    clock->advanceBy(10s); // first miss
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    clock->advanceBy(10s); // second miss
    // The link falls on the third tick after the host stopped: the first sends a ping, the second
    // counts one miss and the third counts another.
    ASSERT_TRUE(test::waitUntil([&] { return session->link().value().state == LinkState::reconnecting; }, 5000))
        << joined(log.lines()).toStdString();
    EXPECT_EQ(session->link().value().reason, QStringLiteral("timeout"));
    EXPECT_EQ(session->link().value().attempt, 1);
    EXPECT_TRUE(hasLine(log, QStringLiteral("disconnected: timeout")));
    // Lets the stopped server processes run on and notice that their client is gone.
    sshd.signalConnections(SIGCONT);
}

// What the detached upload reports back. The test owns it and the coroutine writes through a raw
// pointer, so it has to outlive the task.
struct UploadRun {
    quint64 sent = 0;
    bool ended = false;
    std::optional<QString> errorCode;
};

// Runs an upload that the caller does not await. Path and bytes are taken by value so that they
// live in the coroutine's frame, while `client` and `run` are only borrowed.
QCoro::Task<> uploadInto(SftpClient* client, QString path, QByteArray bytes, UploadRun* run)
{
    try {
        co_await client->upload(std::move(path), std::move(bytes), [run](quint64 done, quint64) { run->sent = done; });
    } catch (const CodedException& error) {
        // Only a coded error is recorded as an outcome; `ended` is set after success and after
        // such an error alike, so `errorCode` is what tells the two apart.
        run->errorCode = error.code();
    }
    run->ended = true;
}

// The link goes silent under an upload on the session's own SFTP client; the keep-alive declares
// it dead and the client goes with it while the transfer waits for its step.
TEST_F(ResilientSessionOnHost, ATransferOnTheSessionsClientEndsWithAnErrorWhenTheLinkIsDeclaredDead)
{
    auto clock = std::make_shared<ManualClock>();
    auto session = open(Open{.persistence = SessionPersistence::none, .clock = clock});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
    const auto browser = std::static_pointer_cast<SysSftpBrowser>(test::waitForTask(session->sftp()));
    SftpClient* files = &browser->client();
    UploadRun run;
    const QString target = sshd.homeDir() + QStringLiteral("/cut-under-the-client.bin");
    // The returned task is dropped on purpose: a QCoro task starts at the call and keeps running.
    // The 256 MiB are there to keep the transfer busy until the host is stopped.
    uploadInto(files, target, QByteArray(256 * 1024 * 1024, 'c'), &run);
    // Progress above zero proves that data is flowing. An early end also stops the wait, and the
    // next check then reports it at once instead of after twenty seconds.
    ASSERT_TRUE(test::waitUntil([&] { return run.sent > 0 || run.ended; }, 20000));
    ASSERT_FALSE(run.ended);

    sshd.signalConnections(SIGSTOP);
    // Steps by keep-alive intervals until the link is given up, with six ticks as the bound, so
    // the test does not depend on which tick finds the ping unanswered.
    for (int tick = 0; tick < 6 && session->link().value().state == LinkState::connected; ++tick) {
        clock->advanceBy(10s);
        test::waitUntil([&] { return session->link().value().state != LinkState::connected; }, 300);
    }
    ASSERT_NE(session->link().value().state, LinkState::connected) << joined(log.lines()).toStdString();
    // The main point: the waiting coroutine must be resumed with an error when its client goes
    // away, not left suspended for good.
    EXPECT_TRUE(test::waitUntil([&] { return run.ended; }, 10000));
    EXPECT_EQ(run.errorCode, std::optional<QString>(QStringLiteral("connection_closed")));
    sshd.signalConnections(SIGCONT);
    QFile::remove(target);
}

TEST_F(ResilientSessionOnHost, TheNetworkGoingAwayWhileRetryingShowsOfflineAndItsReturnRestartsAtOnce)
{
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));

    // The whole server goes down here, listener included, so retries keep failing and the session
    // stays in `reconnecting`.
    sshd.halt();
    ASSERT_TRUE(test::waitUntil([&] { return session->link().value().state == LinkState::reconnecting; }, 10000));
    setOnline(false);
    // Checked without waiting: the change to `offline` happens inside the `setOnline` call.
    EXPECT_EQ(session->link().value().state, LinkState::offline);
    const int attempt = session->link().value().attempt;
    // Offline waits for the network, not for a timer.
    test::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(session->link().value().state, LinkState::offline);
    EXPECT_EQ(session->link().value().attempt, attempt);

    // The host has to be back before the network is, because going online starts an attempt
    // immediately.
    ASSERT_TRUE(sshd.relaunch()) << sshd.errorText().toStdString();
    setOnline(true);
    // The count starts over at 1 and does not continue from the attempts made before the network
    // went away.
    EXPECT_EQ(session->link().value().attempt, 1);
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
    EXPECT_TRUE(hasLine(log, QStringLiteral("reconnected: none")));
}

TEST_F(ResilientSessionOnHost, AnAttemptWaitsForTheVaultAndGoesOnOnceItIsUnlocked)
{
    vaultStatus.set(VaultStatus::locked);
    auto session = open(SessionPersistence::none);
    session->start();
    // A locked vault is a reason to wait and not a failure: the attempt stays in `connecting` and
    // only its reason tells what it is waiting for.
    ASSERT_TRUE(test::waitUntil([&] { return session->link().value().reason == QStringLiteral("vault_locked"); }, 5000));
    EXPECT_EQ(session->link().value().state, LinkState::connecting);
    // Unlocking is the only trigger; the session notices the change by itself, with no second
    // `start()`.
    vaultStatus.set(VaultStatus::unlocked);
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
}

TEST_F(ResilientSessionOnHost, ForcingAnotherPathSwitchesAtOnceAndAStrangePathIsRefused)
{
    // Both paths lead to the same sshd under different names, so a switch is visible in the
    // endpoint while the host key stays the same.
    const HostPath loopback{QStringLiteral("loopback"), sshd.host(), sshd.port()};
    const HostPath named{QStringLiteral("named"), QStringLiteral("localhost"), sshd.port()};
    auto session = open(Open{.persistence = SessionPersistence::none, .paths = {loopback, named}});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
    EXPECT_EQ(session->toString(), QStringLiteral("ResilientSession(%1@%2:%3, connected)")
                                       .arg(sshd.user(), sshd.host(), QString::number(sshd.port())));

    // A path outside the session's own list throws before anything is changed. The address lies in
    // a range reserved for documentation.
    EXPECT_THROW(session->usePath(HostPath{QString(), QStringLiteral("192.0.2.1"), 22}), std::invalid_argument);
    // The path in use: only remembered.
    session->usePath(loopback);
    // Choosing the current path stores the choice but must not cut a working connection.
    EXPECT_EQ(session->forcedPath().value(), loopback);
    EXPECT_EQ(session->link().value().state, LinkState::connected);

    session->usePath(named);
    // Both lines are expected as soon as `usePath` returns: the old link is dropped within the
    // call, and only the new connection takes time.
    EXPECT_TRUE(hasLine(log, QStringLiteral("path_forced: named · localhost:") + QString::number(sshd.port())));
    EXPECT_TRUE(hasLine(log, QStringLiteral("disconnected: path_switch")));
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
    EXPECT_TRUE(session->endpoint().contains(QStringLiteral("localhost"))) << session->endpoint().toStdString();
    // The key pinned through the first path is honoured on the second.
    EXPECT_EQ(prompts.size(), 1u);
}

// A host whose login shell is not sh (fish, tcsh): the key installer's script still runs and
// the key logs in.
TEST_F(ResilientSessionOnHost, TheKeyInstallerRunsWhateverTheLoginShell)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing the login shell of the fixture's account needs root";
    }
    // The helper returns an error text, and an empty one means that the login shell was changed.
    const QString failed = test::useWrapperLoginShell(sshd);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    const QString key = sshd.generateKey(QStringLiteral("installed"), QStringLiteral("ed25519"), {}, false, false);
    const QString line = test::readText(key + QStringLiteral(".pub")).trimmed();
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();

    const InstallKeyResult installed = test::waitForTask(session->installPublicKey(line));
    EXPECT_EQ(installed.outcome, InstallKeyOutcome::installed) << installed.message.value_or(QString()).toStdString();
    EXPECT_EQ(test::waitForTask(session->installPublicKey(line)).outcome, InstallKeyOutcome::alreadyPresent);
    QStringList args = sshd.sshArgs(QStringLiteral("true"));
    // Takes the arguments that log in with the fixture's key and swaps in the new key file, so a
    // successful login proves that the installed key was accepted.
    args.replace(args.indexOf(sshd.clientKeyPath()), key);
    QProcess ssh;
    ssh.start(QStringLiteral("ssh"), args);
    ASSERT_TRUE(ssh.waitForFinished(20000));
    EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString();
}

TEST_F(ResilientSessionOnHost, CommandsFilesAndKeysGoOverTheConnectedTransport)
{
    auto session = open(SessionPersistence::none);
    const QString key = sshd.generateKey(QStringLiteral("installed"), QStringLiteral("ed25519"), {}, false, false);
    QFile pub(key + QStringLiteral(".pub"));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(pub.readAll()).trimmed();

    // Nothing runs before the session is connected.
    EXPECT_THROW(test::waitForTask(session->exec(QStringLiteral("true"))), std::logic_error);
    // Unlike `exec`, which throws when there is no connection, installing a key reports the same
    // situation as an ordinary failed result.
    EXPECT_EQ(test::waitForTask(session->installPublicKey(line)),
              (InstallKeyResult{InstallKeyOutcome::failed, QStringLiteral("not_connected")}));

    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    // `cat` ends only when its input ends, so this checks that the given text is delivered and
    // also that the input is closed afterwards.
    const SshExecResult echoed = test::waitForTask(session->exec(QStringLiteral("cat; echo"), QStringLiteral("fed")));
    EXPECT_EQ(echoed.stdoutText.trimmed(), QStringLiteral("fed"));
    EXPECT_EQ(echoed.exitCode, 0);

    const std::shared_ptr<SftpBrowser> files = test::waitForTask(session->sftp());
    EXPECT_EQ(test::waitForTask(files->home()), sshd.homeDir());
    // The browser is created once per connection and shared; a second call returns the same
    // object.
    EXPECT_EQ(test::waitForTask(session->sftp()), files);

    EXPECT_EQ(test::waitForTask(session->installPublicKey(line)).outcome, InstallKeyOutcome::installed);
    EXPECT_EQ(test::waitForTask(session->installPublicKey(line)).outcome, InstallKeyOutcome::alreadyPresent);
    // A public key has to be a single line, so text with a line break is refused and comes with a
    // message.
    const InstallKeyResult bad = test::waitForTask(session->installPublicKey(QStringLiteral("two\nlines")));
    EXPECT_EQ(bad.outcome, InstallKeyOutcome::failed);
    EXPECT_TRUE(bad.message.has_value());
    // The installed key logs in.
    const QStringList keys = sshd.sshArgs(QStringLiteral("true"));
    QProcess ssh;
    QStringList args = keys;
    args.replace(args.indexOf(sshd.clientKeyPath()), key);
    ssh.start(QStringLiteral("ssh"), args);
    ASSERT_TRUE(ssh.waitForFinished(20000));
    EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString();
}

TEST_F(ResilientSessionOnHost, ClosingWaitsForTheLinkRevocationAtMostFortyFiveSeconds)
{
    auto clock = std::make_shared<ManualClock>();
    OnceEvent never;
    // The event is handed to the inner coroutine as a parameter, which keeps a copy in its frame;
    // a capture would die with the temporary lambda. The copies share one state, which is why
    // firing `never` at the end releases this wait.
    revoke = [never]() mutable -> QCoro::Task<> { return [](OnceEvent wait) -> QCoro::Task<> { co_await wait; }(never); };
    auto session = open(Open{.persistence = SessionPersistence::none, .clock = clock});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));

    bool closed = false;
    // Starts the close without waiting for it, so the test can move the clock meanwhile. The
    // session is passed by value and stays alive until the coroutine ends.
    [](std::shared_ptr<ResilientSession> s, bool* flag) -> QCoro::Task<> {
        co_await s->close();
        *flag = true;
    }(session, &closed);
    // 44 seconds and then one more pin the limit from both sides: still waiting at 44, closed at
    // 45.
    clock->advanceBy(44s);
    test::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(closed);
    clock->advanceBy(1s);
    ASSERT_TRUE(test::waitUntil([&] { return closed; }, 10000));
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    // Giving up on the revocation does not alter the outcome; it still counts as closed by the
    // user.
    EXPECT_EQ(session->closeOutcome(), CloseOutcome::closedByUser);
    never.fire(); // the revocation the close stopped waiting for ends too
}

TEST_F(ResilientSessionOnHost, TerminateWhileTheHostIsUnreachableLeavesTheKeptSessionAndSaysSo)
{
    auto session = open(SessionPersistence::tmux);
    const QString id = session->sessionId();
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    ASSERT_TRUE(keptOnHost(id));

    sshd.halt();
    // Terminating only after the loss has been noticed makes sure that there is no connection left
    // to carry the stop command.
    ASSERT_TRUE(test::waitUntil([&] { return session->link().value().state == LinkState::reconnecting; }, 10000));
    test::waitForTask(session->terminate());
    EXPECT_EQ(session->closeOutcome(), CloseOutcome::unreachable);
    EXPECT_EQ(log.lines().last(), QStringLiteral("disconnected: unreachable"));
    // The tmux session runs on without sshd, so it is still there although the session object is
    // finished.
    EXPECT_TRUE(keptOnHost(id));
    // Its record stays as a kept one, from which it can be stopped later.
    ASSERT_EQ(recordsOf(id).size(), 1u);
    EXPECT_TRUE(recordsOf(id)[0].detachedAt.has_value());
}

// Steps the clock in small steps, letting real probes answer between them, until `done` holds
// or `limit` has passed on the clock.
bool stepUntil(ManualClock& clock, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // The limit is inclusive: 5 s gives 21 rounds, for 0 to 5000 ms, and moves the clock by up to
    // 5250 ms. Each round tests the condition before stepping, so a condition that already holds
    // costs no clock time.
    for (auto passed = 0ms; passed <= limit; passed += 250ms) {
        if (test::waitUntil(done, 30)) {
            return true;
        }
        clock.advanceBy(250ms);
    }
    // The last round still advanced the clock, so the condition gets one more look.
    return done();
}

// Passes everything on, counts the reachability probes still running and the connections begun.
// Both run on real time: a test that steps its own clock waits for them, or a loaded machine would
// see the clock race ahead of a probe and the window close early, or a handshake outlast the steps.
class ProbeCountingConnector final : public SshConnector {
public:
    // The wrapped connector is only borrowed and must outlive this one.
    explicit ProbeCountingConnector(SshConnector& inner) : inner_(inner) {}

    QCoro::Task<std::unique_ptr<SshTransport>> connect(SshCredentials credentials, SshEndpoint endpoint,
                                                       std::chrono::milliseconds timeout, HostKeyCheck check,
                                                       std::shared_ptr<SshAgentHandler> agent,
                                                       StageReport onStage) override
    {
        // Counted at the call, before the handshake, so a connection that fails later is included.
        ++connects_;
        return inner_.connect(std::move(credentials), std::move(endpoint), timeout, std::move(check), std::move(agent),
                              std::move(onStage));
    }
    QCoro::Task<void> reach(SshEndpoint endpoint, std::chrono::milliseconds timeout) override
    {
        // The coroutine keeps its own reference to the counter, so a probe that ends after the
        // connector is gone still has something valid to decrement.
        std::shared_ptr<int> running = running_;
        ++*running;
        try {
            co_await inner_.reach(std::move(endpoint), timeout);
        } catch (...) {
            // A failed probe is finished too. Without this the count would stay above zero after a
            // refused connection, and waiting for `settled()` would use up its full time on each
            // step.
            --*running;
            throw;
        }
        --*running;
    }
    bool settled() const { return *running_ == 0; }
    int connectsBegun() const { return connects_; }

private:
    SshConnector& inner_;
    int connects_ = 0;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

// As stepUntil, but the clock moves only once no probe is running (or after ten real seconds).
bool stepWhenSettled(ManualClock& clock, const ProbeCountingConnector& probes, const std::function<bool()>& done,
                     std::chrono::milliseconds limit)
{
    for (auto passed = 0ms; passed <= limit; passed += 250ms) {
        // The result is ignored on purpose: a probe that hangs longer than this delays the clock
        // but does not stop it.
        test::waitUntil([&] { return probes.settled(); }, 10000);
        if (test::waitUntil(done, 30)) {
            return true;
        }
        clock.advanceBy(250ms);
    }
    return done();
}

TEST_F(ResilientSessionOnHost, AnUnreachableHostIsWaitedForThirtySecondsThenRetriedUntilItIsBack)
{
    ProbeCountingConnector probes(connector);
    otherConnector = &probes;
    // The sessions go before the connector they were given, however the test ends.
    const auto release = qScopeGuard([this] {
        // Locals are destroyed in reverse order: first the test's own `session`, then this guard,
        // then `probes`. Clearing the fixture's list here drops its references while the connector
        // still exists.
        sessions.clear();
        otherConnector = nullptr;
    });
    // Listening briefly and closing again yields a port number on which nothing accepts, so
    // connections to it are refused quickly.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int deadPort = closed.serverPort();
    closed.close();
    const HostPath sshdPath{QStringLiteral("sshd"), sshd.host(), sshd.port()};
    const HostPath deadPath{QStringLiteral("dead"), sshd.host(), deadPort};
    // With the server down before the start, neither path can be reached and the session begins in
    // its waiting phase.
    sshd.halt();

    auto clock = std::make_shared<ManualClock>();
    auto session = open(Open{.persistence = SessionPersistence::none, .paths = {sshdPath, deadPath}, .clock = clock});
    session->start();
    ASSERT_TRUE(stepWhenSettled(*clock, probes, [&] { return session->link().value().waitingForNetwork; }, 5s))
        << joined(log.lines()).toStdString();
    const auto waitingSince = clock->now();
    EXPECT_EQ(session->link().value().state, LinkState::connecting);
    EXPECT_TRUE(session->link().value().retryAt.has_value());
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("waiting_network: unreachable · net ethernet · paths: ")))
        << joined(log.lines()).toStdString();

    // The preflight keeps racing inside its window, then gives the attempt up and schedules a retry.
    ASSERT_TRUE(stepWhenSettled(*clock, probes, [&] { return session->link().value().attempt == 1; }, 35s))
        << joined(log.lines()).toStdString();
    // The bounds leave room around thirty seconds, because the clock moves in steps of 250 ms and
    // the start is taken when the test sees the waiting state, not when the window opened.
    EXPECT_GE(clock->now() - waitingSince, 28s);
    EXPECT_LE(clock->now() - waitingSince, 31s);
    // The probes are repeated throughout the window, but the waiting is logged just once.
    EXPECT_EQ(log.lines().filter(QStringLiteral("waiting_network")).size(), 1);
    EXPECT_TRUE(log.lines().last().contains(QStringLiteral(" · preflight window · paths: "))) << joined(log.lines()).toStdString();
    EXPECT_FALSE(session->link().value().waitingForNetwork);
    EXPECT_TRUE(session->link().value().retryAt.has_value());

    ASSERT_TRUE(sshd.relaunch()) << sshd.errorText().toStdString();
    // The clock only has to reach the retry; the handshake and the shell then take real time.
    EXPECT_EQ(probes.connectsBegun(), 0);
    // No connection had begun so far, as the probes found no path; the first one can start only
    // after a probe reaches the relaunched server.
    ASSERT_TRUE(stepWhenSettled(*clock, probes, [&] { return probes.connectsBegun() > 0; }, 10s))
        << joined(log.lines()).toStdString();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
    EXPECT_EQ(probes.connectsBegun(), 1);
    // The path that answered is recorded here although `usePath` was not called.
    EXPECT_EQ(session->link().value().forcedPath, sshdPath);
    test::waitForTask(session->close());
}

TEST_F(ResilientSessionOnHost, AWakeUpRestartsAnAttemptStuckForTwoSecondsAndResumingSaysWhatItDid)
{
    // A host that accepts the connection and then never speaks: the attempt hangs in the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const HostPath silentPath{QStringLiteral("silent"), sshd.host(), int(silent.serverPort())};
    const HostPath deadPath{QStringLiteral("dead"), sshd.host(), 1};
    auto clock = std::make_shared<ManualClock>();
    auto session = open(Open{.persistence = SessionPersistence::none, .paths = {silentPath, deadPath}, .clock = clock});
    session->start();
    // The listening socket makes the TCP connection succeed, so the reachability probe passes and
    // the attempt gets as far as the handshake.
    ASSERT_TRUE(stepUntil(*clock, [&] { return session->connectProgress().value().stage == ConnectStage::handshake; }, 5s))
        << joined(log.lines()).toStdString();
    const auto started = clock->now();

    // One second is below the two-second threshold, so the wake-up leaves the attempt alone and
    // the count stays at 0.
    clock->advanceTo(started + 1s);
    session->onWakeEvent();
    EXPECT_EQ(session->link().value().attempt, 0);

    session->markPaused();
    // Paused at 1 s and resumed at 13 s, which gives the 12 s in the log line. The attempt is now
    // well past two seconds and is replaced.
    clock->advanceTo(started + 13s);
    session->onAppResumed();
    EXPECT_EQ(log.lines().last().toStdString(), "resumed: suspended 12 s · connecting · retry now · net ethernet");
    // The stuck attempt was given up and a new one started at once.
    EXPECT_EQ(session->link().value().attempt, 1);
    EXPECT_EQ(session->link().value().state, LinkState::connecting);

    // What the attempts still wait on ends: the silent host goes, the clock runs out.
    sessions.clear();
    // The fixture's list and this variable both refer to the session, so both have to let go
    // before it can be destroyed.
    session.reset();
    silent.close();
    while (silent.hasPendingConnections()) {
        // Deleting the accepted sockets closes them, which ends the handshakes still waiting for
        // the silent host.
        delete silent.nextPendingConnection();
    }
    // Moves past timeouts that are still pending. The real second lets the resumed work finish,
    // and the second advance covers timers set in the meantime.
    clock->advanceBy(60s);
    test::waitUntil([] { return false; }, 1000);
    clock->advanceBy(60s);
}

TEST_F(ResilientSessionOnHost, TheLiveRecordFollowsTheSessionUntilItIsKeptOrEnded)
{
    auto session = open(SessionPersistence::tmux);
    const QString id = session->sessionId();
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    ASSERT_TRUE(test::waitUntil([&] { return recordsOf(id).size() == 1; }, 5000));
    const LiveSessionItem published = recordsOf(id)[0];
    EXPECT_EQ(published.deviceId, QStringLiteral("dev-here"));
    EXPECT_EQ(published.deviceName, QStringLiteral("This laptop"));
    EXPECT_EQ(published.persistence, SessionPersistence::tmux);
    EXPECT_EQ(published.title, QStringLiteral("fixture"));
    EXPECT_EQ(published.hostId, QStringLiteral("host-1"));
    EXPECT_FALSE(published.detachedAt.has_value());
    EXPECT_EQ(session->liveItemId(), published.id);

    session->rename(QStringLiteral("  build box "));
    // The title is stored without its surrounding spaces.
    ASSERT_TRUE(test::waitUntil([&] { return recordsOf(id)[0].title == QStringLiteral("build box"); }, 5000));

    // Another device joins the same kept session, then leaves it.
    LiveSessionItem other = published;
    // The copy keeps the session's id and changes only the record and the device, which is what
    // makes it the same session open elsewhere.
    other.id = QStringLiteral("record-of-desktop");
    other.deviceId = QStringLiteral("dev-desktop");
    other.deviceName = QStringLiteral("Desktop");
    other.lastSeenAt = nowUtc();
    test::waitForTask(liveVault.upsert(std::make_shared<const VaultItem>(other)));
    // Read directly after the write, with no further wait: the list has to be up to date once the
    // vault task is done.
    EXPECT_EQ(session->alsoOpenOn().value(), QStringList{QStringLiteral("Desktop")});
    test::waitForTask(liveVault.remove(other.id));
    EXPECT_TRUE(session->alsoOpenOn().value().isEmpty());

    // Closed with the keep setting: the record becomes a kept one in place.
    keepOnClose = true;
    test::waitForTask(session->close());
    ASSERT_EQ(recordsOf(id).size(), 1u);
    const LiveSessionItem kept = recordsOf(id)[0];
    // The same record id shows that closing updates the entry and does not replace it with a new
    // one.
    EXPECT_EQ(kept.id, published.id);
    EXPECT_TRUE(kept.detachedAt.has_value());
    EXPECT_EQ(kept.title, QStringLiteral("build box"));
    EXPECT_TRUE(kept.links.isEmpty());

    // Re-opened from that record it writes into the same record, and terminating removes it.
    auto reopened = open(Open{.persistence = SessionPersistence::tmux, .sessionId = id, .liveItemId = kept.id});
    reopened->start();
    ASSERT_TRUE(waitForState(*reopened, LinkState::connected));
    // A missing `detachedAt` marks the record as live again. The check for an empty list comes
    // first because the next part indexes into it.
    ASSERT_TRUE(test::waitUntil([&] { return !recordsOf(id).empty() && !recordsOf(id)[0].detachedAt; }, 5000));
    EXPECT_EQ(recordsOf(id)[0].id, kept.id);
    test::waitForTask(reopened->terminate());
    // With the host reachable, terminating really ends the kept session, so no record is left to
    // come back to.
    EXPECT_TRUE(recordsOf(id).empty());
}

} // namespace
} // namespace qm

// The engine's SFTP browser over a real session to the sshd fixture: the home folder, transfers
// recorded in order with their progress, and failures marked instead of raised.

#include "ssh/resilient_session_fixture.h"
#include "ssh/vault_host_fixture.h"

#include "core/contracts/pane_sftp_browser.h"
#include "files/engine_sftp_browser.h"
#include "files/remote_documents.h"
#include "files/save_temporaries.h"
#include "ssh/sys_sftp_browser.h"
#include "support/forwarding_browser.h"
#include "support/manual_clock.h"
#include "support/tcp_proxy.h"
#include "support/test_files.h"

#include <QCoro/QCoroTimer>
#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QRandomGenerator>

#include <sys/stat.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

class SftpBrowserOnHost : public test::ResilientSessionOnHost {
protected:
    void TearDown() override
    {
        for (const QString& path : created) {
            QFile::remove(path);
        }
        ResilientSessionOnHost::TearDown();
    }

    QString name(const char* stem)
    {
        const QString made = QStringLiteral("%1-%2").arg(QString::fromLatin1(stem)).arg(QRandomGenerator::global()->generate(), 0, 36);
        created << SftpPaths::join(sshd.homeDir(), made);
        return made;
    }

    QStringList created;
};

TEST_F(SftpBrowserOnHost, UploadsRecordTransfersAndFailuresNeverRaise)
{
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    EngineSftpBrowser browser(SysSftpBrowser::forSession(session));

    const QString home = test::waitForTask(browser.resolveInitialPath());
    EXPECT_EQ(home, sshd.homeDir());
    EXPECT_EQ(test::waitForTask(browser.resolveInitialPath()), home);

    std::vector<std::vector<SftpTransfer>> seen;
    Subscription watch = browser.transfers().subscribe([&](const std::vector<SftpTransfer>& list) { seen.push_back(list); });

    const QString good = name("good");
    // Larger than the window of requests in flight, so that it takes several steps.
    QByteArray payload(40 * 1024 * 1024 + 17, 'q');
    const SftpTransfer done = test::waitForTask(browser.uploadBytes(home, good, payload));
    EXPECT_EQ(done.name, good);
    EXPECT_EQ(done.direction, SftpTransferDirection::upload);
    EXPECT_EQ(done.total, quint64(payload.size()));
    EXPECT_EQ(done.done, done.total);
    EXPECT_FALSE(done.error.has_value());
    QFile written(SftpPaths::join(home, good));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), payload);
    // Recorded at its start with nothing done, and done in whole once the file is there.
    ASSERT_GE(seen.size(), 2U);
    EXPECT_EQ(seen.front().back().done, 0U);
    EXPECT_EQ(seen.back().back().done, quint64(payload.size()));

    // A folder that does not exist: marked, not raised, nothing left behind.
    const QString lost = name("lost");
    const SftpTransfer failed =
        test::waitForTask(browser.uploadBytes(SftpPaths::join(home, QStringLiteral("no-such-folder")), lost, "x"));
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(*failed.error, QStringLiteral("SshChannelException(sftp_failed)"));

    const auto& list = browser.transfers().value();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].name, good);
    EXPECT_EQ(list[1].name, lost);
    EXPECT_NE(list[0].id, list[1].id);
    EXPECT_EQ(list[1].error, failed.error);

    const auto entries = test::waitForTask(browser.list(home));
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const PaneSftpEntry& e) { return e.name == good; }));

    // After dispose every upload fails, and says so.
    browser.dispose();
    const SftpTransfer afterDispose = test::waitForTask(browser.uploadBytes(home, name("late"), "x"));
    EXPECT_TRUE(afterDispose.error.has_value());
}

// An upload whose link fails under it: the error says so in words, and the hidden partial file
// it leaves on the host is removed once the link is back.
TEST_F(SftpBrowserOnHost, AnUploadCutOffWithItsLinkSaysSoAndItsPartialFileGoesWhenTheLinkIsBack)
{
    test::TcpProxy proxy(sshd.host(), sshd.port());
    auto session = open(Open{.persistence = SessionPersistence::none,
                             .paths = {HostPath{QStringLiteral("proxied"), sshd.host(), proxy.port()}}});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    EngineSftpBrowser browser(SysSftpBrowser::forSession(session));
    const QString home = test::waitForTask(browser.resolveInitialPath());
    const QString report = name("report") + QStringLiteral(".pdf");
    const auto parts = [&] {
        return QDir(home).entryList({QLatin1Char('.') + report + QStringLiteral(".*.part")},
                                    QDir::Files | QDir::Hidden);
    };

    // Cut once the host has received part of the file.
    bool cut = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QStringList partial = parts();
        if (!cut && !partial.isEmpty() && QFileInfo(SftpPaths::join(home, partial.front())).size() > 0) {
            cut = true;
            proxy.dropAll();
        }
    });
    watch.start(2);
    const SftpTransfer failed = test::waitForTask(browser.uploadBytes(home, report, QByteArray(256 * 1024 * 1024, 'r')));
    ASSERT_TRUE(cut);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(*failed.error, QStringLiteral("connection lost while sending ") + report);
    EXPECT_FALSE(QFile::exists(SftpPaths::join(home, report)));
    // (the reconnect waits out its backoff first)
    EXPECT_EQ(parts().size(), 1) << "what the host received so far";

    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    EXPECT_TRUE(test::waitUntil([&] { return parts().isEmpty(); }, 20000)) << parts().join(QLatin1Char(' ')).toStdString();
}

// A side whose link is cut as a save is about to rename its temporary over the document.
class CutBeforeRename final : public test::ForwardingBrowser {
public:
    CutBeforeRename(std::shared_ptr<SftpBrowser> inner, test::TcpProxy& proxy) : ForwardingBrowser(std::move(inner)), proxy_(proxy) {}
    QCoro::Task<void> rename(QString from, QString to) override
    {
        if (armed && RemoteDocuments::isTemporaryName(from)) {
            armed = false;
            proxy_.dropAll();
        }
        co_await inner_->rename(from, to);
    }
    bool armed = true;

private:
    test::TcpProxy& proxy_;
};

TEST_F(SftpBrowserOnHost, TemporariesACutSaveLeftGoOnceTheHostAnswersAgain)
{
    test::TcpProxy proxy(sshd.host(), sshd.port());
    auto session = open(Open{.persistence = SessionPersistence::none,
                             .paths = {HostPath{QStringLiteral("proxied"), sshd.host(), proxy.port()}}});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    const auto cutting = std::make_shared<CutBeforeRename>(SysSftpBrowser::forSession(session), proxy);
    const auto records = std::make_shared<SaveTemporaries>();
    EngineSftpBrowser pane(EngineSftpBrowser::over(cutting), {}, {}, RemoteDocuments::plainText, session->endpoint(),
                           records);
    const QString home = test::waitForTask(pane.resolveInitialPath());
    const QString doc = name("notes") + QStringLiteral(".txt");
    const QString path = SftpPaths::join(home, doc);
    // Written as the session's user, whose files they are.
    const std::shared_ptr<SftpBrowser> direct = SysSftpBrowser::forSession(session);
    test::waitForTask(direct->upload(path, "kept\n"));
    created << path;
    // Someone's own file that only looks like one of ours, and is nobody's leftover.
    const QString lookalike = path + QStringLiteral(".quillmere-tmp-mine");
    test::waitForTask(direct->upload(lookalike, "theirs\n"));
    created << lookalike;
    const auto temporaries = [&] {
        QStringList found = QDir(home).entryList({doc + QStringLiteral(".quillmere-tmp-*")}, QDir::Files | QDir::Hidden);
        found.removeAll(SftpPaths::baseName(lookalike));
        return found;
    };
    const RemoteDocument opened = test::waitForTask(pane.openDocument(path));
    EXPECT_ANY_THROW(test::waitForTask(pane.saveDocument(opened, QStringLiteral("lost\n"), false)));
    ASSERT_EQ(temporaries().size(), 1) << "what the cut left";
    for (const QString& left : temporaries()) {
        created << SftpPaths::join(home, left);
    }
    EXPECT_EQ(records->staleOn(session->endpoint()).size(), 1);

    // A call on the cut link tells the session; the next connection lists the folder.
    EXPECT_ANY_THROW(test::waitForTask(pane.list(home)));
    EXPECT_EQ(temporaries().size(), 1);
    ASSERT_TRUE(waitForState(*session, LinkState::reconnecting));
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    test::waitForTask(pane.list(home));
    EXPECT_EQ(temporaries(), QStringList());
    EXPECT_TRUE(QFile::exists(lookalike)) << "only the program's own leftovers go";
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept\n"));
    EXPECT_TRUE(records->staleOn(session->endpoint()).isEmpty());
}

struct SaveRun {
    bool ended = false;
    std::optional<SaveOutcome> outcome;
    QString error;
};

// Cuts the link once the host holds part of the text a save writes into its temporary (or into
// the hidden file that writing goes through).
class CutMidWrite final : public test::ForwardingBrowser {
public:
    CutMidWrite(std::shared_ptr<SftpBrowser> inner, test::TcpProxy& proxy) : ForwardingBrowser(std::move(inner)), proxy_(proxy) {}
    QCoro::Task<void> writeNew(QString path, QByteArray bytes, SftpNewFile finish) override
    {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [this, path] {
            if (!cut && writtenSoFar(path) > 0) {
                cut = true;
                proxy_.dropAll();
            }
        });
        watch.start(1);
        co_await inner_->writeNew(path, std::move(bytes), finish);
    }
    static qint64 writtenSoFar(const QString& path)
    {
        const QDir folder(SftpPaths::parent(path));
        qint64 bytes = QFileInfo(path).size();
        for (const QString& part : folder.entryList({QLatin1Char('.') + SftpPaths::baseName(path) + QStringLiteral(".*.part")},
                                                    QDir::Files | QDir::Hidden)) {
            bytes += QFileInfo(folder.filePath(part)).size();
        }
        return bytes;
    }
    bool cut = false;

private:
    test::TcpProxy& proxy_;
};

// Holds each save at its rename until let go: a save in progress, its temporary written.
class HeldAtRename final : public test::ForwardingBrowser {
public:
    using ForwardingBrowser::ForwardingBrowser;
    QCoro::Task<void> rename(QString from, QString to) override
    {
        ++waiting;
        while (!released) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        co_await inner_->rename(from, to);
    }
    int waiting = 0;
    bool released = false;
};

QCoro::Task<> saveThrough(EngineSftpBrowser* pane, RemoteDocument document, QString text, SaveRun* run)
{
    try {
        run->outcome = co_await pane->saveDocument(std::move(document), std::move(text), false);
    } catch (const std::exception& error) {
        run->error = QString::fromUtf8(error.what()) + QStringLiteral(" ");
    }
    run->ended = true;
}

// The program ends after a save was cut mid-write; started again over the same data folder, its
// first listing on that host removes what the cut left, and nothing else: not a user's file
// that only looks like one of ours, not the temporary of a save this run is making, and not
// that of a save another running copy of the program on the same data folder is making.
TEST_F(SftpBrowserOnHost, TemporariesACutSaveLeftGoAfterARestartButNoSaveInProgressLosesItsOwn)
{
    QTemporaryDir data;
    const QString recordsFolder = QDir(data.path()).filePath(QStringLiteral("save-temporaries"));
    test::TcpProxy proxy(sshd.host(), sshd.port());
    auto session = open(Open{.persistence = SessionPersistence::none,
                             .paths = {HostPath{QStringLiteral("proxied"), sshd.host(), proxy.port()}}});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    const QString host = session->endpoint();
    const std::shared_ptr<SftpBrowser> direct = SysSftpBrowser::forSession(session);
    const QString home = test::waitForTask(direct->home());
    const auto document = [&](const char* stem) {
        const QString path = SftpPaths::join(home, name(stem) + QStringLiteral(".txt"));
        test::waitForTask(direct->upload(path, "kept\n"));
        return path;
    };
    const auto temporariesOf = [&](const QString& path) {
        QStringList found = QDir(home).entryList({SftpPaths::baseName(path) + QStringLiteral(".quillmere-tmp-*")},
                                                 QDir::Files | QDir::Hidden);
        for (const QString& one : found) {
            created << SftpPaths::join(home, one);
        }
        return found;
    };
    const QString cutDoc = document("cut");
    // Someone's own file that only looks like one of ours.
    const QString lookalike = cutDoc + QStringLiteral(".quillmere-tmp-zzz");
    test::waitForTask(direct->upload(lookalike, "theirs\n"));
    created << lookalike;

    // Another copy of the program on the same data folder is in the middle of a save there,
    // from before the cut to after the restart.
    const QString othersDoc = document("others");
    const auto others = std::make_shared<SaveTemporaries>(recordsFolder);
    const auto othersHeld = std::make_shared<HeldAtRename>(SysSftpBrowser::forSession(session));
    EngineSftpBrowser othersPane(EngineSftpBrowser::over(othersHeld), {}, {}, RemoteDocuments::plainText, host, others);
    SaveRun othersSave;
    saveThrough(&othersPane, test::waitForTask(othersPane.openDocument(othersDoc)), QStringLiteral("others\n"), &othersSave);
    ASSERT_TRUE(test::waitUntil([&] { return othersHeld->waiting == 1; }, 10000));
    ASSERT_EQ(temporariesOf(othersDoc).size(), 1);

    // The first run: its save is cut while the text is on its way.
    bool wentDown = false;
    Subscription watchLink = session->link().subscribe([&](const auto& link) { wentDown |= link.state != LinkState::connected; });
    {
        const auto records = std::make_shared<SaveTemporaries>(recordsFolder);
        const auto cutting = std::make_shared<CutMidWrite>(SysSftpBrowser::forSession(session), proxy);
        EngineSftpBrowser pane(EngineSftpBrowser::over(cutting), {}, {}, RemoteDocuments::plainText, host, records);
        const RemoteDocument opened = test::waitForTask(pane.openDocument(cutDoc));
        EXPECT_ANY_THROW(test::waitForTask(pane.saveDocument(opened, QString(32 * 1024 * 1024, QLatin1Char('n')), false)));
        ASSERT_TRUE(cutting->cut) << "the save ended before the cut";
        QStringList left = temporariesOf(cutDoc);
        left.removeAll(SftpPaths::baseName(lookalike));
        ASSERT_EQ(left.size(), 1) << "what the cut left";
        const QStringList files = QDir(recordsFolder).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 2) << "one for each running copy";
        for (const QString& file : files) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(QDir(recordsFolder).filePath(file)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600U);
        }
        // The program ends here, its record of that temporary still on disk.
    }
    const QStringList leftByCut = [&] {
        QStringList left = temporariesOf(cutDoc);
        left.removeAll(SftpPaths::baseName(lookalike));
        return left;
    }();
    ASSERT_TRUE(test::waitUntil([&] { return wentDown && session->link().value().state == LinkState::connected; }, 20000));


    // The program again, over the same data folder, with a save of its own under way.
    const auto records = std::make_shared<SaveTemporaries>(recordsFolder);
    const auto held = std::make_shared<HeldAtRename>(SysSftpBrowser::forSession(session));
    EngineSftpBrowser pane(EngineSftpBrowser::over(held), {}, {}, RemoteDocuments::plainText, host, records);
    const QString ownDoc = document("own");
    SaveRun ownSave;
    saveThrough(&pane, test::waitForTask(pane.openDocument(ownDoc)), QStringLiteral("own\n"), &ownSave);
    ASSERT_TRUE(test::waitUntil([&] { return held->waiting == 1; }, 10000));
    ASSERT_EQ(temporariesOf(ownDoc).size(), 1);

    const std::vector<PaneSftpEntry> listed = test::waitForTask(pane.list(home));
    for (const QString& gone : leftByCut) {
        EXPECT_FALSE(QFile::exists(SftpPaths::join(home, gone))) << gone.toStdString();
        EXPECT_FALSE(std::any_of(listed.begin(), listed.end(), [&](const PaneSftpEntry& e) { return e.name == gone; }));
    }
    EXPECT_EQ(CutMidWrite::writtenSoFar(SftpPaths::join(home, leftByCut.value(0))), 0) << "its partial file too";
    EXPECT_EQ(test::readText(lookalike), QStringLiteral("theirs\n")) << "only the program's own leftovers go";
    EXPECT_EQ(test::readText(cutDoc), QStringLiteral("kept\n"));
    EXPECT_EQ(temporariesOf(othersDoc).size(), 1) << "the other copy's save in progress keeps its temporary";
    EXPECT_EQ(temporariesOf(ownDoc).size(), 1) << "this run's save in progress keeps its temporary";
    EXPECT_TRUE(records->staleOn(host).isEmpty());

    othersHeld->released = true;
    held->released = true;
    ASSERT_TRUE(test::waitUntil([&] { return othersSave.ended && ownSave.ended; }, 10000));
    EXPECT_TRUE(othersSave.error.isEmpty()) << othersSave.error.toStdString();
    EXPECT_TRUE(ownSave.error.isEmpty()) << ownSave.error.toStdString();
    EXPECT_EQ(test::readText(othersDoc), QStringLiteral("others\n"));
    EXPECT_EQ(test::readText(ownDoc), QStringLiteral("own\n"));
    EXPECT_TRUE(temporariesOf(othersDoc).isEmpty());
    EXPECT_TRUE(temporariesOf(ownDoc).isEmpty());
}

// The link goes silent (no reset, no close) as the save reaches one of its steps.
class SilentAt final : public test::ForwardingBrowser {
public:
    enum class Step { firstStat, text, rename, lastStat };
    SilentAt(std::shared_ptr<SftpBrowser> inner, test::TcpProxy& proxy) : ForwardingBrowser(std::move(inner)), proxy_(proxy) {}

    QCoro::Task<std::optional<SftpEntry>> stat(QString p, bool f) override
    {
        ++stats_;
        at(renamed_ ? Step::lastStat : stats_ == 1 ? Step::firstStat : std::optional<Step>());
        return inner_->stat(p, f);
    }
    QCoro::Task<void> upload(QString p, QByteArray b, Progress o, SftpWrite w) override
    {
        at(b.isEmpty() ? std::optional<Step>() : Step::text);
        return inner_->upload(p, b, o, w);
    }
    QCoro::Task<void> rename(QString from, QString to) override
    {
        at(Step::rename);
        renamed_ = true;
        return inner_->rename(from, to);
    }

    // From the next call on, the save's calls are counted afresh.
    void goSilentAt(Step step)
    {
        silentAt_ = step;
        stats_ = 0;
        renamed_ = false;
    }

private:
    void at(std::optional<Step> step)
    {
        if (step && step == silentAt_) {
            proxy_.hold();
        }
    }

    test::TcpProxy& proxy_;
    std::optional<Step> silentAt_;
    int stats_ = 0;
    bool renamed_ = false;
};

QCoro::Task<> saveInto(RemoteDocuments* documents, RemoteDocument document, QString text, SaveRun* run)
{
    try {
        run->outcome = co_await documents->save(std::move(document), std::move(text));
    } catch (const std::exception& error) {
        run->error = QString::fromUtf8(error.what());
        if (run->error.isEmpty()) {
            run->error = QStringLiteral("error");
        }
    }
    run->ended = true;
}

// A network that goes silent under a save of a document over the session's browser, at each of
// the save's steps: the save ends with an error once the session's keep-alive gives the link up,
// never waiting on answers that will not come, and the file is either as it was or the new text.
TEST_F(SftpBrowserOnHost, ASaveOnALinkGoneSilentEndsWithAnErrorWithinTheSessionsLivenessLimit)
{
    using Step = SilentAt::Step;
    for (const Step step : {Step::firstStat, Step::text, Step::rename, Step::lastStat}) {
        SCOPED_TRACE(static_cast<int>(step));
        test::TcpProxy proxy(sshd.host(), sshd.port());
        auto clock = std::make_shared<test::ManualClock>();
        auto session = open(Open{.persistence = SessionPersistence::none,
                                 .paths = {HostPath{QStringLiteral("proxied"), sshd.host(), proxy.port()}},
                                 .clock = clock});
        session->start();
        ASSERT_TRUE(waitForState(*session, LinkState::connected));
        auto files = std::make_shared<SilentAt>(SysSftpBrowser::forSession(session), proxy);
        const QString path = SftpPaths::join(sshd.homeDir(), name("silent") + QStringLiteral(".txt"));
        test::waitForTask(files->upload(path, QByteArray("one\n"), {}, SftpWrite::replace));
        RemoteDocuments documents(files, RemoteDocuments::kMaxBytes, [] {
            return []() -> QCoro::Task<std::optional<std::pair<std::optional<quint32>, std::optional<quint32>>>> {
                co_return std::nullopt;
            }();
        });
        const RemoteDocument opened = test::waitForTask(documents.open(path));

        files->goSilentAt(step);
        SaveRun run;
        saveInto(&documents, opened, QStringLiteral("two\n"), &run);
        test::waitUntil([&] { return run.ended; }, 500);
        ASSERT_TRUE(proxy.holding());
        ASSERT_FALSE(run.ended) << "the save waits on the silent link";

        // Keep-alive ticks every 10 s; the second unanswered ping gives the link up.
        for (int tick = 0; tick < 4 && !run.ended; ++tick) {
            clock->advanceBy(10s);
            test::waitUntil([&] { return run.ended; }, 500);
        }
        EXPECT_TRUE(test::waitUntil([&] { return run.ended; }, 5000)) << "still pending after the liveness limit";
        EXPECT_FALSE(run.outcome.has_value()) << "a save cut off reported an outcome";
        EXPECT_FALSE(run.error.isEmpty());
        EXPECT_NE(session->link().value().state, LinkState::connected);
        sessions.clear();
        session.reset();
        proxy.release();
        QTest::qWait(200);
        const QString text = test::readText(path);
        EXPECT_TRUE(text == QStringLiteral("one\n") || text == QStringLiteral("two\n")) << text.toStdString();
    }
}

TEST_F(SftpBrowserOnHost, OnlyConnectedSshSessionsOpenABrowser)
{
    EXPECT_THROW(SysSftpBrowser::forSession(nullptr), std::invalid_argument);
    // A session that never connected: the first use fails, and the upload marks it.
    auto idle = open(SessionPersistence::none);
    EngineSftpBrowser browser(SysSftpBrowser::forSession(idle));
    EXPECT_THROW(test::waitForTask(browser.resolveInitialPath()), std::logic_error);
    const SftpTransfer transfer = test::waitForTask(browser.uploadBytes(QStringLiteral("/tmp"), name("never"), "x"));
    EXPECT_EQ(transfer.error, std::optional<QString>(QStringLiteral("session is not connected")));
}

// The program ended in the middle of a save on a host; started again, its first connection to
// that host through the session manager removes the temporary, wired as the engine wires it.
class SavesAfterARestart : public test::VaultHostTest {};

TEST_F(SavesAfterARestart, TheFirstConnectionToTheHostRemovesWhatTheEndedRunLeft)
{
    QTemporaryDir data;
    const QString folder = QDir(data.path()).filePath(QStringLiteral("save-temporaries"));
    const QString host = SshEndpoint{sshd.host(), sshd.port(), sshd.user()}.toString();
    const QString temporary = SftpPaths::join(sshd.homeDir(), QStringLiteral("notes.txt.quillmere-tmp-3kq9"));
    const QString lookalike = SftpPaths::join(sshd.homeDir(), QStringLiteral("notes.txt.quillmere-tmp-zzz"));
    ASSERT_EQ(local(QStringLiteral("printf half > '%1' && printf theirs > '%2'").arg(temporary, lookalike)).first, 0);
    {
        SaveTemporaries ended(folder);
        ended.begin(host, temporary);
        // Gone with the program, the save never settled.
    }

    const auto browsers = std::make_shared<SessionSftpBrowsers>(&SysSftpBrowser::forSession, nullptr,
                                                                RemoteDocuments::plainText,
                                                                std::make_shared<SaveTemporaries>(folder));
    SessionManagerImpl::LinkHooks hooks;
    hooks.attached = [browsers](std::shared_ptr<ResilientSession> session, bool) { browsers->sweepAfterConnect(session); };
    manager->setLinkHooks(std::move(hooks));
    const auto session =
        std::dynamic_pointer_cast<ResilientSession>(test::waitForTask(manager->openHost(test::kHostId, std::nullopt)));
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::waitUntil([&] { return session->isConnected(); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(temporary); }, 10000));
    EXPECT_EQ(test::readText(lookalike), QStringLiteral("theirs"));
    QFile::remove(lookalike);
}

} // namespace
} // namespace qm

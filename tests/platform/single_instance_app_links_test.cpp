/*
 * Checks how starts that share a runtime folder settle which of them is the primary instance and
 * how the others pass it their links. The first start takes a lock file and listens on a socket
 * beside it; later starts connect, deliver a link or a bare request for the window, and report
 * handedOff. Further tests cover stale files, a lock holder that doesn't answer, malformed socket
 * messages, and links that arrive before anything is connected to the signal. Most instances live
 * in the test process, so waiting has to keep the event loop running.
 */
#include "platform/single_instance_app_links.h"

#include "support/wait.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm {
namespace {

using Outcome = SingleInstanceAppLinks::Outcome;

// Gives the nine permission bits, or 0 when stat fails, so a missing folder can't match 0700.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class AppLinksTest : public ::testing::Test {
protected:
    // Runs the event loop until start has an outcome. The patience bounds how long a start tries
    // to reach a lock holder; the unreachable case shortens it to 400 ms to stay quick.
    Outcome startIn(SingleInstanceAppLinks& links, const QStringList& arguments, int patienceMs = 3000)
    {
        return QCoro::waitFor(links.start(arguments, patienceMs));
    }

    QTemporaryDir runtime;
};

TEST_F(AppLinksTest, LaterStartsHandTheirLinkToTheFirstInstance)
{
    SingleInstanceAppLinks first(runtime.path());
    ASSERT_EQ(startIn(first, {QStringLiteral("quillmere://security/events/x")}), Outcome::primary);
    EXPECT_EQ(QCoro::waitFor(first.initialLink()), QUrl(QStringLiteral("quillmere://security/events/x")));
    // Asking again gives the same link.
    EXPECT_EQ(QCoro::waitFor(first.initialLink()), QUrl(QStringLiteral("quillmere://security/events/x")));
    QSignalSpy links(&first, &AppLinks::linkReceived);
    QSignalSpy activations(&first, &SingleInstanceAppLinks::activationRequested);

    // Both run in this process: the hand-off waits on the event loop that also serves the first.
    SingleInstanceAppLinks second(runtime.path());
    // The flag in front is passed over and the second argument is taken as the link. The escaped
    // space has to arrive still escaped, as the comparison below shows.
    EXPECT_EQ(startIn(second, {QStringLiteral("--verbose"), QStringLiteral("quillmere://cli/activate?code=AB%20C")}),
              Outcome::handedOff);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("quillmere://cli/activate?code=AB%20C")));
    // A hand-off with a link asks for the window as well, so the count is 1 here and 2 after the
    // third start, while the number of links stays at 1.
    EXPECT_EQ(activations.size(), 1);

    // Without a link a later start only asks for the window.
    SingleInstanceAppLinks third(runtime.path());
    EXPECT_EQ(startIn(third, {}), Outcome::handedOff);
    EXPECT_EQ(links.size(), 1);
    EXPECT_EQ(activations.size(), 2);
    EXPECT_EQ(QCoro::waitFor(third.initialLink()), std::nullopt);
}

TEST_F(AppLinksTest, LockAndSocketLiveInAFolderOnlyTheUserCanEnter)
{
    SingleInstanceAppLinks first(runtime.path());
    ASSERT_EQ(startIn(first, {}), Outcome::primary);
    EXPECT_EQ(modeOf(first.folder()), 0700u);
    // Masks out the owner's bits: group and others must have no access, whatever the owner has.
    EXPECT_EQ(modeOf(first.folder() + QStringLiteral("/instance.sock")) & 077, 0u);
}

TEST_F(AppLinksTest, LeftoversOfADeadInstanceDoNotBlockTheNextStart)
{
    const QString folder = runtime.filePath(QStringLiteral("quillmere"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // A lock file naming a process that does not exist, and a socket file nobody listens on.
        QFile lock(folder + QStringLiteral("/instance.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // The first line of a QLockFile is the process id. This one is far above the highest id
        // Linux hands out, 4194304, so the lock counts as stale.
        lock.write("2147483000\nquillmere\n\n");
        QFile socket(folder + QStringLiteral("/instance.sock"));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    SingleInstanceAppLinks first(runtime.path());
    ASSERT_EQ(startIn(first, {}), Outcome::primary);
    // Becoming primary is not enough: a second start that gets through proves that the dead socket
    // file was replaced by one that is listened on.
    SingleInstanceAppLinks second(runtime.path());
    EXPECT_EQ(startIn(second, {}), Outcome::handedOff);
}

TEST_F(AppLinksTest, AnInstanceThatHoldsTheLockButNeverAnswersIsUnreachable)
{
    const QString folder = runtime.filePath(QStringLiteral("quillmere"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The lock belongs to this live process, so it can't be taken over as stale, and no socket
    // exists to connect to. Neither primary nor handedOff is possible.
    QLockFile held(folder + QStringLiteral("/instance.lock"));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstanceAppLinks second(runtime.path());
    EXPECT_EQ(startIn(second, {QStringLiteral("quillmere://auth?code=1")}, 400), Outcome::unreachable);
}

TEST_F(AppLinksTest, MalformedMessagesAreRefusedWithoutSignals)
{
    SingleInstanceAppLinks first(runtime.path());
    ASSERT_EQ(startIn(first, {}), Outcome::primary);
    QSignalSpy links(&first, &AppLinks::linkReceived);
    QSignalSpy activations(&first, &SingleInstanceAppLinks::activationRequested);

    // In turn: an unknown word, a link with a scheme that isn't accepted, text that is no link,
    // and 71680 bytes without a line end, which must not be buffered forever.
    const QList<QByteArray> messages{"hello\n", "link ftp://example.org/x\n", "link not a url\n",
                                     QByteArray(70 * 1024, 'a')};
    for (const QByteArray& message : messages) {
        QLocalSocket socket;
        socket.connectToServer(first.folder() + QStringLiteral("/instance.sock"));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        socket.flush();
        // Refusal shows as the server closing the connection. Waiting on the event loop matters
        // because the server side runs in this same thread.
        EXPECT_TRUE(qm::test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 3000))
            << message.left(30).toStdString();
        EXPECT_FALSE(socket.canReadLine());
    }
    EXPECT_EQ(links.size(), 0);
    EXPECT_EQ(activations.size(), 0);
}

TEST(AppLinkArguments, TheFirstAcceptedLinkOrExistingFileIsTheDeepLink)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.quillmere"));
    // Creates an empty file, which the temporary QFile closes at once. It must exist, since a path
    // counts as a link just when a file is there.
    QFile(file).open(QIODevice::WriteOnly);

    struct Case {
        QStringList arguments;
        std::optional<QUrl> link;
    };
    // The upper-case HTTPS scheme is accepted and compares equal in lower case. A missing file and
    // an existing folder both give no link, so a path has to name a real file.
    const QList<Case> cases{
        {{}, std::nullopt},
        {{QStringLiteral("--flag"), QStringLiteral("quillmere://cli/activate?code=A")},
         QUrl(QStringLiteral("quillmere://cli/activate?code=A"))},
        {{QStringLiteral("HTTPS://app.example/cli/activate?code=A")}, QUrl(QStringLiteral("https://app.example/cli/activate?code=A"))},
        {{QStringLiteral("ftp://x/y"), QStringLiteral("javascript:alert(1)")}, std::nullopt},
        {{file}, QUrl::fromLocalFile(file)},
        {{dir.filePath(QStringLiteral("missing.qe"))}, std::nullopt},
        {{dir.path()}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(SingleInstanceAppLinks::linkFromArguments(c.arguments), c.link);
    }
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// Nothing is connected to the signal while the two hand-offs happen, so the primary has to keep
// the links until a receiver appears.
TEST(AppLinksBeforeAnyReceiver, LinksHandedOverBeforeTheEngineListensReachItsFirstReceiver)
{
    QTemporaryDir runtime;
    SingleInstanceAppLinks first(runtime.path());
    ASSERT_EQ(QCoro::waitFor(first.start({})), SingleInstanceAppLinks::Outcome::primary);
    // Each sender is destroyed at the end of its turn, so the links must be held by the primary
    // and not by the starts that brought them.
    for (const char* link : {"quillmere://cli/activate?code=ONE", "quillmere://cli/activate?code=TWO"}) {
        SingleInstanceAppLinks later(runtime.path());
        ASSERT_EQ(QCoro::waitFor(later.start({QString::fromLatin1(link)})), SingleInstanceAppLinks::Outcome::handedOff);
    }
    QList<QUrl> heard;
    QObject::connect(&first, &AppLinks::linkReceived, &first, [&](const QUrl& link) { heard.append(link); });
    // Delivery may need the event loop, so the test waits for both links and then checks that they
    // came in the order of arrival, ONE before TWO.
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (QList<QUrl>{QUrl(QStringLiteral("quillmere://cli/activate?code=ONE")),
                                  QUrl(QStringLiteral("quillmere://cli/activate?code=TWO"))}));
}

} // namespace
} // namespace qm

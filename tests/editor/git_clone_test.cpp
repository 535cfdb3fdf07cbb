#include "editor/git_clone.h"

#include "core/shell_quote.h"
#include "ssh/resilient_session_fixture.h"
#include "support/fake_terminal_session.h"
#include "support/manual_clock.h"
#include "support/test_files.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

const QString kToken = QStringLiteral("ghp_SecretToken1234567890");

// ---- the texts -----------------------------------------------------------------------------

TEST(GitCloneTexts, HeaderKeyAndEnvironment)
{
    // base64("x-access-token:ghp_SecretToken1234567890")
    const QString header = QStringLiteral("AUTHORIZATION: basic ")
                           + QString::fromLatin1(QByteArray("x-access-token:ghp_SecretToken1234567890").toBase64());
    EXPECT_EQ(GitClone::authHeader(kToken), header);
    EXPECT_EQ(GitClone::authHeader(QStringLiteral("é")), QStringLiteral("AUTHORIZATION: basic eC1hY2Nlc3MtdG9rZW46w6k="));
    EXPECT_EQ(GitClone::configKey(), QStringLiteral("http.https://github.com/.extraheader"));
    const QMap<QString, QString> env = GitClone::environment(kToken);
    EXPECT_EQ(env.size(), 4);
    EXPECT_EQ(env.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));
    EXPECT_EQ(env.value(QStringLiteral("GIT_CONFIG_COUNT")), QStringLiteral("1"));
    EXPECT_EQ(env.value(QStringLiteral("GIT_CONFIG_KEY_0")), QStringLiteral("http.https://github.com/.extraheader"));
    EXPECT_EQ(env.value(QStringLiteral("GIT_CONFIG_VALUE_0")), header);
}

TEST(GitCloneTexts, RemoteScriptLineByLine)
{
    const QString common = QStringLiteral(
        "IFS= read -r h || exit 97\n"
        "command -v git >/dev/null 2>&1 || { echo quillmere:no-git >&2; exit 90; }\n"
        "v=$(git --version 2>/dev/null | awk '{print $3}'); maj=${v%%.*}; r=${v#*.}; min=${r%%.*}\n"
        "{ [ \"$maj\" -gt 2 ] 2>/dev/null || { [ \"$maj\" -eq 2 ] 2>/dev/null && [ \"$min\" -ge 31 ] 2>/dev/null; }; } "
        "|| { echo \"quillmere:old-git:$v\" >&2; exit 93; }\n");
    EXPECT_EQ(GitClone::remoteScript(std::nullopt, QStringLiteral("~/src/my repo"),
                                     QStringLiteral("https://github.com/o/r.git")),
              common
                  + QStringLiteral(
                      "d=\"$HOME\"/'src/my repo'\n"
                      "[ -e \"$d\" ] && { echo quillmere:exists >&2; exit 91; }\n"
                      "GIT_TERMINAL_PROMPT=0 GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0='http.https://github.com/.extraheader' "
                      "GIT_CONFIG_VALUE_0=\"$h\" git clone -- 'https://github.com/o/r.git' \"$d\" || exit $?\n"
                      "echo \"quillmere:path:$(cd \"$d\" && pwd)\""));
    const QStringList withBranch =
        GitClone::remoteScript(QStringLiteral("it's"), QStringLiteral("/srv/x"), QStringLiteral("u")).split(u'\n');
    ASSERT_EQ(withBranch.size(), 8);
    EXPECT_EQ(withBranch[4], QStringLiteral("d='/srv/x'"));
    EXPECT_EQ(withBranch[6], QStringLiteral("GIT_TERMINAL_PROMPT=0 GIT_CONFIG_COUNT=1 "
                                            "GIT_CONFIG_KEY_0='http.https://github.com/.extraheader' "
                                            "GIT_CONFIG_VALUE_0=\"$h\" git clone --branch 'it'\\''s' -- 'u' \"$d\" || exit $?"));
    // An empty branch is the default branch.
    EXPECT_FALSE(GitClone::remoteScript(QString(), QStringLiteral("x"), QStringLiteral("u")).contains(QLatin1String("--branch")));
}

struct Classified {
    int exit;
    const char* stderrText;
    GitCloneFailure failure;
    std::optional<const char*> detail;
};

class Classify : public ::testing::TestWithParam<Classified> {};

TEST_P(Classify, ByExitCodeThenByText)
{
    const Classified& c = GetParam();
    const GitCloneResult result = GitClone::classify(c.exit, QString::fromUtf8(c.stderrText));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.detail, c.detail ? std::optional<QString>(QString::fromUtf8(*c.detail)) : std::nullopt);
    EXPECT_FALSE(result.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(
        Classified{90, "quillmere:no-git\n", GitCloneFailure::noGit, std::nullopt},
        Classified{127, "sh: git: not found", GitCloneFailure::noGit, std::nullopt},
        Classified{91, "quillmere:exists\nnot found", GitCloneFailure::exists, std::nullopt},
        Classified{93, "warn\nquillmere:old-git:2.30.9\n", GitCloneFailure::oldGit, "2.30.9"},
        Classified{93, "quillmere:old-git:\n", GitCloneFailure::oldGit, ""},
        Classified{93, "nothing", GitCloneFailure::oldGit, std::nullopt},
        Classified{128, "remote: Repository not found.\nfatal: repository 'x' not found\n", GitCloneFailure::notFound,
                   "remote: Repository not found.\nfatal: repository 'x' not found"},
        // "not found" is tested before the authentication texts.
        Classified{128, "Authentication failed\nnot found", GitCloneFailure::notFound,
                   "Authentication failed\nnot found"},
        Classified{128, "fatal: Authentication failed for 'u'", GitCloneFailure::auth,
                   "fatal: Authentication failed for 'u'"},
        Classified{128, "fatal: could not read Username for 'https://github.com': terminal prompts disabled",
                   GitCloneFailure::auth, "fatal: could not read Username for 'https://github.com': terminal prompts disabled"},
        Classified{128, "The requested URL returned error: 403", GitCloneFailure::auth,
                   "The requested URL returned error: 403"},
        Classified{128, "fatal: unable to access 'u': Could Not Resolve Host: github.com", GitCloneFailure::network,
                   "fatal: unable to access 'u': Could Not Resolve Host: github.com"},
        Classified{128, "Operation TIMED OUT", GitCloneFailure::network, "Operation TIMED OUT"},
        // The detail: the last four lines that are not blank.
        Classified{1, "one\n\ntwo\n  \nthree\r\nfour\nfive\n\nsix\n\n", GitCloneFailure::other, "three\nfour\nfive\nsix"},
        Classified{97, "", GitCloneFailure::other, ""}));

// ---- the remote script, run by a real shell ------------------------------------------------

// Runs a command the way an exec channel does, through /bin/sh here, with `path` as PATH.
struct LocalExec {
    QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    QString home;
    QString lastCommand;
    QString lastInput;
    std::chrono::milliseconds lastTimeout{0};

    GitClone::Exec exec()
    {
        return [this](QString command, std::chrono::milliseconds timeout, QString input) -> QCoro::Task<SshExecResult> {
            lastCommand = command;
            lastInput = input;
            lastTimeout = timeout;
            QProcess sh;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PATH"), path);
            env.insert(QStringLiteral("HOME"), home);
            sh.setProcessEnvironment(env);
            sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
            sh.write(input.toUtf8());
            sh.closeWriteChannel();
            sh.waitForFinished(60000);
            co_return SshExecResult{QString::fromUtf8(sh.readAllStandardOutput()),
                                    QString::fromUtf8(sh.readAllStandardError()), sh.exitCode()};
        };
    }
};

class RemoteScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        run.home = dir.filePath(QStringLiteral("home dir"));
        ASSERT_TRUE(QDir().mkpath(run.home));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    }

    // A git that reports `version` and, asked to clone, records its environment and makes the
    // destination folder.
    void fakeGit(const QString& version)
    {
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "if [ \"$1\" = --version ]; then echo 'git version %1'; exit 0; fi\n"
                                   "env > '%2'\n"
                                   "for last; do :; done\n"
                                   "mkdir -p \"$last\"\n")
                                   .arg(version, dir.filePath(QStringLiteral("env")));
        const QString git = dir.filePath(QStringLiteral("bin/git"));
        test::writeFile(git, script.toUtf8());
        QFile::setPermissions(git, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        run.path = dir.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin");
    }

    GitCloneResult clone(const QString& folder, std::optional<QString> branch = std::nullopt)
    {
        return test::waitForTask(GitClone::cloneRemote(run.exec(), std::move(branch), folder, kToken,
                                                       QStringLiteral("https://github.com/o/r.git")));
    }

    QTemporaryDir dir;
    LocalExec run;
};

TEST_F(RemoteScript, TheHeaderArrivesThroughStandardInputIntoGitsEnvironment)
{
    fakeGit(QStringLiteral("2.31.0"));
    const GitCloneResult result = clone(QStringLiteral("~/src/my repo"));
    ASSERT_TRUE(result.ok()) << result.detail.value_or(QString()).toStdString();
    EXPECT_EQ(result.path, run.home + QStringLiteral("/src/my repo"));

    EXPECT_TRUE(run.lastCommand.startsWith(QLatin1String("sh -c '")));
    EXPECT_FALSE(run.lastCommand.contains(kToken));
    EXPECT_FALSE(run.lastCommand.contains(GitClone::authHeader(kToken)));
    EXPECT_EQ(run.lastInput, GitClone::authHeader(kToken) + QLatin1Char('\n'));
    EXPECT_EQ(run.lastTimeout, 600s);

    const QString env = test::readText(dir.filePath(QStringLiteral("env")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_VALUE_0=") + GitClone::authHeader(kToken) + QLatin1Char('\n')));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_KEY_0=http.https://github.com/.extraheader\n")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_COUNT=1\n")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_TERMINAL_PROMPT=0\n")));
}

TEST_F(RemoteScript, VersionTest)
{
    struct Version {
        const char* text;
        bool passes;
    };
    for (const Version& v : {Version{"2.31.0", true}, Version{"3.0", true}, Version{"2.100.1", true},
                             Version{"2.30.9", false}, Version{"1.99.0", false}, Version{"dev", false}}) {
        fakeGit(QString::fromUtf8(v.text));
        const QString folder = dir.filePath(QStringLiteral("clone-") + QString::fromUtf8(v.text));
        const GitCloneResult result = clone(folder);
        if (v.passes) {
            EXPECT_TRUE(result.ok()) << v.text;
        } else {
            EXPECT_EQ(result.failure, GitCloneFailure::oldGit) << v.text;
            EXPECT_EQ(result.detail, QString::fromUtf8(v.text)) << v.text;
            EXPECT_FALSE(QFileInfo::exists(folder)) << v.text;
        }
    }
}

TEST_F(RemoteScript, NoGitAndAnExistingDestination)
{
    run.path = dir.filePath(QStringLiteral("bin"));  // no git there
    EXPECT_EQ(clone(QStringLiteral("~/x")).failure, GitCloneFailure::noGit);

    fakeGit(QStringLiteral("2.40.0"));
    test::writeFile(run.home + QStringLiteral("/taken"), "x");
    EXPECT_EQ(clone(QStringLiteral("~/taken")), GitCloneResult::failed(GitCloneFailure::exists));
    EXPECT_EQ(test::readText(run.home + QStringLiteral("/taken")), QStringLiteral("x"));
}

TEST_F(RemoteScript, WithoutAHeaderLineTheScriptStops)
{
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"), GitClone::remoteScript(std::nullopt, QStringLiteral("/x"), QStringLiteral("u"))});
    sh.closeWriteChannel();
    ASSERT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(sh.exitCode(), 97);
}

TEST(GitCloneRemote, ExecOutcomes)
{
    struct Outcome {
        SshExecResult result;
        GitCloneResult expected;
    };
    const std::vector<Outcome> outcomes{
        // The last path marker wins; without one the folder stays as typed.
        {{QStringLiteral("noise\nquillmere:path:/a\r\nquillmere:path:/home/me/x\r\n"), {}, 0},
         GitCloneResult::success(QStringLiteral("/home/me/x"))},
        {{QStringLiteral("cloned\n"), {}, 0}, GitCloneResult::success(QStringLiteral("~/x"))},
        {{{}, QStringLiteral("remote: Repository not found."), 128},
         GitCloneResult::failed(GitCloneFailure::notFound, QStringLiteral("remote: Repository not found."))},
    };
    for (const Outcome& outcome : outcomes) {
        GitClone::Exec exec = [outcome](QString, std::chrono::milliseconds, QString) -> QCoro::Task<SshExecResult> {
            co_return outcome.result;
        };
        EXPECT_EQ(test::waitForTask(GitClone::cloneRemote(exec, std::nullopt, QStringLiteral("~/x"), kToken,
                                                          QStringLiteral("u"))),
                  outcome.expected);
    }

    GitClone::Exec down = [](QString, std::chrono::milliseconds, QString) -> QCoro::Task<SshExecResult> {
        throw std::logic_error("session is not connected");
        co_return SshExecResult{};
    };
    EXPECT_EQ(test::waitForTask(GitClone::cloneRemote(down, std::nullopt, QStringLiteral("x"), kToken, QStringLiteral("u"))),
              GitCloneResult::failed(GitCloneFailure::notConnected));

    GitClone::Exec slow = [](QString, std::chrono::milliseconds, QString) -> QCoro::Task<SshExecResult> {
        throw SshTimeoutException(QStringLiteral("exec"));
        co_return SshExecResult{};
    };
    EXPECT_THROW(test::waitForTask(GitClone::cloneRemote(slow, std::nullopt, QStringLiteral("x"), kToken, QStringLiteral("u"))),
                 SshTimeoutException);
}

// ---- waiting for the link ------------------------------------------------------------------

TEST(GitCloneService, WaitsForTheLinkAtMost45Seconds)
{
    auto clock = std::make_shared<test::ManualClock>();
    GitCloneServiceImpl service(clock);
    test::FakeTerminalSession session;

    struct Step {
        LinkState start;
        std::optional<LinkState> later;
        std::chrono::seconds after;
        std::optional<bool> expected; // none: still waiting just before 45 s
    };
    for (const Step& step : {Step{LinkState::connected, std::nullopt, 0s, true},
                             Step{LinkState::failed, std::nullopt, 0s, false},
                             Step{LinkState::closed, std::nullopt, 0s, false},
                             Step{LinkState::reconnecting, LinkState::connected, 30s, true},
                             Step{LinkState::connecting, LinkState::failed, 10s, false},
                             Step{LinkState::reconnecting, LinkState::offline, 10s, false}}) {
        session.setLink(step.start);
        std::optional<bool> answer;
        auto wait = [&]() -> QCoro::Task<> { answer = co_await service.waitConnected(session.link()); };
        auto task = wait();
        if (step.later) {
            clock->advanceBy(step.after);
            session.setLink(*step.later);
        }
        if (!answer) {
            clock->advanceBy(44s - step.after);
            EXPECT_FALSE(answer);
            clock->advanceBy(1s);
        }
        test::waitForTask(std::move(task));
        EXPECT_EQ(answer, step.expected);
        EXPECT_EQ(session.link().listenerCount(), 0u);
    }
}

TEST(GitCloneService, OnlySshSessionsClone)
{
    const GitCloneServiceImpl service;
    auto local = std::make_shared<test::FakeTerminalSession>();
    local->setLink(LinkState::connected);
    EXPECT_EQ(test::waitForTask(service.remote(local, std::nullopt, QStringLiteral("~/x"), kToken, QStringLiteral("u"))),
              GitCloneResult::failed(GitCloneFailure::notConnected));
}

// ---- against real git ----------------------------------------------------------------------

// Lines of every process's command line on this machine.
QList<QByteArray> commandLines()
{
    QList<QByteArray> out;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0) {
            continue;
        }
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray line = file.readAll();
            line.replace('\0', ' ');
            out.append(line);
        }
    }
    return out;
}

// Neither the token nor the header built from it is on the command line of any process.
void expectNoSecretOnAnyCommandLine()
{
    const QByteArray header = GitClone::authHeader(kToken).toUtf8();
    const QByteArray encoded = header.mid(header.indexOf("basic ") + 6);
    for (const QByteArray& line : commandLines()) {
        EXPECT_FALSE(line.contains(kToken.toUtf8())) << line.toStdString();
        EXPECT_FALSE(line.contains(encoded)) << line.toStdString();
    }
}

// The environment of the processes whose command line holds `marker`.
QList<QByteArray> environmentsOf(const QByteArray& marker)
{
    QList<QByteArray> out;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid.toInt() <= 0 || !cmd.open(QIODevice::ReadOnly) || !cmd.readAll().contains(marker)) {
            continue;
        }
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (env.open(QIODevice::ReadOnly)) {
            out.append(env.readAll());
        }
    }
    return out;
}

// A git HTTP server on 127.0.0.1 that records the first request's headers and answers only
// when told to, so that the test can look at the running clone.
class HeldGitHttp {
public:
    HeldGitHttp()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer_[socket] += socket->readAll();
                    if (buffer_[socket].contains("\r\n\r\n") && !requests_.contains(buffer_[socket])) {
                        requests_.append(buffer_[socket]);
                        waiting_.append(socket);
                        if (answer_) {
                            reply();
                        }
                    }
                });
            }
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    const QList<QByteArray>& requests() const { return requests_; }
    // Answers every request held and those to come.
    void answer(int status, QByteArray body, QByteArray extraHeaders = {})
    {
        answer_ = Answer{status, std::move(body), std::move(extraHeaders)};
        reply();
    }

private:
    struct Answer {
        int status;
        QByteArray body;
        QByteArray headers;
    };
    void reply()
    {
        for (QTcpSocket* socket : std::exchange(waiting_, {})) {
            QByteArray response = "HTTP/1.1 " + QByteArray::number(answer_->status) + " Answer\r\nContent-Type: text/plain\r\n"
                                  + answer_->headers + "Content-Length: " + QByteArray::number(answer_->body.size())
                                  + "\r\nConnection: close\r\n\r\n" + answer_->body;
            socket->write(response);
            socket->disconnectFromHost();
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
    QList<QByteArray> requests_;
    QList<QTcpSocket*> waiting_;
    std::optional<Answer> answer_;
};

// The header git sent, as the server saw it.
QByteArray authorizationOf(const QByteArray& request)
{
    for (const QByteArray& line : request.split('\n')) {
        if (line.toLower().startsWith("authorization:")) {
            return line.trimmed();
        }
    }
    return {};
}

class LocalGit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test::waitForTask(GitClone::findLocalGit())) << "no git here";
    }

    // A bare repository with one commit on "main" and a second branch "feature".
    QString bareRepository()
    {
        const QString work = dir.filePath(QStringLiteral("work"));
        const QString bare = dir.filePath(QStringLiteral("origin repo.git"));
        const QString script = QStringLiteral(
                                   "set -e; git init -q -b main %1; cd %1; echo hello > README;"
                                   "git add README; git -c user.name=t -c user.email=t@example.org commit -qm one;"
                                   "git checkout -qb feature; echo more > FEATURE; git add FEATURE;"
                                   "git -c user.name=t -c user.email=t@example.org commit -qm two; git checkout -q main;"
                                   "git clone -q --bare . %2")
                                   .arg(shellQuote(work), shellQuote(bare));
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(sh.waitForFinished(30000));
        EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
        return bare;
    }

    QTemporaryDir dir;
};

TEST_F(LocalGit, ClonesTheDefaultBranchOrTheOneAsked)
{
    const QString bare = bareRepository();
    const QString target = dir.filePath(QStringLiteral("copy one"));
    const GitCloneResult result =
        test::waitForTask(GitClone::cloneLocal(std::nullopt, target, kToken, QStringLiteral("file://") + bare));
    ASSERT_TRUE(result.ok()) << result.detail.value_or(QString()).toStdString();
    EXPECT_EQ(result.path, target);
    EXPECT_EQ(test::readText(target + QStringLiteral("/README")), QStringLiteral("hello\n"));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/FEATURE")));

    const QString branchTarget = dir.filePath(QStringLiteral("copy two"));
    ASSERT_TRUE(test::waitForTask(
                    GitClone::cloneLocal(QStringLiteral("feature"), branchTarget, kToken, QStringLiteral("file://") + bare))
                    .ok());
    EXPECT_TRUE(QFile::exists(branchTarget + QStringLiteral("/FEATURE")));

    // Nothing is cloned over what is there, also a plain file.
    test::writeFile(dir.filePath(QStringLiteral("plain")), "x");
    EXPECT_EQ(test::waitForTask(GitClone::cloneLocal(std::nullopt, dir.filePath(QStringLiteral("plain")), kToken,
                                                     QStringLiteral("file://") + bare)),
              GitCloneResult::failed(GitCloneFailure::exists));
    EXPECT_EQ(test::readText(dir.filePath(QStringLiteral("plain"))), QStringLiteral("x"));

    const GitCloneResult missing = test::waitForTask(GitClone::cloneLocal(
        QStringLiteral("no-such-branch"), dir.filePath(QStringLiteral("copy three")), kToken, QStringLiteral("file://") + bare));
    EXPECT_EQ(missing.failure, GitCloneFailure::notFound) << missing.detail.value_or(QString()).toStdString();
}

TEST_F(LocalGit, TheTokenTravelsOnlyInGitsEnvironmentAndOnlyToTheOrigin)
{
    HeldGitHttp server;
    const QString url = server.origin() + QStringLiteral("owner/repo.git");
    std::optional<GitCloneResult> result;
    auto run = [&]() -> QCoro::Task<> {
        result = co_await GitClone::cloneLocal(std::nullopt, dir.filePath(QStringLiteral("held")), kToken, url,
                                               server.origin());
    };
    auto task = run();
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }, 20000));

    // While git waits for the server: its command line holds no secret, its environment does.
    expectNoSecretOnAnyCommandLine();
    const QByteArray header = GitClone::authHeader(kToken).toUtf8();
    const QList<QByteArray> environments = environmentsOf(url.toUtf8());
    ASSERT_FALSE(environments.isEmpty());
    EXPECT_TRUE(environments.first().contains("GIT_CONFIG_VALUE_0=" + header + '\0'));
    EXPECT_EQ(authorizationOf(server.requests().first()), header);

    server.answer(404, "Repository not found");
    test::waitForTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failure, GitCloneFailure::notFound) << result->detail.value_or(QString()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("held"))));
}

TEST_F(LocalGit, ARefusedTokenIsAnAuthenticationFailure)
{
    HeldGitHttp server;
    server.answer(401, "no", "WWW-Authenticate: Basic realm=\"x\"\r\n");
    const GitCloneResult result = test::waitForTask(GitClone::cloneLocal(
        std::nullopt, dir.filePath(QStringLiteral("refused")), kToken, server.origin() + QStringLiteral("o/r.git"),
        server.origin()));
    EXPECT_EQ(result.failure, GitCloneFailure::auth) << result.detail.value_or(QString()).toStdString();

    // Another address never gets the header.
    HeldGitHttp other;
    other.answer(404, "");
    test::waitForTask(GitClone::cloneLocal(std::nullopt, dir.filePath(QStringLiteral("other")), kToken,
                                           other.origin() + QStringLiteral("o/r.git"), server.origin()));
    ASSERT_FALSE(other.requests().isEmpty());
    EXPECT_TRUE(authorizationOf(other.requests().first()).isEmpty());
}

TEST_F(LocalGit, NoRunnableGitOrAnOldOne)
{
    const QByteArray path = qgetenv("PATH");
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));

    qputenv("PATH", bin.toLocal8Bit());
    EXPECT_EQ(test::waitForTask(GitClone::findLocalGit()), std::nullopt);
    EXPECT_EQ(test::waitForTask(GitClone::cloneLocal(std::nullopt, dir.filePath(QStringLiteral("a")), kToken,
                                                     QStringLiteral("u"))),
              GitCloneResult::failed(GitCloneFailure::noGit));

    // A git that fails its version check is not runnable; one that reports 2.30 is too old.
    test::writeFile(bin + QStringLiteral("/git"), "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(bin + QStringLiteral("/git"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(test::waitForTask(GitClone::findLocalGit()), std::nullopt);
    test::writeFile(bin + QStringLiteral("/git"), "#!/bin/sh\necho 'git version 2.30.8'\n");
    EXPECT_EQ(test::waitForTask(GitClone::cloneLocal(std::nullopt, dir.filePath(QStringLiteral("a")), kToken,
                                                     QStringLiteral("u"))),
              GitCloneResult::failed(GitCloneFailure::oldGit, QStringLiteral("2.30")));
    qputenv("PATH", path);
}

// ---- on a host, through the real sshd ------------------------------------------------------

class HostGit : public test::ResilientSessionOnHost {
protected:
    // Runs a shell command on the "host" as the session user.
    void onHost(const QString& command)
    {
        const auto [code, out] = local(command);
        ASSERT_EQ(code, 0) << out.toStdString();
    }

    std::shared_ptr<ResilientSession> connected()
    {
        auto session = open(SessionPersistence::none);
        session->start();
        EXPECT_TRUE(waitForState(*session, LinkState::connected));
        return session;
    }
};

TEST_F(HostGit, ClonesIntoTheHomeFolderAndReportsTheResolvedPath)
{
    onHost(QStringLiteral("set -e; cd; rm -rf src.git seed clones; git init -q -b main seed; cd seed; echo hi > README;"
                          "git add README; git -c user.name=t -c user.email=t@example.org commit -qm one;"
                          "cd; git clone -q --bare seed src.git"));
    auto session = connected();
    GitCloneServiceImpl service;
    const GitCloneResult result = test::waitForTask(service.remote(
        session, std::nullopt, QStringLiteral("~/clones/my repo"), kToken, sshd.homeDir() + QStringLiteral("/src.git")));
    ASSERT_TRUE(result.ok()) << result.detail.value_or(QString()).toStdString();
    EXPECT_EQ(result.path, sshd.homeDir() + QStringLiteral("/clones/my repo"));
    EXPECT_EQ(local(QStringLiteral("cat ~/clones/'my repo'/README")).second, QStringLiteral("hi"));

    // The same destination again is refused before git runs.
    EXPECT_EQ(test::waitForTask(service.remote(session, std::nullopt, QStringLiteral("~/clones/my repo"), kToken,
                                               sshd.homeDir() + QStringLiteral("/src.git"))),
              GitCloneResult::failed(GitCloneFailure::exists));
    onHost(QStringLiteral("cd; rm -rf src.git seed clones"));
}

TEST_F(HostGit, TheTokenReachesGitThroughStandardInputOnly)
{
    HeldGitHttp server;
    auto session = connected();
    GitCloneServiceImpl service(std::make_shared<QtSessionClock>(), server.origin());
    const QString url = server.origin() + QStringLiteral("owner/held.git");
    std::optional<GitCloneResult> result;
    auto run = [&]() -> QCoro::Task<> {
        result = co_await service.remote(session, QStringLiteral("main"), QStringLiteral("~/held"), kToken, url);
    };
    auto task = run();
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }, 30000));

    expectNoSecretOnAnyCommandLine();
    EXPECT_EQ(authorizationOf(server.requests().first()), GitClone::authHeader(kToken).toUtf8());

    server.answer(404, "Repository not found");
    test::waitForTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failure, GitCloneFailure::notFound) << result->detail.value_or(QString()).toStdString();
}

TEST_F(HostGit, ASessionThatIsNotUpDoesNotClone)
{
    auto session = open(SessionPersistence::none);
    // Never started, then closed: the link ends without connecting.
    GitCloneServiceImpl service;
    std::optional<GitCloneResult> result;
    auto run = [&]() -> QCoro::Task<> {
        result = co_await service.remote(session, std::nullopt, QStringLiteral("~/x"), kToken, QStringLiteral("u"));
    };
    auto task = run();
    test::waitForTask(session->close());
    test::waitForTask(std::move(task));
    EXPECT_EQ(result, GitCloneResult::failed(GitCloneFailure::notConnected));
}

} // namespace
} // namespace qm

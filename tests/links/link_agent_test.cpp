#include "links/link_agent.h"

#include "links/link_sshd.h"
#include "support/test_files.h"
#include "support/wait.h"

#include <QCoro/QCoroTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using namespace std::chrono_literals;

const QString kLink = QStringLiteral("abcdefghij23");

QByteArray u32(quint32 value)
{
    const char be[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(be, 4);
}

QByteArray sshString(const QByteArray& value)
{
    return u32(quint32(value.size())) + value;
}

QByteArray signRequest(const QByteArray& blob, const QByteArray& data, quint32 flags)
{
    return QByteArray(1, char(13)) + sshString(blob) + sshString(data) + u32(flags);
}

QByteArray blobOf(const QString& publicLine)
{
    return QByteArray::fromBase64(publicLine.split(QLatin1Char(' ')).value(1).toLatin1());
}

QByteArray ask(LinkAgent& agent, const QByteArray& request)
{
    return test::waitForTask(agent.handleRequest(request));
}

// What an identities answer lists: (blob, comment) pairs, or none when it is no such answer.
std::optional<std::vector<std::pair<QByteArray, QByteArray>>> identitiesOf(const QByteArray& answer)
{
    if (answer.isEmpty() || answer[0] != char(12)) {
        return std::nullopt;
    }
    qsizetype pos = 1;
    const auto readU32 = [&](quint32& out) {
        if (answer.size() - pos < 4) {
            return false;
        }
        const auto* p = reinterpret_cast<const uchar*>(answer.constData()) + pos;
        out = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        pos += 4;
        return true;
    };
    const auto readString = [&](QByteArray& out) {
        quint32 length = 0;
        if (!readU32(length) || answer.size() - pos < qsizetype(length)) {
            return false;
        }
        out = answer.mid(pos, length);
        pos += length;
        return true;
    };
    quint32 count = 0;
    if (!readU32(count)) {
        return std::nullopt;
    }
    std::vector<std::pair<QByteArray, QByteArray>> listed;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray blob;
        QByteArray comment;
        if (!readString(blob) || !readString(comment)) {
            return std::nullopt;
        }
        listed.emplace_back(blob, comment);
    }
    if (pos != answer.size()) {
        return std::nullopt;
    }
    return listed;
}

// Key pairs made by ssh-keygen in a folder of their own, as vault key items.
class KeyFolder {
public:
    KeyFolder() { EXPECT_TRUE(dir_.isValid()); }

    SshKeyItem make(const QString& name, const QString& type, const QString& passphrase = {}, const QString& format = {})
    {
        const QString path = dir_.filePath(name);
        QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), passphrase,
                         QStringLiteral("-C"), name, QStringLiteral("-f"), path};
        if (type == QStringLiteral("rsa")) {
            args << QStringLiteral("-b") << QStringLiteral("2048");
        }
        if (!format.isEmpty()) {
            args << QStringLiteral("-m") << format;
        }
        EXPECT_EQ(QProcess::execute(QStringLiteral("ssh-keygen"), args), 0);
        SshKeyItem item;
        item.id = name;
        item.label = QStringLiteral("Key ") + name;
        item.privateKey = test::readText(path);
        item.publicKey = test::readText(path + QStringLiteral(".pub")).trimmed();
        item.fingerprintSha256 = test::SshdServer::fingerprintOf(item.publicKey);
        if (!passphrase.isEmpty()) {
            item.passphrase = passphrase;
        }
        return item;
    }
    QString pathOf(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// A real ssh-agent holding the same keys: RSA and Ed25519 signatures are deterministic, so ours
// must match its byte for byte.
class SystemAgent {
public:
    SystemAgent()
    {
        socketPath_ = dir_.filePath(QStringLiteral("agent.sock"));
        agent_.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socketPath_});
        EXPECT_TRUE(agent_.waitForStarted());
        EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(socketPath_); }, 5000));
    }
    ~SystemAgent()
    {
        agent_.kill();
        agent_.waitForFinished();
    }
    void add(const QString& keyPath)
    {
        QProcess add;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SSH_AUTH_SOCK"), socketPath_);
        add.setProcessEnvironment(env);
        add.start(QStringLiteral("ssh-add"), {QStringLiteral("-q"), keyPath});
        EXPECT_TRUE(add.waitForFinished(10000));
        EXPECT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    }
    QByteArray ask(const QByteArray& request)
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(u32(quint32(request.size())) + request);
        QByteArray received;
        test::waitUntil([&] {
            socket.waitForReadyRead(50);
            received += socket.readAll();
            if (received.size() < 4) {
                return false;
            }
            const auto* p = reinterpret_cast<const uchar*>(received.constData());
            const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
            return received.size() >= 4 + qsizetype(length);
        }, 5000);
        return received.mid(4);
    }

private:
    QTemporaryDir dir_;
    QString socketPath_;
    QProcess agent_;
};

TEST(LinkAgent, OffersOnlyWhatLinksExposed)
{
    KeyFolder keys;
    const SshKeyItem ed = keys.make(QStringLiteral("ed"), QStringLiteral("ed25519"));
    SshKeyItem broken = ed;
    broken.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    LinkAgent agent(QStringLiteral("web-1"));

    auto listed = identitiesOf(ask(agent, QByteArray(1, char(11))));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());

    EXPECT_EQ(agent.allow(QStringLiteral("db"), {broken, ed}, kLink), 1);
    EXPECT_EQ(agent.allow(QStringLiteral("web"), {ed}, QStringLiteral("otherlink222")), 1);
    listed = identitiesOf(ask(agent, QByteArray(1, char(11))));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].first, blobOf(ed.publicKey));
    EXPECT_EQ((*listed)[0].second, QByteArray("quillmere-link:abcdefghij23 db"));
    EXPECT_EQ((*listed)[1].second, QByteArray("quillmere-link:otherlink222 web"));

    agent.revoke(kLink, QStringLiteral("web")); // no such alias on that link
    EXPECT_EQ(agent.exposedCount(), 2);
    agent.revoke(kLink, QStringLiteral("db"));
    listed = identitiesOf(ask(agent, QByteArray(1, char(11))));
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].second, QByteArray("quillmere-link:otherlink222 web"));
    agent.clear();
    EXPECT_TRUE(identitiesOf(ask(agent, QByteArray(1, char(11))))->empty());
}

TEST(LinkAgent, EveryOtherRequestIsAFailure)
{
    KeyFolder keys;
    const SshKeyItem ed = keys.make(QStringLiteral("ed"), QStringLiteral("ed25519"));
    const SshKeyItem other = keys.make(QStringLiteral("other"), QStringLiteral("ed25519"));
    LinkAgent agent(QStringLiteral("web-1"));
    agent.allow(QStringLiteral("db"), {ed}, kLink);
    const QByteArray good = signRequest(blobOf(ed.publicKey), "data", 0);
    ASSERT_EQ(ask(agent, good).at(0), char(14));

    const struct {
        const char* name;
        QByteArray request;
    } cases[] = {
        {"empty", QByteArray()},
        {"add identity", QByteArray(1, char(17)) + sshString("ssh-ed25519")},
        {"remove all", QByteArray(1, char(19))},
        {"lock", QByteArray(1, char(22)) + sshString("pw")},
        {"extension", QByteArray(1, char(27)) + sshString("session-bind@openssh.com")},
        {"cut inside the data", good.left(good.size() - 6)},
        {"no flags", good.left(good.size() - 4)},
        {"length past the end", QByteArray(1, char(13)) + u32(1000) + "x"},
        {"key not exposed", signRequest(blobOf(other.publicKey), "data", 0)},
        {"blob with a byte more", signRequest(blobOf(ed.publicKey) + "x", "data", 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(agent, c.request), QByteArray(1, char(5))) << c.name;
    }
    agent.revoke(kLink, QStringLiteral("db"));
    EXPECT_EQ(ask(agent, good), QByteArray(1, char(5))) << "revoked";
}

TEST(LinkAgent, SignaturesMatchTheSystemAgent)
{
    KeyFolder keys;
    SystemAgent system;
    LinkAgent agent(QStringLiteral("web-1"));
    const SshKeyItem ed = keys.make(QStringLiteral("ed"), QStringLiteral("ed25519"));
    const SshKeyItem rsa = keys.make(QStringLiteral("rsa"), QStringLiteral("rsa"));
    const SshKeyItem rsaPem = keys.make(QStringLiteral("rsapem"), QStringLiteral("rsa"), QStringLiteral("pem words"), QStringLiteral("PEM"));
    const SshKeyItem rsaPkcs8 = keys.make(QStringLiteral("rsap8"), QStringLiteral("rsa"), {}, QStringLiteral("PKCS8"));
    const SshKeyItem edLocked = keys.make(QStringLiteral("edlocked"), QStringLiteral("ed25519"), QStringLiteral("secret words"));
    for (const QString name : {"ed", "rsa", "rsap8"}) {
        system.add(keys.pathOf(name));
    }
    ASSERT_EQ(agent.allow(QStringLiteral("t"), {ed, rsa, rsaPem, rsaPkcs8, edLocked}, kLink), 5);

    const QByteArray data = QByteArray("session id and userauth request ") + QByteArray(200, 'x');
    const struct {
        const SshKeyItem* key;
        quint32 flags;
        const char* algorithm;
    } cases[] = {
        {&ed, 0, "ssh-ed25519"},
        {&rsa, 0, "ssh-rsa"},
        {&rsa, 2, "rsa-sha2-256"},
        {&rsa, 4, "rsa-sha2-512"},
        {&rsaPkcs8, 2, "rsa-sha2-256"},
    };
    for (const auto& c : cases) {
        const QByteArray request = signRequest(blobOf(c.key->publicKey), data, c.flags);
        const QByteArray ours = ask(agent, request);
        ASSERT_EQ(ours.at(0), char(14)) << c.algorithm;
        EXPECT_TRUE(ours.mid(1 + 4 + 4).startsWith(c.algorithm)) << c.algorithm;
        EXPECT_EQ(ours.toHex().toStdString(), system.ask(request).toHex().toStdString()) << c.algorithm << " " << c.flags;
    }
    // Both SHA-2 flags: SHA-512 wins.
    const QByteArray both = ask(agent, signRequest(blobOf(rsa.publicKey), data, 6));
    EXPECT_TRUE(both.mid(1 + 4 + 4).startsWith("rsa-sha2-512"));
    EXPECT_EQ(both, ask(agent, signRequest(blobOf(rsa.publicKey), data, 4)));

    // Keys that the system agent was not given sign too (their signatures are checked by logging
    // in with them in the tests over SSH).
    EXPECT_EQ(ask(agent, signRequest(blobOf(rsaPem.publicKey), data, 4)).at(0), char(14));
    EXPECT_EQ(ask(agent, signRequest(blobOf(edLocked.publicKey), data, 0)).at(0), char(14));

    // A wrong or missing passphrase: the key is passed over.
    SshKeyItem wrong = edLocked;
    wrong.passphrase = QStringLiteral("nope");
    SshKeyItem missing = rsaPem;
    missing.passphrase.reset();
    EXPECT_EQ(agent.allow(QStringLiteral("u"), {wrong, missing}, kLink), 0);
}

TEST(LinkAgent, ApprovalWhenTheSettingAsksForIt)
{
    KeyFolder keys;
    const SshKeyItem ed = keys.make(QStringLiteral("ed"), QStringLiteral("ed25519"));
    LinkAgent agent(QStringLiteral("Web server"));
    agent.allow(QStringLiteral("db"), {ed}, kLink);
    const QByteArray request = signRequest(blobOf(ed.publicKey), "data", 0);

    bool confirm = true;
    agent.setConfirm([&] { return confirm; });
    EXPECT_EQ(ask(agent, request), QByteArray(1, char(5))) << "no decider installed";

    std::vector<AgentSignPrompt> asked;
    std::function<bool()> answer;
    SessionLinker::SignDecider decider = [&](const AgentSignPrompt& prompt) -> QCoro::Task<bool> {
        asked.push_back(prompt);
        co_await QCoro::sleepFor(10ms);
        co_return answer();
    };
    agent.setDecider([&] { return decider; });

    answer = [] { return false; };
    EXPECT_EQ(ask(agent, request), QByteArray(1, char(5))) << "refused";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].sessionTitle, QStringLiteral("Web server"));
    EXPECT_EQ(asked[0].alias, QStringLiteral("db"));
    EXPECT_EQ(asked[0].keyLabel, QStringLiteral("Key ed"));
    EXPECT_EQ(asked[0].keyFingerprint, ed.fingerprintSha256);
    EXPECT_EQ(identitiesOf(ask(agent, QByteArray(1, char(11))))->size(), 1u);

    answer = [] { return true; };
    EXPECT_EQ(ask(agent, request).at(0), char(14)) << "approved";

    // Revoked while the user looked: approving no longer signs.
    answer = [&] {
        agent.revoke(kLink, QStringLiteral("db"));
        return true;
    };
    EXPECT_EQ(ask(agent, request), QByteArray(1, char(5)));

    // Without the setting no one is asked.
    agent.allow(QStringLiteral("db"), {ed}, kLink);
    confirm = false;
    decider = nullptr;
    asked.clear();
    EXPECT_EQ(ask(agent, request).at(0), char(14));
    EXPECT_TRUE(asked.empty());
}

// The agent answering a real connection's forwarded agent channel.
class LinkAgentOverSsh : public test::LinkSshdTest {
};

TEST_F(LinkAgentOverSsh, ListsAndSignsForAnOnwardLogin)
{
    KeyFolder keys;
    auto agent = std::make_shared<LinkAgent>(QStringLiteral("web-1"));
    auto transport = connect(agent);

    const SshExecResult empty = exec(*transport, QStringLiteral("ssh-add -l"));
    EXPECT_EQ(empty.stdoutText + empty.stderrText, QStringLiteral("The agent has no identities.\n"));
    const SshExecResult refused = exec(*transport, onwardSsh(QString(), QStringLiteral("echo in")));
    EXPECT_NE(refused.exitCode, 0) << "no key exposed yet";

    const struct {
        const char* type;
        const char* format;
    } kinds[] = {{"ed25519", ""}, {"rsa", ""}, {"ecdsa", ""}, {"ecdsa", "PEM"}, {"rsa", "PEM"}};
    int n = 0;
    for (const auto& kind : kinds) {
        const QString name = QStringLiteral("k%1").arg(n++);
        const SshKeyItem key = keys.make(name, QString::fromLatin1(kind.type), {}, QString::fromLatin1(kind.format));
        sshd.addAuthorizedKey(key.publicKey);
        agent->clear();
        ASSERT_EQ(agent->allow(QStringLiteral("target"), {key}, kLink), 1) << kind.type;

        const SshExecResult listed = exec(*transport, QStringLiteral("ssh-add -l"));
        EXPECT_TRUE(listed.stdoutText.contains(key.fingerprintSha256 + QStringLiteral(" quillmere-link:abcdefghij23 target")))
            << listed.stdoutText.toStdString() << listed.stderrText.toStdString();
        const SshExecResult onward = exec(*transport, onwardSsh(QString(), QStringLiteral("echo onward-") + name));
        EXPECT_EQ(onward.stdoutText, QStringLiteral("onward-") + name + QLatin1Char('\n'))
            << kind.type << " " << kind.format << ": " << onward.stderrText.toStdString();
    }
    // Adding or removing keys through the forwarded agent is refused.
    const SshExecResult add = exec(*transport, QStringLiteral("ssh-add -D"));
    EXPECT_NE(add.exitCode, 0);
    EXPECT_EQ(agent->exposedCount(), 1);
}

} // namespace
} // namespace qm

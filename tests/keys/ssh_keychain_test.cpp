#include "keys/ssh_keychain.h"

#include "core/key_type_detail.h"
#include "keys/ssh_wire.h"

#include "support/wait_task.h"
#include "support/sshd_server.h"
#include "support/test_files.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace qm {
namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, args);
    process.closeWriteChannel();
    ToolRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("timed out");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Writes a key file the way ssh tools insist on: readable by the owner only.
QString writeKeyFile(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

QStringList words(const QString& line)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return line.trimmed().split(spaces, Qt::SkipEmptyParts);
}

// What `ssh-keygen -l` prints for a key file: bits, fingerprint, comment, type.
struct KeygenListing {
    QString bits;
    QString fingerprint;
};

KeygenListing keygenListing(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"),
                                                               QStringLiteral("sha256"), QStringLiteral("-f"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList parts = words(run.out);
    return parts.size() >= 2 ? KeygenListing{parts.at(0), parts.at(1)} : KeygenListing{};
}

// Checks that OpenSSH reads the generated private key and derives the same public key from it.
void expectAcceptedByOpenSsh(const SshKeyMaterial& material, const QString& type, const QString& bits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString privatePath = writeKeyFile(dir, QStringLiteral("id"), material.privateKey);
    const QString publicPath = writeKeyFile(dir, QStringLiteral("id.pub"), material.publicKey + QLatin1Char('\n'));

    EXPECT_EQ(keygenListing(publicPath).fingerprint, material.fingerprintSha256);
    const KeygenListing fromPrivate = keygenListing(privatePath);
    EXPECT_EQ(fromPrivate.fingerprint, material.fingerprintSha256);
    EXPECT_EQ(fromPrivate.bits, bits);

    // -y derives the public line (with the stored comment) from the private key file.
    const ToolRun derived = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), privatePath});
    ASSERT_EQ(derived.exitCode, 0) << derived.err.toStdString();
    EXPECT_EQ(derived.out.trimmed(), material.publicKey);
    EXPECT_EQ(words(material.publicKey).value(0), type);
}

// Logs into the sshd fixture with the system client, offering only the key at `keyPath`.
ToolRun sshLogin(const test::SshdServer& sshd, const QString& keyPath)
{
    QStringList args = sshd.sshArgs(QStringLiteral("echo logged-in"));
    const auto identity = args.indexOf(QStringLiteral("-i"));
    EXPECT_GE(identity, 0);
    args[identity + 1] = keyPath;
    return runTool(QStringLiteral("ssh"), args, 30000);
}

TEST(SshKeychain, GeneratedEd25519KeyIsReadByOpenSsh)
{
    const SshKeyMaterial material =
        test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::ed25519, QStringLiteral("laptop@quillmere")));
    EXPECT_EQ(material.algorithm, SshKeyAlgorithm::ed25519);
    EXPECT_EQ(material.comment, QStringLiteral("laptop@quillmere"));
    EXPECT_FALSE(material.passphrase.has_value());
    EXPECT_TRUE(material.privateKey.startsWith(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n")));
    EXPECT_TRUE(material.privateKey.endsWith(QStringLiteral("-----END OPENSSH PRIVATE KEY-----\n")));
    EXPECT_TRUE(material.publicKey.endsWith(QStringLiteral(" laptop@quillmere")));
    expectAcceptedByOpenSsh(material, QStringLiteral("ssh-ed25519"), QStringLiteral("256"));

    const SshKeyMaterial other =
        test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::ed25519, QStringLiteral("laptop@quillmere")));
    EXPECT_NE(other.fingerprintSha256, material.fingerprintSha256);
    EXPECT_NE(other.privateKey, material.privateKey);
}

TEST(SshKeychain, EcdsaIsNotGenerated)
{
    try {
        test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::ecdsa, QStringLiteral("x")));
        FAIL() << "ecdsa generation must be refused";
    } catch (const SshKeyGenerationException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unsupported_algorithm"));
        EXPECT_EQ(e.message(), QStringLiteral("ecdsa generation is not offered in v1"));
    }
}

// RSA-4096 takes seconds: one key per test program, shared by the tests that need it.
class GeneratedRsaKey : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!key_) {
            // The event loop keeps running while the worker makes the key.
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [] { ++ticksDuringGeneration_; });
            ticker.start(5);
            key_ = std::make_unique<SshKeyMaterial>(
                test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::rsa, QStringLiteral("build-box@quillmere"))));
        }
    }
    static const SshKeyMaterial& key() { return *key_; }
    static int ticksDuringGeneration() { return ticksDuringGeneration_; }

private:
    static inline std::unique_ptr<SshKeyMaterial> key_;
    static inline int ticksDuringGeneration_ = 0;
};

TEST_F(GeneratedRsaKey, IsA4096BitKeyThatOpenSshReadsAndSshdAccepts)
{
    EXPECT_EQ(key().algorithm, SshKeyAlgorithm::rsa);
    EXPECT_GT(ticksDuringGeneration(), 0) << "generation blocked the event loop";
    EXPECT_TRUE(key().privateKey.startsWith(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n")));
    expectAcceptedByOpenSsh(key(), QStringLiteral("ssh-rsa"), QStringLiteral("4096"));

    // The stored text reads back to the same key through the import path.
    const SshKeyMaterial reread = SshKeychain::import(QStringLiteral("ignored"), key().privateKey, std::nullopt);
    EXPECT_EQ(reread.fingerprintSha256, key().fingerprintSha256);
    EXPECT_EQ(reread.comment, QStringLiteral("build-box@quillmere"));
    EXPECT_EQ(reread.publicKey, key().publicKey);
}

TEST_F(GeneratedRsaKey, GeneratedKeysLogIntoARealSshServer)
{
    test::SshdServer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const SshKeyMaterial ed25519 =
        test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::ed25519, QStringLiteral("login@quillmere")));
    const SshKeyMaterial stranger =
        test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::ed25519, QStringLiteral("stranger@quillmere")));
    sshd.addAuthorizedKey(ed25519.publicKey);
    sshd.addAuthorizedKey(key().publicKey);

    for (const SshKeyMaterial* material : {&ed25519, &key()}) {
        SCOPED_TRACE(material->toString().toStdString());
        const ToolRun login = sshLogin(sshd, writeKeyFile(dir, enumNameQ(material->algorithm), material->privateKey));
        EXPECT_EQ(login.exitCode, 0) << login.err.toStdString() << sshd.logText().toStdString();
        EXPECT_EQ(login.out, QStringLiteral("logged-in\n"));
    }
    // A key the server was not told about is refused: the logins above used the keys given.
    const ToolRun refused = sshLogin(sshd, writeKeyFile(dir, QStringLiteral("stranger"), stranger.privateKey));
    EXPECT_NE(refused.exitCode, 0);
}

// --- Import of keys made by ssh-keygen --------------------------------------------------------

struct KeygenCase {
    const char* name;
    const char* type;
    const char* format; // "" for the OpenSSH format, else ssh-keygen's -m value
    const char* passphrase;
    SshKeyAlgorithm algorithm;
    const char* cipher = ""; // ssh-keygen's -Z value, "" for its default
};

void PrintTo(const KeygenCase& c, std::ostream* out)
{
    *out << c.name;
}

class ImportKeygenKey : public ::testing::TestWithParam<KeygenCase> {};

TEST_P(ImportKeygenKey, ReadsTheKeyWithOpenSshsFingerprint)
{
    const KeygenCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("key"));
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), QLatin1String(c.type), QStringLiteral("-N"),
                     QString::fromUtf8(c.passphrase), QStringLiteral("-C"), QStringLiteral("made-by-keygen"),
                     QStringLiteral("-f"), path};
    if (QLatin1String(c.type) == QLatin1String("rsa")) {
        args << QStringLiteral("-b") << QStringLiteral("2048");
    }
    if (*c.format != '\0') {
        args << QStringLiteral("-m") << QLatin1String(c.format);
    }
    if (*c.cipher != '\0') {
        args << QStringLiteral("-Z") << QLatin1String(c.cipher);
    }
    const ToolRun keygen = runTool(QStringLiteral("ssh-keygen"), args);
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err.toStdString();

    const QString text = test::readText(path);
    const QString publicLine = test::readText(path + QStringLiteral(".pub"));
    const bool encrypted = *c.passphrase != '\0';
    const std::optional<QString> passphrase = encrypted ? std::optional<QString>(QString::fromUtf8(c.passphrase))
                                                        : std::optional<QString>(QStringLiteral("unused"));

    const SshKeyMaterial material = SshKeychain::import(QStringLiteral("given"), text, passphrase);
    EXPECT_EQ(material.algorithm, c.algorithm);
    EXPECT_EQ(material.fingerprintSha256, keygenListing(path + QStringLiteral(".pub")).fingerprint);
    EXPECT_EQ(words(material.publicKey).mid(0, 2), words(publicLine).mid(0, 2));
    EXPECT_EQ(material.privateKey, text.trimmed() + QLatin1Char('\n'));
    // The passphrase is kept only for a key that needs it.
    EXPECT_EQ(material.passphrase, encrypted ? passphrase : std::nullopt);
    if (*c.format == '\0') {
        // An encrypted key's comment is inside its sealed part: it is read once the key is open.
        EXPECT_EQ(material.comment, QStringLiteral("made-by-keygen")) << "the key's own comment wins";
        const ToolRun derived = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-P"),
                                                                       QString::fromUtf8(c.passphrase), QStringLiteral("-f"), path});
        ASSERT_EQ(derived.exitCode, 0) << derived.err.toStdString();
        EXPECT_EQ(material.publicKey, derived.out.trimmed()) << "the line ssh-keygen derives, comment included";
    }
    if (*c.format != '\0') {
        EXPECT_EQ(material.comment, QStringLiteral("given")) << "PEM keys carry no comment";
    }

    if (encrypted) {
        for (const std::optional<QString>& missing : {std::optional<QString>(), std::optional<QString>(QString())}) {
            try {
                SshKeychain::import(QStringLiteral("given"), text, missing);
                ADD_FAILURE() << "an encrypted key needs its passphrase";
            } catch (const SshKeyImportException& e) {
                EXPECT_EQ(e.code(), QStringLiteral("passphrase_required"));
            }
        }
        try {
            SshKeychain::import(QStringLiteral("given"), text, QStringLiteral("not the passphrase"));
            ADD_FAILURE() << "a wrong passphrase must not open the key";
        } catch (const SshKeyImportException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("wrong_passphrase"));
        }
        // A damaged key is not a wrong passphrase: its encrypted body loses its last bytes.
        const qsizetype bodyStart = text.contains(QStringLiteral("DEK-Info")) ? text.indexOf(QStringLiteral("\n\n")) + 2
                                                                              : text.indexOf(QLatin1Char('\n')) + 1;
        const qsizetype bodyEnd = text.indexOf(QStringLiteral("-----END"));
        QByteArray der = QByteArray::fromBase64(text.mid(bodyStart, bodyEnd - bodyStart).toLatin1());
        der.chop(5);
        const QString damaged = text.left(bodyStart) + QString::fromLatin1(der.toBase64()) + QLatin1Char('\n')
                                + text.mid(bodyEnd);
        try {
            SshKeychain::import(QStringLiteral("given"), damaged, passphrase);
            ADD_FAILURE() << "a damaged key must not import";
        } catch (const SshKeyImportException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("invalid_key"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SshKeygenKeys, ImportKeygenKey,
    ::testing::Values(KeygenCase{"ed25519", "ed25519", "", "", SshKeyAlgorithm::ed25519},
                      KeygenCase{"ed25519_passphrase", "ed25519", "", "correct horse", SshKeyAlgorithm::ed25519},
                      KeygenCase{"rsa", "rsa", "", "", SshKeyAlgorithm::rsa},
                      KeygenCase{"rsa_passphrase", "rsa", "", "s3cret", SshKeyAlgorithm::rsa},
                      KeygenCase{"rsa_pem", "rsa", "PEM", "", SshKeyAlgorithm::rsa},
                      KeygenCase{"rsa_pem_passphrase", "rsa", "PEM", "s3cret", SshKeyAlgorithm::rsa},
                      KeygenCase{"rsa_pkcs8", "rsa", "PKCS8", "", SshKeyAlgorithm::rsa},
                      KeygenCase{"rsa_pkcs8_passphrase", "rsa", "PKCS8", "s3cret", SshKeyAlgorithm::rsa},
                      KeygenCase{"ecdsa", "ecdsa", "", "", SshKeyAlgorithm::ecdsa},
                      KeygenCase{"ecdsa_passphrase", "ecdsa", "", "s3cret", SshKeyAlgorithm::ecdsa},
                      KeygenCase{"ecdsa_pem", "ecdsa", "PEM", "", SshKeyAlgorithm::ecdsa},
                      KeygenCase{"ecdsa_pem_passphrase", "ecdsa", "PEM", "s3cret", SshKeyAlgorithm::ecdsa},
                      KeygenCase{"ed25519_aes128_ctr", "ed25519", "", "s3cret", SshKeyAlgorithm::ed25519, "aes128-ctr"},
                      KeygenCase{"ed25519_aes256_cbc_unicode", "ed25519", "", "p\xc3\xa4ssw\xc3\xb6rd \xe2\x9c\x93",
                                 SshKeyAlgorithm::ed25519, "aes256-cbc"},
                      KeygenCase{"rsa_aes192_cbc", "rsa", "", "s3cret", SshKeyAlgorithm::rsa, "aes192-cbc"},
                      KeygenCase{"ecdsa_aes128_cbc", "ecdsa", "", "s3cret", SshKeyAlgorithm::ecdsa, "aes128-cbc"}),
    [](const ::testing::TestParamInfo<KeygenCase>& info) { return std::string(info.param.name); });

// --- Texts that are not importable keys -------------------------------------------------------

QString generatedEd25519Text()
{
    static const QString text =
        test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::ed25519, QStringLiteral("sample"))).privateKey;
    return text;
}

// The generated key with one line of its body missing, so that its container breaks.
QString truncatedOpensshText()
{
    QStringList lines = generatedEd25519Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeAt(2); // a whole line of the body
    return lines.join(QLatin1Char('\n'));
}

TEST(SshKeychainImport, RefusesTextsThatAreNotUsableKeysWithTheirCodes)
{
    const QString publicLine =
        test::waitForTask(SshKeychain::generate(SshKeyAlgorithm::ed25519, QStringLiteral("x"))).publicKey;
    struct Case {
        const char* name;
        QString text;
        const char* code;
    };
    const std::vector<Case> cases{
        {"empty", QString(), "invalid_key"},
        {"prose", QStringLiteral("this is not a key"), "invalid_key"},
        {"public key line", publicLine, "invalid_key"},
        {"public key PEM", QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----"), "invalid_key"},
        {"no end line", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"), "invalid_key"},
        {"not base64", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n!!!!\n-----END OPENSSH PRIVATE KEY-----"),
         "invalid_key"},
        {"wrong magic", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAAAAAA\n-----END OPENSSH PRIVATE KEY-----"),
         "invalid_key"},
        {"truncated body", truncatedOpensshText(), "invalid_key"},
        {"PEM body that is no key",
         QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nAAECAwQFBgcICQ==\n-----END RSA PRIVATE KEY-----"), "invalid_key"},
        {"PuTTY", QStringLiteral("PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n"), "unsupported_format"},
        {"SSH2", QStringLiteral("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nAAAA\n---- END SSH2 ENCRYPTED PRIVATE KEY ----"),
         "unsupported_format"},
        {"other armour", QStringLiteral("-----BEGIN PGP PRIVATE KEY BLOCK-----\nAAAA\n-----END PGP PRIVATE KEY BLOCK-----"),
         "unsupported_format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SshKeychain::import(QStringLiteral("x"), c.text, QStringLiteral("pass"));
            ADD_FAILURE() << "imported";
        } catch (const SshKeyImportException& e) {
            EXPECT_EQ(e.code(), QLatin1String(c.code)) << e.message().toStdString();
            EXPECT_EQ(e.toString(), QStringLiteral("SshKeyImportException(") + QLatin1String(c.code) + QLatin1Char(')'));
        }
    }
}

// A security-key (FIDO) Ed25519 private key in the OpenSSH format, as ssh-keygen writes one for a
// token: its key handle stands for the token, which this machine has none of.
QString securityKeyText()
{
    const QByteArray type("sk-ssh-ed25519@openssh.com");
    const QByteArray publicKey(32, '\x42');
    const QByteArray application("ssh:");
    SshWireWriter publicWire;
    publicWire.string(QByteArrayView(type));
    publicWire.string(QByteArrayView(publicKey));
    publicWire.string(QByteArrayView(application));
    SshWireWriter section;
    section.u32(0x01020304);
    section.u32(0x01020304);
    section.string(QByteArrayView(type));
    section.string(QByteArrayView(publicKey));
    section.string(QByteArrayView(application));
    section.u8(0x01); // user presence required
    section.string(QByteArrayView(QByteArray(64, '\x17'))); // key handle
    section.string(QByteArrayView(QByteArray()));             // reserved
    section.string(QByteArrayView(QByteArray("token")));
    for (quint8 pad = 1; section.bytes().size() % 8 != 0; ++pad) {
        section.u8(pad);
    }
    SshWireWriter file;
    file.raw(QByteArrayView("openssh-key-v1", 15)); // with its NUL byte
    file.string(QByteArrayView(QByteArray("none")));
    file.string(QByteArrayView(QByteArray("none")));
    file.string(QByteArrayView(QByteArray()));
    file.u32(1);
    file.string(QByteArrayView(publicWire.bytes()));
    file.string(QByteArrayView(section.bytes()));
    QString text = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    const QString body = QString::fromLatin1(file.bytes().toBase64());
    for (qsizetype at = 0; at < body.size(); at += 70) {
        text += body.mid(at, 70) + QLatin1Char('\n');
    }
    return text + QStringLiteral("-----END OPENSSH PRIVATE KEY-----\n");
}

// Keys that are read whole but of a type the program does not use are refused naming the type,
// not as texts that hold no key; the fixtures come from the real tools.
TEST(SshKeychainImport, KeysOfATypeNotUsedHereAreRefusedNamingTheType)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto tool = [](const char* program, const QStringList& args) {
        const ToolRun run = runTool(QString::fromLatin1(program), args);
        EXPECT_EQ(run.exitCode, 0) << program << ": " << run.err.toStdString();
        return run.exitCode == 0;
    };
    const QStringList keygen{QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("dsa"), QStringLiteral("-N"), QString()};
    ASSERT_TRUE(tool("ssh-keygen", keygen + QStringList{QStringLiteral("-f"), path("dsa")}));
    ASSERT_TRUE(tool("ssh-keygen", keygen + QStringList{QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-f"),
                                                        path("dsa-pem")}));
    const QStringList sealed{QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("dsa"), QStringLiteral("-N"),
                             QStringLiteral("s3cret-dsa")};
    ASSERT_TRUE(tool("ssh-keygen", sealed + QStringList{QStringLiteral("-f"), path("dsa-enc")}));
    ASSERT_TRUE(tool("ssh-keygen", sealed + QStringList{QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-f"),
                                                        path("dsa-pem-enc")}));
    ASSERT_TRUE(tool("openssl", {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-nocrypt"),
                                 QStringLiteral("-in"), path("dsa-pem"), QStringLiteral("-out"), path("dsa-pkcs8")}));
    const QStringList genpkey{QStringLiteral("genpkey"), QStringLiteral("-algorithm")};
    ASSERT_TRUE(tool("openssl", genpkey + QStringList{QStringLiteral("ed25519"), QStringLiteral("-out"), path("ed25519")}));
    ASSERT_TRUE(tool("openssl", genpkey + QStringList{QStringLiteral("ed25519"), QStringLiteral("-aes-256-cbc"),
                                                      QStringLiteral("-pass"), QStringLiteral("pass:s3cret"),
                                                      QStringLiteral("-out"), path("ed25519-enc")}));
    ASSERT_TRUE(tool("openssl", genpkey + QStringList{QStringLiteral("ed448"), QStringLiteral("-out"), path("ed448")}));
    writeKeyFile(dir, QStringLiteral("sk"), securityKeyText());
    // ssh-keygen takes the hand-made security key for what it is.
    const ToolRun skPublic = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), path("sk")});
    ASSERT_EQ(skPublic.exitCode, 0) << skPublic.err.toStdString();
    ASSERT_TRUE(skPublic.out.startsWith(QStringLiteral("sk-ssh-ed25519@openssh.com ")));

    struct Case {
        const char* file;
        std::optional<QString> passphrase;
        QString detail; // the refusal's: the type it names, or what else it says
    };
    const auto type = [](const char* name) { return unsupportedKeyTypeDetail(QString::fromLatin1(name)); };
    const Case cases[] = {
        {"dsa", std::nullopt, type("DSA")},
        {"dsa-pem", std::nullopt, type("DSA")},
        {"dsa-pkcs8", std::nullopt, type("DSA")},
        // The type is readable without the passphrase: refused before one is asked for.
        {"dsa-enc", std::nullopt, type("DSA")},
        {"dsa-pem-enc", std::nullopt, type("DSA")},
        // Ed25519 is used here: the refusal is of the container.
        {"ed25519", std::nullopt, pkcs8Ed25519Detail()},
        {"ed25519-enc", QStringLiteral("s3cret"), pkcs8Ed25519Detail()},
        {"ed448", std::nullopt, type("ED448")},
        {"sk", std::nullopt, type("sk-ssh-ed25519@openssh.com")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            SshKeychain::import(QStringLiteral("x"), test::readText(path(c.file)), c.passphrase);
            ADD_FAILURE() << "imported";
        } catch (const SshKeyImportException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("unsupported_format"));
            EXPECT_EQ(e.message(), c.detail);
        }
    }
    // A passphrase that does not open the key is still said as such: the type is not known then.
    try {
        SshKeychain::import(QStringLiteral("x"), test::readText(path("ed25519-enc")), QStringLiteral("wrong"));
        ADD_FAILURE() << "imported";
    } catch (const SshKeyImportException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("wrong_passphrase"));
    }
}

// The refusal of an Ed25519 key in OpenSSL's PKCS#8 container names a conversion; run here as
// shown, it gives an OpenSSH key file of the same key, private to its owner, that imports.
TEST(SshKeychainImport, TheConversionThatThePkcs8RefusalNamesWorks)
{
    const ToolRun python = runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import cryptography")});
    if (python.exitCode != 0) {
        GTEST_SKIP() << "python3 with the cryptography package is not installed: " << python.err.toStdString();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pem = dir.filePath(QStringLiteral("key.pem"));
    const ToolRun made = runTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                             QStringLiteral("ed25519"), QStringLiteral("-out"), pem});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    try {
        SshKeychain::import(QStringLiteral("x"), test::readText(pem), std::nullopt);
        ADD_FAILURE() << "imported";
    } catch (const SshKeyImportException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unsupported_format"));
        EXPECT_EQ(e.message(), pkcs8Ed25519Detail());
    }

    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pkcs8Ed25519Conversion()});
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    const QString converted = dir.filePath(QStringLiteral("id_ed25519"));
    EXPECT_EQ(QFile::permissions(converted) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    const SshKeyMaterial material = SshKeychain::import(QStringLiteral("converted"), test::readText(converted), std::nullopt);
    EXPECT_EQ(material.algorithm, SshKeyAlgorithm::ed25519);
    EXPECT_EQ(material.fingerprintSha256, keygenListing(converted).fingerprint);
    // The same key as OpenSSL's: its public key is the last 32 bytes of the DER public key.
    QProcess pub;
    pub.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), pem, QStringLiteral("-pubout"),
                                          QStringLiteral("-outform"), QStringLiteral("DER")});
    ASSERT_TRUE(pub.waitForFinished(30000));
    const QByteArray der = pub.readAllStandardOutput();
    SshWireWriter wire;
    wire.string(QByteArrayView("ssh-ed25519"));
    wire.string(QByteArrayView(der.right(32)));
    EXPECT_EQ(material.fingerprintSha256, SshKeychain::fingerprintOfWireKey(wire.bytes()));
}

// A certificate pasted with its key is not lost without a word: the import says that certificates
// are not imported. The key with its public line still imports.
TEST(SshKeychainImport, AKeyPastedWithItsCertificateIsRefusedSayingSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    for (const char* name : {"ca", "user"}) {
        const ToolRun run = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"),
                                                                   QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                                                                   QStringLiteral("-C"), QString::fromLatin1(name),
                                                                   QStringLiteral("-f"), path(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    const ToolRun signedKey = runTool(QStringLiteral("ssh-keygen"),
                                      {QStringLiteral("-q"), QStringLiteral("-s"), path("ca"), QStringLiteral("-I"),
                                       QStringLiteral("someone"), QStringLiteral("-n"), QStringLiteral("deploy"),
                                       path("user.pub")});
    ASSERT_EQ(signedKey.exitCode, 0) << signedKey.err.toStdString();
    const QString key = test::readText(path("user"));
    const QString certificate = test::readText(path("user-cert.pub"));
    ASSERT_TRUE(certificate.startsWith(QStringLiteral("ssh-ed25519-cert-v01@openssh.com ")));

    for (const QString& text : {key + certificate, certificate + key}) {
        try {
            SshKeychain::import(QStringLiteral("x"), text, std::nullopt);
            ADD_FAILURE() << "imported without its certificate";
        } catch (const SshKeyImportException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("unsupported_format"));
            EXPECT_EQ(e.message(), certificateDetail());
        }
    }
    const SshKeyMaterial material =
        SshKeychain::import(QStringLiteral("x"), key + test::readText(path("user.pub")), std::nullopt);
    EXPECT_EQ(material.fingerprintSha256, keygenListing(path("user")).fingerprint);
}

TEST(SshKeychainImport, PastedTextIsTrimmedToOneFinalNewline)
{
    const QString key = generatedEd25519Text();
    const SshKeyMaterial material =
        SshKeychain::import(QStringLiteral("x"), QStringLiteral("\n\n  \r\n") + key + QStringLiteral("\n\n \n"), std::nullopt);
    EXPECT_EQ(material.privateKey, key);
    EXPECT_TRUE(material.privateKey.endsWith(QStringLiteral("-----\n")));
    EXPECT_FALSE(material.privateKey.endsWith(QStringLiteral("\n\n")));
    EXPECT_EQ(material.comment, QStringLiteral("sample"));

    // Windows line ends read the same.
    QString crlf = key;
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    EXPECT_EQ(SshKeychain::import(QStringLiteral("x"), crlf, std::nullopt).fingerprintSha256, material.fingerprintSha256);
}

// --- Public lines and fingerprints ------------------------------------------------------------

TEST(SshKeychainPublicKeys, LinesAndFingerprints)
{
    const QByteArray wire = QByteArray::fromBase64("AAAAC3NzaC1lZDI1NTE5AAAAIIHhSTDs7Lh7ZPZ6IXrswYEbg8Uq3OkpnHYf4zPRW8jz");
    EXPECT_EQ(words(SshKeychain::publicLine(QStringLiteral("ssh-ed25519"), wire, QString())).size(), 2);
    const QString line = SshKeychain::publicLine(QStringLiteral("ssh-ed25519"), wire, QStringLiteral("me@host"));
    EXPECT_EQ(line, QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIIHhSTDs7Lh7ZPZ6IXrswYEbg8Uq3OkpnHYf4zPRW8jz me@host"));

    // The value OpenSSH prints for this key.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString expected = keygenListing(writeKeyFile(dir, QStringLiteral("k.pub"), line + QLatin1Char('\n'))).fingerprint;
    EXPECT_EQ(SshKeychain::fingerprintOfWireKey(wire), expected);
    EXPECT_FALSE(expected.endsWith(QLatin1Char('=')));
    EXPECT_EQ(SshKeychain::fingerprintOfPublicLine(QStringLiteral("  ") + line + QStringLiteral(" extra words\n")), expected);

    for (const QString& bad : {QStringLiteral("ssh-ed25519"), QStringLiteral("   "), QStringLiteral("ssh-ed25519 ***")}) {
        try {
            SshKeychain::fingerprintOfPublicLine(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const SshKeyImportException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("invalid_key"));
            EXPECT_EQ(e.message(), QStringLiteral("public key line"));
        }
    }
}

TEST(SshKeychainPublicKeys, MaterialPrintsWithoutKeyMaterial)
{
    SshKeyMaterial material;
    material.algorithm = SshKeyAlgorithm::rsa;
    material.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    material.fingerprintSha256 = QStringLiteral("SHA256:abc");
    material.passphrase = QStringLiteral("pass");
    EXPECT_EQ(material.toString(), QStringLiteral("SshKeyMaterial(rsa, SHA256:abc)"));
}

} // namespace
} // namespace qm

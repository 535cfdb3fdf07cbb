#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace qm::test {

// A real OpenSSH sshd on 127.0.0.1 with a throw-away configuration, host keys (Ed25519 and RSA),
// authorized_keys and a client key pair in a temporary folder. Typical use:
//
//     SshdServer sshd;                 // in SetUp: ASSERT_TRUE(sshd.start()) << sshd.errorText();
//     ssh -p sshd.port() -i sshd.clientKeyPath() sshd.user()@127.0.0.1
//
// Key login works for user() (the account the tests run as). With `passwordUser`, a throw-away
// local account with a random password is created for password and keyboard-interactive logins
// (this needs root, as in CI) and removed again by stop().
class SshdServer {
public:
    struct Options {
        bool passwordUser = false;
        // With false, the password user can log in only through keyboard-interactive.
        bool passwordMethod = true;
    };

    SshdServer();
    explicit SshdServer(Options options);
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // Starts sshd and waits until it accepts connections; false with errorText() on failure.
    bool start();
    // Stops sshd (its listener is gone when this returns) and removes the password user.
    void stop();
    bool isRunning() const;
    QString errorText() const { return error_; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    // The account for key logins: the user the tests run as.
    QString user() const;
    // HOME of user()'s sessions: an empty folder of the fixture (with .ssh/ ready for keys).
    QString homeDir() const;
    // The throw-away account for password logins (empty without Options::passwordUser).
    QString passwordUser() const { return passwordUser_; }
    QString password() const { return password_; }

    // The generated Ed25519 client key (OpenSSH format, no passphrase), authorised for every user.
    QString clientKeyPath() const;
    QString clientPrivateKey() const;
    QString clientPublicKey() const;

    // "SHA256:<base64 without =>" of the host key of that type ("ssh-ed25519" or "ssh-rsa").
    QString hostKeyFingerprint(const QString& keyType = QStringLiteral("ssh-ed25519")) const;
    // A known_hosts file that holds both host keys for [127.0.0.1]:port().
    QString knownHostsPath() const;
    QString dir() const;
    QString logText() const;

    // Appends one line to authorized_keys.
    void addAuthorizedKey(const QString& publicKeyLine);
    // Generates another key pair in the folder ("ed25519" or "rsa"; with a passphrase; in the
    // legacy PEM format when `pem`) and returns the private key path; authorised when `authorize`.
    QString generateKey(const QString& name, const QString& type, const QString& passphrase = {},
                        bool pem = false, bool authorize = true);

    // Arguments for the system ssh client that run `command` as user() in batch mode against
    // the temporary known_hosts file only.
    QStringList sshArgs(const QString& command) const;

    // "SHA256:<base64 without =>" of an OpenSSH public key line.
    static QString fingerprintOf(const QString& publicKeyLine);

private:
    bool prepareFolder();
    bool createPasswordUser();
    void removePasswordUser();
    bool launch();
    QString path(const QString& name) const;

    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString passwordUser_;
    QString password_;
    QString error_;
    mutable QByteArray log_;
};

} // namespace qm::test

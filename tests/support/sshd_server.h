#pragma once

#include <utility>

#include <QProcessEnvironment>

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
// Key login works for user(): as root (as in CI) a throw-away local account with /bin/sh that
// stop() removes again, otherwise the account the tests run as. With `passwordUser` (root only)
// that account also gets a random password for password and keyboard-interactive logins.
class SshdServer {
public:
    struct Options {
        bool passwordUser = false;
        // With false, the password user can log in only through keyboard-interactive.
        bool passwordMethod = true;
        // How many times one keyboard-interactive login asks for the password, each in a round of
        // its own (as a host asking for a one-time code and then the password does). Above 1 the
        // server runs under a PAM service of its own.
        int passwordPrompts = 1;
        // SFTP requests the server refuses (its -P list of request names, e.g. "posix-rename,rename"):
        // it still announces their extensions and answers "permission denied".
        QString sftpDeniedRequests;
        // Listens on the IPv6 loopback ::1 too (same port).
        bool ipv6Loopback = false;
    };

    SshdServer();
    explicit SshdServer(Options options);
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // Starts sshd and waits until it accepts connections; false with errorText() on failure.
    bool start();
    // Whether this machine can listen on ::1 (containers may have no IPv6 loopback).
    static bool hasIpv6Loopback();
    // The options of the next start().
    void setOptions(Options options) { options_ = std::move(options); }
    // Stops sshd (its listener is gone when this returns) and removes the password user.
    void stop();
    bool isRunning() const;
    QString errorText() const { return error_; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    // The account for key logins.
    QString user() const;
    // HOME of user()'s sessions (with .ssh/ ready for keys).
    QString homeDir() const;
    // The environment of user()'s sessions, and a way to run a program here as that user with it:
    // for checking locally what a session left on the "host" (its tmux and screen servers).
    QProcessEnvironment sessionEnvironment() const;
    void startAsSessionUser(QProcess& process, const QString& program, const QStringList& arguments) const;
    // Runs `command` with sh as the session user on this machine: (exit code, standard output).
    // A run that does not end within a minute (or ends by a signal) stops the program: QProcess
    // would report 0 for a process it had to kill.
    std::pair<int, QString> runAsSessionUser(const QString& command) const;
    // The account for password logins, the same as user() (empty without Options::passwordUser).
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

    // Sends `signal` to every process serving a connection (the listener and detached daemons
    // such as a tmux server are spared): SIGKILL drops every connection as a network loss would,
    // SIGSTOP leaves them open but silent.
    void signalConnections(int signal);
    // Stops the listener and drops every connection, keeping the account and keys: the host
    // is unreachable until relaunch().
    void halt();
    // Listens again on the same port, with new host keys when asked.
    bool relaunch(bool newHostKeys = false);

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
    bool createLoginUser();
    void removeLoginUser();
    bool launch(quint16 port = 0);
    bool makeHostKeys();
    QString path(const QString& name) const;

    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString pamService_;
    QString loginUser_;
    QString passwordUser_;
    QString password_;
    QString error_;
    mutable QByteArray log_;
};

} // namespace qm::test

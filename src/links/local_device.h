#pragma once

// The facts about this computer that local sharing and session links need, and the one owner of
// every change to the user's authorized_keys file.

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

// The answer of a successful probe of the local SSH server.
struct LocalSshdInfo {
    QString username;
    int port = 22;
    QStringList hostKeyLines;
};

// A failed or timed-out run is (-1, "").
struct LocalRunResult {
    int exitCode = -1;
    QString stdoutText;
};

// The local SSH server, the home folder and the authorized_keys file with its add and remove
// rules. Each file change holds the lock of the user's ~/.ssh files (AuthorizedKeys::kLockFileName,
// which the program's scripts take on hosts too) from its read to its write, and reads, decides
// and writes without giving up the event loop, so the changes made through any number of
// instances, and those of other processes that take the lock, never interleave.
class SysLocalDevice {
public:
    struct Options {
        int port = 22;
        // The home folder; `realHome()` when not given.
        std::optional<QString> home;
        // The host key files, in preference order; `hostKeyPaths()` when not given.
        std::optional<QStringList> hostKeyPaths;
        // The user name; `localUsername()` when not given.
        std::optional<QString> username;
    };

    SysLocalDevice() : SysLocalDevice(Options{}) {}
    explicit SysLocalDevice(Options options);

    // The user, the port and the host key lines when something listens on 127.0.0.1:port, else
    // none. Never fails.
    QCoro::Task<std::optional<LocalSshdInfo>> probe() const;
    // Adds the line unless a line with the same key is there; a missing file is created owner-only.
    // std::invalid_argument "not an authorized_keys line"; VaultException "local_write_denied"
    // when the file system refuses or the lock stays taken for 10 s.
    QCoro::Task<> addAuthorizedKey(QString line);
    // Drops every non-blank line for which `test` is true and answers how many; the file is
    // replaced whole (a temporary beside it, then a rename), never rewritten in place.
    QCoro::Task<int> removeAuthorizedLines(std::function<bool(const QString&)> test);
    // The lines of one session link.
    QCoro::Task<> removeAuthorizedKey(QString linkId);
    // The file's text; empty when it is missing or unreadable.
    QString readAuthorizedKeys() const;

    int port() const { return options_.port; }
    QString home() const;
    QString sshDir() const;
    QString authorizedKeysPath() const;
    QString username() const;

    // HOME, else USERPROFILE, else "".
    static QString realHome();
    // USER, else LOGNAME, else USERNAME, else "".
    static QString localUsername();
    // /etc/ssh/ssh_host_{ed25519,ecdsa,rsa}_key.pub.
    static QStringList hostKeyPaths();

private:
    Options options_;
};

// The host name, the IPv4 addresses, short shell runs, the multiplexer lookup and the
// authorized_keys access of the host publisher. Virtual so that tests can fix the machine facts.
class SysLocalShare {
public:
    static constexpr std::chrono::milliseconds kRunTimeout{10000};
    static constexpr std::chrono::milliseconds kVersionTimeout{3000};

    explicit SysLocalShare(SysLocalDevice device = SysLocalDevice()) : device_(std::move(device)) {}
    virtual ~SysLocalShare() = default;

    // The local host name without a trailing ".local"; "this-device" when empty.
    virtual QString hostname() const;
    virtual QString username() const { return device_.username(); }
    // Non-Tailscale addresses first, then the Tailscale ones; loopback and link-local left out.
    virtual QCoro::Task<QStringList> ipv4Addresses() const;
    // In 100.64.0.0/10.
    static bool isTailscaleAddress(const QString& address);
    virtual QCoro::Task<std::optional<LocalSshdInfo>> probeSshd() const { return device_.probe(); }
    virtual QCoro::Task<QString> readAuthorizedKeys() const;
    QCoro::Task<> appendAuthorizedKey(QString line) { return device_.addAuthorizedKey(std::move(line)); }
    QCoro::Task<> removeAuthorizedLines(std::function<bool(const QString&)> test);
    // /bin/sh with these arguments, the environment added to this process's; (-1, "") when it
    // cannot start or takes longer than 10 s.
    virtual QCoro::Task<LocalRunResult> run(QStringList arguments, QMap<QString, QString> environment) const;
    // The program's path on PATH, or none.
    virtual QCoro::Task<std::optional<QString>> findExecutable(QString name) const;
    // The first line of the first of "-v", "-V", "--version" that prints something.
    virtual QCoro::Task<std::optional<QString>> versionLine(QString executable) const;
    // Nothing is installed from here (no package manager, no elevation): always false.
    virtual QCoro::Task<bool> installMultiplexer() const;

    SysLocalDevice& device() { return device_; }

private:
    SysLocalDevice device_;
};

} // namespace qm

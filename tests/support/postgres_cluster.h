#pragma once

// A throw-away PostgreSQL cluster on a free loopback port, for tests that talk to a real server.
//
//     PostgresCluster pg(dir.path(), launcher);   // launcher: run as a non-root account
//     ASSERT_TRUE(pg.start()) << pg.errorText().toStdString();
//     psql -h 127.0.0.1 -p pg.port() -U pg.user() postgres
//
// The server programs refuse to run as root: pass a launcher that starts them as another account
// (the sshd fixture's `startAsSessionUser`); the folder must be writable by that account.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm::test {

class PostgresCluster {
public:
    using Launcher = std::function<void(QProcess& process, const QString& program, const QStringList& arguments)>;

    // `folder` receives the data folder, the socket folder and the server log.
    explicit PostgresCluster(QString folder, Launcher launcher = {});
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Before start: connections over TCP then log in with a password (SCRAM), and `user()` has
    // this one; the local socket stays trusted.
    void requirePasswords(QString password) { password_ = std::move(password); }
    QString password() const { return password_; }

    // initdb (trust authentication for `user()`) and pg_ctl start; false with `errorText` set.
    bool start();
    // Runs SQL as `user()` over the local socket; false with `errorText` set.
    bool adminSql(const QString& sql, QString* output = nullptr);
    void stop();
    QString errorText() const { return error_; }
    quint16 port() const { return port_; }
    QString user() const { return QStringLiteral("qmtest"); }
    // Where the server programs are: Debian keeps them out of PATH.
    static QString binDir();

private:
    bool run(const QString& program, const QStringList& arguments, int timeoutMs, QString* output = nullptr);

    QString folder_;
    Launcher launcher_;
    QString password_;
    quint16 port_ = 0;
    bool running_ = false;
    QString error_;
};

} // namespace qm::test

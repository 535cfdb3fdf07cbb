#pragma once

// A throw-away MariaDB server on a free loopback port, for tests that talk to a real server.
//
//     MariaDbServer db(dir.path());
//     ASSERT_TRUE(db.start()) << db.errorText().toStdString();
//     mariadb -h 127.0.0.1 -P db.port() -u db.user() -p<db.password()>
//
// `user()` is an administrator with a password, reachable over TCP from 127.0.0.1. Run as root,
// the server runs as "nobody" (support/server_account.h).

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace qm::test {

class MariaDbServer {
public:
    // `folder` receives the data folder, the socket and the server log.
    explicit MariaDbServer(QString folder);
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // Before start: more options for the server (TLS files, …).
    void addServerArguments(const QStringList& arguments) { extra_ += arguments; }
    bool start();
    void stop();
    QString errorText() const { return error_; }
    quint16 port() const { return port_; }
    QString user() const { return QStringLiteral("qmtest"); }
    QString password() const { return QStringLiteral("qm-test-pw"); }

    // Runs SQL as the server's root over its local socket; false with errorText() on failure.
    bool adminSql(const QString& sql, QString* output = nullptr);
    // Runs the command-line client over TCP as `user` (the administrator by default).
    bool clientSql(const QString& sql, QString* output = nullptr, const QString& user = {}, const QString& password = {});

private:
    // Starts the server on `port_` and waits until it answers.
    bool launch(const QString& data);
    bool run(const QString& program, const QStringList& arguments, int timeoutMs, QString* output = nullptr);

    QString folder_;
    QStringList extra_;
    quint16 port_ = 0;
    std::unique_ptr<QProcess> server_;
    QString error_;
};

} // namespace qm::test

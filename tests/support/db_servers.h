#pragma once

// A real PostgreSQL or MariaDB server per test, started in a temporary folder on a loopback port,
// with an administrator that logs in with a password and a database "qm_data" to work in.

#include "db/db_engine_client.h"

#include "support/echo_server.h"
#include "support/mariadb_server.h"
#include "support/postgres_cluster.h"
#include "support/server_account.h"
#include "support/wait_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

inline std::string engineName(const ::testing::TestParamInfo<DbEngine>& info)
{
    return std::string(enumName(info.param));
}

// A loopback port that nothing listens on (as far as can be known).
inline int unusedLoopbackPort()
{
    const quint16 port = freeLoopbackPort();
    return port != 0 ? port : 1;
}

class DbServer {
public:
    static constexpr const char* kDatabase = "qm_data";

    explicit DbServer(DbEngine engine) : engine_(engine) {}

    // Before start: MariaDB serves TLS with this certificate and key (files in `folder()`).
    void serveTls(QString certificate, QString key) { tls_ = {std::move(certificate), std::move(key)}; }
    // The temporary folder the server lives in, the server account's.
    QString folder() const { return dir_.path(); }

    // False with the reason in `error`.
    bool start(QString& error)
    {
        if (!dir_.isValid() || !ServerAccount::prepareFolder(dir_.path())) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        if (engine_ == DbEngine::postgres) {
            const QString home = dir_.path();
            pg_ = std::make_unique<PostgresCluster>(home + QStringLiteral("/pg"), [home](QProcess& process, const QString& program,
                                                                                            const QStringList& arguments) {
                ServerAccount::start(process, program, arguments, home);
            });
            pg_->requirePasswords(QStringLiteral("pg-admin-pw"));
            if (!pg_->start() || !pg_->adminSql(QStringLiteral("CREATE DATABASE qm_data"))) {
                error = pg_->errorText();
                return false;
            }
            return true;
        }
        maria_ = std::make_unique<MariaDbServer>(dir_.path() + QStringLiteral("/maria"));
        if (!tls_.first.isEmpty()) {
            maria_->addServerArguments({QStringLiteral("--ssl-cert=") + tls_.first, QStringLiteral("--ssl-key=") + tls_.second});
        }
        if (!maria_->start() || !maria_->adminSql(QStringLiteral("CREATE DATABASE qm_data"))) {
            error = maria_->errorText();
            return false;
        }
        return true;
    }

    DbEngine engine() const { return engine_; }
    int port() const { return pg_ ? pg_->port() : maria_->port(); }
    QString user() const { return pg_ ? pg_->user() : maria_->user(); }
    QString password() const { return pg_ ? pg_->password() : maria_->password(); }

    // Runs SQL as the server's own superuser over its local socket.
    bool adminSql(const QString& sql, QString* output = nullptr)
    {
        return pg_ ? pg_->adminSql(sql, output) : maria_->adminSql(sql, output);
    }

    // The connections the test user holds, asked through the server's own tool (so that the
    // calling thread's loop does not turn); -1 when it cannot tell.
    int connectionsOfUser()
    {
        const QString sql = pg_ ? QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1'").arg(user())
                                : QStringLiteral("SELECT count(*) FROM information_schema.processlist WHERE user = '%1'").arg(user());
        QString output;
        if (!adminSql(sql, &output)) {
            return -1;
        }
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? -1 : lines.last().trimmed().toInt();
    }

    DbConnectionItem item(const QString& database = QString::fromLatin1(kDatabase)) const
    {
        DbConnectionItem item;
        item.id = QStringLiteral("7b1f0c52-8d2e-4a5b-9c3d-1e2f3a4b5c6d");
        item.label = QStringLiteral("test server");
        item.engine = engine_;
        item.host = QStringLiteral("127.0.0.1");
        item.port = port();
        item.username = user();
        item.password = password();
        item.database = database;
        return item;
    }

    DbOpenParams params(const QString& database = QString::fromLatin1(kDatabase)) const
    {
        return DbOpenParams{QStringLiteral("127.0.0.1"), port(), user(), password(), database, false, std::nullopt};
    }

    // A connected client of this engine.
    std::unique_ptr<DbEngineClient> connect(const DbOpenParams& params) const
    {
        auto client = clientFor(engine_);
        waitForTask(client->open(params));
        return client;
    }

    PostgresCluster* postgres() const { return pg_.get(); }

private:
    DbEngine engine_;
    QTemporaryDir dir_;
    std::pair<QString, QString> tls_;
    std::unique_ptr<PostgresCluster> pg_;
    std::unique_ptr<MariaDbServer> maria_;
};

// The message and detail of the DbException a task fails with; "none" when it does not fail.
template <typename T>
std::pair<QString, std::optional<QString>> dbFailureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const DbException& error) {
        return {error.code(), error.detail()};
    }
    return {QStringLiteral("none"), std::nullopt};
}

class DbServerTest : public ::testing::TestWithParam<DbEngine> {
protected:
    void SetUp() override
    {
        server = std::make_unique<DbServer>(GetParam());
        QString error;
        ASSERT_TRUE(server->start(error)) << error.toStdString();
    }

    bool isPostgres() const { return GetParam() == DbEngine::postgres; }

    // Runs statements through a client, failing the test on an error.
    void exec(DbEngineClient& client, const QStringList& statements)
    {
        for (const QString& sql : statements) {
            try {
                waitForTask(client.query(sql));
            } catch (const DbException& error) {
                ADD_FAILURE() << sql.toStdString() << ": " << error.describe().toStdString();
            }
        }
    }

    std::unique_ptr<DbServer> server;
};

} // namespace qm::test

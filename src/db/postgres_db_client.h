#pragma once

#include "db/sql_db_client.h"

namespace qm {

// Over libpq, on a worker thread of its own: the extended protocol (every statement through
// PQexecParams), session time zone UTC, statement time-out 300 s, UTF-8.
class PostgresDbClient : public SqlDbClient {
public:
    PostgresDbClient();

    QCoro::Task<> open(DbOpenParams params) override;
    QCoro::Task<QStringList> databases() override;
    QCoro::Task<std::vector<DbTable>> tables(QString database) override;
    QCoro::Task<std::vector<DbColumnInfo>> columns(QString database, QString table) override;
    QCoro::Task<std::vector<DbUser>> users() override;
    QCoro::Task<> createUser(std::optional<QString> database, QString host, QString name, QString password) override;
    QCoro::Task<> dropUser(std::optional<QString> host, QString name) override;

    // The database this client is bound to: "postgres" until `open` names another.
    const QString& currentDatabase() const { return database_; }


private:
    QString database_ = QStringLiteral("postgres");
};

} // namespace qm

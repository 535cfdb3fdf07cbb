#pragma once

#include "db/sql_db_client.h"

namespace qm {

// Over libmariadb, on a worker thread of its own: a TCP connection in utf8mb4. Statements with
// values go through prepared statements; every value comes back as text or null.

class MySqlDbClient : public SqlDbClient {
public:
    MySqlDbClient();

    QCoro::Task<> open(DbOpenParams params) override;
    QCoro::Task<QStringList> databases() override;
    QCoro::Task<std::vector<DbTable>> tables(QString database) override;
    QCoro::Task<std::vector<DbColumnInfo>> columns(QString database, QString table) override;
    QCoro::Task<std::vector<DbUser>> users() override;
    QCoro::Task<> createUser(std::optional<QString> database, QString host, QString name, QString password) override;
    QCoro::Task<> dropUser(std::optional<QString> host, QString name) override;

};

} // namespace qm

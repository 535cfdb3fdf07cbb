#pragma once

#include "db/sql_db_client.h"
#include "db/db_worker.h"

#include <memory>

namespace qm {

// Over libmariadb, on a worker thread of its own: a TCP connection in utf8mb4. Statements with
// values go through prepared statements; every value comes back as text or null.

class MySqlDbClient : public SqlDbClient {
public:
    MySqlDbClient();
    ~MySqlDbClient() override;

    QCoro::Task<> open(DbOpenParams params) override;
    QCoro::Task<QStringList> databases() override;
    QCoro::Task<std::vector<DbTable>> tables(QString database) override;
    QCoro::Task<std::vector<DbColumnInfo>> columns(QString database, QString table) override;
    QCoro::Task<std::vector<DbUser>> users() override;
    QCoro::Task<> createUser(std::optional<QString> database, QString host, QString name, QString password) override;
    QCoro::Task<> dropUser(std::optional<QString> host, QString name) override;
    QCoro::Task<> close() override;

    struct Connection;

private:
    std::shared_ptr<Connection> connected() const;
    QCoro::Task<DbResult> run(DbStatement statement) override;
    QCoro::Task<qint64> runEdit(DbStatement statement) override;

    std::unique_ptr<DbWorker> worker_;
    std::shared_ptr<Connection> connection_;
};

} // namespace qm

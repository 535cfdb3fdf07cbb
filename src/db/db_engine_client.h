#pragma once

// One connection to a PostgreSQL or MySQL/MariaDB server, made for one connection attempt of a
// session and never reopened. Every call but `open`, `quote` and `close` raises DbException
// "closed" without a connection.

#include "core/contracts/db_session.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

struct DbOpenParams {
    QString host;
    int port = 0;
    QString username;
    QString password;
    std::optional<QString> database;
    // TLS with the server's certificate checked against the system's authorities and `host`.
    bool tls = false;
    // The address actually dialled when it differs from `host` (the local end of a tunnel).
    std::optional<QString> connectAddress;
};

class DbEngineClient {
public:
    virtual ~DbEngineClient() = default;

    virtual QCoro::Task<> open(DbOpenParams params) = 0;
    virtual QCoro::Task<QStringList> databases() = 0;
    virtual QCoro::Task<std::vector<DbTable>> tables(QString database) = 0;
    virtual QCoro::Task<std::vector<DbColumnInfo>> columns(QString database, QString table) = 0;
    virtual QCoro::Task<DbResult> page(QString database, QString table, bool ascending, int limit, int offset,
                                       std::optional<QString> orderBy, std::optional<QString> where) = 0;
    virtual QCoro::Task<DbResult> query(QString sql) = 0;
    virtual QCoro::Task<qint64> insertRow(QString database, QString table, DbRowValues values) = 0;
    // More than one row touched: rolled back, and the count returned.
    virtual QCoro::Task<qint64> updateCell(QString database, QString table, QString column, DbRowKey key,
                                           DbValue value) = 0;
    virtual QCoro::Task<qint64> deleteRow(QString database, QString table, DbRowKey key) = 0;
    virtual QCoro::Task<std::vector<DbUser>> users() = 0;
    virtual QCoro::Task<> createUser(std::optional<QString> database, QString host, QString name, QString password) = 0;
    virtual QCoro::Task<> dropUser(std::optional<QString> host, QString name) = 0;
    virtual QString quote(const QString& identifier) const = 0;
    virtual QCoro::Task<> close() = 0;
    // Closes without anything to await, for an owner that goes: every later call raises "closed"
    // at once, and the connection ends on the client's own thread.
    virtual void closeSoon() = 0;
};

using DbClientFactory = std::function<std::unique_ptr<DbEngineClient>(DbEngine)>;

// A MySQL/MariaDB client for mysql and mariadb, a PostgreSQL client for postgres. Raises
// DbException "client" when the drivers cannot be loaded.
std::unique_ptr<DbEngineClient> clientFor(DbEngine engine);

// Makes the client of an engine. The drivers (over libpq and libmariadb) install theirs as they
// load: at start where they are linked in (the tests), from the module "quillmere_db" beside the
// program otherwise, the first time a client is asked for.
using DbClientMaker = std::unique_ptr<DbEngineClient> (*)(DbEngine engine);
void installDbClientMaker(DbClientMaker maker);

// Where TLS looks for the authorities it trusts.
inline constexpr const char* kDbCaBundle = "/etc/ssl/certs/ca-certificates.crt";

} // namespace qm

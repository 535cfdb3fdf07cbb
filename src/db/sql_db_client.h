#pragma once

#include "db/db_engine_client.h"
#include "db/db_sql.h"

namespace qm {

// What both engines do alike once a statement can be run: the paged read, the user's own SQL,
// the row edits and quoting, in the engine's dialect.
class SqlDbClient : public DbEngineClient {
public:
    explicit SqlDbClient(DbDialect dialect) : dialect_(dialect) {}

    QCoro::Task<DbResult> page(QString database, QString table, bool ascending, int limit, int offset,
                               std::optional<QString> orderBy, std::optional<QString> where) override;
    QCoro::Task<DbResult> query(QString sql) override;
    QCoro::Task<qint64> insertRow(QString database, QString table, DbRowValues values) override;
    QCoro::Task<qint64> updateCell(QString database, QString table, QString column, DbRowKey key,
                                   std::optional<QString> value) override;
    QCoro::Task<qint64> deleteRow(QString database, QString table, DbRowKey key) override;
    QString quote(const QString& identifier) const override { return quoteIdentifier(dialect_, identifier); }

protected:
    // DbException "closed" without a connection.
    virtual QCoro::Task<DbResult> run(DbStatement statement) = 0;
    // Undone when it touched more than one row; the count either way.
    virtual QCoro::Task<qint64> runEdit(DbStatement statement) = 0;
    // The first value of every row, as text.
    QCoro::Task<QStringList> firstColumn(QString sql);

    DbDialect dialect_;
};

} // namespace qm

#pragma once

#include "core/contracts/db_session.h"
#include "core/contracts/session_records.h"
#include "db/db_engine_client.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>

namespace qm {

// Opens an SSH local forward through a vault host to (address, port).
using DbTunnelOpener = std::function<QCoro::Task<LocalTunnel>(QString hostId, QString address, int port)>;

class DbSessionImpl : public DbSession, public std::enable_shared_from_this<DbSessionImpl> {
public:
    DbSessionImpl(DbConnectionItem item, DbClientFactory factory, DbTunnelOpener opener);
    ~DbSessionImpl() override;

    const DbConnectionItem& item() const override { return item_; }
    // Takes effect at the next open.
    void setItem(DbConnectionItem item) { item_ = std::move(item); }
    DbSessionState state() const override { return state_; }
    const std::optional<QString>& error() const override { return error_; }
    const QStringList& databases() const override { return databases_; }
    const std::map<QString, std::vector<DbTable>>& tableCache() const override { return tables_; }
    const std::vector<DbQueryRecord>& history() const override { return history_; }
    Subscription onChange(std::function<void()> listener) override { return listeners_.add(std::move(listener)); }

    QCoro::Task<> open() override;
    QCoro::Task<> close() override;
    // Marks the session disposed, starts closing what is open without waiting, drops the listeners.
    void dispose();

    QCoro::Task<std::vector<DbTable>> loadTables(QString database) override;
    QCoro::Task<DbResult> query(QString sql) override;
    QString quote(const QString& identifier) const override;
    DbCellKind cellKind(const DbColumnInfo& column) const override;
    std::optional<DbValue> typedCellValue(const DbColumnInfo& column, const std::optional<QString>& text) const override;
    bool isInexactKeyColumn(const DbColumnInfo& column) const override;
    bool isExactKeyValue(const DbColumnInfo& column, const DbValue& value) const override;

    QCoro::Task<std::vector<DbColumnInfo>> columns(QString database, QString table) override;
    QCoro::Task<DbResult> page(QString database, QString table, bool ascending, int limit, int offset,
                               std::optional<QString> orderBy, std::optional<QString> where) override;
    QCoro::Task<qint64> insertRow(QString database, QString table, DbRowValues values) override;
    QCoro::Task<qint64> updateCell(QString database, QString table, QString column, DbRowKey key,
                                   DbValue value) override;
    QCoro::Task<qint64> deleteRow(QString database, QString table, DbRowKey key) override;
    QCoro::Task<std::vector<DbUser>> users() override;
    QCoro::Task<> createUser(std::optional<QString> database, QString host, QString name, QString password) override;
    QCoro::Task<> dropUser(std::optional<QString> host, QString name) override;

private:
    // The connected client, or DbException "closed".
    std::shared_ptr<DbEngineClient> ready() const;
    void set(DbSessionState state, std::optional<QString> error = std::nullopt);
    // The same, for the end of an open: a listener that throws changes nothing more.
    void settle(DbSessionState state, std::optional<QString> error = std::nullopt);
    void notify();
    void record(DbQueryRecord record);

    DbConnectionItem item_;
    DbClientFactory factory_;
    DbTunnelOpener opener_;
    std::shared_ptr<DbEngineClient> client_;
    std::optional<LocalTunnel> tunnel_;
    DbSessionState state_ = DbSessionState::idle;
    std::optional<QString> error_;
    QStringList databases_;
    std::map<QString, std::vector<DbTable>> tables_;
    std::vector<DbQueryRecord> history_;
    ListenerList<> listeners_;
    bool disposed_ = false;
    // Moves on with every open and close: an open that a close overtook gives up what it made.
    unsigned long attempt_ = 0;
};

class DbManagerImpl : public DbManager {
public:
    DbManagerImpl(DbClientFactory factory, DbTunnelOpener opener);
    ~DbManagerImpl() override;

    DbSessionPtr sessionFor(const DbConnectionItem& item) override;
    DbSessionPtr sessionOf(const QString& connectionId) const override;
    QCoro::Task<> closeSession(QString connectionId) override;
    DbSessionPtr detachedSession(const DbConnectionItem& item) override;
    Subscription onChange(std::function<void()> listener) override { return listeners_.add(std::move(listener)); }
    // Disposes every session; the manager then holds none.
    void dispose() override;

private:
    struct Held {
        std::shared_ptr<DbSessionImpl> session;
        Subscription forwarding;
    };
    DbClientFactory factory_;
    DbTunnelOpener opener_;
    std::map<QString, Held> sessions_;
    ListenerList<> listeners_;
    // Gone with the manager: a close that ends later notifies nobody.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace qm

/*
 * Wraps an engine client and passes each call on to it unchanged, counting on the way how many
 * clients were made and how many times tables were listed. The factory is what a test hands to the
 * code under test: each client it makes wraps a fresh one from clientFor and shares a single
 * ClientCounts. The test keeps its own pointer to those counts, so it can still read them after
 * the clients are gone.
 */
#pragma once

// A real engine client that counts the table listings it sends, for the session's cache.

#include "db/db_engine_client.h"

#include <memory>

namespace qm::test {

// Plain ints without a lock, so the clients sharing them have to be made and asked for tables on
// one thread.
struct ClientCounts {
    int made = 0;
    int tables = 0;
};

class CountingClient : public DbEngineClient {
public:
    // The inner client must not be null, because the calls below go to it unchecked.
    CountingClient(std::unique_ptr<DbEngineClient> inner, std::shared_ptr<ClientCounts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts))
    {
        // Through the member, because the parameter has been moved from and is null by now.
        ++counts_->made;
    }

    QCoro::Task<> open(DbOpenParams params) override { return inner_->open(std::move(params)); }
    QCoro::Task<QStringList> databases() override { return inner_->databases(); }
    QCoro::Task<std::vector<DbTable>> tables(QString database) override
    {
        // Counted when the call is made, before the inner client's task has a result, so a listing
        // that fails counts too.
        ++counts_->tables;
        return inner_->tables(std::move(database));
    }
    QCoro::Task<std::vector<DbColumnInfo>> columns(QString database, QString table) override
    {
        return inner_->columns(std::move(database), std::move(table));
    }
    QCoro::Task<DbResult> page(QString database, QString table, bool ascending, int limit, int offset,
                               std::optional<QString> orderBy, std::optional<QString> where) override
    {
        return inner_->page(std::move(database), std::move(table), ascending, limit, offset, std::move(orderBy), std::move(where));
    }
    QCoro::Task<DbResult> query(QString sql) override { return inner_->query(std::move(sql)); }
    QCoro::Task<qint64> insertRow(QString database, QString table, DbRowValues values) override
    {
        return inner_->insertRow(std::move(database), std::move(table), std::move(values));
    }
    QCoro::Task<qint64> updateCell(QString database, QString table, QString column, DbRowKey key,
                                   DbValue value) override
    {
        return inner_->updateCell(std::move(database), std::move(table), std::move(column), std::move(key), std::move(value));
    }
    QCoro::Task<qint64> deleteRow(QString database, QString table, DbRowKey key) override
    {
        return inner_->deleteRow(std::move(database), std::move(table), std::move(key));
    }
    QCoro::Task<std::vector<DbUser>> users() override { return inner_->users(); }
    QCoro::Task<> createUser(std::optional<QString> database, QString host, QString name, QString password) override
    {
        return inner_->createUser(std::move(database), std::move(host), std::move(name), std::move(password));
    }
    QCoro::Task<> dropUser(std::optional<QString> host, QString name) override
    {
        return inner_->dropUser(std::move(host), std::move(name));
    }
    QString quote(const QString& identifier) const override { return inner_->quote(identifier); }
    QCoro::Task<> close() override { return inner_->close(); }
    void closeSoon() override { inner_->closeSoon(); }

    static DbClientFactory factory(std::shared_ptr<ClientCounts> counts)
    {
        // The lambda holds its own share of the counts, so the factory may outlive the caller's
        // pointer.
        return [counts](DbEngine engine) -> std::unique_ptr<DbEngineClient> {
            return std::make_unique<CountingClient>(clientFor(engine), counts);
        };
    }

private:
    std::unique_ptr<DbEngineClient> inner_;
    std::shared_ptr<ClientCounts> counts_;
};

} // namespace qm::test

/*
 * Opens a database connection, through an SSH tunnel where the item names a host, and passes each
 * request on to the engine client that results. An open makes the tunnel, connects the client and
 * reads the database names in local variables, and only then hands them to the session. Each
 * started open, each close and each disposal moves a counter on, so code that resumes after an
 * await can tell whether its connection is still the current one. The manager keeps one session
 * per connection id and repeats the news of those sessions to its own listeners.
 */
#include "db/db_session_impl.h"

#include "core/coded_exception.h"
#include "db/db_column_types.h"

namespace qm {

namespace {

void closeTunnelQuietly(const std::optional<LocalTunnel>& tunnel)
{
    // A tunnel may come without a close call, so both are tested before the call.
    if (tunnel && tunnel->close) {
        try {
            tunnel->close();
        } catch (const std::exception&) {
            // Gone either way.
        }
    }
}

// Closes what an open made, ignoring the errors of either close. Owns both until done.
QCoro::Task<> closeQuietly(std::shared_ptr<DbEngineClient> client, std::optional<LocalTunnel> tunnel)
{
    // The client goes first and is awaited, since its goodbye may travel through the tunnel that
    // is closed after it.
    if (client) {
        try {
            co_await client->close();
        } catch (const std::exception&) {
            // Gone either way.
        }
    }
    closeTunnelQuietly(tunnel);
}

// The same for an owner that goes (the session's end, its disposal): nothing awaits the close,
// so nothing is left waiting on an event loop that may not turn again once the owner is gone (the
// program's end). The tunnel closes at once; a goodbye the connection still writes through it
// may be lost, which the server takes for a dropped connection.
void closeWithoutWaiting(std::shared_ptr<DbEngineClient> client, std::optional<LocalTunnel> tunnel)
{
    if (client) {
        client->closeSoon();
    }
    closeTunnelQuietly(tunnel);
}

// The words a failed open leaves in `error`: the tunnel's failure kind and detail, or the
// database's code and detail.
QString tunnelFailureText(const std::exception& failure)
{
    QString kind;
    QString detail;
    if (const auto* coded = dynamic_cast<const CodedException*>(&failure)) {
        kind = coded->code();
        detail = coded->message();
    } else {
        kind = QString::fromUtf8(failure.what());
    }
    // A coded failure with code "auth" and message "denied" reads "tunnel: auth (denied)"; without
    // a message the brackets are left out.
    return QStringLiteral("tunnel: ") + kind + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
}

// The words of any other failure: a database error with its code, a coded error by its text form.
QString failureText(const std::exception& failure)
{
    if (const auto* database = dynamic_cast<const DbException*>(&failure)) {
        return database->describe();
    }
    return QString::fromUtf8(failure.what());
}

} // namespace

DbSessionImpl::DbSessionImpl(DbConnectionItem item, DbClientFactory factory, DbTunnelOpener opener)
    : item_(std::move(item)), factory_(std::move(factory)), opener_(std::move(opener))
{
}

DbSessionImpl::~DbSessionImpl()
{
    // A destructor cannot await, so the client is told to close soon. After a close or a disposal
    // both members are already empty and nothing happens here.
    closeWithoutWaiting(std::move(client_), std::exchange(tunnel_, std::nullopt));
}

void DbSessionImpl::notify()
{
    // A coroutine may still finish after the disposal, as a close does when it sets its last
    // state; nobody is told of it then.
    if (!disposed_) {
        listeners_.notify();
    }
}

void DbSessionImpl::set(DbSessionState state, std::optional<QString> error)
{
    // State and error are both written before the listeners run: a listener that reads the session
    // sees the new pair, and one that throws leaves it in place. Without an error given, the
    // previous one is cleared.
    state_ = state;
    error_ = std::move(error);
    notify();
}

// A failed connect ends as state failed with its words in `error`, not as an exception for the
// awaiter, so a caller has to look at the state afterwards.
QCoro::Task<> DbSessionImpl::open()
{
    // A second call during a connect returns at once and does not wait for the first, so the
    // session may still be connecting when it ends.
    if (state_ == DbSessionState::connecting || state_ == DbSessionState::ready) {
        co_return;
    }
    // Alive until the open ends, whoever lets go of the session meanwhile.
    const auto self = shared_from_this();
    // The first open takes number 1. A close during its connect moves the counter to 2, and the
    // comparison after the awaits then finds 1 against 2 and gives up.
    const unsigned long attempt = ++attempt_;
    // A listener that throws must not leave the session connecting, where every later open
    // would return at once.
    try {
        set(DbSessionState::connecting);
    } catch (const std::exception& error) {
        settle(DbSessionState::failed, failureText(error));
        co_return;
    }

    // A copy, because setItem may replace the item while this open is suspended; one attempt keeps
    // to one set of settings.
    const DbConnectionItem item = item_;
    DbOpenParams params{item.host, item.port, item.username, item.password, item.database, item.tls, std::nullopt};
    // Tunnel and client stay local until the attempt proves current, so a close in the meantime
    // never finds a half-made connection in the members.
    std::optional<LocalTunnel> tunnel;
    std::shared_ptr<DbEngineClient> client;
    QStringList names;
    std::optional<QString> failure;

    if (item.viaHostId && !item.viaHostId->isEmpty()) {
        try {
            if (!opener_) {
                throw DbException(DbError::client, QStringLiteral("no SSH tunnel available"));
            }
            LocalTunnel opened = co_await opener_(*item.viaHostId, item.host, item.port);
            tunnel = std::move(opened);
            // The name stays the item's host, so that TLS checks the certificate against it.
            params.connectAddress = QStringLiteral("127.0.0.1");
            // With an item on port 5432 and a tunnel listening on local port 40001, the client
            // dials the loopback address at 40001 while `host` still names the database server.
            params.port = tunnel->port;
        } catch (const DbException& error) {
            // This handler has to stand before the general one, which would put "tunnel: " in
            // front of a database error such as the missing opener.
            failure = error.describe();
        } catch (const std::exception& error) {
            failure = tunnelFailureText(error);
        }
    }
    // After a tunnel failure the database is not dialled at all, neither directly nor otherwise.
    if (!failure) {
        try {
            client = factory_(item.engine);
            co_await client->open(params);
            // Reading the names is part of the open: a server that accepts the login but fails
            // this call leaves the session failed, not ready.
            QStringList listed = co_await client->databases();
            names = std::move(listed);
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
    }

    // Tested before the failure, so that an overtaken open leaves the state to whoever overtook
    // it, even when it failed itself.
    if (attempt != attempt_ || disposed_) {
        // A close (or another open after it) came first: what this open made is not wanted.
        closeQuietly(std::move(client), std::move(tunnel));
        co_return;
    }
    if (failure) {
        // Not awaited: a QCoro task starts running at once and its coroutine owns both arguments,
        // so the close goes on by itself while the failure is reported.
        closeQuietly(std::move(client), std::move(tunnel));
        settle(DbSessionState::failed, failure);
        co_return;
    }
    // Nothing is awaited between the check above and the ready news, so the attempt is still the
    // current one while the members are filled.
    client_ = std::move(client);
    tunnel_ = std::move(tunnel);
    databases_ = std::move(names);
    // The table lists came from the previous connection and are read again on demand. The query
    // history stays.
    tables_.clear();
    try {
        set(DbSessionState::ready);
    } catch (const std::exception& error) {
        // The members are emptied as the connection is closed, so a session that ends failed here
        // holds no client.
        closeQuietly(std::exchange(client_, nullptr), std::exchange(tunnel_, std::nullopt));
        settle(DbSessionState::failed, failureText(error));
    }
}

void DbSessionImpl::settle(DbSessionState state, std::optional<QString> error)
{
    // The end of an open: the state holds whatever a listener does with the news.
    try {
        set(state, std::move(error));
    } catch (const std::exception&) {
    }
}

QCoro::Task<> DbSessionImpl::close()
{
    // Holds the session over the await. It must be owned by a shared_ptr, or shared_from_this
    // throws.
    const auto self = shared_from_this();
    // Moved on first, so that an open still waiting for its server finds itself overtaken and
    // closes what it made.
    ++attempt_;
    // Taken out before the await: a request made while the close runs finds no client and raises
    // "closed", although the state changes only at the end.
    auto client = std::exchange(client_, nullptr);
    auto tunnel = std::exchange(tunnel_, std::nullopt);
    co_await closeQuietly(std::move(client), std::move(tunnel));
    set(DbSessionState::closed);
}

void DbSessionImpl::dispose()
{
    // Set before anything is closed, so no listener hears of what follows. A second disposal finds
    // nothing left to close.
    disposed_ = true;
    ++attempt_;
    closeWithoutWaiting(std::exchange(client_, nullptr), std::exchange(tunnel_, std::nullopt));
    listeners_ = {};
}

std::shared_ptr<DbEngineClient> DbSessionImpl::ready() const
{
    // The state alone is not enough, since a running close has already taken the client while the
    // state still reads ready.
    if (!client_ || state_ != DbSessionState::ready) {
        throw DbException(DbError::closed);
    }
    return client_;
}

QString DbSessionImpl::quote(const QString& identifier) const
{
    // Quoting is the client's work; without one the name comes back as it was given.
    return client_ ? client_->quote(identifier) : identifier;
}

DbCellKind DbSessionImpl::cellKind(const DbColumnInfo& column) const
{
    // The dialect comes from the item's engine, so this and the three calls below answer without a
    // connection too.
    return qm::cellKind(dialectOf(item_.engine), column);
}

std::optional<DbValue> DbSessionImpl::typedCellValue(const DbColumnInfo& column, const std::optional<QString>& text) const
{
    return qm::typedCellValue(dialectOf(item_.engine), column, text);
}

bool DbSessionImpl::isInexactKeyColumn(const DbColumnInfo& column) const
{
    return qm::isInexactKeyColumn(dialectOf(item_.engine), column);
}

bool DbSessionImpl::isExactKeyValue(const DbColumnInfo& column, const DbValue& value) const
{
    // Asks the same function that updateSql and deleteSql bind their keys with, so a value refused
    // here is one they would refuse as well.
    return keyParameter(dialectOf(item_.engine), column, value).has_value();
}

QCoro::Task<std::vector<DbTable>> DbSessionImpl::loadTables(QString database)
{
    // Looked up before the connection is asked for, so a known list is answered even on a closed
    // session. An empty list counts as known too.
    if (const auto cached = tables_.find(database); cached != tables_.end()) {
        std::vector<DbTable> copy = cached->second;
        co_return copy;
    }
    const auto client = ready();
    const auto self = shared_from_this();
    const unsigned long attempt = attempt_;
    std::vector<DbTable> tables = co_await client->tables(database);
    // A list read before a reconnect belongs to the old connection's cache, which is gone.
    if (attempt == attempt_) {
        tables_[database] = tables;
        notify();
    }
    co_return tables;
}

void DbSessionImpl::record(DbQueryRecord entry)
{
    // Newest first: once the history is full, the insert makes it one too long and the resize
    // drops the oldest entry at the end.
    history_.insert(history_.begin(), std::move(entry));
    if (history_.size() > std::size_t(kHistoryLimit)) {
        history_.resize(std::size_t(kHistoryLimit));
    }
    notify();
}

QCoro::Task<DbResult> DbSessionImpl::query(QString sql)
{
    const auto self = shared_from_this();
    std::optional<DbResult> result;
    std::exception_ptr failure;
    try {
        // Inside the try, so that a query without a connection also enters the history, with
        // "closed" as its error.
        const auto client = ready();
        DbResult answered = co_await client->query(sql);
        result = std::move(answered);
    } catch (const DbException& error) {
        record(DbQueryRecord{sql, std::nullopt, error.shown(), std::nullopt});
        failure = std::current_exception();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // The row count has to be taken before the result is moved out below.
    record(DbQueryRecord{sql, qint64(result->rows.size()), std::nullopt, result->elapsed});
    DbResult out = std::move(*result);
    co_return out;
}

QCoro::Task<std::vector<DbColumnInfo>> DbSessionImpl::columns(QString database, QString table)
{
    // The local pointer keeps the client alive if a close empties the member during the await.
    // Nothing of the session is used after it, here or in the calls below, so they do not hold the
    // session itself.
    const auto client = ready();
    std::vector<DbColumnInfo> columns = co_await client->columns(std::move(database), std::move(table));
    co_return columns;
}

QCoro::Task<DbResult> DbSessionImpl::page(QString database, QString table, bool ascending, int limit, int offset,
                                          std::optional<QString> orderBy, std::optional<QString> where)
{
    const auto client = ready();
    DbResult result = co_await client->page(std::move(database), std::move(table), ascending, limit, offset,
                                            std::move(orderBy), std::move(where));
    co_return result;
}

QCoro::Task<qint64> DbSessionImpl::insertRow(QString database, QString table, DbRowValues values)
{
    const auto client = ready();
    const qint64 affected = co_await client->insertRow(std::move(database), std::move(table), std::move(values));
    co_return affected;
}

QCoro::Task<qint64> DbSessionImpl::updateCell(QString database, QString table, QString column, DbRowKey key,
                                              DbValue value)
{
    const auto client = ready();
    const qint64 affected = co_await client->updateCell(std::move(database), std::move(table), std::move(column),
                                                        std::move(key), std::move(value));
    co_return affected;
}

QCoro::Task<qint64> DbSessionImpl::deleteRow(QString database, QString table, DbRowKey key)
{
    const auto client = ready();
    const qint64 affected = co_await client->deleteRow(std::move(database), std::move(table), std::move(key));
    co_return affected;
}

QCoro::Task<std::vector<DbUser>> DbSessionImpl::users()
{
    const auto client = ready();
    std::vector<DbUser> users = co_await client->users();
    co_return users;
}

QCoro::Task<> DbSessionImpl::createUser(std::optional<QString> database, QString host, QString name, QString password)
{
    const auto client = ready();
    co_await client->createUser(std::move(database), std::move(host), std::move(name), std::move(password));
}

QCoro::Task<> DbSessionImpl::dropUser(std::optional<QString> host, QString name)
{
    const auto client = ready();
    co_await client->dropUser(std::move(host), std::move(name));
}

DbManagerImpl::DbManagerImpl(DbClientFactory factory, DbTunnelOpener opener)
    : factory_(std::move(factory)), opener_(std::move(opener))
{
}

DbManagerImpl::~DbManagerImpl()
{
    dispose();
}

DbSessionPtr DbManagerImpl::sessionFor(const DbConnectionItem& item)
{
    if (const auto found = sessions_.find(item.id); found != sessions_.end()) {
        // A known id keeps its session, with its connection and history, and only gets the new
        // settings.
        found->second.session->setItem(item);
        return found->second.session;
    }
    auto session = std::make_shared<DbSessionImpl>(item, factory_, opener_);
    // The forwarding listener captures the manager itself, which is why the manager's disposal
    // cancels it.
    Held held{session, session->onChange([this] { listeners_.notify(); })};
    sessions_.emplace(item.id, std::move(held));
    listeners_.notify();
    return session;
}

DbSessionPtr DbManagerImpl::sessionOf(const QString& connectionId) const
{
    const auto found = sessions_.find(connectionId);
    return found == sessions_.end() ? nullptr : found->second.session;
}

DbSessionPtr DbManagerImpl::detachedSession(const DbConnectionItem& item)
{
    // Not entered in the map: the manager neither forwards its news nor disposes it, and it closes
    // when its last holder lets go.
    return std::make_shared<DbSessionImpl>(item, factory_, opener_);
}

QCoro::Task<> DbManagerImpl::closeSession(QString connectionId)
{
    const auto found = sessions_.find(connectionId);
    if (found == sessions_.end()) {
        co_return;
    }
    // Copied out before the erase, which destroys the entry. With the entry gone before the await,
    // sessionFor makes a new session for this id while the old one is still closing.
    const auto session = found->second.session;
    sessions_.erase(found);
    const std::weak_ptr<int> alive = alive_;
    co_await session->close();
    session->dispose();
    if (!alive.expired()) {
        listeners_.notify();
    }
}

void DbManagerImpl::dispose()
{
    for (auto& [id, held] : sessions_) {
        // Cancelled first, so that no session still held elsewhere can call back into this
        // manager.
        held.forwarding.cancel();
        held.session->dispose();
    }
    sessions_.clear();
    listeners_ = {};
}

} // namespace qm

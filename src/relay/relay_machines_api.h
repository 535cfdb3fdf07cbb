/*
 * Separates the server operations from the HTTP that carries them, so that calling code can work
 * against an abstract class. Each operation is a coroutine, and its strings and bodies are taken
 * by value because the task may still be running after the caller's own variables are gone. Lists,
 * log pages and alert settings come back as records, while other operations return the raw JSON
 * for the caller to check.
 */
#pragma once

// The account server's relay-machine, relay-confirmation and Telegram-alert endpoints: one
// operation per request, answers read into the relay records. What is sent is decided by the
// caller; failures are the account server client's `AccountException`s.

#include "core/contracts/relay_records.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// The declaration is enough here, since the header only names a shared pointer to the client.
class ApiClient;

// An error inside an operation is kept in its task and reaches the caller when the task is
// awaited, so a task that nobody awaits hides its failure.
class RelayMachinesApi {
public:
    // Lets an implementation be destroyed through a pointer to this class.
    virtual ~RelayMachinesApi() = default;

    virtual QCoro::Task<std::vector<RelayMachine>> machines() = 0;
    virtual QCoro::Task<Json> lookup(QString userCode) = 0;
    // RelayMachinesClient passes the activation's id here and goes on using the same value as the
    // machine's id.
    virtual QCoro::Task<Json> approve(QString activationId, Json body) = 0;
    virtual QCoro::Task<Json> deny(QString activationId) = 0;
    // The body names just the fields to change.
    virtual QCoro::Task<Json> patch(QString machineId, Json body) = 0;
    virtual QCoro::Task<Json> revoke(QString machineId) = 0;
    virtual QCoro::Task<Json> revokeAll() = 0;
    virtual QCoro::Task<Json> endSession(QString machineId, QString sessionId) = 0;
    // None stands for all machines, so leaving the id out is the wider request. The result is the
    // number of sessions ended, from 0 to the largest int.
    virtual QCoro::Task<int> endAllSessions(std::optional<QString> machineId) = 0;
    // Gives the ids the server now holds.
    virtual QCoro::Task<QStringList> putItems(QString machineId, QStringList deleteIds, Json items) = 0;
    // The limit goes to the server as given, without a range check.
    virtual QCoro::Task<RelayLogPage> log(QString machineId, int limit, std::optional<UtcTime> to) = 0;
    virtual QCoro::Task<QString> logCsv(QString machineId) = 0;
    virtual QCoro::Task<std::vector<CliConfirmation>> confirmations() = 0;
    virtual QCoro::Task<Json> approveConfirmation(QString confirmationId) = 0;
    virtual QCoro::Task<Json> denyConfirmation(QString confirmationId) = 0;
    virtual QCoro::Task<Json> passkeyOptions() = 0;
    virtual QCoro::Task<TelegramAlerts> telegram() = 0;
    virtual QCoro::Task<TelegramAlerts> putTelegram(std::optional<QString> botToken, QString chatId) = 0;
    virtual QCoro::Task<Json> deleteTelegram() = 0;
    // Fails with "telegram_failed" when the server says the message was not sent.
    virtual QCoro::Task<> testTelegram() = 0;
};

// The two body builders are static and public, so the shape of a request can be had without a
// client or a server.
class HttpRelayMachinesApi final : public RelayMachinesApi {
public:
    // The clock serves confirmations() alone. It must hold a function, as it is called without a
    // check.
    explicit HttpRelayMachinesApi(std::shared_ptr<ApiClient> client,
                                  std::function<UtcTime()> now = &nowUtc);

    // {"items", "delete"}.
    static Json itemsBody(const QStringList& deleteIds, const Json& items);
    // {"chat_id", "bot_token" only when a token is left after trimming}.
    static Json telegramBody(const std::optional<QString>& botToken, const QString& chatId);

    QCoro::Task<std::vector<RelayMachine>> machines() override;
    QCoro::Task<Json> lookup(QString userCode) override;
    QCoro::Task<Json> approve(QString activationId, Json body) override;
    QCoro::Task<Json> deny(QString activationId) override;
    QCoro::Task<Json> patch(QString machineId, Json body) override;
    QCoro::Task<Json> revoke(QString machineId) override;
    QCoro::Task<Json> revokeAll() override;
    QCoro::Task<Json> endSession(QString machineId, QString sessionId) override;
    QCoro::Task<int> endAllSessions(std::optional<QString> machineId) override;
    QCoro::Task<QStringList> putItems(QString machineId, QStringList deleteIds, Json items) override;
    QCoro::Task<RelayLogPage> log(QString machineId, int limit, std::optional<UtcTime> to) override;
    QCoro::Task<QString> logCsv(QString machineId) override;
    QCoro::Task<std::vector<CliConfirmation>> confirmations() override;
    QCoro::Task<Json> approveConfirmation(QString confirmationId) override;
    QCoro::Task<Json> denyConfirmation(QString confirmationId) override;
    QCoro::Task<Json> passkeyOptions() override;
    QCoro::Task<TelegramAlerts> telegram() override;
    QCoro::Task<TelegramAlerts> putTelegram(std::optional<QString> botToken, QString chatId) override;
    QCoro::Task<Json> deleteTelegram() override;
    QCoro::Task<> testTelegram() override;

private:
    // Must not be null, because the operations dereference it unchecked. Shared ownership keeps
    // the client alive as long as this object.
    std::shared_ptr<ApiClient> client_;
    std::function<UtcTime()> now_;
};

} // namespace qm

/*
 * Sends each relay-machine operation as one HTTP request through the shared ApiClient and hands
 * back the JSON answer or the records read from it. Small path helpers encode the ids, and two
 * static builders shape the bodies that have rules of their own. Lists are read leniently: an
 * answer without the expected array gives an empty vector, and elements that are not objects are
 * skipped. The object changes no state of its own between calls, and errors from the client pass
 * through to whoever awaits the task.
 */
#include "relay/relay_machines_api.h"

#include "api/api_client.h"
#include "core/contracts/json_fields.h"
#include "relay/relay_readers.h"

#include <QUrl>

#include <algorithm>
#include <limits>

namespace qm {

namespace {

// Ids come from the server and the user: each is one path segment, whatever it holds.
QString segment(const QString& id)
{
    // The encoding covers "/" too, so an id such as "a/b" becomes "a%2Fb" and cannot add a path
    // level. The result is plain ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Ends without a slash, because callers append "/items", "/log" or "/sessions" to it.
QString machinePath(const QString& machineId)
{
    return QStringLiteral("/relay-machines/") + segment(machineId);
}

// The action words passed in are literals, "approve" and "deny", so only the id is encoded.
QString activationPath(const QString& activationId, const char* action)
{
    return QStringLiteral("/relay-machines/activations/") + segment(activationId) + QLatin1Char('/')
           + QLatin1String(action);
}

QString confirmationPath(const QString& confirmationId, const char* action)
{
    return QStringLiteral("/relay-confirmations/") + segment(confirmationId) + QLatin1Char('/')
           + QLatin1String(action);
}

} // namespace

HttpRelayMachinesApi::HttpRelayMachinesApi(std::shared_ptr<ApiClient> client, std::function<UtcTime()> now)
    : client_(std::move(client)), now_(std::move(now))
{
}

// The "items" key is present even when there is nothing to upload: a value that is not an array,
// such as null, is sent as [].
Json HttpRelayMachinesApi::itemsBody(const QStringList& deleteIds, const Json& items)
{
    Json body = Json::object();
    body["items"] = items.is_array() ? items : Json::array();
    body["delete"] = deleteIds;
    return body;
}

// Both texts lose their outer spaces. The chat id key is present even when trimming leaves it
// empty.
Json HttpRelayMachinesApi::telegramBody(const std::optional<QString>& botToken, const QString& chatId)
{
    Json body = Json::object();
    body["chat_id"] = chatId.trimmed();
    if (botToken && !botToken->trimmed().isEmpty()) {
        body["bot_token"] = botToken->trimmed();
    }
    return body;
}

QCoro::Task<std::vector<RelayMachine>> HttpRelayMachinesApi::machines()
{
    const Json answer = co_await client_->get(QStringLiteral("/relay-machines"));
    std::vector<RelayMachine> out;
    if (const Json* list = json::find(answer, "machines"); list && list->is_array()) {
        for (const auto& element : *list) {
            if (element.is_object()) {
                out.push_back(RelayReaders::machine(element));
            }
        }
    }
    co_return out;
}

// Sends the code as given; RelayMachinesClient normalises it first. The raw JSON goes back because
// that caller checks the public key before it builds a record.
QCoro::Task<Json> HttpRelayMachinesApi::lookup(QString userCode)
{
    Json body = Json::object();
    body["user_code"] = userCode;
    const Json answer = co_await client_->post(QStringLiteral("/relay-machines/activations/lookup"), body, true);
    co_return answer;
}

// The body arrives complete from the caller, with the sealed key, scopes and sealed copies; only
// the path is added here.
QCoro::Task<Json> HttpRelayMachinesApi::approve(QString activationId, Json body)
{
    const Json answer = co_await client_->post(activationPath(activationId, "approve"), std::move(body), true);
    co_return answer;
}

QCoro::Task<Json> HttpRelayMachinesApi::deny(QString activationId)
{
    const Json answer = co_await client_->post(activationPath(activationId, "deny"), Json::object(), true);
    co_return answer;
}

// Only the keys the caller put into the body are sent: a rename carries "name" and an expiry
// change "expires_at", so one edit does not resend the other's value.
QCoro::Task<Json> HttpRelayMachinesApi::patch(QString machineId, Json body)
{
    const Json answer = co_await client_->patch(machinePath(machineId), std::move(body));
    co_return answer;
}

QCoro::Task<Json> HttpRelayMachinesApi::revoke(QString machineId)
{
    const Json answer = co_await client_->deleteResource(machinePath(machineId));
    co_return answer;
}

// Deletes the collection itself. An empty id given to revoke() would lead to a different path,
// "/relay-machines/", so the two calls stay separate.
QCoro::Task<Json> HttpRelayMachinesApi::revokeAll()
{
    const Json answer = co_await client_->deleteResource(QStringLiteral("/relay-machines"));
    co_return answer;
}

// Machine "m1" and session "s1" give "/relay-machines/m1/sessions/s1". Each id is encoded by
// itself before the fixed parts are joined.
QCoro::Task<Json> HttpRelayMachinesApi::endSession(QString machineId, QString sessionId)
{
    const Json answer =
        co_await client_->deleteResource(machinePath(machineId) + QStringLiteral("/sessions/") + segment(sessionId));
    co_return answer;
}

QCoro::Task<int> HttpRelayMachinesApi::endAllSessions(std::optional<QString> machineId)
{
    const QString path = machineId ? machinePath(*machineId) + QStringLiteral("/sessions")
                                   : QStringLiteral("/relay-machines/sessions");
    const Json answer = co_await client_->deleteResource(path);
    const Json* ended = json::find(answer, "ended");
    // A missing or null count reads as none ended, while a count of another type, such as a text,
    // is a protocol error.
    if (ended == nullptr || ended->is_null()) {
        co_return 0;
    }
    if (!ended->is_number()) {
        throw AccountException(AccountError::protocol, QStringLiteral("ended is not a number"));
    }
    const auto count = RelayReaders::integer(answer, "ended");
    // The answer is read as a 64-bit number but callers take an int, so it is clamped before the
    // cast: -3 becomes 0 and 3000000000 becomes 2147483647.
    co_return static_cast<int>(std::clamp<qint64>(count.value_or(0), 0, std::numeric_limits<int>::max()));
}

QCoro::Task<QStringList> HttpRelayMachinesApi::putItems(QString machineId, QStringList deleteIds, Json items)
{
    // Uploads and deletions travel in one request, so a change of copies is not split over two
    // calls of which one might fail.
    const Json answer = co_await client_->put(machinePath(machineId) + QStringLiteral("/items"),
                                              itemsBody(deleteIds, items));
    co_return json::textList(answer, "item_ids");
}

// Asks for JSON explicitly, as logCsv() reads the same path as text. The time bound is sent only
// when given, in ISO form and UTC.
QCoro::Task<RelayLogPage> HttpRelayMachinesApi::log(QString machineId, int limit, std::optional<UtcTime> to)
{
    ApiQuery query;
    query.append({QStringLiteral("format"), QStringLiteral("json")});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    if (to) {
        query.append({QStringLiteral("to"), formatIsoUtc(*to)});
    }
    const Json answer = co_await client_->get(machinePath(machineId) + QStringLiteral("/log"), query);
    co_return RelayReaders::logPage(answer);
}

// Uses the path of log() without a query and returns the body as it came, with no reading into
// records.
QCoro::Task<QString> HttpRelayMachinesApi::logCsv(QString machineId)
{
    const QString text = co_await client_->getText(machinePath(machineId) + QStringLiteral("/log"));
    co_return text;
}

QCoro::Task<std::vector<CliConfirmation>> HttpRelayMachinesApi::confirmations()
{
    const ApiQuery query{{QStringLiteral("status"), QStringLiteral("pending")}};
    const Json answer = co_await client_->get(QStringLiteral("/relay-confirmations"), query);
    // Read once, after the answer has arrived: all confirmations of one list are measured against
    // the same moment, and the time spent on the request is already counted.
    const UtcTime now = now_();
    std::vector<CliConfirmation> out;
    if (const Json* list = json::find(answer, "confirmations"); list && list->is_array()) {
        for (const auto& element : *list) {
            if (element.is_object()) {
                out.push_back(RelayReaders::confirmation(element, now));
            }
        }
    }
    co_return out;
}

QCoro::Task<Json> HttpRelayMachinesApi::approveConfirmation(QString confirmationId)
{
    const Json answer = co_await client_->post(confirmationPath(confirmationId, "approve"), Json::object(), true);
    co_return answer;
}

QCoro::Task<Json> HttpRelayMachinesApi::denyConfirmation(QString confirmationId)
{
    const Json answer = co_await client_->post(confirmationPath(confirmationId, "deny"), Json::object(), true);
    co_return answer;
}

// Returns the raw answer; RelayMachinesClient checks its ticket and options before the passkey
// platform gets them.
QCoro::Task<Json> HttpRelayMachinesApi::passkeyOptions()
{
    const Json answer =
        co_await client_->post(QStringLiteral("/relay-machines/second-factor/options"), Json::object(), true);
    co_return answer;
}

QCoro::Task<TelegramAlerts> HttpRelayMachinesApi::telegram()
{
    const Json answer = co_await client_->get(QStringLiteral("/account/telegram"));
    co_return RelayReaders::telegram(answer);
}

// The alert settings are read from the answer to the put itself, so the caller needs no second
// request to show them.
QCoro::Task<TelegramAlerts> HttpRelayMachinesApi::putTelegram(std::optional<QString> botToken, QString chatId)
{
    const Json answer = co_await client_->put(QStringLiteral("/account/telegram"), telegramBody(botToken, chatId));
    co_return RelayReaders::telegram(answer);
}

QCoro::Task<Json> HttpRelayMachinesApi::deleteTelegram()
{
    const Json answer = co_await client_->deleteResource(QStringLiteral("/account/telegram"));
    co_return answer;
}

QCoro::Task<> HttpRelayMachinesApi::testTelegram()
{
    const Json answer = co_await client_->post(QStringLiteral("/account/telegram/test"), Json::object(), true);
    const Json* sent = json::find(answer, "sent");
    // Only an explicit false is an error; an answer without a boolean "sent" counts as delivered.
    // The type is tested first because get<bool>() throws on any other type.
    if (sent != nullptr && sent->is_boolean() && !sent->get<bool>()) {
        throw AccountException(QStringLiteral("telegram_failed"));
    }
}

} // namespace qm

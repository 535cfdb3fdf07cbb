/*
 * Translates between the relay's JSON and the program's structs. Each endpoint method builds a
 * path, awaits the HTTP client and passes the answer to a static reader, which replaces missing or
 * mistyped fields with defaults instead of failing the whole answer. The readers take the current
 * time as a parameter and hold no state, so they can be called without a client.
 */
#include "relay/mcp_relay_client.h"

#include "api/api_client.h"
#include "core/contracts/json_fields.h"
#include "relay/relay_readers.h"

#include <QUrl>

namespace qm {

namespace {

const QString kDefaultClient = QStringLiteral("Claude");

// Ids come from the server and the assistant: each is one path segment, whatever it holds.
QString segment(const QString& id)
{
    // Slashes are encoded as well: "a/b" becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// A JSON text as it is (empty included); anything else the default.
QString textOr(const Json& object, const char* key, const QString& fallback)
{
    const Json* value = json::find(object, key);
    return value != nullptr && value->is_string() ? jsonString(*value) : fallback;
}

// Keeps an empty string apart from a missing one: "" gives a value, while null, a number or no key
// gives none.
std::optional<QString> textOrNone(const Json& object, const char* key)
{
    const Json* value = json::find(object, key);
    return value != nullptr && value->is_string() ? std::optional<QString>(jsonString(*value)) : std::nullopt;
}

QString authorizationPath(const QString& id, const char* action)
{
    return QStringLiteral("/mcp/authorizations/") + segment(id) + QLatin1Char('/') + QLatin1String(action);
}

} // namespace

McpRelayClient::McpRelayClient(std::shared_ptr<ApiClient> client, std::function<UtcTime()> now)
    : client_(std::move(client)), now_(std::move(now))
{
}

McpRelayRequest McpRelayClient::readRequest(const Json& object, UtcTime now)
{
    McpRelayRequest request;
    request.id = RelayReaders::id(object, "id");
    request.tool = RelayReaders::id(object, "tool");
    const Json* arguments = json::find(object, "arguments");
    // Anything but an object becomes an empty object, so later code can look up arguments without
    // checking the type first.
    request.arguments = arguments != nullptr && arguments->is_object() ? *arguments : Json::object();
    request.clientName = textOr(object, "client_name", kDefaultClient);
    // Has no default on purpose of meaning: without a grant the controller cannot match the
    // request to an auto-run grant and asks the user.
    request.grantId = textOrNone(object, "grant_id");
    request.expiresAt = json::time(object, "expires_at").value_or(now + kDefaultExpiry);
    return request;
}

McpRelayPoll McpRelayClient::readPoll(const Json& answer, UtcTime now)
{
    McpRelayPoll poll;
    if (const Json* list = json::find(answer, "requests"); list != nullptr && list->is_array()) {
        for (const Json& element : *list) {
            // A stray element is skipped and the remaining requests are still read.
            if (element.is_object()) {
                poll.requests.push_back(readRequest(element, now));
            }
        }
    }
    poll.pollAfter = kDefaultPollAfter;
    // Only an integer counts; 2.5 or "30" leaves the default of 30 s in place.
    if (const Json* after = json::find(answer, "poll_after"); after != nullptr && after->is_number_integer()) {
        // Unsigned values above the signed range read as negative and fall back as well.
        const qint64 seconds = after->is_number_unsigned() && after->get<quint64>() > quint64(INT32_MAX)
                                   ? qint64(INT32_MAX)
                                   : after->get<qint64>();
        // Zero and negative values keep the default, since a wait of zero would have the caller
        // poll without a pause.
        if (seconds > 0) {
            poll.pollAfter = std::chrono::seconds(seconds);
        }
    }
    return poll;
}

std::vector<McpGrantInfo> McpRelayClient::readGrants(const Json& answer, UtcTime now)
{
    std::vector<McpGrantInfo> out;
    const Json* list = json::find(answer, "grants");
    // A missing or mistyped list reads the same as no grants.
    if (list == nullptr || !list->is_array()) {
        return out;
    }
    for (const Json& element : *list) {
        if (!element.is_object()) {
            continue;
        }
        McpGrantInfo grant;
        grant.id = RelayReaders::id(element, "id");
        grant.clientName = textOr(element, "client_name", kDefaultClient);
        grant.approvedOn = textOrNone(element, "approved_on");
        // A creation time that cannot be read becomes the time of reading, while an unreadable
        // last use stays empty.
        grant.createdAt = json::time(element, "created_at").value_or(now);
        grant.lastUsedAt = json::time(element, "last_used_at");
        out.push_back(std::move(grant));
    }
    return out;
}

McpAuthorizationInfo McpRelayClient::readAuthorization(const Json& answer)
{
    McpAuthorizationInfo info;
    info.id = RelayReaders::id(answer, "id");
    info.clientName = textOr(answer, "client_name", kDefaultClient);
    info.redirectHost = textOrNone(answer, "redirect_host").value_or(QString());
    return info;
}

Json McpRelayClient::answerBody(const std::optional<Json>& result, const std::optional<QString>& errorCode,
                                const std::optional<QString>& errorMessage)
{
    Json body = Json::object();
    // The error code alone decides the shape: with one, any result is ignored; without one, an
    // error message is ignored. A success without a result still sends "result" as an explicit
    // null.
    if (!errorCode) {
        body["ok"] = true;
        body["result"] = result.value_or(Json(nullptr));
        return body;
    }
    Json error = Json::object();
    error["code"] = *errorCode;
    if (errorMessage) {
        // Counts UTF-16 units, so a message of 2001 units loses its last one.
        error["message"] = errorMessage->left(kMaxMessage);
    }
    body["ok"] = false;
    body["error"] = std::move(error);
    return body;
}

QCoro::Task<McpRelayPoll> McpRelayClient::poll()
{
    const Json answer = co_await client_->get(QStringLiteral("/mcp/requests"));
    // The clock is read after the await, so default expiries count from the arrival of the answer
    // and not from the sending of the request.
    McpRelayPoll out = readPoll(answer, now_());
    co_return out;
}

// The parameters are values because the coroutine can outlive the caller's own variables while the
// post is under way.
QCoro::Task<> McpRelayClient::answer(QString requestId, std::optional<Json> result, std::optional<QString> errorCode,
                                     std::optional<QString> errorMessage)
{
    Json body = answerBody(result, errorCode, errorMessage);
    co_await client_->post(QStringLiteral("/mcp/requests/") + segment(requestId) + QStringLiteral("/result"),
                           std::move(body), true);
}

QCoro::Task<std::vector<McpGrantInfo>> McpRelayClient::grants()
{
    const Json answer = co_await client_->get(QStringLiteral("/mcp/grants"));
    std::vector<McpGrantInfo> out = readGrants(answer, now_());
    co_return out;
}

QCoro::Task<> McpRelayClient::revokeGrant(QString grantId)
{
    co_await client_->deleteResource(QStringLiteral("/mcp/grants/") + segment(grantId));
}

QCoro::Task<> McpRelayClient::revokeAllGrants()
{
    // The same path as for a single grant, but without an id segment: it addresses the whole
    // collection.
    co_await client_->deleteResource(QStringLiteral("/mcp/grants"));
}

QCoro::Task<McpAuthorizationInfo> McpRelayClient::lookupAuthorization(QString userCode)
{
    Json body = Json::object();
    // The code travels in the body, so it needs no path encoding.
    body["user_code"] = userCode;
    const Json answer = co_await client_->post(QStringLiteral("/mcp/authorizations/lookup"), std::move(body), true);
    McpAuthorizationInfo out = readAuthorization(answer);
    co_return out;
}

QCoro::Task<> McpRelayClient::approveAuthorization(QString authorizationId)
{
    // The path says everything, the body is an empty object.
    co_await client_->post(authorizationPath(authorizationId, "approve"), Json::object(), true);
}

QCoro::Task<> McpRelayClient::denyAuthorization(QString authorizationId)
{
    co_await client_->post(authorizationPath(authorizationId, "deny"), Json::object(), true);
}

} // namespace qm

#include "links/relay_ticket.h"

#include "api/api_client.h"
#include "core/contracts/json_fields.h"

namespace qm {

namespace {

QString textOf(const Json& answer, const char* key)
{
    const auto it = answer.is_object() ? answer.find(key) : answer.end();
    if (!answer.is_object() || it == answer.end()) {
        return QStringLiteral("null");
    }
    return it->is_string() ? jsonString(*it) : QString::fromUtf8(dumpJson(*it));
}

} // namespace

RemoteRelayClient::RemoteRelayClient(ApiClient& api, std::function<UtcTime()> now) : api_(api), now_(std::move(now)) {}

RelayTicket RemoteRelayClient::ticketOf(const Json& answer, UtcTime now)
{
    RelayTicket ticket;
    ticket.ticket = textOf(answer, "ticket");
    ticket.url = textOf(answer, "url");
    std::optional<UtcTime> expires;
    if (answer.is_object()) {
        const auto it = answer.find("expires_at");
        if (it != answer.end() && it->is_string()) {
            expires = json::parseTime(jsonString(*it));
        }
    }
    ticket.expiresAt = expires ? *expires : now + kDefaultLifetime;
    return ticket;
}

QCoro::Task<RelayTicket> RemoteRelayClient::connect(QString deviceId)
{
    Json body = Json::object();
    body["device_id"] = deviceId;
    const Json answer = co_await api_.post(QStringLiteral("/relay/connect"), std::move(body), true);
    co_return ticketOf(answer, now_ ? now_() : nowUtc());
}

QCoro::Task<RelayTicket> RemoteRelayClient::listen()
{
    const Json answer = co_await api_.post(QStringLiteral("/relay/listen"), Json::object(), true);
    co_return ticketOf(answer, now_ ? now_() : nowUtc());
}

QCoro::Task<> RemoteRelayClient::stopListening()
{
    co_await api_.deleteResource(QStringLiteral("/relay/listen"));
}

} // namespace qm

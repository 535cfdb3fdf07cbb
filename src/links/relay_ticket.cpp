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

RemoteRelayClient::RemoteRelayClient(std::shared_ptr<ApiClient> api, std::function<UtcTime()> now)
    : api_(std::move(api)), now_(std::move(now))
{
}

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
    // Named first: GCC 12 may destroy a temporary inside a co_await twice.
    auto request = api_->post(QStringLiteral("/relay/connect"), std::move(body), true);
    const Json answer = co_await std::move(request);
    co_return ticketOf(answer, now_ ? now_() : nowUtc());
}

QCoro::Task<RelayTicket> RemoteRelayClient::listen()
{
    auto request = api_->post(QStringLiteral("/relay/listen"), Json::object(), true);
    const Json answer = co_await std::move(request);
    co_return ticketOf(answer, now_ ? now_() : nowUtc());
}

QCoro::Task<> RemoteRelayClient::stopListening()
{
    auto request = api_->deleteResource(QStringLiteral("/relay/listen"));
    co_await std::move(request);
}

} // namespace qm

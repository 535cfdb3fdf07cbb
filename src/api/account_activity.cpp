/*
 * Sends the account's requests through the API client and turns the JSON answers into typed
 * values. Absent optional fields get a default, while a list or object of the wrong type throws.
 * devices() fills the observable device list and revokeDevice() trims it; acting on a security
 * event and changing the locale can also write to the shared session. The coroutines read their
 * reference parameters before the first wait or copy them, since the caller's strings may be gone
 * afterwards.
 */
#include "api/account_activity.h"

#include "api/account_session.h"
#include "api/account_wire.h"
#include "api/api_client.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"


#include <exception>
#include <stdexcept>

namespace qm {

namespace {

// The text form of any JSON value: strings as they are, anything else as JSON text.
QString textFormOf(const Json* value)
{
    if (value == nullptr || value->is_null()) {
        return {};
    }
    if (value->is_string()) {
        return jsonString(*value);
    }
    // A number 42 becomes "42", so ids and times sent as numbers are read like text.
    return QString::fromStdString(value->dump());
}

// A two-letter country code in upper case, else none.
std::optional<QString> countryCode(const Json& object, const char* key)
{
    const std::optional<QString> raw = json::text(object, key);
    if (!raw) {
        return std::nullopt;
    }
    // " us " gives US; "USA" and "U1" give none.
    const QString code = raw->trimmed().toUpper();
    if (code.size() != 2) {
        return std::nullopt;
    }
    for (const QChar c : code) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) {
            return std::nullopt;
        }
    }
    return code;
}

// Returns the element itself, not a copy, so the answer it belongs to must outlive the reference;
// what is used only in the message.
const Json& objectElement(const Json& element, const char* what)
{
    if (!element.is_object()) {
        json::throwTypeError(std::string(what) + " must be an object, not " + element.type_name());
    }
    return element;
}

// A null pointer stands for a missing or null list, which the callers treat as empty; another type
// throws. The pointer leads into answer, which must stay alive while it is used.
const Json* arrayOf(const Json& answer, const char* key)
{
    const Json* list = json::find(answer, key);
    if (list == nullptr || list->is_null()) {
        return nullptr;
    }
    if (!list->is_array()) {
        json::throwTypeError(std::string("\"") + key + "\" must be a list, not " + list->type_name());
    }
    return list;
}

QString securityEventPath(const QString& id)
{
    return QStringLiteral("/security/events/") + account_wire::pathSegment(id);
}

// Unlike a list, the event may not be missing: callers have nothing to return without it.
SecurityEvent eventOf(const Json& answer)
{
    const Json* event = json::find(answer, "event");
    if (event == nullptr || !event->is_object()) {
        json::throwTypeError("the answer needs an \"event\" object");
    }
    return SecurityEvent::fromJson(*event);
}

} // namespace

AccountActivity::AccountActivity(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                                 std::shared_ptr<SessionClock> clock)
    : session_(std::move(session)), client_(std::move(client)), clock_(std::move(clock))
{
}

QCoro::Task<std::vector<AccountDevice>> AccountActivity::devices()
{
    const Json answer = co_await client_->get(QStringLiteral("/account/devices"));
    // Read after the wait, so the comparison uses the session as it is when the answer arrives;
    // without a state only the server's mark counts.
    const std::optional<QString> mine =
        session_->state() ? std::optional<QString>(session_->state()->deviceId) : std::nullopt;
    std::vector<AccountDevice> list;
    if (const Json* elements = arrayOf(answer, "devices")) {
        for (const Json& element : *elements) {
            const Json& d = objectElement(element, "a device");
            AccountDevice device;
            device.id = textFormOf(json::find(d, "id"));
            device.name = json::text(d, "name").value_or(QString());
            device.platform = json::text(d, "platform").value_or(QString());
            const Json* seen = json::find(d, "last_seen_at");
            // A time that is missing or unreadable becomes a default UtcTime instead of failing
            // the whole list.
            device.lastSeenAt = json::parseTime(textFormOf(seen)).value_or(UtcTime{});
            device.current = json::trueOnly(d, "current") || (mine && device.id == *mine);
            const QString ip = json::text(d, "last_ip").value_or(QString()).trimmed();
            if (!ip.isEmpty()) {
                device.lastIp = ip;
            }
            device.lastCountry = countryCode(d, "last_country");
            list.push_back(std::move(device));
        }
    }
    // Set once the whole answer is read, so an element that throws leaves the previous list in
    // place.
    deviceList_.set(list);
    co_return list;
}

QCoro::Task<> AccountActivity::revokeDevice(const QString& deviceId)
{
    const QString id = deviceId;
    // Ids come from the server; encoded, one cannot reach another path (a UUID stays as it is).
    co_await client_->deleteResource(QStringLiteral("/account/devices/") + account_wire::pathSegment(id));
    // Reached only when the server has deleted the device, since a failure throws above. Before a
    // first read there is no list to trim; otherwise a new list without this id is published.
    if (const auto& known = deviceList_.value()) {
        std::vector<AccountDevice> kept;
        for (const AccountDevice& device : *known) {
            if (device.id != id) {
                kept.push_back(device);
            }
        }
        deviceList_.set(std::move(kept));
    }
}

QCoro::Task<AccountEventsPage> AccountActivity::events(qint64 after, int limit)
{
    const ApiQuery query{{QStringLiteral("after"), QString::number(after)}, {QStringLiteral("limit"), QString::number(limit)}};
    const Json answer = co_await client_->get(QStringLiteral("/account/events"), query);
    // Taken once after the answer, so that all events of the page are read against the same time.
    const UtcTime now = nowUtc();
    AccountEventsPage page;
    if (const Json* elements = arrayOf(answer, "events")) {
        for (const Json& element : *elements) {
            page.events.push_back(AccountEvent::fromJson(objectElement(element, "an account event"), now));
        }
    }
    page.hasMore = json::trueOnly(answer, "has_more");
    page.lastId = json::integer64(answer, "last_id");
    co_return page;
}

QCoro::Task<> AccountActivity::reportEvent(const QString& event, const QString& deviceClientId, const QString& deviceName)
{
    Json body = Json::object();
    body["event"] = event.toStdString();
    body["device_name"] = deviceName.toStdString();
    body["device_client_id"] = deviceClientId.toStdString();
    co_await client_->post(QStringLiteral("/account/events"), std::move(body), true);
}

QCoro::Task<SecurityEventsPage> AccountActivity::securityEvents(const SecurityEventsFilter& filter)
{
    const ApiQuery query = filter.toQuery();
    const Json answer = co_await client_->get(QStringLiteral("/security/events"), query);
    const UtcTime now = nowUtc();
    SecurityEventsPage page;
    if (const Json* elements = arrayOf(answer, "events")) {
        for (const Json& element : *elements) {
            page.events.push_back(SecurityEvent::fromJson(objectElement(element, "a security event"), now));
        }
    }
    page.hasMore = json::trueOnly(answer, "has_more");
    page.nextBefore = json::text(answer, "next_before");
    // A missing count is taken as 0.
    page.pendingCount = json::integer(answer, "pending_count").value_or(0);
    co_return page;
}

QCoro::Task<SecurityEvent> AccountActivity::securityEvent(const QString& id)
{
    const Json answer = co_await client_->get(securityEventPath(id));
    SecurityEvent event = eventOf(answer);
    co_return event;
}

QCoro::Task<SecurityEvent> AccountActivity::actOnSecurityEvent(const QString& id, const QString& action)
{
    const QString act = action;
    // Both parts are encoded, so a slash in the id or action cannot add a path segment.
    const QString path = securityEventPath(id) + QLatin1Char('/') + account_wire::pathSegment(act);
    const Json answer = co_await client_->post(path, Json::object(), true);
    SecurityEvent event = eventOf(answer);
    // Done only after the server has answered with the event; a refused not_me leaves the session
    // as it was.
    if (act == QLatin1String("not_me")) {
        session_->passwordChangeRequired().set(true);
    }
    co_return event;
}

QCoro::Task<bool> AccountActivity::productUpdates()
{
    const Json answer = co_await client_->get(QStringLiteral("/account/notifications"));
    co_return json::trueOnly(answer, "product_updates");
}

QCoro::Task<> AccountActivity::setProductUpdates(bool on)
{
    Json body = Json::object();
    body["product_updates"] = on;
    co_await client_->patch(QStringLiteral("/account/notifications"), std::move(body));
}

QCoro::Task<> AccountActivity::updateLocale(const QString& code)
{
    const QString sent = code;
    Json body = Json::object();
    body["locale"] = sent.toStdString();
    const Json answer = co_await client_->patch(QStringLiteral("/account/locale"), std::move(body));
    // The server's form of the code wins; without one in the answer the code sent is kept.
    session_->setAccountLocale(json::text(answer, "locale").value_or(sent));
}

QCoro::Task<> AccountActivity::unregisterPushToken()
{
    if (session_->status().value() != AccountStatus::signedIn) {
        co_return;
    }
    // Shared with the removal, which may still be running when the limit has passed and would
    // otherwise write into a frame that is gone.
    auto failure = std::make_shared<std::exception_ptr>();
    // The lambda captures nothing: parameters are kept in the coroutine's frame, whereas captures
    // would live in the lambda object and end with it.
    auto removal = [](std::shared_ptr<ApiClient> client, std::shared_ptr<std::exception_ptr> failure) -> QCoro::Task<> {
        try {
            co_await client->deleteResource(QStringLiteral("/account/push-token"));
        } catch (const AccountException&) {
            // The server forgets a token it cannot reach by itself.
        } catch (...) {
            *failure = std::current_exception();
        }
    };
    auto task = removal(client_, failure);
    // The wait is bounded by kPushTokenLimit; exceptions of the removal do not come through here
    // but through failure.
    const BoundedEnd end = co_await boundedOn(clock_, std::move(task), kPushTokenLimit);
    if (end == BoundedEnd::timedOut) {
        throw std::runtime_error("push-token removal took longer than 5 s");
    }
    // Holds what was thrown other than an AccountException, which counts as done.
    if (*failure) {
        std::rethrow_exception(*failure);
    }
}

} // namespace qm

#include "api/api_client.h"

#include "api/http_exchange.h"

#include "core/api_base.h"
#include "core/async_wait.h"
#include "core/contracts/json_fields.h"
#include "core/session_clock.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace qm {

namespace {

constexpr auto kJson = "application/json";

// Suspends until the answer's head (or the end of the exchange) arrives, or `timeout` passes.
QCoro::Task<bool> waitForHead(HttpExchange* exchange, std::chrono::milliseconds timeout)
{
    WaitWake wake;
    bool arrived = false;
    const auto onArrival = [&arrived, &wake] {
        arrived = true;
        Q_EMIT wake.woke();
    };
    QObject::connect(exchange, &HttpExchange::headArrived, &wake, onArrival);
    QObject::connect(exchange, &HttpExchange::finished, &wake, onArrival);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &wake, &WaitWake::woke);
    timer.start(timeout);
    co_await qCoro(&wake, &WaitWake::woke);
    co_return arrived;
}

AccountException networkError(QString message)
{
    return AccountException(AccountError::network, std::move(message));
}

AccountException statusError(int status)
{
    switch (status) {
    case 401:
        return AccountException(AccountError::invalidCredentials);
    case 404:
        return AccountException(AccountError::notFound);
    case 409:
        return AccountException(AccountError::conflict);
    case 413:
        return AccountException(AccountError::payloadTooLarge);
    case 422:
        return AccountException(AccountError::validationFailed);
    case 429:
        return AccountException(AccountError::rateLimited);
    default:
        return AccountException(QStringLiteral("http_") + QString::number(status));
    }
}

bool isTokenExpired(const ApiClient::Answer& answer)
{
    return answer.status == 401 && ApiClient::errorOf(answer).is(AccountError::tokenExpired);
}

} // namespace

// The pending result of the token renewal in progress, shared by every caller that waits for it.
ApiClient::ApiClient(QString baseUrl, std::shared_ptr<QNetworkAccessManager> http, QString languageTag,
                     std::shared_ptr<SecureAccountStateStore> store, ApiTimeouts timeouts)
    : pool_(std::make_shared<HttpConnectionPool>(http ? http->proxy() : QNetworkProxy(QNetworkProxy::DefaultProxy))),
      baseUrl_(withApiPrefix(baseUrl)), languageTag_(std::move(languageTag)),
      store_(std::move(store)), timeouts_(timeouts)
{
}

ApiClient::~ApiClient() = default;

QString ApiClient::withApiPrefix(const QString& baseUrl)
{
    return apiV1Base(baseUrl);
}

AccountException ApiClient::errorOf(const Answer& answer)
{
    const std::optional<Json> parsed = tryParseJson(answer.body);
    const Json* error = nullptr;
    if (parsed && parsed->is_object()) {
        const auto found = parsed->find("error");
        if (found != parsed->end() && found->is_object()) {
            error = &*found;
        }
    }
    if (error == nullptr) {
        return statusError(answer.status);
    }
    const auto code = error->find("code");
    const auto message = error->find("message");
    const bool codeOk = code == error->end() || code->is_string();
    const bool messageOk = message == error->end() || message->is_string();
    if (!codeOk || !messageOk) {
        return statusError(answer.status);
    }
    QString text = message == error->end() ? QString() : jsonString(*message);
    if (answer.status == 429 && !answer.retryAfter.isEmpty()) {
        text = (text.isEmpty() ? QStringLiteral("rate limited") : text)
               + QStringLiteral(" (retry after ") + QString::fromLatin1(answer.retryAfter) + QStringLiteral("s)");
    }
    const QString codeText = code == error->end() ? QStringLiteral("http_") + QString::number(answer.status) : jsonString(*code);
    return AccountException(codeText, text, json::text(*error, "email"));
}

Json ApiClient::decode(const Answer& answer)
{
    if (!answer.ok()) {
        throw errorOf(answer);
    }
    if (answer.body.isEmpty()) {
        return Json::object();
    }
    std::optional<Json> parsed = tryParseJson(answer.body);
    if (!parsed) {
        throw AccountException(AccountError::protocol, QStringLiteral("invalid json"));
    }
    if (parsed->is_object()) {
        return std::move(*parsed);
    }
    Json wrapped = Json::object();
    wrapped["data"] = std::move(*parsed);
    return wrapped;
}

QCoro::Task<ApiClient::Answer> ApiClient::send(QByteArray method, QString path, std::optional<QString> token,
                                              QByteArray accept, std::optional<Json> body, ApiQuery query)
{
    QUrl url(baseUrl_ + path);
    if (!query.isEmpty()) {
        QUrlQuery encoded;
        for (const auto& [key, value] : query) {
            // Every reserved character is encoded, so that a value cannot end its parameter.
            encoded.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                                 QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(encoded.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Accept", accept.isEmpty() ? QByteArray(kJson) : accept},
        {"Accept-Language", languageTag_.toUtf8()},
    };
    QByteArray payload;
    if (body) {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        payload = dumpJson(*body);
    }
    if (token) {
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token->toUtf8()));
    }

    const QPointer<HttpExchange> exchange = new HttpExchange(pool_, method, url, std::move(headers), std::move(payload));
    const auto cleanup = qScopeGuard([exchange] {
        if (exchange) {
            exchange->abort();
            exchange->deleteLater();
        }
    });
    exchange->start();
    const bool headArrived = exchange->isFinished() || co_await waitForHead(exchange.data(), timeouts_.head);
    if (!exchange) {
        throw networkError(QStringLiteral("cancelled"));
    }
    if (!headArrived && !exchange->isFinished()) {
        throw networkError(QStringLiteral("timeout"));
    }
    if (!exchange->isFinished()) {
        const bool finished = co_await waitForSignal(exchange.data(), &HttpExchange::finished, timeouts_.body);
        if (!exchange) {
            throw networkError(QStringLiteral("cancelled"));
        }
        if (!finished && !exchange->isFinished()) {
            throw networkError(QStringLiteral("timeout"));
        }
    }
    if (exchange->error()) {
        throw networkError(*exchange->error());
    }
    Answer answer;
    answer.status = exchange->status();
    answer.body = exchange->body();
    answer.retryAfter = exchange->header("retry-after");
    co_return answer;
}
QCoro::Task<ApiClient::Answer> ApiClient::sendAuthenticated(QByteArray method, QString path, QByteArray accept,
                                                            std::optional<Json> body, ApiQuery query)
{
    const std::optional<AccountState> state = co_await store_->read();
    if (!state || !state->accessToken) {
        throw AccountException(AccountError::tokenExpired, QStringLiteral("not signed in"));
    }
    const QString used = *state->accessToken;
    Answer answer = co_await send(method, path, used, accept, body, query);
    if (!isTokenExpired(answer)) {
        co_return answer;
    }
    // Another call may have renewed the tokens meanwhile: then its token serves.
    const std::optional<AccountState> again = co_await store_->read();
    QString next;
    if (again && again->accessToken && *again->accessToken != used) {
        next = *again->accessToken;
    } else {
        const std::optional<AccountState> renewed = co_await refreshOnce();
        if (!renewed || !renewed->accessToken) {
            throw AccountException(AccountError::tokenExpired);
        }
        next = *renewed->accessToken;
    }
    Answer retried = co_await send(method, path, next, accept, body, query);
    co_return retried;
}

QCoro::Task<Json> ApiClient::request(QByteArray method, QString path, bool auth, std::optional<Json> body, ApiQuery query)
{
    Answer answer;
    if (auth) {
        answer = co_await sendAuthenticated(method, path, kJson, std::move(body), std::move(query));
    } else {
        answer = co_await send(method, path, std::nullopt, kJson, std::move(body), std::move(query));
    }
    Json out = decode(answer);
    co_return out;
}

QCoro::Task<std::optional<AccountState>> ApiClient::refreshOnce()
{
    std::optional<AccountState> renewed = co_await refreshing_.join([this] { return doRefresh(); });
    co_return renewed;
}

QCoro::Task<std::optional<AccountState>> ApiClient::doRefresh()
{
    const std::optional<AccountState> state = co_await store_->read();
    if (!state || !state->refreshToken) {
        co_return std::nullopt;
    }
    Json body = Json::object();
    body["refresh_token"] = state->refreshToken->toStdString();
    const Answer answer = co_await send("POST", QStringLiteral("/auth/refresh"), std::nullopt, kJson, body, {});
    if (!answer.ok()) {
        const AccountException refused = errorOf(answer);
        if (!refused.is(AccountError::tokenReused) && !refused.is(AccountError::tokenExpired)) {
            throw refused;
        }
        AccountState::Changes lost;
        lost.clearTokens = true;
        lost.sessionLost = true;
        co_await store_->write(state->copyWith(lost));
        if (sessionLost_) {
            const SessionLostHook hook = sessionLost_;
            co_await hook(refused);
        }
        co_return std::nullopt;
    }
    const Json renewed = decode(answer);
    const std::optional<QString> access = json::text(renewed, "access_token");
    const std::optional<QString> refresh = json::text(renewed, "refresh_token");
    if (!access || !refresh) {
        throw AccountException(AccountError::protocol, QStringLiteral("refresh answer without tokens"));
    }
    AccountState::Changes rotated;
    rotated.accessToken = access;
    rotated.refreshToken = refresh;
    rotated.sessionLost = false;
    std::optional<AccountState> next = state->copyWith(rotated);
    if (tokensRotated_) {
        const TokensRotatedHook hook = tokensRotated_;
        co_await hook(*access, *refresh);
    } else {
        co_await store_->write(*next);
    }
    co_return next;
}

QCoro::Task<Json> ApiClient::get(QString path, ApiQuery query, bool auth)
{
    Json out = co_await request("GET", std::move(path), auth, std::nullopt, std::move(query));
    co_return out;
}

QCoro::Task<Json> ApiClient::post(QString path, Json body, bool auth, std::optional<QString> bearer)
{
    if (bearer) {
        const Answer answer = co_await send("POST", std::move(path), bearer, kJson, std::move(body), {});
        Json out = decode(answer);
        co_return out;
    }
    Json out = co_await request("POST", std::move(path), auth, std::move(body), {});
    co_return out;
}

QCoro::Task<Json> ApiClient::put(QString path, Json body)
{
    Json out = co_await request("PUT", std::move(path), true, std::move(body), {});
    co_return out;
}

QCoro::Task<Json> ApiClient::patch(QString path, Json body)
{
    Json out = co_await request("PATCH", std::move(path), true, std::move(body), {});
    co_return out;
}

QCoro::Task<Json> ApiClient::deleteResource(QString path, std::optional<Json> body)
{
    Json out = co_await request("DELETE", std::move(path), true, std::move(body), {});
    co_return out;
}

QCoro::Task<QString> ApiClient::getText(QString path)
{
    const ApiQuery query{{QStringLiteral("format"), QStringLiteral("csv")}, {QStringLiteral("limit"), QStringLiteral("500")}};
    const Answer answer = co_await sendAuthenticated("GET", std::move(path), "text/csv", std::nullopt, query);
    if (!answer.ok()) {
        throw errorOf(answer);
    }
    co_return QString::fromUtf8(answer.body);
}

} // namespace qm

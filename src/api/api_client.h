#pragma once

// The one HTTP client of the account server: versioned base URL, shared headers, two time-outs,
// JSON answers, failures as AccountException codes and one shared renewal of the access token.

#include "api/account_state.h"
#include "core/contracts/exceptions.h"
#include "core/json.h"
#include "core/single_flight.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qm {
class HttpConnectionPool;
}

namespace qm {

// Query parameters in the order they are sent.
using ApiQuery = QList<QPair<QString, QString>>;

struct ApiTimeouts {
    // Until the answer's head has arrived.
    std::chrono::milliseconds head{20000};
    // Then until its body has been read.
    std::chrono::milliseconds body{20000};
};

class ApiClient {
public:
    // Called with the refusal when the server will not renew the session; awaited.
    using SessionLostHook = std::function<QCoro::Task<>(AccountException)>;
    // Called with the new access and refresh tokens after a renewal; awaited. It stores them.
    using TokensRotatedHook = std::function<QCoro::Task<>(QString accessToken, QString refreshToken)>;

    // Requests follow the proxy set on `http`; they go on low-delay connections of the client's own.
    ApiClient(QString baseUrl, std::shared_ptr<QNetworkAccessManager> http, QString languageTag,
              std::shared_ptr<SecureAccountStateStore> store, ApiTimeouts timeouts = {});
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // One trailing "/" dropped, then "/v1" unless the URL already ends so.
    static QString withApiPrefix(const QString& baseUrl);

    const QString& baseUrl() const { return baseUrl_; }
    const QString& languageTag() const { return languageTag_; }
    SecureAccountStateStore& store() { return *store_; }

    void setSessionLostHook(SessionLostHook hook) { sessionLost_ = std::move(hook); }
    void setTokensRotatedHook(TokensRotatedHook hook) { tokensRotated_ = std::move(hook); }

    // Every path begins with "/". Results are JSON objects.
    QCoro::Task<Json> get(QString path, ApiQuery query = {}, bool auth = true);
    // Unauthenticated unless `auth`. With `bearer` that token is sent as it is: the store is not
    // read and nothing is renewed.
    QCoro::Task<Json> post(QString path, Json body, bool auth = false, std::optional<QString> bearer = std::nullopt);
    QCoro::Task<Json> put(QString path, Json body);
    QCoro::Task<Json> patch(QString path, Json body);
    QCoro::Task<Json> deleteResource(QString path, std::optional<Json> body = std::nullopt);
    // An authenticated CSV export ("format" = "csv", "limit" = "500").
    QCoro::Task<QString> getText(QString path);

    // One answer as it came.
    struct Answer {
        int status = 0;
        QByteArray body;
        QByteArray retryAfter;
        bool ok() const { return status >= 200 && status <= 299; }
    };
    // The error of an answer that is not a success.
    static AccountException errorOf(const Answer& answer);
    // The JSON object of a successful answer; throws the error of any other.
    static Json decode(const Answer& answer);

private:
    QCoro::Task<Answer> send(QByteArray method, QString path, std::optional<QString> token, QByteArray accept,
                             std::optional<Json> body, ApiQuery query);
    // Sends with the stored access token, renewing it once when the server says it expired.
    QCoro::Task<Answer> sendAuthenticated(QByteArray method, QString path, QByteArray accept,
                                          std::optional<Json> body, ApiQuery query);
    QCoro::Task<Json> request(QByteArray method, QString path, bool auth, std::optional<Json> body, ApiQuery query);
    QCoro::Task<std::optional<AccountState>> refreshOnce();
    QCoro::Task<std::optional<AccountState>> doRefresh();

    // Account, relay and MCP requests go on connections of their own, kept between requests.
    std::shared_ptr<HttpConnectionPool> pool_;
    QString baseUrl_;
    QString languageTag_;
    std::shared_ptr<SecureAccountStateStore> store_;
    ApiTimeouts timeouts_;
    // Concurrent calls that find the token expired renew it once.
    SingleFlight<std::optional<AccountState>> refreshing_;
    SessionLostHook sessionLost_;
    TokensRotatedHook tokensRotated_;
};

} // namespace qm

#pragma once

// The account server, as a server of ours that speaks its HTTP API on 127.0.0.1: accounts keyed
// by e-mail that keep what registration sent (auth key, KDF parameters and salt, wrapped keys),
// e-mail codes the test can read, TOTP checked per RFC 6238, access tokens that expire and
// refresh tokens that rotate once (a reused one ends its session), vault rows with one revision
// counter per account, and injected faults. It keeps its state across requests, so that several
// clients (devices) can share one server.

#include "core/json.h"

#include <QAbstractHttpServer>
#include <QSslConfiguration>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpSocket;

namespace qm::test {

// One request as the server received it.
struct FakeAccountRequest {
    QByteArray method;
    QString path; // below "/v1", percent-encoding kept
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    // The body as JSON; null when it is empty or not JSON.
    Json json() const;
};

// An answer that replaces the server's own, for fault injection.
struct FakeAccountFault {
    enum class Kind {
        answer,    // status, body and headers as given
        stallHead, // never answers
        stallBody, // sends the head (with a Content-Length) and part of the body, then nothing
    };
    Kind kind = Kind::answer;
    int status = 500;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;

    static FakeAccountFault error(int status, const QString& code, const QString& message = {});
    static FakeAccountFault rateLimited(int retryAfterSeconds, const QString& message = {});
    static FakeAccountFault html(int status);
    static FakeAccountFault raw(int status, QByteArray body, QByteArray contentType = "text/plain");
    static FakeAccountFault stalledHead();
    static FakeAccountFault stalledBody();
};

class FakeAccountServer : public QAbstractHttpServer {
public:
    struct Device {
        QString id;
        QString name;
        QString platform;
        QString store;
        QDateTime lastSeenAt;
    };
    struct Row {
        qint64 revision = 0;
        bool deleted = false;
        std::optional<QString> blob;
    };
    struct Account {
        qint64 id = 0;
        QString email;
        QByteArray authKey; // decoded bytes, compared exactly
        Json kdf;
        QString kdfSalt;
        QString wrappedVaultKey;
        QString recoveryWrappedVaultKey;
        QByteArray recoveryAuthKey;
        QString locale;
        bool verified = false;
        QString emailCode;
        int codesSent = 0;
        QByteArray totpSecret; // raw bytes; empty without two-factor sign-in
        bool totpEnabled = false;
        bool passwordChangeRequired = false;
        std::map<QString, Device> devices;
        // Vault rows by id, and the account's revision counter.
        std::map<QString, Row> rows;
        qint64 vaultRevision = 0;
    };
    struct Session {
        qint64 accountId = 0;
        QString deviceId;
        qint64 family = 0;
        QDateTime expiresAt;
    };

    FakeAccountServer();
    // The same over HTTPS with this server configuration (its certificate and key).
    explicit FakeAccountServer(const QSslConfiguration& tls);
    ~FakeAccountServer() override;

    // "http://127.0.0.1:<port>" (the client adds "/v1").
    QUrl baseUrl() const { return baseUrl_; }
    // Stops accepting connections: later requests meet a refused connection.
    void stopListening();

    // --- Requests seen
    const std::vector<FakeAccountRequest>& requests() const { return requests_; }
    // How many requests had this method and path (below "/v1").
    int count(const QByteArray& method, const QString& path) const;
    // Requests with this method and path, in order.
    std::vector<FakeAccountRequest> requestsTo(const QByteArray& method, const QString& path) const;
    void clearRequests() { requests_.clear(); }
    // Called with each request before the server handles it (to act as another device meanwhile).
    std::function<void(const FakeAccountRequest&)> onRequest;

    // --- Faults: the next requests to `path` (any method) get these answers, in order.
    void inject(const QString& path, FakeAccountFault fault);
    // Every login is refused with this code (for example "totp_setup_required") until cleared.
    void setLoginError(std::optional<QString> code) { loginError_ = std::move(code); }

    // --- Accounts
    Account* account(const QString& email);
    const Account* account(const QString& email) const;
    Account* accountById(qint64 id);
    // The code last mailed to `email`, empty when none.
    QString emailCode(const QString& email) const;
    // Turns two-factor sign-in on with a new secret; gives the secret in Base32.
    QString enableTotp(const QString& email);
    // The RFC 6238 code of `email`'s secret at `at` (now when not given).
    QString totpCode(const QString& email, std::optional<QDateTime> at = std::nullopt) const;
    static QString totpCodeFor(const QByteArray& secret, qint64 unixSeconds);
    static QString base32(const QByteArray& bytes);

    // --- Vault rows
    // A row as another device's push would leave it; gives its revision.
    qint64 putRow(const QString& email, const QString& id, std::optional<QString> blob);

    // --- Sessions
    std::chrono::seconds accessTokenLifetime{900};
    // Every access token issued so far is expired from now on.
    void expireAccessTokens();
    void expireAccessToken(const QString& token);
    // Access tokens that are still valid.
    int liveSessions() const;
    // The access tokens given back with a logout, in order.
    const QStringList& loggedOutTokens() const { return loggedOut_; }

    // --- Releases and their downloads
    // The answer of GET /v1/app/releases (the request's query is kept in `requests()`).
    Json releases = Json::object();
    // A file served at GET /downloads/<name> (not below "/v1"), written `chunk` bytes at a time
    // (all at once when 0), with a Content-Length only when `announceLength`.
    struct Download {
        QByteArray bytes;
        qsizetype chunk = 0;
        bool announceLength = true;
    };
    void putDownload(const QString& name, Download download) { downloads_[name] = std::move(download); }
    // The URL of a file put with `putDownload`.
    QString downloadUrl(const QString& name) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        int status = 200;
        Json body = Json::object();
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    static Reply ok(Json body = Json::object());
    static Reply fail(int status, const QString& code, const QString& message = {});

    Reply route(const FakeAccountRequest& request);
    // The session of the request's bearer token; sets `refusal` when there is none.
    Session* authorize(const FakeAccountRequest& request, Reply& refusal);

    Reply prelogin(const Json& body);
    Reply login(const Json& body);
    Reply registerAccount(const Json& body);
    Reply verifyEmail(const Json& body);
    Reply resendCode(const Json& body);
    Reply refresh(const Json& body);
    Reply logout(const FakeAccountRequest& request);
    Reply getAccount(const Session& session);
    Reply deleteAccount(const Session& session, const Json& body);
    Reply pullRows(const Session& session, const QUrlQuery& query);
    Reply pushRows(const Session& session, const Json& body);

    // A sign-in answer with a new session for this account and device.
    Reply signInAnswer(Account& account, const QString& deviceId);
    void mailCode(Account& account);
    bool totpMatches(const Account& account, const QString& code) const;
    void endFamily(qint64 family);

    QUrl baseUrl_;
    std::vector<FakeAccountRequest> requests_;
    std::map<QString, std::deque<FakeAccountFault>> faults_;
    std::optional<QString> loginError_;
    std::map<QString, Account> accounts_; // by folded e-mail
    qint64 nextAccountId_ = 1000;
    qint64 nextFamily_ = 1;
    std::map<QString, Session> sessions_;            // by access token
    std::map<QString, std::pair<qint64, bool>> refreshTokens_; // token → family, used
    QStringList loggedOut_;

    // Releases and their downloads.
    Reply releasesAnswer() const;
    bool serveDownload(const FakeAccountRequest& request, QTcpSocket* socket);
    std::map<QString, Download> downloads_;
};

} // namespace qm::test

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
        // Identities linked to the account: provider word → the identity's e-mail.
        std::map<QString, QString> identities;
        // Passkeys by credential id, as their records.
        std::map<QString, Json> passkeys;
        QByteArray pendingTotpSecret; // an enrolment not yet confirmed
        bool productUpdates = false;
        int pushTokenRemovals = 0;
        // Account events (oldest first) and security events (newest first), as sent.
        std::vector<Json> events;
        std::vector<Json> securityEvents;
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

    // --- Identities and passkeys
    // Which providers "/auth/providers" offers, as its "providers" value.
    Json providers = Json{{"google", Json{{"web", true}}}, {"apple", Json{{"web", true}}}};
    // The identity that the provider vouches for at the next start page: its e-mail.
    void setNextIdentity(const QString& email) { nextIdentityEmail_ = email; }
    // A code as the start page would give it, without a browser.
    QString issueIdentityCode(const QString& provider, const QString& email, const QString& challenge);
    // An identity linked to `accountEmail` directly.
    void linkIdentity(const QString& accountEmail, const QString& provider, const QString& identityEmail);

    // --- Account and security events
    // Appends an account event with the next id; gives the id.
    qint64 addAccountEvent(const QString& email, Json event);
    // Puts a security event in front of the account's list.
    void addSecurityEvent(const QString& email, Json event);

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

    // --- Relay machines (fake_account_server_relay.cpp): one set for the whole server.
    struct RelayActivation {
        QString userCode;  // "ABCD-EFGH"
        Json lookup;       // the lookup answer, "id" included
    };
    struct RelayMachineRecord {
        Json machine;                          // as listed, without "item_ids"
        std::map<QString, Json> items;         // item id -> {"id", "type", "blob"}
        Json approveBody;                      // what the approval sent
    };
    struct RelayState {
        std::map<QString, RelayActivation> activations; // by activation id
        std::map<QString, RelayMachineRecord> machines; // by machine id, listed in id order
        std::vector<Json> log;                          // entries, newest first
        std::vector<Json> confirmations;
        QStringList answeredConfirmations;              // "approve:<id>" / "deny:<id>"
        Json telegram = Json::object();
        bool telegramSends = true;
        QStringList passkeyTickets;                     // issued, each usable once
    };
    RelayState relay;
    // A pending activation; gives its id.
    QString addRelayActivation(const QString& userCode, Json lookup);
    // --- MCP relay (fake_account_server_mcp.cpp): queued tool calls, their answers, grants and
    // pending client authorizations, one set for the whole server.
    struct McpState {
        std::vector<Json> queued;              // handed out, and dropped, by the next poll
        QStringList handedOut;                 // ids of requests a poll gave out
        std::map<QString, Json> answers;       // request id -> the posted body
        std::optional<Json> pollAfter = Json(1); // the poll's "poll_after"; none leaves it out
        std::vector<Json> grants;
        std::map<QString, Json> authorizations; // by id, with their "user_code"
        QStringList decisions;                 // "approve:<id>" / "deny:<id>"
        bool revokedAll = false;
    };
    McpState mcp;
    // A tool call for the next poll; gives its id.
    QString queueMcpRequest(Json request);
    // A pending authorization for `userCode`; gives its id.
    QString addMcpAuthorization(const QString& userCode, Json info);
    // The relay's ticket endpoints ("/relay/listen", "/relay/connect"), answered by the fake relay
    // (fake_relay_broker.h) with a status and a body for the request's device; none for other paths.
    std::function<std::optional<std::pair<int, Json>>(const FakeAccountRequest&, const QString& deviceId)> relayTickets;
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
    // The relay-machine, relay-confirmation and Telegram endpoints; none for other paths.
    std::optional<Reply> routeRelay(const FakeAccountRequest& request, const Session& session);
    // Whether `proof` is a valid second factor for the session's account.
    bool relaySecondFactorOk(const Session& session, const Json& proof);
    // The MCP relay endpoints; none for other paths.
    std::optional<Reply> routeMcp(const FakeAccountRequest& request, const Session& session);

    // Sign-in with an identity or a passkey, recovery and the providers' pages: no token needed.
    std::optional<Reply> routeSignInExtras(const FakeAccountRequest& request, const Json& body);
    // Credentials, devices, events and preferences of the signed-in account.
    std::optional<Reply> routeAccountExtras(Session& session, const FakeAccountRequest& request, const Json& body);
    Reply identityStart(const QString& provider, const QUrlQuery& query);
    Reply exchange(const Json& body);
    Reply passkeySignIn(const Json& body);
    Reply recoverFinish(const Json& body);
    Reply recoverReset(const Json& body);
    Reply securityEventAction(Account& account, const QString& id, const QString& action);
    bool proofMatches(const Account& account, const Json& body) const;
    // The refusal of a missing or wrong two-factor code, when the account has two-factor sign-in.
    std::optional<Reply> totpRefusal(const Account& account, const Json& body) const;
    void recordDevice(Account& account, const Json& device);
    // Ends the account's sessions (access and refresh tokens): all, all but one device's, or one device's.
    void endSessions(qint64 accountId, const std::optional<QString>& keepDevice = std::nullopt,
                     const std::optional<QString>& onlyDevice = std::nullopt);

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
    struct IdentityCode {
        QString provider;
        QString email;
        QString challenge;
    };
    std::map<QString, IdentityCode> identityCodes_;
    QString nextIdentityEmail_;
    std::map<QString, QString> passkeyTickets_; // ticket → challenge
    std::map<QString, QString> recoverTokens_;  // token → folded e-mail
    qint64 nextEventId_ = 1;

    // Releases and their downloads.
    Reply releasesAnswer() const;
    bool serveDownload(const FakeAccountRequest& request, QTcpSocket* socket);
    std::map<QString, Download> downloads_;
};

} // namespace qm::test

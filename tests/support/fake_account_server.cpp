/*
 * Answers account API requests from maps held in memory, so that client code can be exercised over
 * real sockets. handleRequest records the request, runs the test's callback, then tries an
 * injected fault, a download and last an endpoint picked by route. Endpoints that need no token
 * are matched first; authorize then finds the session, and the handlers behind it rely on its
 * account existing. Accounts are keyed by folded e-mail, sessions refer to them by id, and a
 * family number ties together the access and refresh tokens of one sign-in. Pulls and pushes of
 * vault rows depend on the same revision counter in the account, which gives paging its order and
 * conflicts their test.
 */
#include "support/fake_account_server.h"
#include "support/fake_account_server_util.h"

#include "core/contracts/json_fields.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMessageAuthenticationCode>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace qm::test {

namespace fake_account {

QString folded(const QString& email)
{
    return email.trimmed().toLower();
}

// Id128 gives 32 hex digits without braces or dashes, so a token is the prefix plus 32 characters
// and can stand in a header unescaped.
QString newToken(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// Decides whether registration accepts the client's KDF parameters. "m" and "t" must be present,
// because their fallback of -1 fails the comparison; "algo" and "p" may be left out and then count
// as "argon2id" and 1. For example {"m": 19456, "t": 2} passes, and {"m": 19456} does not.
bool meetsMinimum(const Json& kdf)
{
    if (!kdf.is_object()) {
        return false;
    }
    const auto number = [&](const char* key, qint64 fallback) -> qint64 {
        const auto found = kdf.find(key);
        if (found == kdf.end()) {
            return fallback;
        }
        // A value of another type, such as the string "3", becomes -1 and so fails the minimum
        // instead of throwing from get.
        return found->is_number() ? found->get<qint64>() : -1;
    };
    const std::optional<QString> algo = json::text(kdf, "algo");
    return algo.value_or(QStringLiteral("argon2id")) == QLatin1String("argon2id") && number("m", -1) >= 19456
           && number("t", -1) >= 2 && number("p", 1) >= 1;
}

} // namespace fake_account

using namespace fake_account;

namespace {

// The form in which pullRows sends a row. A row without a blob carries an explicit null, so the
// key is present for deleted rows too.
Json rowJson(const QString& id, const FakeAccountServer::Row& row)
{
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["revision"] = row.revision;
    out["deleted"] = row.deleted;
    out["blob"] = row.blob ? Json(row.blob->toStdString()) : Json(nullptr);
    return out;
}

} // namespace

// The first match wins when a header was sent more than once.
QByteArray FakeAccountRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

Json FakeAccountRequest::json() const
{
    return tryParseJson(body).value_or(Json(nullptr));
}

// Builds the same {"error": {"code", "message"}} envelope as FakeAccountServer::fail, so a client
// can't tell an injected error from one of the server's own. An empty message leaves the key out.
FakeAccountFault FakeAccountFault::error(int status, const QString& code, const QString& message)
{
    Json error = Json::object();
    error["code"] = code.toStdString();
    if (!message.isEmpty()) {
        error["message"] = message.toStdString();
    }
    Json body = Json::object();
    body["error"] = error;
    FakeAccountFault fault;
    fault.status = status;
    fault.body = dumpJson(body);
    return fault;
}

// Goes through error for the body and adds the wait as a header in whole seconds, so 30 is sent as
// "Retry-After: 30".
FakeAccountFault FakeAccountFault::rateLimited(int retryAfterSeconds, const QString& message)
{
    FakeAccountFault fault = error(429, QStringLiteral("rate_limited"), message);
    fault.headers.push_back({"Retry-After", QByteArray::number(retryAfterSeconds)});
    return fault;
}

// An error whose body is not JSON, for testing a client that expects the error envelope and gets a
// page instead.
FakeAccountFault FakeAccountFault::html(int status)
{
    return raw(status, "<html><body><h1>Bad gateway</h1></body></html>", "text/html");
}

FakeAccountFault FakeAccountFault::raw(int status, QByteArray body, QByteArray contentType)
{
    FakeAccountFault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

// Only the kind matters here: handleRequest returns before it looks at the status, body or headers
// of a stalled fault.
FakeAccountFault FakeAccountFault::stalledHead()
{
    FakeAccountFault fault;
    fault.kind = Kind::stallHead;
    return fault;
}

FakeAccountFault FakeAccountFault::stalledBody()
{
    FakeAccountFault fault;
    fault.kind = Kind::stallBody;
    return fault;
}

FakeAccountServer::FakeAccountServer()
{
    // Port 0 lets the system pick a free port, so several servers can run side by side. listen
    // returns the port it got, or 0 on failure, which is why the base URL can be built only
    // afterwards.
    const quint16 port = listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    baseUrl_ = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

FakeAccountServer::FakeAccountServer(const QSslConfiguration& tls)
{
    // Must come before listen: the configuration applies to the next listen call, and a port
    // opened earlier would speak plain HTTP.
    sslSetup(tls);
    const quint16 port = listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    baseUrl_ = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
}

FakeAccountServer::~FakeAccountServer() = default;

void FakeAccountServer::stopListening()
{
    // Gone for clients too: the connections they keep open end with the listening.
    for (QTcpServer* listener : servers()) {
        listener->close();
        // Accepted sockets are children of their listener, and closing the listener leaves them
        // open. abort drops them at once without sending what is still buffered, so a client with
        // a kept-alive connection notices too.
        for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>()) {
            socket->abort();
        }
    }
}

// Writes without the base revision check that pushRows makes, but draws from the same counter, so
// the next pull with an older "since" picks the row up. No blob means a deleted row. Real
// revisions start at 1, so the 0 for an unknown account can't be mistaken for one.
qint64 FakeAccountServer::putRow(const QString& email, const QString& id, std::optional<QString> blob)
{
    Account* found = account(email);
    if (found == nullptr) {
        return 0;
    }
    Row& row = found->rows[id];
    row.revision = ++found->vaultRevision;
    row.deleted = !blob.has_value();
    row.blob = std::move(blob);
    return row.revision;
}

int FakeAccountServer::count(const QByteArray& method, const QString& path) const
{
    return static_cast<int>(requestsTo(method, path).size());
}

std::vector<FakeAccountRequest> FakeAccountServer::requestsTo(const QByteArray& method, const QString& path) const
{
    std::vector<FakeAccountRequest> out;
    for (const FakeAccountRequest& request : requests_) {
        if (request.method == method && request.path == path) {
            out.push_back(request);
        }
    }
    return out;
}

// The path must have the form that handleRequest records: "/vault/items", without "/v1" and
// without a query. Faults for one path queue up, and each request to it uses up one.
void FakeAccountServer::inject(const QString& path, FakeAccountFault fault)
{
    faults_[path].push_back(std::move(fault));
}

// Gives a pointer into the map, null for an unknown address. Adding other accounts leaves it
// valid; deleting this one ends it. Registering an unverified address again overwrites the account
// in place, so the pointer then shows the new data.
FakeAccountServer::Account* FakeAccountServer::account(const QString& email)
{
    const auto found = accounts_.find(folded(email));
    return found == accounts_.end() ? nullptr : &found->second;
}

const FakeAccountServer::Account* FakeAccountServer::account(const QString& email) const
{
    const auto found = accounts_.find(folded(email));
    return found == accounts_.end() ? nullptr : &found->second;
}

// Sessions keep the id and not the e-mail, so this walks the whole map, which is keyed by e-mail.
FakeAccountServer::Account* FakeAccountServer::accountById(qint64 id)
{
    for (auto& [email, account] : accounts_) {
        if (account.id == id) {
            return &account;
        }
    }
    return nullptr;
}

QString FakeAccountServer::emailCode(const QString& email) const
{
    const Account* found = account(email);
    return found ? found->emailCode : QString();
}

// Collects bytes in a bit buffer and takes five bits at a time from its top. The byte 0xFF gives
// 31 ("7") and leaves three bits, which are padded with zeros to 28 ("4"), so the result is "74".
// No "=" padding is added; a 20-byte secret needs none, as its 160 bits make exactly 32
// characters.
QString FakeAccountServer::base32(const QByteArray& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        // Old bits run out at the top of the 32-bit buffer, which is harmless: at most four bits
        // are left over from the byte before, so no more than twelve are needed at once.
        buffer = (buffer << 8) | static_cast<quint8>(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0) {
        out += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
    }
    return out;
}

// Calling it again replaces the secret, and codes made from the earlier one stop matching. The
// account keeps the raw bytes, which the HMAC needs; only the caller gets the Base32 text.
QString FakeAccountServer::enableTotp(const QString& email)
{
    Account* found = account(email);
    if (found == nullptr) {
        return {};
    }
    QByteArray secret(20, '\0');
    for (char& c : secret) {
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    found->totpSecret = secret;
    found->totpEnabled = true;
    return base32(secret);
}

QString FakeAccountServer::totpCodeFor(const QByteArray& secret, qint64 unixSeconds)
{
    // RFC 6238: HOTP (RFC 4226) over the 30-second step, HMAC-SHA1, six digits.
    const quint64 counter = static_cast<quint64>(unixSeconds / 30);
    QByteArray message(8, '\0');
    for (int i = 0; i < 8; ++i) {
        // Writes the counter in big-endian order, lowest byte last. Second 59 falls in step 1, so
        // the message is seven zero bytes and then 1.
        message[7 - i] = static_cast<char>((counter >> (8 * i)) & 0xff);
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha1);
    // The low four bits of the last byte choose where the code is read from. The offset is at most
    // 15, so the four bytes read end at index 18 at the latest, inside the 20-byte SHA-1 result.
    const int offset = static_cast<quint8>(mac[19]) & 0x0f;
    // Clearing the top bit keeps the number within 31 bits, so it reads the same whether it is
    // taken as signed or unsigned.
    const quint32 binary = ((static_cast<quint8>(mac[offset]) & 0x7f) << 24) | (static_cast<quint8>(mac[offset + 1]) << 16)
                           | (static_cast<quint8>(mac[offset + 2]) << 8) | static_cast<quint8>(mac[offset + 3]);
    // Pads with zeros to six digits, so 1234 becomes "001234". Codes are compared as text, so the
    // leading zeros count.
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// Looks at the secret alone, not at totpEnabled. A test can pass a time outside the window of
// totpMatches to get a well-formed code that is refused.
QString FakeAccountServer::totpCode(const QString& email, std::optional<QDateTime> at) const
{
    const Account* found = account(email);
    if (found == nullptr || found->totpSecret.isEmpty()) {
        return {};
    }
    return totpCodeFor(found->totpSecret, at.value_or(QDateTime::currentDateTimeUtc()).toSecsSinceEpoch());
}

// Accepts the codes of the previous, current and next 30-second step, to allow for clocks that
// differ a little. With the clock at second 100, which is in step 3, codes made from second 60 up
// to 149 match.
bool FakeAccountServer::totpMatches(const Account& account, const QString& code) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const int step : {-1, 0, 1}) {
        if (totpCodeFor(account.totpSecret, now + step * 30) == code) {
            return true;
        }
    }
    return false;
}

// Moves the expiry back but keeps the entries. authorize can then answer "token_expired" instead
// of "unknown token", and refresh still finds a session from which to copy the account and device.
void FakeAccountServer::expireAccessTokens()
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (auto& [token, session] : sessions_) {
        session.expiresAt = past;
    }
}

void FakeAccountServer::expireAccessToken(const QString& token)
{
    if (const auto found = sessions_.find(token); found != sessions_.end()) {
        found->second.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
    }
}

// Counts access tokens, not sign-ins: one login followed by one refresh gives 2 until the first
// token expires.
int FakeAccountServer::liveSessions() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int live = 0;
    for (const auto& [token, session] : sessions_) {
        live += session.expiresAt > now ? 1 : 0;
    }
    return live;
}

FakeAccountServer::Reply FakeAccountServer::ok(Json body)
{
    Reply reply;
    reply.body = std::move(body);
    return reply;
}

// The error answer of the endpoints. The code is what a client can act on; an empty message is
// left out of the body.
FakeAccountServer::Reply FakeAccountServer::fail(int status, const QString& code, const QString& message)
{
    Json error = Json::object();
    error["code"] = code.toStdString();
    if (!message.isEmpty()) {
        error["message"] = message.toStdString();
    }
    Reply reply;
    reply.status = status;
    reply.body = Json::object();
    reply.body["error"] = error;
    return reply;
}

// Returns true on every path, including those that send nothing, because true tells the base class
// that the request is taken care of. The order matters: recording comes first, so a stalled or
// faulted request still shows up in requests(), and faults come before downloads and endpoints, so
// they can replace either.
bool FakeAccountServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    FakeAccountRequest seen;
    seen.method = QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                                 static_cast<int>(request.method())))
                      .toUpper();
    // Cutting three characters keeps the slash: "/v1/auth/login" becomes "/auth/login". Paths
    // outside "/v1/", such as downloads, stay as they are.
    QString path = request.url().path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1String("/v1/"))) {
        path = path.mid(3);
    }
    seen.path = path;
    seen.query = request.query();
    seen.headers = request.headers();
    seen.body = request.body();
    requests_.push_back(seen);
    // Runs before faults and state are looked at, so the callback can still change the answer to
    // this very request, for instance by calling putRow or inject.
    if (onRequest) {
        onRequest(seen);
    }

    auto pending = faults_.find(path);
    if (pending != faults_.end() && !pending->second.empty()) {
        // A copy, because pop_front destroys the element it was taken from. An emptied queue stays
        // in the map, hence the empty check above.
        const FakeAccountFault fault = pending->second.front();
        pending->second.pop_front();
        switch (fault.kind) {
        case FakeAccountFault::Kind::stallHead:
            return true;
        case FakeAccountFault::Kind::stallBody:
            // Written to the socket directly, since a response object would send a complete
            // answer. The head promises 64 bytes and only 11 follow, so the client is left waiting
            // for the rest.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"partial\":");
            socket->flush();
            return true;
        case FakeAccountFault::Kind::answer: {
            QHttpServerResponse response(fault.contentType, fault.body,
                                         static_cast<QHttpServerResponse::StatusCode>(fault.status));
            for (const auto& [name, value] : fault.headers) {
                response.addHeader(name, value);
            }
            response.write(makeResponder(request, socket));
            return true;
        }
        }
    }

    // Tried before route because a download writes its own bytes to the socket instead of
    // returning a Reply, and needs no token.
    if (serveDownload(seen, socket)) {
        return true;
    }
    const Reply reply = route(seen);
    // A 204 answer has no body, so the empty JSON object that a Reply holds by default must not be
    // sent with it.
    const QByteArray body = reply.status == 204 ? QByteArray() : dumpJson(reply.body);
    QHttpServerResponse response(QByteArray("application/json"), body,
                                 static_cast<QHttpServerResponse::StatusCode>(reply.status));
    for (const auto& [name, value] : reply.headers) {
        response.addHeader(name, value);
    }
    response.write(makeResponder(request, socket));
    return true;
}

// The base class calls this when handleRequest returns false. Unknown endpoints don't come here:
// route answers them with a JSON 404.
void FakeAccountServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound).write(makeResponder(request, socket));
}

// Tells an unknown token from an expired one, so that a client can react to "token_expired" with a
// refresh. `refusal` is set only when null is returned. The pointer leads into sessions_ and ends
// with the entry, so a handler that ends sessions must not use it afterwards.
FakeAccountServer::Session* FakeAccountServer::authorize(const FakeAccountRequest& request, Reply& refusal)
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer ")) {
        refusal = fail(401, QStringLiteral("unauthenticated"), QStringLiteral("no bearer token"));
        return nullptr;
    }
    // 7 is the length of "Bearer " with its space.
    const auto found = sessions_.find(QString::fromUtf8(header.mid(7)));
    if (found == sessions_.end()) {
        refusal = fail(401, QStringLiteral("unauthenticated"), QStringLiteral("unknown token"));
        return nullptr;
    }
    if (found->second.expiresAt <= QDateTime::currentDateTimeUtc()) {
        refusal = fail(401, QStringLiteral("token_expired"), QStringLiteral("access token expired"));
        return nullptr;
    }
    return &found->second;
}

// Matches in order, and the first answer wins. Whatever must work without a valid access token has
// to stand above the call to authorize; a handler placed below it can count on a live session and
// an existing account.
FakeAccountServer::Reply FakeAccountServer::route(const FakeAccountRequest& request)
{
    const Json body = request.json();
    const QByteArray& m = request.method;
    const QString& p = request.path;
    if (m == "GET" && p == QLatin1String("/app/releases")) {
        return releasesAnswer();
    }
    if (m == "POST" && p == QLatin1String("/auth/prelogin")) {
        return prelogin(body);
    }
    if (m == "POST" && p == QLatin1String("/auth/login")) {
        return login(body);
    }
    if (m == "POST" && p == QLatin1String("/auth/register")) {
        return registerAccount(body);
    }
    if (m == "POST" && p == QLatin1String("/auth/verify-email")) {
        return verifyEmail(body);
    }
    if (m == "POST" && p == QLatin1String("/auth/resend-code")) {
        return resendCode(body);
    }
    if (m == "POST" && p == QLatin1String("/auth/refresh")) {
        return refresh(body);
    }
    // Stands before authorize because logout does its own token lookup and doesn't check the
    // expiry, so a client whose access token has run out can still sign off.
    if (m == "POST" && p == QLatin1String("/auth/logout")) {
        return logout(request);
    }
    if (std::optional<Reply> extra = routeSignInExtras(request, body)) {
        return *extra;
    }
    Reply refusal;
    Session* session = authorize(request, refusal);
    if (session == nullptr) {
        return refusal;
    }
    // The handlers below use the result of accountById without a null check, so this test has to
    // stay ahead of them.
    if (accountById(session->accountId) == nullptr) {
        return fail(401, QStringLiteral("unauthenticated"), QStringLiteral("account gone"));
    }
    if (std::optional<Reply> extra = routeAccountExtras(*session, request, body)) {
        return *extra;
    }
    if (p == QLatin1String("/account") && m == "GET") {
        return getAccount(*session);
    }
    if (p == QLatin1String("/account") && m == "DELETE") {
        return deleteAccount(*session, body);
    }
    if (p == QLatin1String("/vault/items") && m == "GET") {
        return pullRows(*session, request.query);
    }
    if (p == QLatin1String("/vault/items") && m == "POST") {
        return pushRows(*session, body);
    }
    if (auto relayReply = routeRelay(request, *session)) {
        return *relayReply;
    }
    if (auto mcpReply = routeMcp(request, *session)) {
        return *mcpReply;
    }
    // The callback is optional, and calling an empty std::function would throw.
    if (relayTickets) {
        if (auto answer = relayTickets(request, session->deviceId)) {
            return Reply{answer->first, answer->second, {}};
        }
    }
    return fail(404, QStringLiteral("not_found"), QStringLiteral("no such endpoint"));
}

FakeAccountServer::Reply FakeAccountServer::prelogin(const Json& body)
{
    const std::optional<QString> email = json::text(body, "email");
    if (!email) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("email required"));
    }
    Json out = Json::object();
    if (const Account* found = account(*email)) {
        out["kdf"] = found->kdf;
        out["kdf_salt"] = found->kdfSalt.toStdString();
        return ok(out);
    }
    // Unknown addresses get parameters too, with a salt of their own, so that an answer does not
    // tell whether an account exists.
    out["kdf"] = Json{{"algo", "argon2id"}, {"m", 19456}, {"t", 2}, {"p", 1}};
    // Derived from the folded address, so repeated questions get the same salt whatever the case;
    // a random one would change between calls and give the missing account away. The first 16 of
    // the hash's 32 bytes become 24 Base64 characters.
    const QByteArray salt = QCryptographicHash::hash(folded(*email).toUtf8(), QCryptographicHash::Sha256).left(16);
    out["kdf_salt"] = salt.toBase64().toStdString();
    return ok(out);
}

// Starts a new family with one access token and one unused refresh token. Each sign-in gets its
// own, so ending one session leaves the account's other devices signed in. accessTokenLifetime is
// read here, so changing it affects only tokens issued later.
FakeAccountServer::Reply FakeAccountServer::signInAnswer(Account& account, const QString& deviceId)
{
    const QString access = newToken("at-");
    const QString refresh = newToken("rt-");
    const qint64 family = nextFamily_++;
    sessions_[access] = Session{account.id, deviceId, family,
                                QDateTime::currentDateTimeUtc().addSecs(accessTokenLifetime.count())};
    refreshTokens_[refresh] = {family, false};
    Json user = Json::object();
    user["id"] = account.id;
    user["email"] = account.email.toStdString();
    user["locale"] = account.locale.toStdString();
    user["password_change_required"] = account.passwordChangeRequired;
    Json out = Json::object();
    out["user"] = user;
    out["wrapped_vault_key"] = account.wrappedVaultKey.toStdString();
    out["access_token"] = access.toStdString();
    out["refresh_token"] = refresh.toStdString();
    return ok(out);
}

// The order of the checks decides which error a client sees. An unknown address and a wrong key
// get the same answer, and "email_unverified" appears only once the key was right. The error set
// by setLoginError comes after both, so a wrong password still gives "invalid_credentials". The
// device is recorded only when the login succeeds.
FakeAccountServer::Reply FakeAccountServer::login(const Json& body)
{
    const std::optional<QString> email = json::text(body, "email");
    const std::optional<QString> authKey = json::text(body, "auth_key");
    const auto device = body.is_object() ? body.find("device") : body.end();
    if (!email || !authKey || !body.is_object() || device == body.end() || !device->is_object()
        || !json::text(*device, "id")) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("email, auth_key and device required"));
    }
    Account* found = account(*email);
    if (found == nullptr || QByteArray::fromBase64(authKey->toLatin1()) != found->authKey) {
        return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("wrong e-mail or password"));
    }
    if (!found->verified) {
        return fail(403, QStringLiteral("email_unverified"), QStringLiteral("confirm your e-mail first"));
    }
    if (loginError_) {
        return fail(401, *loginError_);
    }
    if (std::optional<Reply> refusal = totpRefusal(*found, body)) {
        return *refusal;
    }
    recordDevice(*found, *device);
    return signInAnswer(*found, *json::text(*device, "id"));
}

// Sends nothing; a test reads the code through emailCode(). A new code replaces the one before, so
// only the latest works. It is padded to six digits: 42 becomes "000042".
void FakeAccountServer::mailCode(Account& account)
{
    account.emailCode = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    ++account.codesSent;
}

// A verified account blocks its address, while an unverified one is replaced as a whole, with a
// new id and a new code, so a sign-up that was broken off can be started again. The address only
// has to contain "@".
FakeAccountServer::Reply FakeAccountServer::registerAccount(const Json& body)
{
    const std::optional<QString> email = json::text(body, "email");
    const std::optional<QString> authKey = json::text(body, "auth_key");
    const std::optional<QString> salt = json::text(body, "kdf_salt");
    const std::optional<QString> wrapped = json::text(body, "wrapped_vault_key");
    const std::optional<QString> recoveryWrapped = json::text(body, "recovery_wrapped_vault_key");
    const std::optional<QString> recoveryAuth = json::text(body, "recovery_auth_key");
    const auto kdf = body.is_object() ? body.find("kdf") : body.end();
    if (!email || !email->contains(QLatin1Char('@')) || !authKey || !salt || !wrapped || !recoveryWrapped
        || !recoveryAuth || kdf == body.end() || !meetsMinimum(*kdf)) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("incomplete registration"));
    }
    const QString key = folded(*email);
    if (const Account* existing = account(key); existing != nullptr && existing->verified) {
        return fail(409, QStringLiteral("conflict"), QStringLiteral("an account with this e-mail exists"));
    }
    Account fresh;
    fresh.id = nextAccountId_++;
    fresh.email = email->trimmed();
    fresh.authKey = QByteArray::fromBase64(authKey->toLatin1());
    fresh.kdf = *kdf;
    fresh.kdfSalt = *salt;
    fresh.wrappedVaultKey = *wrapped;
    fresh.recoveryWrappedVaultKey = *recoveryWrapped;
    fresh.recoveryAuthKey = QByteArray::fromBase64(recoveryAuth->toLatin1());
    fresh.locale = json::text(body, "locale").value_or(QStringLiteral("en"));
    // Must come before the assignment, which stores a copy: a code set on `fresh` afterwards would
    // not reach the stored account.
    mailCode(fresh);
    accounts_[key] = fresh;
    return ok();
}

// A code works once, because success clears it. The test for an empty stored code matters for that
// reason: without it, an empty "code" would match after the clearing.
FakeAccountServer::Reply FakeAccountServer::verifyEmail(const Json& body)
{
    const std::optional<QString> email = json::text(body, "email");
    const std::optional<QString> code = json::text(body, "code");
    Account* found = email ? account(*email) : nullptr;
    if (found == nullptr || !code || found->emailCode.isEmpty() || *code != found->emailCode) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("wrong or expired code"));
    }
    found->verified = true;
    found->emailCode.clear();
    return ok();
}

// Gives the same answer for unknown, verified and waiting addresses, so it doesn't tell which
// exist; only a waiting account gets a new code.
FakeAccountServer::Reply FakeAccountServer::resendCode(const Json& body)
{
    const std::optional<QString> email = json::text(body, "email");
    if (Account* found = email ? account(*email) : nullptr; found != nullptr && !found->verified) {
        mailCode(*found);
    }
    return ok();
}

// Ends one sign-in completely, whatever number of refreshes it went through. erase returns the
// next entry, since an iterator to an erased one can't be advanced.
void FakeAccountServer::endFamily(qint64 family)
{
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second.family == family ? sessions_.erase(it) : std::next(it);
    }
    for (auto it = refreshTokens_.begin(); it != refreshTokens_.end();) {
        it = it->second.first == family ? refreshTokens_.erase(it) : std::next(it);
    }
}

// Used refresh tokens stay in the map, marked, so that reuse can be told from an unknown token.
// Say a login gave R1: refreshing marks R1 and issues R2. Sending R1 again gives "token_reused"
// and removes both, and R2 then gets "token_expired".
FakeAccountServer::Reply FakeAccountServer::refresh(const Json& body)
{
    const std::optional<QString> token = json::text(body, "refresh_token");
    const auto found = token ? refreshTokens_.find(*token) : refreshTokens_.end();
    if (found == refreshTokens_.end()) {
        return fail(401, QStringLiteral("token_expired"), QStringLiteral("session ended"));
    }
    // Copied now, because endFamily erases the entry that `found` points to.
    const qint64 family = found->second.first;
    if (found->second.second) {
        // A refresh token used twice was copied: the whole session ends.
        endFamily(family);
        return fail(401, QStringLiteral("token_reused"), QStringLiteral("refresh token reused"));
    }
    found->second.second = true;
    // Earlier access tokens of the session live on until they expire.
    Session previous;
    // Takes the account and device from a session of the same family. Which one is found makes no
    // difference to those two, since they are carried over from the sign-in; the family and expiry
    // are set anew below.
    for (const auto& [token, session] : sessions_) {
        if (session.family == family) {
            previous = session;
        }
    }
    const QString access = newToken("at-");
    const QString refreshed = newToken("rt-");
    previous.family = family;
    previous.expiresAt = QDateTime::currentDateTimeUtc().addSecs(accessTokenLifetime.count());
    sessions_[access] = previous;
    refreshTokens_[refreshed] = {family, false};
    Json out = Json::object();
    out["access_token"] = access.toStdString();
    out["refresh_token"] = refreshed.toStdString();
    return ok(out);
}

FakeAccountServer::Reply FakeAccountServer::logout(const FakeAccountRequest& request)
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer ")) {
        return fail(401, QStringLiteral("unauthenticated"));
    }
    const QString token = QString::fromUtf8(header.mid(7));
    // Noted before the lookup, so loggedOutTokens() also shows tokens the server didn't know.
    loggedOut_.push_back(token);
    const auto found = sessions_.find(token);
    if (found == sessions_.end()) {
        return fail(401, QStringLiteral("unauthenticated"));
    }
    endFamily(found->second.family);
    return ok();
}

FakeAccountServer::Reply FakeAccountServer::getAccount(const Session& session)
{
    const Account* found = accountById(session.accountId);
    Json user = Json::object();
    user["id"] = found->id;
    user["email"] = found->email.toStdString();
    user["locale"] = found->locale.toStdString();
    user["password_change_required"] = found->passwordChangeRequired;
    user["totp_enabled"] = found->totpEnabled;
    // Linked means that the provider's word is a key in the map; the identity's e-mail isn't sent.
    user["google_linked"] = found->identities.contains(QStringLiteral("google"));
    user["apple_linked"] = found->identities.contains(QStringLiteral("apple"));
    Json out = Json::object();
    out["user"] = user;
    return ok(out);
}

// A valid token is not enough: the body must also prove the password with the current auth key.
FakeAccountServer::Reply FakeAccountServer::deleteAccount(const Session& session, const Json& body)
{
    Account* found = accountById(session.accountId);
    const std::optional<QString> proof = json::text(body, "current_auth_key");
    if (!proof || QByteArray::fromBase64(proof->toLatin1()) != found->authKey) {
        return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("wrong password"));
    }
    // Read from the account up front: `session` refers to an entry of sessions_ that the loop
    // erases, so it must not be used from there on.
    const qint64 id = found->id;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second.accountId == id ? sessions_.erase(it) : std::next(it);
    }
    // The account keeps the address in the case it was typed, so it has to be folded again to
    // match its key.
    accounts_.erase(folded(found->email));
    return ok();
}

// Sends the rows changed after `since`, oldest change first, deleted ones included so that other
// devices learn of them. With rows at revisions 3, 5 and 8, since=3 and limit=1 give row 5 and
// has_more true; since=5 then gives row 8 and has_more false.
FakeAccountServer::Reply FakeAccountServer::pullRows(const Session& session, const QUrlQuery& query)
{
    Account* found = accountById(session.accountId);
    bool sinceOk = false;
    const qint64 since = query.queryItemValue(QStringLiteral("since")).toLongLong(&sinceOk);
    bool limitOk = false;
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&limitOk);
    // A missing parameter fails the number conversion too, so both have to be sent. since=0 asks
    // for everything, as revisions start at 1.
    if (!sinceOk || !limitOk || since < 0 || limit <= 0) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("since and limit required"));
    }
    std::vector<std::pair<QString, const Row*>> newer;
    for (const auto& [id, row] : found->rows) {
        if (row.revision > since) {
            newer.push_back({id, &row});
        }
    }
    // The map is ordered by row id. Without sorting by revision, a client that continues from the
    // last revision of a page would skip rows.
    std::sort(newer.begin(), newer.end(), [](const auto& a, const auto& b) { return a.second->revision < b.second->revision; });
    Json items = Json::array();
    for (std::size_t i = 0; i < newer.size() && static_cast<int>(i) < limit; ++i) {
        items.push_back(rowJson(newer[i].first, *newer[i].second));
    }
    Json out = Json::object();
    out["items"] = items;
    out["has_more"] = static_cast<int>(newer.size()) > limit;
    // The account's counter, not the last revision on this page: while has_more is true it is
    // ahead of what the client has received.
    out["vault_revision"] = found->vaultRevision;
    return ok(out);
}

// Writes a row only when the client's base_revision is the row's current one; otherwise that item
// is reported as a conflict while the others go on. Items are handled in order, so a second change
// to the same id in one push must know the revision the first one received, or it conflicts.
FakeAccountServer::Reply FakeAccountServer::pushRows(const Session& session, const Json& body)
{
    Account* found = accountById(session.accountId);
    const auto items = body.is_object() ? body.find("items") : body.end();
    if (items == body.end() || !items->is_array()) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("items required"));
    }
    if (items->size() > 100) {
        return fail(413, QStringLiteral("payload_too_large"), QStringLiteral("at most 100 items"));
    }
    Json results = Json::array();
    for (const Json& item : *items) {
        const std::optional<QString> id = json::text(item, "id");
        const auto base = item.is_object() ? item.find("base_revision") : item.end();
        if (!id || base == item.end() || !base->is_number_integer()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("id and base_revision required"));
        }
        const bool deleted = item.value("deleted", false);
        const std::optional<QString> blob = json::text(item, "blob");
        if (!deleted && !blob) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("blob required"));
        }
        const auto existing = found->rows.find(*id);
        // A row that doesn't exist counts as revision 0, so a client creates one by sending
        // base_revision 0.
        const qint64 currentRevision = existing == found->rows.end() ? 0 : existing->second.revision;
        Json result = Json::object();
        result["id"] = id->toStdString();
        if (base->get<qint64>() != currentRevision) {
            result["status"] = "conflict";
            // With a base other than 0 for a row the server doesn't have, the conflict carries no
            // "server" part, as there is nothing to show.
            if (existing != found->rows.end()) {
                Json server = Json::object();
                server["revision"] = existing->second.revision;
                server["deleted"] = existing->second.deleted;
                server["blob"] = existing->second.blob ? Json(existing->second.blob->toStdString()) : Json(nullptr);
                result["server"] = server;
            }
        } else {
            Row& row = found->rows[*id];
            // The new revision comes from the account's counter, not from the row: a row at 4 in
            // an account at 9 goes to 10. This keeps revisions unique within the account, which
            // pullRows needs for its order.
            row.revision = ++found->vaultRevision;
            row.deleted = deleted;
            // Deleting keeps the row as a marker without content, so later pulls can report it; a
            // blob sent along with the deletion is dropped.
            row.blob = deleted ? std::nullopt : blob;
            result["status"] = "ok";
            result["revision"] = row.revision;
        }
        results.push_back(result);
    }
    Json out = Json::object();
    out["results"] = results;
    out["vault_revision"] = found->vaultRevision;
    return ok(out);
}

} // namespace qm::test

namespace qm::test {

// Reads the public field at each request, so a test can change the answer between two calls.
FakeAccountServer::Reply FakeAccountServer::releasesAnswer() const
{
    return ok(releases);
}

QString FakeAccountServer::downloadUrl(const QString& name) const
{
    return baseUrl_.toString() + QStringLiteral("/downloads/") + name;
}

// Writes the HTTP answer by hand, because the pace of the chunks and a missing length are what the
// test wants to control. False means the request isn't for a download and goes on to route; an
// unknown name is answered here with a 404 and so returns true.
bool FakeAccountServer::serveDownload(const FakeAccountRequest& request, QTcpSocket* socket)
{
    static const QString prefix = QStringLiteral("/downloads/");
    if (request.method != "GET" || !request.path.startsWith(prefix)) {
        return false;
    }
    const auto found = downloads_.find(request.path.mid(prefix.size()));
    if (found == downloads_.end()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return true;
    }
    const Download& download = found->second;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (download.announceLength) {
        head += "Content-Length: " + QByteArray::number(download.bytes.size()) + "\r\n";
    } else {
        head += "Connection: close\r\n";
    }
    socket->write(head + "\r\n");
    // A chunk of 0 means everything in one piece, and the lower bound of 1 keeps the step positive
    // for an empty file. Ten bytes with a chunk of 4 go out as 4, 4 and 2, since mid stops at the
    // end of the data.
    const qsizetype step = download.chunk > 0 ? download.chunk : std::max<qsizetype>(1, download.bytes.size());
    for (qsizetype at = 0; at < download.bytes.size(); at += step) {
        socket->write(download.bytes.mid(at, step));
        // Hands each piece to the system at once instead of letting them gather in the socket's
        // buffer.
        socket->flush();
    }
    // Without a Content-Length, the end of the connection is what marks the end of the body.
    // disconnectFromHost first waits for pending data to be written, whereas abort would cut it
    // off.
    if (!download.announceLength) {
        socket->disconnectFromHost();
    }
    return true;
}

} // namespace qm::test

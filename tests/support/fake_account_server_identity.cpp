// The fake account server's sign-in with identities and passkeys, recovery, credentials, devices,
// events and preferences.

#include "support/fake_account_server.h"
#include "support/fake_account_server_util.h"

#include "core/contracts/json_fields.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

namespace qm::test {

using namespace fake_account;

namespace {

// Turns a PKCE verifier into the form its challenge was sent in: SHA-256, then base64url without
// padding, so the 32 hash bytes become 43 characters. Both places that spend an identity code
// compare this result with the stored challenge as plain text, so a different alphabet or a
// trailing "=" would make a right verifier fail.
QString s256(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Fills n bytes from the system random source. The upper bound of bounded() is exclusive, so 256
// gives the full byte range 0 to 255. It feeds both the pending TOTP secret and the two-factor
// recovery codes.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return bytes;
}

// Current UTC time as ISO 8601 text with whole seconds, the form the JSON records here keep their
// timestamps in.
QString isoNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// The path's segments below "/v1", each percent-decoded.
QStringList segmentsOf(const QString& path)
{
    // Splitting comes before decoding so that an encoded slash stays inside its segment:
    // "/account/devices/a%2Fb" gives "account", "devices", "a/b". Decoding first would make that
    // four segments and no device route would match. Empty parts are dropped, so the leading slash
    // adds no segment.
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part = QUrl::fromPercentEncoding(part.toLatin1());
    }
    return parts;
}

bool isProvider(const QString& word)
{
    return word == QLatin1String("google") || word == QLatin1String("apple");
}

} // namespace

// Stores the identity together with the PKCE challenge under a fresh code. The code is later spent
// either by exchange() at sign-in or by the link route in routeAccountExtras(), and both need the
// verifier that hashes to this challenge.
QString FakeAccountServer::issueIdentityCode(const QString& provider, const QString& email, const QString& challenge)
{
    const QString code = newToken("idc-");
    identityCodes_[code] = IdentityCode{provider, email, challenge};
    return code;
}

// Links an identity directly, without a code or password proof. The address is folded because
// exchange() compares links with a folded address; stored as given, a link with other letter case
// might not be found. An unknown account is ignored silently.
void FakeAccountServer::linkIdentity(const QString& accountEmail, const QString& provider, const QString& identityEmail)
{
    if (Account* found = account(accountEmail)) {
        found->identities[provider] = folded(identityEmail);
    }
}

// Appends an event and returns its id, or 0 when no account has this email. Ids come from one
// counter shared by the whole server, so within one account they rise but may have gaps. The
// "after" paging of the events route depends on this rising order. An "id" already in the event is
// overwritten.
qint64 FakeAccountServer::addAccountEvent(const QString& email, Json event)
{
    Account* found = account(email);
    if (found == nullptr) {
        return 0;
    }
    const qint64 id = nextEventId_++;
    event["id"] = id;
    found->events.push_back(std::move(event));
    return id;
}

// Puts the event at the front, so the list runs from newest to oldest, the order in which the
// "before" cursor walks it. Unlike addAccountEvent(), no id is assigned: the event must bring its
// own text "id", or the lookup and action routes cannot find it.
void FakeAccountServer::addSecurityEvent(const QString& email, Json event)
{
    if (Account* found = account(email)) {
        found->securityEvents.insert(found->securityEvents.begin(), std::move(event));
    }
}

// Gives the refusal to send back, or nullopt when the request may go on, which is also the answer
// for an account without two-factor codes. A missing code and a wrong one get different error
// names, so a client can tell "ask the user" from "ask again".
std::optional<FakeAccountServer::Reply> FakeAccountServer::totpRefusal(const Account& account, const Json& body) const
{
    if (!account.totpEnabled) {
        return std::nullopt;
    }
    const std::optional<QString> totp = json::text(body, "totp");
    if (!totp) {
        return fail(401, QStringLiteral("totp_required"), QStringLiteral("two-factor code required"));
    }
    if (!totpMatches(account, *totp)) {
        return fail(401, QStringLiteral("totp_invalid"), QStringLiteral("wrong two-factor code"));
    }
    return std::nullopt;
}

// Checks that the caller knows the current password key. The proof is decoded and compared as
// bytes, so its base64 text need not be identical to what was once sent. A body without the field
// never matches.
bool FakeAccountServer::proofMatches(const Account& account, const Json& body) const
{
    const std::optional<QString> proof = json::text(body, "current_auth_key");
    return proof && QByteArray::fromBase64(proof->toLatin1()) == account.authKey;
}

// Creates the device entry or refreshes the one with the same id, so signing in again from a known
// device adds no duplicate. Fields absent from the request become empty rather than keeping their
// old value. Both sign-in paths check beforehand that the id is present.
void FakeAccountServer::recordDevice(Account& account, const Json& device)
{
    const QString id = json::text(device, "id").value_or(QString());
    Device& known = account.devices[id];
    known.id = id;
    known.name = json::text(device, "name").value_or(QString());
    known.platform = json::text(device, "platform").value_or(QString());
    known.store = json::text(device, "store").value_or(QString());
    known.lastSeenAt = QDateTime::currentDateTimeUtc();
}

// Ends an account's sessions, narrowed by two optional filters: keepDevice spares one device,
// onlyDevice limits the effect to one. With sessions on devices a, b and c, keeping a ends b and
// c, while only b ends just b. With neither filter set, all three end.
void FakeAccountServer::endSessions(qint64 accountId, const std::optional<QString>& keepDevice,
                                    const std::optional<QString>& onlyDevice)
{
    // Families are gathered first and ended afterwards, so endFamily() does not run while
    // sessions_ is being walked. Several tokens can belong to one family, in which case its number
    // appears here more than once.
    std::vector<qint64> families;
    for (const auto& [token, session] : sessions_) {
        const bool kept = keepDevice && session.deviceId == *keepDevice;
        const bool other = onlyDevice && session.deviceId != *onlyDevice;
        if (session.accountId == accountId && !kept && !other) {
            families.push_back(session.family);
        }
    }
    for (const qint64 family : families) {
        endFamily(family);
    }
}

// Handles the sign-in and recovery routes that need no session, which is why no Session is passed
// in. nullopt means that no route here matched, and leaves the request to the caller.
std::optional<FakeAccountServer::Reply> FakeAccountServer::routeSignInExtras(const FakeAccountRequest& request,
                                                                              const Json& body)
{
    const QByteArray& m = request.method;
    const QStringList parts = segmentsOf(request.path);
    if (m == "GET" && request.path == QLatin1String("/auth/providers")) {
        Json out = Json::object();
        out["providers"] = providers;
        return ok(out);
    }
    if (m == "GET" && parts.size() == 3 && parts[0] == QLatin1String("auth") && isProvider(parts[1])
        && parts[2] == QLatin1String("start")) {
        return identityStart(parts[1], request.query);
    }
    if (m == "POST" && request.path == QLatin1String("/auth/exchange")) {
        return exchange(body);
    }
    if (m == "POST" && request.path == QLatin1String("/auth/passkey/options")) {
        const QString ticket = newToken("pkt-");
        const QString challenge = newToken("chl-");
        // The challenge is remembered under its ticket; passkeySignIn() accepts a credential only
        // if it repeats this challenge. Registration tickets from "account/passkeys/options" go
        // into the same map.
        passkeyTickets_[ticket] = challenge;
        Json out = Json::object();
        out["options"] = Json{{"challenge", challenge.toStdString()}, {"rpId", "127.0.0.1"}};
        out["ticket"] = ticket.toStdString();
        return ok(out);
    }
    if (m == "POST" && request.path == QLatin1String("/auth/passkey")) {
        return passkeySignIn(body);
    }
    if (m == "POST" && request.path == QLatin1String("/auth/recover/start")) {
        // The answer is the same whether or not the email belongs to an account, so the reply does
        // not reveal which addresses are registered. A missing email is handled like an unknown
        // one.
        if (Account* found = account(json::text(body, "email").value_or(QString()))) {
            mailCode(*found);
        }
        return ok();
    }
    if (m == "POST" && request.path == QLatin1String("/auth/recover/finish")) {
        return recoverFinish(body);
    }
    if (m == "POST" && request.path == QLatin1String("/auth/recover/reset")) {
        return recoverReset(body);
    }
    return std::nullopt;
}

// Plays the provider's consent page: instead of showing one, it redirects straight back to the app
// with a code for the identity preset in nextIdentityEmail_. That field must be set beforehand, or
// the answer is 400. It is not cleared here, so repeated starts yield the same identity until it
// is changed.
FakeAccountServer::Reply FakeAccountServer::identityStart(const QString& provider, const QUrlQuery& query)
{
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));
    const QString state = query.queryItemValue(QStringLiteral("state"));
    if (challenge.isEmpty() || query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256")
        || nextIdentityEmail_.isEmpty()) {
        return fail(400, QStringLiteral("validation_failed"), QStringLiteral("challenge and identity required"));
    }
    QUrl back(QStringLiteral("quillmere://auth"));
    QUrlQuery carried;
    carried.addQueryItem(QStringLiteral("code"), issueIdentityCode(provider, nextIdentityEmail_, challenge));
    // The state goes back as it was received, so the client can match the redirect to the sign-in
    // it began.
    carried.addQueryItem(QStringLiteral("state"), state);
    back.setQuery(carried);
    Reply reply;
    reply.status = 302;
    reply.headers.append({QByteArray("Location"), back.toEncoded()});
    return reply;
}

// Signs in with an identity code by trying three ways in order: an account already linked to the
// identity, an account with the same email that proves its password key, and a new account from
// the "register" material. The code is erased only after the last refusal is ruled out, so a
// client told 409, 404 or "totp_required" can repeat the call with the same code and the missing
// part added.
FakeAccountServer::Reply FakeAccountServer::exchange(const Json& body)
{
    const std::optional<QString> code = json::text(body, "code");
    const std::optional<QString> verifier = json::text(body, "code_verifier");
    const Json* device = json::find(body, "device");
    if (!code || !verifier || device == nullptr || !device->is_object() || !json::text(*device, "id")) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("code, verifier and device required"));
    }
    const auto issued = identityCodes_.find(*code);
    // An unknown code and a wrong verifier give the same reply. The verifier is hashed here
    // because the server was only ever given the challenge.
    if (issued == identityCodes_.end() || s256(*verifier) != issued->second.challenge) {
        return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("unknown code"));
    }
    // Copied out of the map, so the identity does not depend on the entry that is erased further
    // down.
    const IdentityCode identity = issued->second;
    const QString identityEmail = folded(identity.email);

    // Links are searched by provider and folded address, not by the account's own email, so an
    // identity may sign in to an account registered under another address.
    Account* found = nullptr;
    for (auto& [key, candidate] : accounts_) {
        const auto linked = candidate.identities.find(identity.provider);
        if (linked != candidate.identities.end() && linked->second == identityEmail) {
            found = &candidate;
        }
    }
    // Equal addresses alone do not join an identity to an existing account. Without "auth_key" the
    // reply is 409 and names the account's email, so the client can ask for that password; with
    // the right key the link is stored, and the next sign-in finds it in the loop above.
    if (found == nullptr) {
        if (Account* same = account(identityEmail)) {
            const std::optional<QString> proof = json::text(body, "auth_key");
            if (!proof) {
                Reply refusal = fail(409, QStringLiteral("link_proof_required"), QStringLiteral("prove the account"));
                refusal.body["error"]["email"] = same->email.toStdString();
                return refusal;
            }
            if (QByteArray::fromBase64(proof->toLatin1()) != same->authKey) {
                return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("wrong link password"));
            }
            same->identities[identity.provider] = identityEmail;
            found = same;
        }
    }
    // No account by link or by email is left at this point. Without "register" the 404 tells the
    // client that it must first create key material; with it, the same call registers the account.
    if (found == nullptr) {
        const Json* material = json::find(body, "register");
        if (material == nullptr || !material->is_object()) {
            return fail(404, QStringLiteral("account_not_found"), QStringLiteral("no account for this identity"));
        }
        const Json* kdf = json::find(*material, "kdf");
        const auto text = [&](const char* key) { return json::text(*material, key).value_or(QString()); };
        // The kdf pointer is tested before meetsMinimum() dereferences it. The text helper turns a
        // missing field into an empty string, so absent and empty values are refused alike.
        // "kdf_salt" and "locale" are not part of this check.
        if (kdf == nullptr || !meetsMinimum(*kdf) || text("auth_key").isEmpty() || text("wrapped_vault_key").isEmpty()
            || text("recovery_wrapped_vault_key").isEmpty() || text("recovery_auth_key").isEmpty()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("incomplete registration"));
        }
        Account fresh;
        fresh.id = nextAccountId_++;
        fresh.email = identityEmail;
        fresh.authKey = QByteArray::fromBase64(text("auth_key").toLatin1());
        fresh.kdf = *kdf;
        fresh.kdfSalt = text("kdf_salt");
        fresh.wrappedVaultKey = text("wrapped_vault_key");
        fresh.recoveryWrappedVaultKey = text("recovery_wrapped_vault_key");
        fresh.recoveryAuthKey = QByteArray::fromBase64(text("recovery_auth_key").toLatin1());
        fresh.locale = text("locale");
        fresh.verified = true;
        fresh.identities[identity.provider] = identityEmail;
        // The assignment returns a reference to the element inside the map, so found points at the
        // stored account and not at the local fresh. The folded address serves as the key.
        found = &(accounts_[identityEmail] = fresh);
    }
    if (std::optional<Reply> refusal = totpRefusal(*found, body)) {
        return *refusal;
    }
    // Erasing the code here makes it single use: a second exchange with it ends in 401.
    identityCodes_.erase(*code);
    recordDevice(*found, *device);
    return signInAnswer(*found, *json::text(*device, "id"));
}

// Signs in with a passkey. The fake checks no signature: the credential has to repeat the
// challenge of its ticket, and its id has to be registered with some account. No email is needed,
// since the id alone picks the account, and no two-factor code is asked for.
FakeAccountServer::Reply FakeAccountServer::passkeySignIn(const Json& body)
{
    const std::optional<QString> ticket = json::text(body, "ticket");
    const Json* credential = json::find(body, "credential");
    const Json* device = json::find(body, "device");
    if (!ticket || credential == nullptr || !credential->is_object() || device == nullptr || !device->is_object()
        || !json::text(*device, "id")) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("ticket, credential and device required"));
    }
    const auto issued = passkeyTickets_.find(*ticket);
    // Comparing an optional with a string makes a credential without "challenge" unequal, so it is
    // refused here with the same reply as an unknown ticket.
    if (issued == passkeyTickets_.end() || json::text(*credential, "challenge") != issued->second) {
        return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("unknown ticket"));
    }
    // The ticket is spent before the passkey is looked up, so an attempt with an unknown passkey
    // uses it up too and the client has to fetch new options.
    passkeyTickets_.erase(issued);
    const QString id = json::text(*credential, "id").value_or(QString());
    for (auto& [key, candidate] : accounts_) {
        const auto passkey = candidate.passkeys.find(id);
        if (passkey != candidate.passkeys.end()) {
            passkey->second["last_used_at"] = isoNow().toStdString();
            recordDevice(candidate, *device);
            return signInAnswer(candidate, *json::text(*device, "id"));
        }
    }
    return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("unknown passkey"));
}

// Second step of recovery: trades the mailed code plus the recovery key's proof for the vault key
// wrapped under the recovery key, and for a token that permits one reset.
FakeAccountServer::Reply FakeAccountServer::recoverFinish(const Json& body)
{
    Account* found = account(json::text(body, "email").value_or(QString()));
    const std::optional<QString> code = json::text(body, "code");
    const std::optional<QString> key = json::text(body, "recovery_auth_key");
    // A cleared emailCode is empty, so without the isEmpty() test an empty submitted code would
    // equal it. All failures share one reply, so the client cannot tell which part was wrong.
    if (found == nullptr || !code || *code != found->emailCode || found->emailCode.isEmpty() || !key
        || QByteArray::fromBase64(key->toLatin1()) != found->recoveryAuthKey) {
        return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("wrong code or recovery key"));
    }
    // Clearing the code makes it single use; a repeated call with the same code is refused.
    found->emailCode.clear();
    const QString token = newToken("rec-");
    recoverTokens_[token] = folded(found->email);
    Json out = Json::object();
    out["recovery_wrapped_vault_key"] = found->recoveryWrappedVaultKey.toStdString();
    out["recover_token"] = token.toStdString();
    return ok(out);
}

// Last step of recovery: stores the new password key, its derivation settings and the vault key
// wrapped anew. These values belong together, so they are checked as a whole before any is
// written. An incomplete body gets 422 and leaves the token usable for another try.
FakeAccountServer::Reply FakeAccountServer::recoverReset(const Json& body)
{
    const auto token = recoverTokens_.find(json::text(body, "recover_token").value_or(QString()));
    const Json* kdf = json::find(body, "kdf");
    const std::optional<QString> authKey = json::text(body, "auth_key");
    const std::optional<QString> salt = json::text(body, "kdf_salt");
    const std::optional<QString> wrapped = json::text(body, "wrapped_vault_key");
    if (token == recoverTokens_.end()) {
        return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("unknown recovery token"));
    }
    if (kdf == nullptr || !meetsMinimum(*kdf) || !authKey || !salt || !wrapped) {
        return fail(422, QStringLiteral("validation_failed"), QStringLiteral("incomplete reset"));
    }
    // The email must be read from the entry before erase(), which invalidates the iterator. From
    // here on the token is spent, even if the account turns out to be gone.
    Account* found = account(token->second);
    recoverTokens_.erase(token);
    if (found == nullptr) {
        return fail(404, QStringLiteral("not_found"));
    }
    found->authKey = QByteArray::fromBase64(authKey->toLatin1());
    found->kdf = *kdf;
    found->kdfSalt = *salt;
    found->wrappedVaultKey = *wrapped;
    // No device is named as one to keep: sessions opened under the old password are ended and the
    // user signs in again.
    endSessions(found->id);
    return ok();
}

// Handles the routes that need a signed-in session and returns nullopt when none matches. Requests
// are tested from top to bottom, so a new route must not be shadowed by an earlier pattern with a
// wildcard.
std::optional<FakeAccountServer::Reply> FakeAccountServer::routeAccountExtras(Session& session,
                                                                               const FakeAccountRequest& request,
                                                                               const Json& body)
{
    // The result is dereferenced without a test, so the caller must pass a session whose account
    // still exists.
    Account& acct = *accountById(session.accountId);
    const QByteArray& m = request.method;
    const QStringList parts = segmentsOf(request.path);
    // Matches the method and the whole path, where "*" stands for any one segment. {"account",
    // "passkeys", "*"} accepts "/account/passkeys/k1" but not "/account/passkeys", because the
    // segment counts must agree. A match therefore also guarantees that parts[i] exists for each
    // listed word, which the handlers rely on when they index parts.
    const auto is = [&](const char* method, std::initializer_list<const char*> words) {
        if (m != method || parts.size() != static_cast<qsizetype>(words.size())) {
            return false;
        }
        int i = 0;
        for (const char* word : words) {
            if (QLatin1String(word) != QLatin1String("*") && parts[i] != QLatin1String(word)) {
                return false;
            }
            ++i;
        }
        return true;
    };
    const Reply wrongPassword = fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("wrong password"));

    // Identities
    if ((is("POST", {"account", "*"}) || is("DELETE", {"account", "*"})) && isProvider(parts[1])) {
        if (!proofMatches(acct, body)) {
            return wrongPassword;
        }
        if (m == "DELETE") {
            // Erasing a provider that is not linked changes nothing and still answers ok.
            acct.identities.erase(parts[1]);
            return ok();
        }
        // Linking spends the same kind of code as exchange(), with the same verifier check. The
        // code is erased only after success, so a wrong verifier does not use it up.
        const auto issued = identityCodes_.find(json::text(body, "code").value_or(QString()));
        if (issued == identityCodes_.end()
            || s256(json::text(body, "code_verifier").value_or(QString())) != issued->second.challenge) {
            return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("unknown code"));
        }
        acct.identities[parts[1]] = folded(issued->second.email);
        identityCodes_.erase(issued);
        Json user = Json::object();
        user["id"] = acct.id;
        user["email"] = acct.email.toStdString();
        user["locale"] = acct.locale.toStdString();
        Json out = Json::object();
        out["user"] = user;
        return ok(out);
    }

    // Passkeys
    if (is("GET", {"account", "passkeys"})) {
        Json list = Json::array();
        for (const auto& [id, record] : acct.passkeys) {
            list.push_back(record);
        }
        Json out = Json::object();
        out["passkeys"] = list;
        return ok(out);
    }
    if (is("POST", {"account", "passkeys", "options"})) {
        if (!proofMatches(acct, body)) {
            return wrongPassword;
        }
        const QString ticket = newToken("pkr-");
        const QString challenge = newToken("chl-");
        // Kept until "POST /account/passkeys" brings the ticket back with a credential that
        // repeats the challenge.
        passkeyTickets_[ticket] = challenge;
        Json out = Json::object();
        out["options"] = Json{{"challenge", challenge.toStdString()}, {"user", Json{{"name", acct.email.toStdString()}}}};
        out["ticket"] = ticket.toStdString();
        return ok(out);
    }
    if (is("POST", {"account", "passkeys"})) {
        const auto issued = passkeyTickets_.find(json::text(body, "ticket").value_or(QString()));
        const Json* credential = json::find(body, "credential");
        // The null test precedes the dereferences in this chain, and the id test at its end is
        // what allows the unchecked dereference of the id below.
        if (issued == passkeyTickets_.end() || credential == nullptr
            || json::text(*credential, "challenge") != issued->second || !json::text(*credential, "id")) {
            return fail(401, QStringLiteral("invalid_credentials"), QStringLiteral("unknown ticket"));
        }
        passkeyTickets_.erase(issued);
        const QString id = *json::text(*credential, "id");
        Json record = Json::object();
        record["id"] = id.toStdString();
        record["name"] = json::text(body, "name").value_or(QString()).toStdString();
        record["created_at"] = isoNow().toStdString();
        // Null marks a passkey that has not signed in yet; passkeySignIn() replaces it with a
        // time.
        record["last_used_at"] = nullptr;
        record["backed_up"] = false;
        record["transports"] = Json::array({"internal"});
        // Registering an id that the account already holds replaces its record instead of adding a
        // second one.
        acct.passkeys[id] = record;
        Json out = Json::object();
        out["passkey"] = record;
        return ok(out);
    }
    // Renaming needs just the session, while deleting also needs the password proof. The passkey
    // is looked up first, so an unknown id gives 404 even when the proof is wrong.
    if ((is("PATCH", {"account", "passkeys", "*"}) || is("DELETE", {"account", "passkeys", "*"}))) {
        const auto passkey = acct.passkeys.find(parts[2]);
        if (passkey == acct.passkeys.end()) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such passkey"));
        }
        if (m == "DELETE") {
            if (!proofMatches(acct, body)) {
                return wrongPassword;
            }
            acct.passkeys.erase(passkey);
            return ok();
        }
        passkey->second["name"] = json::text(body, "name").value_or(QString()).toStdString();
        Json out = Json::object();
        out["passkey"] = passkey->second;
        return ok(out);
    }

    // Two-factor codes
    if (is("POST", {"account", "totp", "enable"})) {
        if (!proofMatches(acct, body)) {
            return wrongPassword;
        }
        // The new secret stays pending until a code confirms it, so abandoning the setup leaves
        // the current two-factor state as it was. Calling enable again replaces the pending
        // secret, and codes from the earlier one stop confirming. Its 20 bytes are 160 bits, which
        // base32 writes as 32 characters.
        acct.pendingTotpSecret = randomBytes(20);
        const QString secret = base32(acct.pendingTotpSecret);
        Json out = Json::object();
        out["secret"] = secret.toStdString();
        out["otpauth_url"] = (QStringLiteral("otpauth://totp/Quillmere:") + acct.email + QStringLiteral("?secret=")
                              + secret + QStringLiteral("&issuer=Quillmere"))
                                 .toStdString();
        return ok(out);
    }
    if (is("POST", {"account", "totp", "confirm"})) {
        const QString code = json::text(body, "code").value_or(QString());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        bool matches = false;
        // Accepts the code of the current time step and of its neighbours, to allow for clock
        // drift and slow typing. At second 1000 it tries the codes for 970, 1000 and 1030. An
        // empty pending secret matches nothing, so confirm fails unless enable came before it.
        for (const int step : {-1, 0, 1}) {
            matches = matches || (!acct.pendingTotpSecret.isEmpty() && totpCodeFor(acct.pendingTotpSecret, now + step * 30) == code);
        }
        if (!matches) {
            return fail(401, QStringLiteral("totp_invalid"), QStringLiteral("wrong two-factor code"));
        }
        // Only now does the secret become the active one. Clearing the pending copy means that
        // confirming a second time needs a new enable.
        acct.totpSecret = acct.pendingTotpSecret;
        acct.pendingTotpSecret.clear();
        acct.totpEnabled = true;
        Json codes = Json::array();
        for (int i = 0; i < 8; ++i) {
            // Five random bytes in hex give a code of ten characters; the reply carries eight of
            // them.
            codes.push_back(QString::fromLatin1(randomBytes(5).toHex()).toStdString());
        }
        Json out = Json::object();
        out["recovery_codes"] = codes;
        return ok(out);
    }
    if (is("POST", {"account", "totp", "disable"})) {
        if (!proofMatches(acct, body)) {
            return wrongPassword;
        }
        // Turning two-factor off takes both the password proof and a current code. If it is
        // already off, the reply is the same 401 as for a wrong code.
        if (!acct.totpEnabled || !totpMatches(acct, json::text(body, "code").value_or(QString()))) {
            return fail(401, QStringLiteral("totp_invalid"), QStringLiteral("wrong two-factor code"));
        }
        acct.totpEnabled = false;
        acct.totpSecret.clear();
        return ok();
    }

    // Password and recovery key
    if (is("POST", {"account", "password"})) {
        if (!proofMatches(acct, body)) {
            return wrongPassword;
        }
        if (std::optional<Reply> refusal = totpRefusal(acct, body)) {
            return *refusal;
        }
        const Json* kdf = json::find(body, "kdf");
        const std::optional<QString> authKey = json::text(body, "auth_key");
        const std::optional<QString> salt = json::text(body, "kdf_salt");
        const std::optional<QString> wrapped = json::text(body, "wrapped_vault_key");
        const Json* revoke = json::find(body, "revoke_others");
        // "revoke_others" has to be present as a real boolean, so the client must decide
        // explicitly what happens to other sessions. Nothing has been written yet, so a refusal
        // leaves the old password in force.
        if (kdf == nullptr || !meetsMinimum(*kdf) || !authKey || !salt || !wrapped || revoke == nullptr
            || !revoke->is_boolean()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("incomplete password change"));
        }
        acct.authKey = QByteArray::fromBase64(authKey->toLatin1());
        acct.kdf = *kdf;
        acct.kdfSalt = *salt;
        acct.wrappedVaultKey = *wrapped;
        // Lifts the demand that securityEventAction() sets when the user reports an event as not
        // theirs.
        acct.passwordChangeRequired = false;
        if (revoke->get<bool>()) {
            // The caller's own device is spared, so the user who changed the password stays signed
            // in there.
            endSessions(acct.id, session.deviceId);
        }
        return ok();
    }
    if (is("POST", {"account", "recovery-key"})) {
        if (!proofMatches(acct, body)) {
            return wrongPassword;
        }
        const std::optional<QString> wrapped = json::text(body, "recovery_wrapped_vault_key");
        const std::optional<QString> authKey = json::text(body, "recovery_auth_key");
        if (!wrapped || !authKey) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("incomplete recovery key"));
        }
        // The two values must come from the same recovery key: recoverFinish() checks the second
        // one and then hands out the first, which the client has to open with that key. Hence both
        // are required and replaced together.
        acct.recoveryWrappedVaultKey = *wrapped;
        acct.recoveryAuthKey = QByteArray::fromBase64(authKey->toLatin1());
        return ok();
    }

    // Devices
    if (is("GET", {"account", "devices"})) {
        Json list = Json::array();
        for (const auto& [id, device] : acct.devices) {
            Json entry = Json::object();
            entry["id"] = id.toStdString();
            entry["name"] = device.name.toStdString();
            entry["platform"] = device.platform.toStdString();
            entry["last_seen_at"] = device.lastSeenAt.toString(Qt::ISODate).toStdString();
            // Marks the device this request came from, judged by the session's device id.
            entry["current"] = id == session.deviceId;
            entry["last_ip"] = "127.0.0.1";
            list.push_back(entry);
        }
        Json out = Json::object();
        out["devices"] = list;
        return ok(out);
    }
    if (is("DELETE", {"account", "devices", "*"})) {
        // erase() returns the number of entries removed, so 0 means that the account has no such
        // device.
        if (acct.devices.erase(parts[2]) == 0) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such device"));
        }
        // The empty keepDevice leaves onlyDevice as the sole filter, so other devices stay signed
        // in. If the id is the caller's own device, its session ends as well.
        endSessions(acct.id, std::nullopt, parts[2]);
        return ok();
    }

    // Account events
    if (is("GET", {"account", "events"})) {
        // A missing or unreadable "after" becomes 0. A missing "limit" also parses as 0 and is
        // raised to 1, so a page can always hold at least one event.
        const qint64 after = request.query.queryItemValue(QStringLiteral("after")).toLongLong();
        const int limit = std::max(1, request.query.queryItemValue(QStringLiteral("limit")).toInt());
        Json list = Json::array();
        bool more = false;
        for (const Json& event : acct.events) {
            if (event["id"].get<qint64>() <= after) {
                continue;
            }
            // The limit is tested only once a further event is at hand, so has_more is true only
            // if something really follows. With events 1 to 4, after=1 and limit=2, the page holds
            // 2 and 3, last_id is 3 and has_more is true; after=3 then returns 4 with has_more
            // false.
            if (static_cast<int>(list.size()) == limit) {
                more = true;
                break;
            }
            list.push_back(event);
        }
        Json out = Json::object();
        out["has_more"] = more;
        // back() needs a non-empty list. On an empty page "last_id" is left out, and the client
        // keeps the cursor it had.
        if (!list.empty()) {
            out["last_id"] = list.back()["id"];
        }
        out["events"] = list;
        return ok(out);
    }
    if (is("POST", {"account", "events"})) {
        const std::optional<QString> event = json::text(body, "event");
        if (!event) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("event required"));
        }
        Json entry = Json::object();
        entry["event"] = event->toStdString();
        entry["at"] = isoNow().toStdString();
        entry["device"] = json::text(body, "device_name").value_or(QString()).toStdString();
        entry["client"] = json::text(body, "device_client_id").value_or(QString()).toStdString();
        // The entry goes through addAccountEvent() so that it gets its id from the shared counter
        // and stays in paging order.
        addAccountEvent(acct.email, entry);
        return ok();
    }

    // Security events
    if (is("GET", {"security", "events"})) {
        const QUrlQuery& q = request.query;
        // "type" may name several types separated by commas. Skipping empty parts makes a missing
        // parameter an empty list, which counts as no filter.
        const QStringList types = q.queryItemValue(QStringLiteral("type")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString status = q.queryItemValue(QStringLiteral("status"));
        const QString before = q.queryItemValue(QStringLiteral("before"));
        const QString device = q.queryItemValue(QStringLiteral("device"));
        const int limit = std::max(1, q.queryItemValue(QStringLiteral("limit")).toInt());
        // The statuses that a decision can leave behind, grouped under the filter word "decided".
        // They mirror the outcomes in securityEventAction(), so a new outcome there has to be
        // added here too.
        const QStringList decided{QStringLiteral("approved"), QStringLiteral("denied"), QStringLiteral("confirmed"),
                                  QStringLiteral("reported")};
        bool passedCursor = before.isEmpty();
        Json list = Json::array();
        bool more = false;
        int pending = 0;
        for (const Json& event : acct.securityEvents) {
            const QString id = json::text(event, "id").value_or(QString());
            const QString state = json::text(event, "status").value_or(QStringLiteral("seen"));
            // Counted ahead of the cursor and the filters, so pending_count covers the whole
            // account and is the same on each page.
            pending += state == QLatin1String("pending") ? 1 : 0;
            if (!passedCursor) {
                // The event named by "before" is itself skipped, and listing starts with the next
                // older one. If no event has that id, the page stays empty.
                passedCursor = id == before;
                continue;
            }
            const bool typeOk = types.isEmpty() || types.contains(json::text(event, "type").value_or(QString()));
            const bool statusOk = status.isEmpty() || (status == QLatin1String("decided") ? decided.contains(state) : state == status);
            // An event without "device_client_id" does not match when a device is asked for,
            // because an empty optional never equals a string.
            const bool deviceOk = device.isEmpty() || json::text(event, "device_client_id") == device;
            if (!typeOk || !statusOk || !deviceOk) {
                continue;
            }
            if (static_cast<int>(list.size()) == limit) {
                more = true;
                // Goes on instead of breaking off, because the older events must still be counted
                // as pending.
                continue;
            }
            list.push_back(event);
        }
        Json out = Json::object();
        out["events"] = list;
        out["has_more"] = more;
        // The limit is at least 1, so more being true implies a non-empty list and back() is
        // valid. With e5 to e1 and limit 2, the first page is e5, e4 with next_before e4; the next
        // page starts at e3.
        if (more) {
            out["next_before"] = list.back()["id"];
        }
        out["pending_count"] = pending;
        return ok(out);
    }
    if (is("GET", {"security", "events", "*"}) || is("POST", {"security", "events", "*", "*"})) {
        if (m == "POST") {
            return securityEventAction(acct, parts[2], parts[3]);
        }
        for (const Json& event : acct.securityEvents) {
            if (json::text(event, "id") == parts[2]) {
                Json out = Json::object();
                out["event"] = event;
                return ok(out);
            }
        }
        return fail(404, QStringLiteral("not_found"), QStringLiteral("no such event"));
    }

    // Preferences and the push token
    if (is("GET", {"account", "notifications"})) {
        Json out = Json::object();
        out["product_updates"] = acct.productUpdates;
        return ok(out);
    }
    if (is("PATCH", {"account", "notifications"})) {
        const Json* on = json::find(body, "product_updates");
        // A JSON boolean is demanded, so the text "true" is refused, and get<bool>() below cannot
        // meet another type.
        if (on == nullptr || !on->is_boolean()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("product_updates required"));
        }
        acct.productUpdates = on->get<bool>();
        return ok();
    }
    if (is("PATCH", {"account", "locale"})) {
        const std::optional<QString> locale = json::text(body, "locale");
        if (!locale || locale->isEmpty()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("locale required"));
        }
        acct.locale = *locale;
        Json out = Json::object();
        out["locale"] = locale->toStdString();
        return ok(out);
    }
    if (is("DELETE", {"account", "push-token"})) {
        // Removal is merely counted, repeated calls included, which lets a test see how often the
        // client asked for it.
        ++acct.pushTokenRemovals;
        return ok();
    }
    return std::nullopt;
}

// Applies a user's action to one event and returns the changed event. "seen" just marks an event
// as read; other actions are decisions, which the event must still offer in its "actions" list.
FakeAccountServer::Reply FakeAccountServer::securityEventAction(Account& account, const QString& id, const QString& action)
{
    for (Json& event : account.securityEvents) {
        if (json::text(event, "id") != id) {
            continue;
        }
        if (action == QLatin1String("seen")) {
            // Only "new" moves to "seen". A pending or decided event keeps its status, and the
            // call still succeeds, so marking an event twice does no harm.
            if (json::text(event, "status") == QStringLiteral("new")) {
                event["status"] = "seen";
            }
        } else {
            const QStringList offered = json::textList(event, "actions");
            // Checked before the outcome table, so an action that the event does not offer gives
            // 409 even if its name is unknown. The 422 below is left for an offered action that
            // has no outcome here.
            if (!offered.contains(action)) {
                return fail(409, QStringLiteral("conflict"), QStringLiteral("the event no longer takes this action"));
            }
            static const std::map<QString, const char*> outcomes{{QStringLiteral("approve"), "approved"},
                                                                 {QStringLiteral("deny"), "denied"},
                                                                 {QStringLiteral("was_me"), "confirmed"},
                                                                 {QStringLiteral("not_me"), "reported"}};
            const auto outcome = outcomes.find(action);
            if (outcome == outcomes.end()) {
                return fail(422, QStringLiteral("validation_failed"), QStringLiteral("unknown action"));
            }
            event["status"] = outcome->second;
            // Emptying the list makes the decision final: after "approve", a later "deny" finds
            // nothing offered and gets 409.
            event["actions"] = Json::array();
            event["decided_at"] = isoNow().toStdString();
            if (action == QLatin1String("not_me")) {
                // Stays set until a password change through "account/password" clears it.
                account.passwordChangeRequired = true;
                if (const std::optional<QString> device = json::text(event, "device_client_id")) {
                    // The device entry is dropped from the account, and the event gets a stub
                    // marked as revoked in its place, so the event still shows which device was
                    // meant. Events without a device id skip this.
                    account.devices.erase(*device);
                    Json revoked = Json::object();
                    revoked["id"] = device->toStdString();
                    revoked["name"] = "";
                    revoked["revoked"] = true;
                    event["device"] = revoked;
                }
            }
        }
        Json out = Json::object();
        out["event"] = event;
        return ok(out);
    }
    return fail(404, QStringLiteral("not_found"), QStringLiteral("no such event"));
}

} // namespace qm::test

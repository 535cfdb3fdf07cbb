/*
 * Signs an account in by an outside identity or a passkey, and links, unlinks and lists such
 * identities. Both sign-in paths first forget a parked sign-in, then hand the server's answer to
 * finishSignIn. It adopts the session at once if the unlocked vault already holds the same wrapped
 * key, and otherwise parks tokens and wrapped key in pending_. completeGoogleSignIn later opens
 * that key with the master password, while cancelGoogleSignIn gives the session back. A session
 * reaches the rest of the service through adopt_, after the vault has been prepared for it.
 */
#include "api/account_identity.h"

#include "api/account_wire.h"
#include "api/api_client.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/sealed_blob.h"
#include "vault/local_vault.h"

#include <exception>

namespace qm {

using account_wire::base64Of;
using account_wire::preloginParameters;
using account_wire::requireMasterMinimum;

namespace {

std::optional<QString> cleaned(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed().toLower();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Returns a reference into the answer, or to a shared empty object when "user" is missing or not
// an object. The answer must outlive the reference, so no temporary may be passed if the result is
// kept.
const Json& userOf(const Json& answer)
{
    static const Json empty = Json::object();
    const Json* user = json::find(answer, "user");
    return user != nullptr && user->is_object() ? *user : empty;
}

QString providerPath(SocialProvider provider)
{
    return QStringLiteral("/account/") + enumNameQ(provider);
}

} // namespace

AccountIdentity::AccountIdentity(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                                 std::shared_ptr<LocalVault> vault, QString languageTag, SessionAdopter adopt)
    : session_(std::move(session)), client_(std::move(client)), vault_(std::move(vault)),
      languageTag_(std::move(languageTag)), adopt_(std::move(adopt))
{
}

// Does nothing when no sign-in is parked, so callers need not check first. The tokens are wiped
// before the reset because releasing a string does not clear its memory.
void AccountIdentity::dropPending()
{
    if (pending_) {
        wipe(pending_->accessToken);
        wipe(pending_->refreshToken);
        pending_.reset();
    }
}

std::optional<QString> AccountIdentity::pendingIdentityEmail() const
{
    return pending_ ? std::optional<QString>(pending_->email) : std::nullopt;
}

QCoro::Task<std::set<SocialProvider>> AccountIdentity::browserProviders()
{
    const Json answer = co_await client_->get(QStringLiteral("/auth/providers"), {}, false);
    std::set<SocialProvider> offered;
    const Json* providers = json::find(answer, "providers");
    if (providers == nullptr || !providers->is_object()) {
        co_return offered;
    }
    // An entry counts only if its name maps to a SocialProvider value and its "web" flag is set. A
    // name this code does not know is skipped, so a longer list from the server does no harm.
    for (const auto& [name, entry] : providers->items()) {
        const std::optional<SocialProvider> provider = enumFromName<SocialProvider>(std::string_view(name));
        if (provider && entry.is_object() && json::trueOnly(entry, "web")) {
            offered.insert(*provider);
        }
    }
    co_return offered;
}

// The two passwords serve different ends and are handled independently. The link password adds an
// auth_key that proves ownership of an existing account, and the master password adds a "register"
// block built from this device's vault. With neither, only identity, device and an optional code
// are sent. Failures are held back until keys and passwords are wiped, then thrown on.
QCoro::Task<GoogleSignInOutcome> AccountIdentity::signInWithIdentity(SocialIdentity identity, SignInProofs proofs)
{
    dropPending();
    std::optional<QString>& linkPassword = proofs.linkPassword;
    std::optional<QString>& registerPassword = proofs.masterPassword;
    const std::optional<QString> totp = proofs.totp;

    Json body = identity.toJson();
    body["device"] = session_->deviceRecord();
    if (totp) {
        body["totp"] = totp->toStdString();
    }

    // Declared outside the try block so that the cleanup below can still reach the keys when a
    // step in between throws.
    std::optional<MasterKeys> registerKeys;
    std::exception_ptr failure;
    std::optional<AccountException> unverified;
    GoogleSignInOutcome outcome = GoogleSignInOutcome::passwordRequired;
    try {
        if (linkPassword) {
            // The salt and parameters are looked up by address, so without one no auth key can be
            // derived for the link.
            const std::optional<QString> address = cleaned(identity.email);
            if (!address) {
                throw AccountException(AccountError::validationFailed, QStringLiteral("no e-mail for the link proof"));
            }
            Json prelogin = Json::object();
            prelogin["email"] = address->toStdString();
            const Json answer = co_await client_->post(QStringLiteral("/auth/prelogin"), prelogin);
            const auto [params, salt] = preloginParameters(answer);
            // Checked before the derivation, so that the password is never turned into an auth key
            // with weaker parameters than the contract allows.
            requireMasterMinimum(params);
            MasterKeys keys = co_await deriveMasterKeys(salt, *linkPassword, params);
            body["auth_key"] = base64Of(keys.authKey()).toStdString();
            keys.dispose();
        }
        const VaultDocument* document = vault_ ? vault_->document() : nullptr;
        // Without an unlocked vault there is no key material to register. The password is then
        // left unused and the exchange goes out without a "register" block.
        if (registerPassword && document != nullptr && vault_->isUnlocked()) {
            if (!document->recoveryWrappedVaultKey || !document->recoveryAuthKey) {
                throw AccountException(AccountError::recoveryKeyMissing,
                                       QStringLiteral("rotate the recovery key before registering"));
            }
            // The values are copied before the derivation suspends, so nothing after it depends on
            // the document pointer still being valid.
            const KdfParams kdf = document->kdf;
            const QString saltText = document->kdfSalt;
            const QString wrapped = document->wrappedVaultKey;
            const QString recoveryWrapped = *document->recoveryWrappedVaultKey;
            const QString recoveryAuth = *document->recoveryAuthKey;
            registerKeys = co_await deriveMasterKeys(QByteArray::fromBase64(saltText.toLatin1()), *registerPassword, kdf);
            // The auth key and the wrapped vault key are sent together and must belong to the same
            // password. Otherwise the account could be signed in to with a password that does not
            // open its vault key.
            account_wire::assertOpensVault(registerKeys->wrapKey(), wrapped);
            Json material = Json::object();
            material["auth_key"] = base64Of(registerKeys->authKey()).toStdString();
            material["kdf"] = kdf.toJson();
            material["kdf_salt"] = saltText.toStdString();
            material["wrapped_vault_key"] = wrapped.toStdString();
            material["recovery_wrapped_vault_key"] = recoveryWrapped.toStdString();
            material["recovery_auth_key"] = recoveryAuth.toStdString();
            material["locale"] = languageTag_.toStdString();
            body["register"] = material;
        }
        // Disposed of before the request, so the keys do not stay in memory while the server is
        // awaited. The cleanup after the try block disposes of them again, so dispose() must allow
        // a second call.
        if (registerKeys) {
            registerKeys->dispose();
        }
        const Json answer = co_await client_->post(QStringLiteral("/auth/exchange"), std::move(body));
        outcome = co_await finishSignIn(answer, linkPassword);
    } catch (const AccountException& e) {
        if (e.is(AccountError::emailUnverified)) {
            unverified = e;
        }
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (registerKeys) {
        registerKeys->dispose();
    }
    if (linkPassword) {
        wipe(*linkPassword);
    }
    if (registerPassword) {
        wipe(*registerPassword);
    }
    // The status changes in addition to the error, which is still thrown below: the caller gets
    // the exception, and watchers of the status see that a verification is due.
    if (unverified) {
        session_->status().set(AccountStatus::awaitingEmailVerification);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return outcome;
}

// Ends in one of three ways: signedIn, passwordRequired with the sign-in parked, or an exception.
// An answer without wrapped key, access token or refresh token is refused before anything is
// parked or adopted.
QCoro::Task<GoogleSignInOutcome> AccountIdentity::finishSignIn(Json answer, std::optional<QString> linkPassword)
{
    const Json user = userOf(answer);
    session_->rememberAccount(user);
    const QString address = json::text(user, "email").value_or(QString());
    const std::optional<QString> wrapped = json::text(answer, "wrapped_vault_key");
    const std::optional<QString> access = json::text(answer, "access_token");
    const std::optional<QString> refresh = json::text(answer, "refresh_token");
    const std::optional<QString> userId = account_wire::userIdOf(answer);
    if (!wrapped || !access || !refresh) {
        throw AccountException(AccountError::protocol, QStringLiteral("sign-in answer without keys or tokens"));
    }

    // Comes before the vault is bound or pending_ is filled, so a session refused here changes
    // neither.
    co_await account_wire::refuseForeignSession(*client_, vault_.get(), address, userId, *access);

    // Fetched only after the await above, since the vault may have changed while this coroutine
    // was suspended.
    const VaultDocument* document = vault_ ? vault_->document() : nullptr;
    // Equal wrapped text means the unlocked vault already works with the account's vault key, so
    // no password is needed. Any difference in the text takes the longer way through the master
    // password.
    if (document != nullptr && vault_->isUnlocked() && document->wrappedVaultKey == *wrapped) {
        // The sync state is reset and the vault bound before the adopter runs, because adopting a
        // session also starts the sync runs.
        co_await vault_->resetSyncState();
        if (userId) {
            co_await vault_->bindAccount(*userId, address);
        }
        const SessionGrant grant{address, userId, *access, *refresh};
        co_await adopt_(grant);
        co_return GoogleSignInOutcome::signedIn;
    }

    // Parked even when a link password is at hand: completeGoogleSignIn reads its input from
    // pending_, and a password that fails to open the key leaves the sign-in there for another
    // try.
    pending_ = PendingIdentitySession{address, userId, *wrapped, *access, *refresh};
    if (!linkPassword) {
        co_return GoogleSignInOutcome::passwordRequired;
    }
    bool completed = false;
    try {
        co_await completeGoogleSignIn(*linkPassword);
        completed = true;
    } catch (const AccountException& e) {
        // The password that proved the link need not open the vault key; the user is asked for it.
        if (e.is(AccountError::network)) {
            throw;
        }
    }
    co_return completed ? GoogleSignInOutcome::signedIn : GoogleSignInOutcome::passwordRequired;
}

// Fetches the account's parameters, opens the parked wrapped key with the derived key, gives the
// result to the vault and only then adopts the session. If a step before dropPending fails, the
// sign-in stays parked and can be tried again with another password.
QCoro::Task<> AccountIdentity::completeGoogleSignIn(QString masterPassword)
{
    if (!pending_) {
        wipe(masterPassword);
        throw AccountException(AccountError::validationFailed, QStringLiteral("no pending Google sign-in"));
    }
    // A copy: the pending sign-in stays in place until everything has succeeded.
    const PendingIdentitySession pending = *pending_;
    Json prelogin = Json::object();
    prelogin["email"] = pending.email.toStdString();
    const Json answer = co_await client_->post(QStringLiteral("/auth/prelogin"), prelogin);
    const auto [params, salt] = preloginParameters(answer);
    try {
        requireMasterMinimum(params);
    } catch (...) {
        wipe(masterPassword);
        throw;
    }
    MasterKeys keys = co_await deriveMasterKeys(salt, masterPassword, params);
    wipe(masterPassword);
    std::exception_ptr failure;
    SecretBytes vaultKey;
    // The inner try turns a failed unsealing into vaultKeyMismatch, which finishSignIn answers by
    // asking for the password. The outer one holds any failure until the derived keys and the
    // vault key are cleared.
    try {
        try {
            vaultKey = SealedBlob::open(keys.wrapKey(), pending.wrappedVaultKey, SealLabels::vaultKey);
        } catch (const SealException&) {
            throw AccountException(AccountError::vaultKeyMismatch,
                                   QStringLiteral("the account vault key does not open with this password"));
        }
        co_await vault_->adoptKeyMaterial(pending.email, pending.userId, params, salt, vaultKey, pending.wrappedVaultKey);
    } catch (...) {
        failure = std::current_exception();
    }
    keys.dispose();
    vaultKey.clear();
    if (failure) {
        std::rethrow_exception(failure);
    }
    // From here the local copy supplies the tokens, because pending_ has just been wiped and
    // emptied.
    dropPending();
    const SessionGrant grant{pending.email, pending.userId, pending.accessToken, pending.refreshToken};
    co_await adopt_(grant);
}

QCoro::Task<> AccountIdentity::cancelGoogleSignIn()
{
    if (!pending_) {
        co_return;
    }
    // Copied first because dropPending wipes the token. The parked sign-in is gone before the
    // request starts, so it is forgotten even if giving the session back fails.
    const QString token = pending_->accessToken;
    dropPending();
    co_await account_wire::giveBack(*client_, token);
}

// Returns nullopt when the platform delivers no credential. In that case nothing is sent after the
// options request.
QCoro::Task<std::optional<GoogleSignInOutcome>> AccountIdentity::signInWithPasskey(std::shared_ptr<PasskeyPlatform> platform)
{
    dropPending();
    // Said before any request: a platform without passkeys could never answer the server's challenge.
    if (!platform || !platform->available()) {
        throw PasskeyPlatformException(PasskeyPlatformError::unsupported, QStringLiteral("no passkeys on this platform"));
    }
    std::optional<AccountException> unverified;
    std::optional<GoogleSignInOutcome> outcome;
    try {
        const Json options = co_await client_->post(QStringLiteral("/auth/passkey/options"), Json::object());
        const Json* request = json::find(options, "options");
        const Json* ticket = json::find(options, "ticket");
        if (request == nullptr || !request->is_object() || ticket == nullptr) {
            throw AccountException(AccountError::protocol, QStringLiteral("passkey options without a ticket"));
        }
        // The ticket is returned to the server unchanged, whatever its JSON type, next to the
        // credential made for the same options.
        const Json ticketValue = *ticket;
        const std::optional<Json> credential = co_await platform->authenticate(*request);
        if (credential) {
            Json body = Json::object();
            body["ticket"] = ticketValue;
            body["credential"] = *credential;
            body["device"] = session_->deviceRecord();
            const Json answer = co_await client_->post(QStringLiteral("/auth/passkey"), std::move(body));
            // A passkey brings no master password, so this ends in signedIn only if the vault is
            // unlocked with the same wrapped key. Otherwise the sign-in is parked.
            outcome = co_await finishSignIn(answer, std::nullopt);
        }
    } catch (const AccountException& e) {
        if (!e.is(AccountError::emailUnverified)) {
            throw;
        }
        unverified = e;
    }
    if (unverified) {
        session_->status().set(AccountStatus::awaitingEmailVerification);
        throw *unverified;
    }
    co_return outcome;
}

QCoro::Task<bool> AccountIdentity::linkIdentity(QString password, IdentityObtainer obtain)
{
    // The proof is made before the identity is asked for, so a failure here ends the linking
    // before the user is sent to the provider.
    const Json proof = co_await account_wire::proofBody(vault_.get(), std::move(password));
    const std::optional<SocialIdentity> identity = co_await obtain();
    // No identity means nothing was linked: the result is false, not an error, and no request is
    // sent.
    if (!identity) {
        co_return false;
    }
    Json body = identity->toJson();
    body["current_auth_key"] = proof["current_auth_key"];
    const Json answer = co_await client_->post(providerPath(identity->provider), std::move(body), true);
    session_->rememberAccount(userOf(answer));
    co_return true;
}

QCoro::Task<> AccountIdentity::unlinkProvider(SocialProvider provider, QString password)
{
    // The password proof is the whole body of the delete request; the provider is named by the
    // path alone.
    Json body = co_await account_wire::proofBody(vault_.get(), std::move(password));
    co_await client_->deleteResource(providerPath(provider), std::move(body));
}

QCoro::Task<std::set<SocialProvider>> AccountIdentity::linkedProviders()
{
    const Json answer = co_await client_->get(QStringLiteral("/account"));
    std::set<SocialProvider> linked;
    const Json* user = json::find(answer, "user");
    if (user == nullptr || !user->is_object()) {
        co_return linked;
    }
    // The answer also refreshes what the session remembers of the account, so asking for the links
    // has this side effect.
    session_->rememberAccount(*user);
    if (json::trueOnly(*user, "google_linked")) {
        linked.insert(SocialProvider::google);
    }
    if (json::trueOnly(*user, "apple_linked")) {
        linked.insert(SocialProvider::apple);
    }
    co_return linked;
}

} // namespace qm

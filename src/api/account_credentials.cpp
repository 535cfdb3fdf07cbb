/*
 * Carries out the account's passkey, two-factor, password and recovery calls. Calls that take the
 * current password first have it turned into a proof body with the vault's help, then send that
 * body to the server. recoverFinish() gets the vault key back with the recovery key, wraps it
 * under the new password and signs in. rotateRecoveryKey() changes the vault first and keeps the
 * message for the server in unsentRecovery_, which sendUnsentRecoveryKey() sends and clears and
 * dropUnsentRecoveryKey() discards. Raw keys are cleared soon after their last use, so a new step
 * has to read them before that point.
 */
#include "api/account_credentials.h"

#include "api/account_wire.h"
#include "api/api_client.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/sealed_blob.h"
#include "core/passkey_name.h"
#include "vault/local_vault.h"


#include <exception>

namespace qm {

using account_wire::base64Of;

namespace {

QString passkeyPath(const QString& id)
{
    return QStringLiteral("/account/passkeys/") + account_wire::pathSegment(id);
}

// An answer without the record is a protocol error, since the callers need a passkey to return.
AccountPasskey passkeyOf(const Json& answer)
{
    const Json* record = json::find(answer, "passkey");
    if (record == nullptr || !record->is_object()) {
        throw AccountException(AccountError::protocol, QStringLiteral("answer without a passkey"));
    }
    return AccountPasskey::fromJson(*record);
}

QString requiredText(const Json& answer, const char* key)
{
    const std::optional<QString> value = json::text(answer, key);
    if (!value) {
        throw AccountException(AccountError::protocol, QStringLiteral("answer without \"%1\"").arg(QLatin1String(key)));
    }
    return *value;
}

} // namespace

AccountCredentials::AccountCredentials(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                                       std::shared_ptr<LocalVault> vault, QString deviceName, SessionAdopter adopt,
                                       std::function<void()> syncLater)
    : session_(std::move(session)), client_(std::move(client)), vault_(std::move(vault)),
      deviceName_(std::move(deviceName)), adopt_(std::move(adopt)), syncLater_(std::move(syncLater))
{
}

bool AccountCredentials::signedIn() const
{
    return session_->status().value() == AccountStatus::signedIn;
}

// --- Passkeys

QCoro::Task<std::vector<AccountPasskey>> AccountCredentials::listPasskeys()
{
    const Json answer = co_await client_->get(QStringLiteral("/account/passkeys"));
    std::vector<AccountPasskey> passkeys;
    // Read leniently: without a list the result is empty, and elements that are not objects are
    // skipped.
    if (const Json* list = json::find(answer, "passkeys"); list != nullptr && list->is_array()) {
        for (const Json& element : *list) {
            if (element.is_object()) {
                passkeys.push_back(AccountPasskey::fromJson(element));
            }
        }
    }
    co_return passkeys;
}

// Runs in three steps: the proof gets creation options and a ticket from the server, the platform
// makes a credential from the options, and ticket and credential go back together. No credential
// from the platform gives an empty result, and nothing is added.
QCoro::Task<std::optional<AccountPasskey>> AccountCredentials::addPasskey(QString password,
                                                                          std::shared_ptr<PasskeyPlatform> platform)
{
    Json body = co_await account_wire::proofBody(vault_.get(), std::move(password));
    const Json options = co_await client_->post(QStringLiteral("/account/passkeys/options"), std::move(body), true);
    const Json* creation = json::find(options, "options");
    const Json* ticket = json::find(options, "ticket");
    if (creation == nullptr || !creation->is_object() || ticket == nullptr) {
        throw AccountException(AccountError::protocol, QStringLiteral("passkey options without a ticket"));
    }
    // Handed back as it came, whatever its JSON type, so only its presence is tested.
    const Json ticketValue = *ticket;
    const std::optional<Json> credential = co_await platform->registerCredential(*creation);
    if (!credential) {
        co_return std::nullopt;
    }
    Json add = Json::object();
    add["ticket"] = ticketValue;
    add["name"] = defaultPasskeyName(deviceName_).toStdString();
    add["credential"] = *credential;
    const Json answer = co_await client_->post(QStringLiteral("/account/passkeys"), std::move(add), true);
    std::optional<AccountPasskey> added = passkeyOf(answer);
    co_return added;
}

QCoro::Task<AccountPasskey> AccountCredentials::renamePasskey(QString id, QString name)
{
    Json body = Json::object();
    body["name"] = defaultPasskeyName(name).toStdString();
    const Json answer = co_await client_->patch(passkeyPath(id), std::move(body));
    AccountPasskey renamed = passkeyOf(answer);
    co_return renamed;
}

QCoro::Task<> AccountCredentials::deletePasskey(QString id, QString password)
{
    Json body = co_await account_wire::proofBody(vault_.get(), std::move(password));
    co_await client_->deleteResource(passkeyPath(id), std::move(body));
}

// --- Two-factor codes

QCoro::Task<bool> AccountCredentials::totpEnabled()
{
    const Json answer = co_await client_->get(QStringLiteral("/account"));
    const Json* user = json::find(answer, "user");
    // Without a user object the answer is false and the session is left as it was.
    if (user == nullptr || !user->is_object()) {
        co_return false;
    }
    session_->rememberAccount(*user);
    co_return json::trueOnly(*user, "totp_enabled");
}

QCoro::Task<TotpEnrolment> AccountCredentials::totpEnable(QString password)
{
    Json body = co_await account_wire::proofBody(vault_.get(), std::move(password));
    const Json answer = co_await client_->post(QStringLiteral("/account/totp/enable"), std::move(body), true);
    // Both texts are required, so the caller gets a whole enrolment or a protocol error.
    TotpEnrolment enrolment{requiredText(answer, "secret"), requiredText(answer, "otpauth_url")};
    co_return enrolment;
}

QCoro::Task<QStringList> AccountCredentials::totpConfirm(QString code)
{
    Json body = Json::object();
    body["code"] = code.toStdString();
    const Json answer = co_await client_->post(QStringLiteral("/account/totp/confirm"), std::move(body), true);
    const Json* codes = json::find(answer, "recovery_codes");
    // Missing codes are an error and not an empty list, which a caller could take for the real
    // set.
    if (codes == nullptr || !codes->is_array()) {
        throw AccountException(AccountError::protocol, QStringLiteral("answer without recovery codes"));
    }
    QStringList recoveryCodes = json::textListValue(*codes);
    co_return recoveryCodes;
}

QCoro::Task<> AccountCredentials::totpDisable(TotpDisableProof proof)
{
    const QString code = proof.code;
    Json body = co_await account_wire::proofBody(vault_.get(), std::move(proof.password));
    body["code"] = code.toStdString();
    co_await client_->post(QStringLiteral("/account/totp/disable"), std::move(body), true);
}

// --- Password change

QCoro::Task<> AccountCredentials::forwardPasswordChange(PasswordChangeMaterial material)
{
    // Signed out, there is nothing to forward: the keys are cleared and the call ends without an
    // error.
    if (!signedIn()) {
        material.currentAuthKey.clear();
        material.authKey.clear();
        co_return;
    }
    Json body = Json::object();
    body["current_auth_key"] = base64Of(material.currentAuthKey).toStdString();
    body["auth_key"] = base64Of(material.authKey).toStdString();
    // Cleared before the wait, so these raw keys are not held while the request runs.
    material.currentAuthKey.clear();
    material.authKey.clear();
    // The server is told the default parameters, so authKey in the material must have been derived
    // with these and with kdfSalt.
    body["kdf"] = KdfParams::masterDefault().toJson();
    body["kdf_salt"] = material.kdfSalt.toStdString();
    body["wrapped_vault_key"] = material.wrappedVaultKey.toStdString();
    body["revoke_others"] = material.revokeOthers;
    if (material.totp) {
        body["totp"] = material.totp->toStdString();
    }
    co_await client_->post(QStringLiteral("/account/password"), std::move(body), true);
}

// --- Recovery

QCoro::Task<> AccountCredentials::recoverStart(QString email)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    co_await client_->post(QStringLiteral("/auth/recover/start"), std::move(body));
}

QCoro::Task<> AccountCredentials::recoverFinish(QString code, QString email, QString newPassword, QString recoveryKey)
{
    account_wire::assertVaultIsFor(vault_.get(), email);
    SecretBytes key;
    // A key that cannot be parsed ends here, before any request, with both secret texts wiped.
    try {
        key = parseRecoveryKey(recoveryKey);
    } catch (...) {
        wipe(recoveryKey);
        wipe(newPassword);
        throw;
    }
    wipe(recoveryKey);
    // One recovery key yields two: the first is sent to the server as proof, the second stays on
    // the device and opens the vault key.
    SecretBytes recoveryAuth = recoveryAuthKey(key);
    SecretBytes recoveryWrap = recoveryWrapKey(key);
    key.clear();

    // The failure is kept and thrown again at the end, so that the clearing below runs on both
    // paths.
    std::exception_ptr failure;
    SecretBytes vaultKey;
    std::optional<MasterKeys> keys;
    try {
        Json finish = Json::object();
        finish["email"] = email.toStdString();
        finish["code"] = code.toStdString();
        finish["recovery_auth_key"] = base64Of(recoveryAuth).toStdString();
        recoveryAuth.clear();
        const Json answer = co_await client_->post(QStringLiteral("/auth/recover/finish"), std::move(finish));
        const std::optional<QString> sealed = json::text(answer, "recovery_wrapped_vault_key");
        const Json* token = json::find(answer, "recover_token");
        if (token == nullptr) {
            throw AccountException(AccountError::protocol, QStringLiteral("recovery answer without a token"));
        }
        const Json recoverToken = *token;
        // A copy that does not open is taken as a wrong recovery key, so the seal error is passed
        // on as invalidCredentials.
        try {
            vaultKey = SealedBlob::open(recoveryWrap, sealed.value_or(QString()), SealLabels::vaultKeyRecovery);
        } catch (const SealException&) {
            throw AccountException(AccountError::invalidCredentials, QStringLiteral("recovery key does not open the vault"));
        }
        recoveryWrap.clear();
        // The reset cannot be taken back: a device that could not take the key over afterwards
        // would be left under the forgotten password while the account is on the new one.
        if (vault_) {
            vault_->checkKeyMaterial(email, std::nullopt, vaultKey);
        }

        const KdfParams params = KdfParams::masterDefault();
        // The same salt and parameters go into the derivation, the reset and the login; if one
        // differed, the new password would later give other keys than the server knows.
        const QByteArray salt = secureRandomBytes(16);
        keys = co_await deriveMasterKeys(salt, newPassword, params);
        wipe(newPassword);
        // The vault key itself stays the same; only its wrapping moves to the key from the new
        // password.
        const QString wrapped = SealedBlob::seal(keys->wrapKey(), vaultKey, SealLabels::vaultKey);
        vaultKey.clear();

        Json reset = Json::object();
        reset["recover_token"] = recoverToken;
        reset["auth_key"] = base64Of(keys->authKey()).toStdString();
        reset["kdf"] = params.toJson();
        reset["kdf_salt"] = QString::fromLatin1(salt.toBase64()).toStdString();
        reset["wrapped_vault_key"] = wrapped.toStdString();
        co_await client_->post(QStringLiteral("/auth/recover/reset"), std::move(reset));
        // Signs in with the keys just derived, so the password is not needed again and could be
        // wiped above. adopt_ comes last, as it needs the grant.
        LoginKeys login{keys->authKey(), email, params, salt, std::nullopt, keys->wrapKey()};
        const SessionGrant grant = co_await session_->login(std::move(login));
        co_await adopt_(grant);
    } catch (...) {
        failure = std::current_exception();
    }
    // Repeats the clearing done above for the case that the block was left early; keys exists only
    // once the derivation has ended.
    recoveryAuth.clear();
    recoveryWrap.clear();
    vaultKey.clear();
    if (keys) {
        keys->dispose();
    }
    wipe(newPassword);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<QString> AccountCredentials::rotateRecoveryKey(QString password)
{
    // Taken before the vault changes, so an error while making the proof leaves the recovery key
    // as it was.
    const Json proof = co_await account_wire::proofBody(vault_.get(), std::move(password));
    const QString formatted = co_await vault_->rotateRecoveryKey();
    const VaultDocument* document = vault_->document();
    if (document == nullptr || !document->recoveryWrappedVaultKey || !document->recoveryAuthKey) {
        throw VaultException(VaultError::locked);
    }
    // Without a session the new key counts in the vault only and no message is kept for the
    // server.
    if (!signedIn()) {
        co_return formatted;
    }
    // An unsent message from an earlier rotation is out of date now; its proof is wiped before it
    // is replaced.
    if (unsentRecovery_) {
        wipe(unsentRecovery_->proof);
    }
    unsentRecovery_ = UnsentRecovery{jsonString(proof["current_auth_key"]), *document->recoveryWrappedVaultKey,
                                     *document->recoveryAuthKey};
    // The vault's recovery copy now opens only with the new key, so the key is answered even when
    // the server cannot be told now: it hears of it at the next sync run.
    bool sent = true;
    try {
        co_await sendUnsentRecoveryKey();
    } catch (const AccountException&) {
        sent = false;
    }
    if (!sent && syncLater_) {
        syncLater_();
    }
    co_return formatted;
}

QCoro::Task<> AccountCredentials::sendUnsentRecoveryKey()
{
    // Signed out, the message stays and waits for a later call.
    if (!unsentRecovery_ || !signedIn()) {
        co_return;
    }
    // Works on a copy, since a rotation or dropUnsentRecoveryKey() may change the member during
    // the wait.
    const UnsentRecovery unsent = *unsentRecovery_;
    Json body = Json::object();
    body["current_auth_key"] = unsent.proof.toStdString();
    body["recovery_wrapped_vault_key"] = unsent.wrappedVaultKey.toStdString();
    body["recovery_auth_key"] = unsent.authKey.toStdString();
    std::optional<AccountException> refused;
    try {
        co_await client_->post(QStringLiteral("/account/recovery-key"), std::move(body), true);
    } catch (const AccountException& e) {
        refused = e;
    }
    if (refused) {
        // Only a server that could not be reached is asked again; a refusal would stay one.
        const bool again = refused->is(AccountError::network) || refused->is(AccountError::rateLimited)
                           || refused->is(AccountError::unavailable);
        // The wrapped key tells messages apart: if rotation B replaced A while A was being sent,
        // the texts differ and B stays. Network, rate limit and unavailable errors keep A for the
        // next try.
        if (!again && unsentRecovery_ && unsentRecovery_->wrappedVaultKey == unsent.wrappedVaultKey) {
            wipe(unsentRecovery_->proof);
            unsentRecovery_.reset();
        }
        throw *refused;
    }
    // Another renewal may have replaced it meanwhile; only the one sent is done.
    if (unsentRecovery_ && unsentRecovery_->wrappedVaultKey == unsent.wrappedVaultKey) {
        wipe(unsentRecovery_->proof);
        unsentRecovery_.reset();
    }
}

void AccountCredentials::dropUnsentRecoveryKey()
{
    // reset() alone would only release the proof text, hence the wipe before it.
    if (unsentRecovery_) {
        wipe(unsentRecovery_->proof);
        unsentRecovery_.reset();
    }
}

} // namespace qm

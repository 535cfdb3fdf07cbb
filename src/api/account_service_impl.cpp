/*
 * Joins the parts of the account service and runs password sign-in, registration, e-mail
 * verification, sign-out and deletion. The constructor creates session, sync runs, credentials,
 * identity and activity and connects them through hooks. New sessions pass through adopt_, which
 * stores the grant before it starts the sync runs. Registration keeps its auth key in pendingKey_
 * so that verifyEmail can log in without asking for the password again. Letting go of an account
 * stops the timers, clears the stored state, then settles the vault and finally announces
 * signedOut.
 */
#include "api/account_service_impl.h"

#include "api/account_wire.h"

#include "core/contracts/exceptions.h"
#include "core/crypto/kdf.h"
#include "vault/local_vault.h"

#include <exception>

namespace qm {

using account_wire::base64Of;
using account_wire::preloginParameters;

namespace {

// What a device keeps of an account it let go of: its device id.
AccountState::Changes signedOutChanges()
{
    AccountState::Changes cleared;
    cleared.clearEmail = true;
    cleared.clearTokens = true;
    cleared.emailVerified = false;
    cleared.sessionLost = false;
    return cleared;
}

// Clears the bytes before the optional is emptied; an empty one is left alone.
void dropKey(std::optional<SecretBytes>& key)
{
    if (key) {
        key->clear();
        key.reset();
    }
}

// A finished task for hooks that must return one although the object they would call is gone.
QCoro::Task<> nothing()
{
    co_return;
}

// A free function rather than a coroutine lambda: its parameters live in the coroutine frame, so
// both objects stay alive across the await, even if the lambda that called it is destroyed.
QCoro::Task<> adoptInto(std::shared_ptr<AccountSession> session, std::shared_ptr<AccountSyncRuns> runs, SessionGrant grant)
{
    co_await session->adopt(std::move(grant));
    runs->sessionStarted();
}

QCoro::Task<> loseSession(std::shared_ptr<AccountSession> session, std::shared_ptr<AccountSyncRuns> runs)
{
    // The timers stop first, so that no scheduled sync begins while the session is being given up.
    runs->cancelTimers();
    co_await session->loseSession();
    runs->disable();
}

// Takes the hooks by value, so the list may change while a hook is suspended. They run one after
// another, and one that throws a std::exception is logged without keeping the rest from running.
QCoro::Task<> runDeviceResetHooks(std::vector<DeviceResetHook> hooks, bool wipe)
{
    for (const DeviceResetHook& hook : hooks) {
        try {
            co_await hook(wipe);
        } catch (const std::exception& e) {
            qWarning("Quillmere: a device-reset step failed: %s", e.what());
        }
    }
}

} // namespace

// The parts are created in order of dependence: the session first, then the sync runs that use it,
// then the parts that need adopt_. The vault may be null, in which case its two hooks are not set.
AccountServiceImpl::AccountServiceImpl(std::shared_ptr<ApiClient> client, DeviceInfo device, QString languageTag,
                                       std::shared_ptr<ConnectivityNetworkMonitor> network,
                                       std::shared_ptr<SecureAccountStateStore> store, StoreChannel channel,
                                       std::shared_ptr<LocalVault> vault, std::shared_ptr<SessionClock> clock)
    : client_(std::move(client)), languageTag_(std::move(languageTag)), network_(std::move(network)),
      vault_(std::move(vault)), clock_(std::move(clock))
{
    // Copied here because device is moved into the session on the next line, while the credentials
    // still need the name.
    const QString deviceName = device.name;
    session_ = std::make_shared<AccountSession>(client_, std::move(store), vault_, std::move(device), channel);
    syncRuns_ = std::make_shared<AccountSyncRuns>(session_, client_, vault_, network_, clock_);
    // The hooks capture weak pointers because client and vault are shared and may outlive this
    // service. Strong ones would also form rings: the vault would hold the forwarder, the
    // forwarder the credentials, and the credentials the vault.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<AccountSession> session = session_;
    std::weak_ptr<AccountSyncRuns> runs = syncRuns_;
    adopt_ = [session, runs](SessionGrant grant) {
        const auto held = session.lock();
        const auto running = runs.lock();
        return held && running ? adoptInto(held, running, std::move(grant)) : nothing();
    };
    credentials_ = std::make_shared<AccountCredentials>(session_, client_, vault_, deviceName, adopt_, [runs] {
        if (const auto running = runs.lock()) {
            running->scheduleSync(false);
        }
    });
    identity_ = std::make_shared<AccountIdentity>(session_, client_, vault_, languageTag_, adopt_);
    activity_ = std::make_shared<AccountActivity>(session_, client_, clock_);
    std::weak_ptr<AccountCredentials> credentials = credentials_;
    // A renewed recovery key that could not be sent earlier gets another chance after an exchange.
    // With none waiting, the call has nothing to send.
    syncRuns_->afterExchange = [credentials] {
        const auto held = credentials.lock();
        return held ? held->sendUnsentRecoveryKey() : nothing();
    };

    client_->setSessionLostHook([alive, session, runs](AccountException) {
        const auto held = session.lock();
        const auto running = runs.lock();
        return alive.lock() && held && running ? loseSession(held, running) : nothing();
    });
    client_->setTokensRotatedHook([alive, session](QString access, QString refresh) {
        const auto held = session.lock();
        return alive.lock() && held ? held->adoptRotatedTokens(std::move(access), std::move(refresh)) : nothing();
    });
    if (vault_) {
        vault_->onLocalChange = [alive, runs] {
            const auto running = runs.lock();
            if (alive.lock() && running) {
                running->scheduleSync(false);
            }
        };
        // Connects a password change in the vault with the account: the vault hands over the
        // material, and the credentials pass it on.
        vault_->passwordChangeForwarder = [alive, credentials](PasswordChangeMaterial material) {
            const auto held = credentials.lock();
            return alive.lock() && held ? held->forwardPasswordChange(std::move(material)) : nothing();
        };
    }
}

// The key awaiting verification and the parked tokens are wiped here at once, not left to whenever
// the last owner of the shared parts lets go.
AccountServiceImpl::~AccountServiceImpl()
{
    *alive_ = false;
    dropKey(pendingKey_);
    identity_->dropPending();
}

std::optional<QString> AccountServiceImpl::email() const
{
    const auto& state = session_->state();
    return state ? state->email : std::nullopt;
}

std::optional<QString> AccountServiceImpl::deviceId() const
{
    const auto& state = session_->state();
    return state ? std::optional<QString>(state->deviceId) : std::nullopt;
}

std::optional<UtcTime> AccountServiceImpl::lastSyncedAt() const
{
    const auto& state = session_->state();
    return state ? state->lastSyncedAt : std::nullopt;
}

// The stored state decides what happens: only a session that loads as signedIn starts the sync
// runs.
QCoro::Task<> AccountServiceImpl::init()
{
    co_await session_->load();
    if (session_->status().value() == AccountStatus::signedIn) {
        syncRuns_->sessionStarted();
    }
}

QCoro::Task<> AccountServiceImpl::signIn(const QString& email, const QString& password,
                                         const std::optional<QString>& totpCode)
{
    // The parameters are references, and the caller's strings may be gone once this coroutine
    // suspends, so copies are taken before the first await.
    const QString address = email;
    QString secret = password;
    const std::optional<QString> totp = totpCode;
    // Asked before any request, so a vault that belongs to another account stops the sign-in
    // before the server is contacted.
    account_wire::assertVaultIsFor(vault_.get(), address);

    Json prelogin = Json::object();
    prelogin["email"] = address.toStdString();
    const Json answer = co_await client_->post(QStringLiteral("/auth/prelogin"), prelogin);
    const std::pair<KdfParams, QByteArray> parameters = preloginParameters(answer);
    const KdfParams params = parameters.first;
    const QByteArray saltBytes = parameters.second;
    // Weak parameters are refused before the password is used with them, and the password copy is
    // wiped on this way out too.
    if (!params.meetsMasterMinimum()) {
        wipe(secret);
        throw AccountException(AccountError::validationFailed, QStringLiteral("kdf below contract minimum"));
    }
    MasterKeys keys = co_await deriveMasterKeys(saltBytes, secret, params);
    wipe(secret);
    std::exception_ptr failure;
    try {
        LoginKeys login{keys.authKey(), address, params, saltBytes, totp, keys.wrapKey()};
        const SessionGrant grant = co_await session_->login(std::move(login));
        co_await adopt_(grant);
    } catch (...) {
        // Held rather than thrown on at once, so that the keys are disposed of on success and
        // failure alike.
        failure = std::current_exception();
    }
    keys.dispose();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Registers the vault that is already on this device: its salt, parameters and wrapped keys are
// sent as they stand, and no new vault key is made. It needs an unlocked vault that has recovery
// material and is not yet bound to an account.
QCoro::Task<> AccountServiceImpl::registerAccount(const QString& email, const QString& password)
{
    const QString address = email;
    QString secret = password;
    const VaultDocument* document = vault_ ? vault_->document() : nullptr;
    if (document == nullptr || !vault_->isUnlocked()) {
        throw VaultException(VaultError::locked);
    }
    if (!document->recoveryWrappedVaultKey || !document->recoveryAuthKey) {
        throw AccountException(AccountError::recoveryKeyMissing, QStringLiteral("rotate the recovery key before registering"));
    }
    if (document->accountId) {
        account_wire::otherAccount();
    }
    // Copied while the document pointer is known to be good; the derivation below suspends.
    const KdfParams kdf = document->kdf;
    const QString saltText = document->kdfSalt;
    const QString wrapped = document->wrappedVaultKey;
    const QString recoveryWrapped = *document->recoveryWrappedVaultKey;
    const QString recoveryAuth = *document->recoveryAuthKey;

    MasterKeys keys = co_await deriveMasterKeys(QByteArray::fromBase64(saltText.toLatin1()), secret, kdf);
    wipe(secret);
    std::exception_ptr failure;
    try {
        // A mistyped password is caught here. Without the check, the account would get an auth key
        // from one password and a vault key wrapped under another.
        account_wire::assertOpensVault(keys.wrapKey(), wrapped);
        Json body = Json::object();
        body["email"] = address.toStdString();
        body["auth_key"] = base64Of(keys.authKey()).toStdString();
        body["kdf"] = kdf.toJson();
        body["kdf_salt"] = saltText.toStdString();
        body["wrapped_vault_key"] = wrapped.toStdString();
        body["recovery_wrapped_vault_key"] = recoveryWrapped.toStdString();
        body["recovery_auth_key"] = recoveryAuth.toStdString();
        body["locale"] = languageTag_.toStdString();
        co_await client_->post(QStringLiteral("/auth/register"), std::move(body));
        // Set only after the server has accepted the registration. A key left from an earlier
        // attempt is cleared first, so the key always belongs to the latest registration.
        dropKey(pendingKey_);
        pendingKey_ = keys.authKey();
        AccountState::Changes changes;
        // verifyEmail and resendCode read the address from this state, so it must be written
        // before the status invites the user to enter a code.
        changes.email = address;
        changes.emailVerified = false;
        changes.clearTokens = true;
        co_await session_->writeState(session_->current().copyWith(changes));
        session_->status().set(AccountStatus::awaitingEmailVerification);
    } catch (...) {
        failure = std::current_exception();
    }
    keys.dispose();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Works in two steps: the code confirms the address, then the key kept from registration logs in.
// The confirmation is stored before the login, so a failed login does not undo it.
QCoro::Task<> AccountServiceImpl::verifyEmail(const QString& code)
{
    const std::optional<QString> address = email();
    if (!address) {
        throw AccountException(AccountError::validationFailed, QStringLiteral("no pending registration"));
    }
    Json body = Json::object();
    body["email"] = address->toStdString();
    body["code"] = code.toStdString();
    co_await client_->post(QStringLiteral("/auth/verify-email"), std::move(body));
    AccountState::Changes verified;
    verified.emailVerified = true;
    co_await session_->writeState(session_->current().copyWith(verified));
    // The key lives only in memory, so after a restart between registration and code there is
    // none. The address is verified all the same, and the user signs in with the password.
    if (!pendingKey_) {
        session_->status().set(AccountStatus::signedOut);
        co_return;
    }
    std::exception_ptr failure;
    try {
        const VaultDocument* document = vault_ ? vault_->document() : nullptr;
        if (document == nullptr || !vault_->isUnlocked()) {
            throw VaultException(VaultError::locked);
        }
        // No prelogin is needed, since the account was registered with exactly these vault
        // parameters and this salt.
        const KdfParams kdf = document->kdf;
        const QByteArray salt = QByteArray::fromBase64(document->kdfSalt.toLatin1());
        SecretBytes key = *pendingKey_;
        LoginKeys login{std::move(key), *address, kdf, salt, std::nullopt, std::nullopt};
        const SessionGrant grant = co_await session_->login(std::move(login));
        co_await adopt_(grant);
    } catch (...) {
        failure = std::current_exception();
    }
    // Dropped whether or not the login worked, so the key serves one attempt. After a failure the
    // password is needed again.
    dropKey(pendingKey_);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AccountServiceImpl::resendCode()
{
    const std::optional<QString> address = email();
    if (!address) {
        throw AccountException(AccountError::validationFailed, QStringLiteral("no pending registration"));
    }
    Json body = Json::object();
    body["email"] = address->toStdString();
    co_await client_->post(QStringLiteral("/auth/resend-code"), std::move(body));
}

QCoro::Task<> AccountServiceImpl::signOut(bool wipeDeviceData)
{
    const AccountStatus was = session_->status().value();
    // Decides how much is undone. Signing out while awaitingEmailVerification with wipeDeviceData
    // false gives full = false: the reset hooks and the last sync are skipped, and the vault is
    // not locked.
    const bool full = wipeDeviceData || was == AccountStatus::signedIn || was == AccountStatus::sessionExpired;
    if (full) {
        co_await runDeviceResetHooks(resetHooks_, wipeDeviceData);
        // The status is read again because the hooks have run in between and may have changed it.
        // Without a network monitor the device counts as online.
        if (session_->status().value() == AccountStatus::signedIn && (!network_ || network_->online().value())) {
            // What was changed here last reaches the account if it can within a moment.
            co_await boundedOn(clock_, syncNow(), kLastSyncLimit);
        }
    }
    syncRuns_->cancelTimers();
    const auto& state = session_->state();
    // The logout request needs the tokens, so it goes out before the stored state is cleared.
    if (state && state->hasBothTokens()) {
        try {
            co_await client_->post(QStringLiteral("/auth/logout"), Json::object(), true);
        } catch (const AccountException&) {
            // Offline or already expired: this device lets go of the account all the same.
        }
    }
    co_await session_->writeState(session_->current().copyWith(signedOutChanges()));
    dropKey(pendingKey_);
    identity_->dropPending();
    credentials_->dropUnsentRecoveryKey();
    session_->setUserId(std::nullopt);
    activity_->deviceList().set(std::nullopt);
    if (vault_) {
        // Wiping removes the device's vault data. Otherwise the vault stays and loses its sync
        // state, and after a full sign-out also its quick unlock, and is locked.
        if (wipeDeviceData) {
            co_await vault_->wipeDevice();
        } else {
            co_await vault_->resetSyncState();
            if (full) {
                co_await vault_->forgetQuickUnlock();
                co_await vault_->lock();
            }
        }
    }
    // Announced only after state, keys and vault are settled, so whoever reacts to signedOut does
    // not meet half-cleared data.
    session_->status().set(AccountStatus::signedOut);
    syncRuns_->disable();
}

QCoro::Task<> AccountServiceImpl::deleteAccount(const QString& password)
{
    SecretBytes key = co_await account_wire::currentAuthKey(vault_.get(), password);
    Json body = Json::object();
    body["current_auth_key"] = base64Of(key).toStdString();
    key.clear();
    // The server goes first: if it refuses the password proof or cannot be reached, the exception
    // leaves the local state and the vault as they were.
    co_await client_->deleteResource(QStringLiteral("/account"), std::move(body));
    syncRuns_->cancelTimers();
    co_await session_->writeState(session_->current().copyWith(signedOutChanges()));
    if (vault_) {
        co_await vault_->resetSyncState();
        // The vault keeps its contents but no longer belongs to an account. registerAccount
        // refuses a bound vault, so this is what allows a later registration.
        co_await vault_->unbindAccount();
    }
    session_->setUserId(std::nullopt);
    session_->status().set(AccountStatus::signedOut);
    syncRuns_->disable();
}

QCoro::Task<> AccountServiceImpl::wipeDeviceData()
{
    // A signed-in device takes the full sign-out, with its last sync and logout. In other states
    // the hooks and the vault wipe run directly.
    if (session_->status().value() == AccountStatus::signedIn) {
        co_await signOut(true);
        co_return;
    }
    co_await runDeviceResetHooks(resetHooks_, true);
    if (vault_) {
        co_await vault_->wipeDevice();
    }
}

} // namespace qm

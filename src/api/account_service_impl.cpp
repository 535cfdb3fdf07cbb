#include "api/account_service_impl.h"

#include "api/account_wire.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/bytes.h"
#include "core/crypto/sealed_blob.h"
#include "vault/local_vault.h"

#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include <exception>

namespace qm {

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

[[noreturn]] void otherAccount()
{
    throw AccountException(AccountError::deviceOtherAccount, QStringLiteral("this device holds the data of another account"));
}

// The name of an error's type as the failure line shows it.
QString typeNameOf(const std::exception& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(&error)) {
        return QString::fromLatin1(coded->className());
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled != nullptr ? demangled : typeid(error).name());
    std::free(demangled);
    return name;
}

QString textFormOf(const std::exception& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(&error)) {
        return coded->toString();
    }
    return QString::fromUtf8(error.what());
}

} // namespace

namespace account_wire {

QString base64Of(const SecretBytes& bytes)
{
    QByteArray raw = bytes.toByteArray();
    QString text = QString::fromLatin1(raw.toBase64());
    wipe(raw);
    return text;
}

std::pair<KdfParams, QByteArray> preloginParameters(const Json& answer)
{
    const auto kdf = answer.find("kdf");
    const std::optional<QString> salt = json::text(answer, "kdf_salt");
    if (kdf == answer.end() || !kdf->is_object() || !salt) {
        throw AccountException(AccountError::protocol, QStringLiteral("prelogin answer without kdf"));
    }
    KdfParams params;
    try {
        params = KdfParams::fromJson(*kdf);
    } catch (const KdfException& e) {
        throw AccountException(AccountError::protocol, e.message());
    }
    return {params, QByteArray::fromBase64(salt->toLatin1())};
}

void requireMasterMinimum(const KdfParams& params)
{
    if (!params.meetsMasterMinimum()) {
        throw AccountException(AccountError::validationFailed, QStringLiteral("kdf below contract minimum"));
    }
}

QString pathSegment(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) {
        throw AccountException(AccountError::validationFailed, QStringLiteral("not a valid id"));
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace account_wire

using account_wire::base64Of;
using account_wire::preloginParameters;

QString syncFailureLine(const QString& label, const std::exception& error)
{
    QString first = textFormOf(error).section(QLatin1Char('\n'), 0, 0);
    if (first.size() > 300) {
        first = first.left(300) + QChar(0x2026);
    }
    return QLatin1Char('[') + label + QStringLiteral("] ") + typeNameOf(error) + QStringLiteral(": ") + first;
}

AccountServiceImpl::AccountServiceImpl(std::shared_ptr<ApiClient> client, DeviceInfo device, QString languageTag,
                                       std::shared_ptr<ConnectivityNetworkMonitor> network,
                                       std::shared_ptr<SecureAccountStateStore> store, StoreChannel channel,
                                       std::shared_ptr<LocalVault> vault, std::shared_ptr<SessionClock> clock)
    : client_(std::move(client)), device_(std::move(device)), languageTag_(std::move(languageTag)),
      network_(std::move(network)), store_(std::move(store)), channel_(channel), vault_(std::move(vault)),
      clock_(std::move(clock))
{
    lastWrite_.fire();
    errorOutput = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); };
    if (vault_) {
        sync_ = std::make_unique<SyncEngine>(client_, vault_, QStringLiteral(" (conflict)"));
    }
    std::weak_ptr<bool> alive = alive_;
    client_->setSessionLostHook([this, alive](AccountException error) -> QCoro::Task<> {
        if (alive.lock()) {
            co_await handleSessionLost(std::move(error));
        }
    });
    client_->setTokensRotatedHook([this, alive](QString access, QString refresh) -> QCoro::Task<> {
        if (alive.lock()) {
            co_await adoptRotatedTokens(std::move(access), std::move(refresh));
        }
    });
    if (vault_) {
        vault_->onLocalChange = [this, alive] {
            if (alive.lock()) {
                syncRuns_.scheduleSync(false);
            }
        };
        vault_->passwordChangeForwarder = [this, alive](PasswordChangeMaterial material) -> QCoro::Task<> {
            if (alive.lock()) {
                co_await credentials_.forwardPasswordChange(std::move(material));
            }
        };
        vaultStatusWatch_ =
            vault_->status().subscribe([this](const VaultStatus& status) { syncRuns_.handleVaultStatus(status); });
    }
    if (network_) {
        networkWatch_ = network_->online().subscribe([this](const bool& online) { syncRuns_.handleNetwork(online); });
    }
}

AccountServiceImpl::~AccountServiceImpl()
{
    *alive_ = false;
    dropPendingKey();
    identity_.dropPending();
}

std::optional<QString> AccountServiceImpl::email() const
{
    return state_ ? state_->email : std::nullopt;
}

std::optional<QString> AccountServiceImpl::deviceId() const
{
    return state_ ? std::optional<QString>(state_->deviceId) : std::nullopt;
}

std::optional<UtcTime> AccountServiceImpl::lastSyncedAt() const
{
    return state_ ? state_->lastSyncedAt : std::nullopt;
}

AccountState AccountServiceImpl::current() const
{
    if (!state_) {
        throw AccountException(AccountError::unavailable, QStringLiteral("account state not loaded"));
    }
    return *state_;
}

QCoro::Task<> AccountServiceImpl::init()
{
    std::optional<AccountState> stored = co_await store_->read();
    if (!stored) {
        AccountState fresh;
        fresh.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        stored = fresh;
    }
    const AccountState state = *stored;
    co_await writeState(state);
    if (state.hasBothTokens() && state.emailVerified) {
        status_.set(AccountStatus::signedIn);
        syncStatus_.set(SyncStatus::idle);
        syncRuns_.scheduleSync(true);
    } else if (state.email && !state.emailVerified) {
        status_.set(AccountStatus::awaitingEmailVerification);
    } else if (state.email) {
        status_.set(AccountStatus::sessionExpired);
    }
}

QCoro::Task<> AccountServiceImpl::writeState(AccountState state)
{
    state_ = state;
    OnceEvent previous = lastWrite_;
    OnceEvent mine;
    lastWrite_ = mine;
    co_await previous;
    std::exception_ptr failure;
    try {
        const auto store = store_;
        co_await store->write(std::move(state));
    } catch (...) {
        failure = std::current_exception();
    }
    mine.fire();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AccountServiceImpl::adoptSession(QString accessToken, QString email, QString refreshToken)
{
    AccountState::Changes changes;
    changes.email = email;
    changes.emailVerified = true;
    changes.accessToken = accessToken;
    changes.refreshToken = refreshToken;
    changes.sessionLost = false;
    co_await writeState(current().copyWith(changes));
    status_.set(AccountStatus::signedIn);
    syncStatus_.set(SyncStatus::idle);
    syncErrorCode_.set(std::nullopt);
    syncErrorDetail_.set(std::nullopt);
    syncRuns_.resetRetries();
    syncRuns_.scheduleSync(true);
}

void AccountServiceImpl::assertVaultIsFor(const QString& email, const std::optional<QString>& id) const
{
    const VaultDocument* document = vault_ ? vault_->document() : nullptr;
    if (document == nullptr) {
        return;
    }
    const bool elsewhere = id ? document->boundToOther(id) : document->boundToOther(std::nullopt, email);
    if (elsewhere) {
        otherAccount();
    }
}

std::optional<QString> AccountServiceImpl::userIdOf(const Json& answer)
{
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto user = answer.find("user");
    if (user == answer.end() || !user->is_object()) {
        return std::nullopt;
    }
    const auto id = user->find("id");
    if (id == user->end() || id->is_null()) {
        return std::nullopt;
    }
    if (id->is_string()) {
        return jsonString(*id);
    }
    if (id->is_number_integer()) {
        return QString::number(id->get<qint64>());
    }
    if (id->is_number_unsigned()) {
        return QString::number(id->get<quint64>());
    }
    return QString::fromStdString(id->dump());
}

void AccountServiceImpl::rememberLocale(const Json& account)
{
    if (!account.is_object()) {
        return;
    }
    if (const auto locale = json::text(account, "locale")) {
        accountLocale_ = locale;
    }
    const auto flag = account.find("password_change_required");
    if (flag != account.end() && flag->is_boolean()) {
        passwordChangeRequired_.set(flag->get<bool>());
    }
}

void AccountServiceImpl::assertOpensVault(const SecretBytes& wrapKey, const QString& wrappedVaultKey)
{
    try {
        SecretBytes opened = SealedBlob::open(wrapKey, wrappedVaultKey, SealLabels::vaultKey);
        opened.clear();
    } catch (const SealException&) {
        throw VaultException(VaultError::wrongPassword);
    }
}

QCoro::Task<SecretBytes> AccountServiceImpl::currentAuthKey(QString password)
{
    const VaultDocument* document = vault_ ? vault_->document() : nullptr;
    if (document == nullptr) {
        throw VaultException(VaultError::locked);
    }
    const KdfParams kdf = document->kdf;
    const QByteArray salt = QByteArray::fromBase64(document->kdfSalt.toLatin1());
    const QString wrapped = document->wrappedVaultKey;
    MasterKeys keys = co_await deriveMasterKeys(salt, password, kdf);
    wipe(password);
    try {
        assertOpensVault(keys.wrapKey(), wrapped);
    } catch (...) {
        keys.dispose();
        throw;
    }
    SecretBytes copy = keys.authKey();
    keys.dispose();
    co_return copy;
}

QCoro::Task<Json> AccountServiceImpl::proofBody(QString password)
{
    SecretBytes key = co_await currentAuthKey(std::move(password));
    Json body = Json::object();
    body["current_auth_key"] = base64Of(key).toStdString();
    key.clear();
    co_return body;
}

QCoro::Task<> AccountServiceImpl::refuseForeignSession(QString email, std::optional<QString> userId, QString accessToken)
{
    bool foreign = false;
    try {
        assertVaultIsFor(email, userId);
    } catch (const AccountException&) {
        foreign = true;
    }
    if (foreign) {
        co_await giveBack(accessToken);
        otherAccount();
    }
}

QCoro::Task<> AccountServiceImpl::giveBack(QString accessToken)
{
    try {
        co_await client_->post(QStringLiteral("/auth/logout"), Json::object(), false, accessToken);
    } catch (const AccountException&) {
        // The session ends on the server by itself; the caller reports what made it give up.
    }
}

QCoro::Task<> AccountServiceImpl::signIn(const QString& email, const QString& password,
                                         const std::optional<QString>& totpCode)
{
    const QString address = email;
    QString secret = password;
    const std::optional<QString> totp = totpCode;
    assertVaultIsFor(address);

    Json prelogin = Json::object();
    prelogin["email"] = address.toStdString();
    const Json answer = co_await client_->post(QStringLiteral("/auth/prelogin"), prelogin);
    const std::pair<KdfParams, QByteArray> parameters = preloginParameters(answer);
    const KdfParams params = parameters.first;
    const QByteArray saltBytes = parameters.second;
    if (!params.meetsMasterMinimum()) {
        wipe(secret);
        throw AccountException(AccountError::validationFailed, QStringLiteral("kdf below contract minimum"));
    }
    MasterKeys keys = co_await deriveMasterKeys(saltBytes, secret, params);
    wipe(secret);
    std::exception_ptr failure;
    try {
        co_await login(keys.authKey(), address, params, saltBytes, totp, keys.wrapKey());
    } catch (...) {
        failure = std::current_exception();
    }
    keys.dispose();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Json AccountServiceImpl::deviceRecord() const
{
    Json device = Json::object();
    device["id"] = current().deviceId.toStdString();
    device["name"] = device_.name.toStdString();
    device["platform"] = device_.platform.toStdString();
    device["store"] = enumName(channel_);
    return device;
}

QCoro::Task<> AccountServiceImpl::login(SecretBytes authKey, QString email, KdfParams kdf, QByteArray salt,
                                        std::optional<QString> totp, std::optional<SecretBytes> wrapKey)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["auth_key"] = base64Of(authKey).toStdString();
    authKey.clear();
    body["device"] = deviceRecord();
    if (totp) {
        body["totp"] = totp->toStdString();
    }

    Json answer;
    std::optional<AccountException> unverified;
    try {
        answer = co_await client_->post(QStringLiteral("/auth/login"), std::move(body));
    } catch (const AccountException& e) {
        if (!e.is(AccountError::emailUnverified)) {
            throw;
        }
        unverified = e;
    }
    if (unverified) {
        AccountState::Changes changes;
        changes.email = email;
        changes.emailVerified = false;
        co_await writeState(current().copyWith(changes));
        status_.set(AccountStatus::awaitingEmailVerification);
        throw *unverified;
    }

    const std::optional<QString> wrapped = json::text(answer, "wrapped_vault_key");
    const std::optional<QString> userId = userIdOf(answer);
    const std::optional<QString> access = json::text(answer, "access_token");
    const std::optional<QString> refresh = json::text(answer, "refresh_token");
    if (!access || !refresh) {
        throw AccountException(AccountError::protocol, QStringLiteral("login answer without tokens"));
    }
    co_await refuseForeignSession(email, userId, *access);

    if (wrapKey) {
        SecretBytes vaultKey;
        try {
            vaultKey = SealedBlob::open(*wrapKey, wrapped.value_or(QString()), SealLabels::vaultKey);
        } catch (const SealException&) {
            wrapKey->clear();
            throw AccountException(AccountError::vaultKeyMismatch,
                                   QStringLiteral("the server vault key does not open with this password"));
        }
        wrapKey->clear();
        std::exception_ptr failure;
        try {
            co_await vault_->adoptKeyMaterial(email, userId, kdf, salt, vaultKey, *wrapped);
        } catch (...) {
            failure = std::current_exception();
        }
        vaultKey.clear();
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        co_await vault_->resetSyncState();
        if (userId) {
            co_await vault_->bindAccount(*userId, email);
        }
    }
    userId_ = userId;
    co_await adoptSession(*access, email, *refresh);
}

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
        otherAccount();
    }
    const KdfParams kdf = document->kdf;
    const QString saltText = document->kdfSalt;
    const QString wrapped = document->wrappedVaultKey;
    const QString recoveryWrapped = *document->recoveryWrappedVaultKey;
    const QString recoveryAuth = *document->recoveryAuthKey;

    MasterKeys keys = co_await deriveMasterKeys(QByteArray::fromBase64(saltText.toLatin1()), secret, kdf);
    wipe(secret);
    std::exception_ptr failure;
    try {
        assertOpensVault(keys.wrapKey(), wrapped);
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
        dropPendingKey();
        pendingKey_ = keys.authKey();
        AccountState::Changes changes;
        changes.email = address;
        changes.emailVerified = false;
        changes.clearTokens = true;
        co_await writeState(current().copyWith(changes));
        status_.set(AccountStatus::awaitingEmailVerification);
    } catch (...) {
        failure = std::current_exception();
    }
    keys.dispose();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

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
    co_await writeState(current().copyWith(verified));
    if (!pendingKey_) {
        status_.set(AccountStatus::signedOut);
        co_return;
    }
    std::exception_ptr failure;
    try {
        const VaultDocument* document = vault_ ? vault_->document() : nullptr;
        if (document == nullptr || !vault_->isUnlocked()) {
            throw VaultException(VaultError::locked);
        }
        const KdfParams kdf = document->kdf;
        const QByteArray salt = QByteArray::fromBase64(document->kdfSalt.toLatin1());
        SecretBytes key = *pendingKey_;
        co_await login(std::move(key), *address, kdf, salt, std::nullopt, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    dropPendingKey();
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

QCoro::Task<> AccountServiceImpl::adoptRotatedTokens(QString accessToken, QString refreshToken)
{
    std::optional<AccountState> base = state_;
    if (!base) {
        base = co_await store_->read();
    }
    if (!base) {
        co_return;
    }
    AccountState::Changes changes;
    changes.accessToken = accessToken;
    changes.refreshToken = refreshToken;
    changes.sessionLost = false;
    co_await writeState(base->copyWith(changes));
}

QCoro::Task<> AccountServiceImpl::handleSessionLost(AccountException)
{
    syncRuns_.cancelTimers();
    if (state_) {
        AccountState::Changes lost;
        lost.clearTokens = true;
        lost.sessionLost = true;
        co_await writeState(state_->copyWith(lost));
    }
    status_.set(AccountStatus::sessionExpired);
    syncStatus_.set(SyncStatus::disabled);
    syncErrorCode_.set(std::nullopt);
    syncErrorDetail_.set(std::nullopt);
}

QCoro::Task<> AccountServiceImpl::runDeviceResetHooks(bool wipe)
{
    const std::vector<DeviceResetHook> hooks = resetHooks_;
    for (const DeviceResetHook& hook : hooks) {
        try {
            co_await hook(wipe);
        } catch (const std::exception& e) {
            qWarning("Quillmere: a device-reset step failed: %s", e.what());
        }
    }
}

void AccountServiceImpl::dropPendingKey()
{
    if (pendingKey_) {
        pendingKey_->clear();
        pendingKey_.reset();
    }
}

QCoro::Task<> AccountServiceImpl::signOut(bool wipeDeviceData)
{
    const AccountStatus was = status_.value();
    const bool full = wipeDeviceData || was == AccountStatus::signedIn || was == AccountStatus::sessionExpired;
    if (full) {
        co_await runDeviceResetHooks(wipeDeviceData);
        if (status_.value() == AccountStatus::signedIn && (!network_ || network_->online().value())) {
            // What was changed here last reaches the account if it can within a moment.
            co_await boundedOn(clock_, syncNow(), kLastSyncLimit);
        }
    }
    syncRuns_.cancelTimers();
    if (state_ && state_->hasBothTokens()) {
        try {
            co_await client_->post(QStringLiteral("/auth/logout"), Json::object(), true);
        } catch (const AccountException&) {
            // Offline or already expired: this device lets go of the account all the same.
        }
    }
    co_await writeState(current().copyWith(signedOutChanges()));
    dropPendingKey();
    identity_.dropPending();
    credentials_.dropUnsentRecoveryKey();
    userId_.reset();
    activity_.deviceList().set(std::nullopt);
    if (vault_) {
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
    status_.set(AccountStatus::signedOut);
    syncStatus_.set(SyncStatus::disabled);
    syncErrorCode_.set(std::nullopt);
    syncErrorDetail_.set(std::nullopt);
}

QCoro::Task<> AccountServiceImpl::deleteAccount(const QString& password)
{
    SecretBytes key = co_await currentAuthKey(password);
    Json body = Json::object();
    body["current_auth_key"] = base64Of(key).toStdString();
    key.clear();
    co_await client_->deleteResource(QStringLiteral("/account"), std::move(body));
    syncRuns_.cancelTimers();
    co_await writeState(current().copyWith(signedOutChanges()));
    if (vault_) {
        co_await vault_->resetSyncState();
        co_await vault_->unbindAccount();
    }
    userId_.reset();
    status_.set(AccountStatus::signedOut);
    syncStatus_.set(SyncStatus::disabled);
}

QCoro::Task<> AccountServiceImpl::wipeDeviceData()
{
    if (status_.value() == AccountStatus::signedIn) {
        co_await signOut(true);
        co_return;
    }
    co_await runDeviceResetHooks(true);
    if (vault_) {
        co_await vault_->wipeDevice();
    }
}

} // namespace qm

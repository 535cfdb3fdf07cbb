#include "api/account_session.h"

#include "api/account_wire.h"
#include "api/api_client.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/sealed_blob.h"
#include "vault/local_vault.h"

#include <QUuid>

#include <exception>

namespace qm {

using account_wire::base64Of;

AccountSession::AccountSession(std::shared_ptr<ApiClient> client, std::shared_ptr<SecureAccountStateStore> store,
                               std::shared_ptr<LocalVault> vault, DeviceInfo device, StoreChannel channel)
    : client_(std::move(client)), store_(std::move(store)), vault_(std::move(vault)), device_(std::move(device)),
      channel_(channel)
{
    lastWrite_.fire();
}

QCoro::Task<> AccountSession::load()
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
    } else if (state.email && !state.emailVerified) {
        status_.set(AccountStatus::awaitingEmailVerification);
    } else if (state.email) {
        status_.set(AccountStatus::sessionExpired);
    }
}

void AccountSession::rememberAccount(const Json& account)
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

AccountState AccountSession::current() const
{
    if (!state_) {
        throw AccountException(AccountError::unavailable, QStringLiteral("account state not loaded"));
    }
    return *state_;
}

QCoro::Task<> AccountSession::writeState(AccountState state)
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

Json AccountSession::deviceRecord() const
{
    Json device = Json::object();
    device["id"] = current().deviceId.toStdString();
    device["name"] = device_.name.toStdString();
    device["platform"] = device_.platform.toStdString();
    device["store"] = enumName(channel_);
    return device;
}

QCoro::Task<SessionGrant> AccountSession::login(LoginKeys keys)
{
    const QString email = keys.email;
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["auth_key"] = base64Of(keys.authKey).toStdString();
    keys.authKey.clear();
    body["device"] = deviceRecord();
    if (keys.totp) {
        body["totp"] = keys.totp->toStdString();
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
    const std::optional<QString> userId = account_wire::userIdOf(answer);
    const std::optional<QString> access = json::text(answer, "access_token");
    const std::optional<QString> refresh = json::text(answer, "refresh_token");
    if (!access || !refresh) {
        throw AccountException(AccountError::protocol, QStringLiteral("login answer without tokens"));
    }
    co_await account_wire::refuseForeignSession(*client_, vault_.get(), email, userId, *access);

    if (keys.wrapKey) {
        SecretBytes vaultKey;
        try {
            vaultKey = SealedBlob::open(*keys.wrapKey, wrapped.value_or(QString()), SealLabels::vaultKey);
        } catch (const SealException&) {
            keys.wrapKey->clear();
            throw AccountException(AccountError::vaultKeyMismatch,
                                   QStringLiteral("the server vault key does not open with this password"));
        }
        keys.wrapKey->clear();
        std::exception_ptr failure;
        try {
            co_await vault_->adoptKeyMaterial(email, userId, keys.kdf, keys.salt, vaultKey, *wrapped);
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
    SessionGrant grant{email, userId, *access, *refresh};
    co_return grant;
}

QCoro::Task<> AccountSession::adopt(SessionGrant grant)
{
    userId_ = grant.userId;
    AccountState::Changes changes;
    changes.email = grant.email;
    changes.emailVerified = true;
    changes.accessToken = grant.accessToken;
    changes.refreshToken = grant.refreshToken;
    changes.sessionLost = false;
    co_await writeState(current().copyWith(changes));
    status_.set(AccountStatus::signedIn);
}

QCoro::Task<> AccountSession::adoptRotatedTokens(QString accessToken, QString refreshToken)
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

QCoro::Task<> AccountSession::loseSession()
{
    if (state_) {
        AccountState::Changes lost;
        lost.clearTokens = true;
        lost.sessionLost = true;
        co_await writeState(state_->copyWith(lost));
    }
    status_.set(AccountStatus::sessionExpired);
}

} // namespace qm

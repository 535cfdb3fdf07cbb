#pragma once

// What this device holds of its account, shared by every part of the account service: the
// account state with its ordered writes, the account status, the server's id of the account and
// what the server last said of it (its locale, a required password change), and the password
// login that turns an auth key into a session.

#include "api/account_state.h"
#include "core/contracts/account_records.h"
#include "core/crypto/kdf.h"
#include "core/device_info.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/secret_bytes.h"
#include "core/session_clock.h"
#include "core/store_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class ApiClient;
class LocalVault;

// A session the server granted this device, for the account service to adopt.
struct SessionGrant {
    QString email;
    std::optional<QString> userId;
    QString accessToken;
    QString refreshToken;
};

// Takes a granted session over: the account service's own step after every sign-in.
using SessionAdopter = std::function<QCoro::Task<>(SessionGrant)>;

// What a password login sends: the auth key, and the wrap key when the login also takes the
// account's vault key over (a sign-in); without it the vault's own key material stays (the end of
// a registration on this device).
struct LoginKeys {
    SecretBytes authKey;
    QString email;
    KdfParams kdf;
    QByteArray salt;
    std::optional<QString> totp;
    std::optional<SecretBytes> wrapKey;
};

class AccountSession {
public:
    AccountSession(std::shared_ptr<ApiClient> client, std::shared_ptr<SecureAccountStateStore> store,
                   std::shared_ptr<LocalVault> vault, DeviceInfo device, StoreChannel channel);
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // Reads the stored state (a new one with a new device id when there is none), stores it again
    // and sets the status it starts with.
    QCoro::Task<> load();

    Observable<AccountStatus>& status() { return status_; }
    Observable<bool>& passwordChangeRequired() { return passwordChangeRequired_; }
    const std::optional<QString>& accountLocale() const { return accountLocale_; }
    void setAccountLocale(QString locale) { accountLocale_ = std::move(locale); }
    // Takes the locale and the password-change flag of the server's user record.
    void rememberAccount(const Json& user);

    // The state as this device holds it; none before `load`.
    const std::optional<AccountState>& state() const { return state_; }
    // The state; "unavailable" before `load`.
    AccountState current() const;
    // Makes `state` current at once and stores it behind the earlier writes, so that the store
    // sees them in the order they were made.
    QCoro::Task<> writeState(AccountState state);
    SecureAccountStateStore& store() { return *store_; }

    // The server's id of the signed-in account, as text.
    const std::optional<QString>& userId() const { return userId_; }
    void setUserId(std::optional<QString> id) { userId_ = std::move(id); }

    // The device record every sign-in sends.
    Json deviceRecord() const;
    // Logs in with the key; a refused address waits for its verification. The vault takes the
    // account's key material over (or, without a wrap key, is bound to the account as it is).
    QCoro::Task<SessionGrant> login(LoginKeys keys);
    // Stores the granted session and sets the status signed in.
    QCoro::Task<> adopt(SessionGrant grant);
    // The tokens the client renewed, into the current state (or, before `load`, the stored one).
    QCoro::Task<> adoptRotatedTokens(QString accessToken, QString refreshToken);
    // The server refused to renew the session: the tokens go and the status says so.
    QCoro::Task<> loseSession();

private:
    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<SecureAccountStateStore> store_;
    std::shared_ptr<LocalVault> vault_;
    DeviceInfo device_;
    StoreChannel channel_;

    Observable<AccountStatus> status_{AccountStatus::signedOut};
    Observable<bool> passwordChangeRequired_{false};
    std::optional<QString> accountLocale_;
    std::optional<AccountState> state_;
    OnceEvent lastWrite_;
    std::optional<QString> userId_;
};

} // namespace qm

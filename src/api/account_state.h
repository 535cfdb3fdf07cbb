#pragma once

// What ties this installation to an account, and where it is kept: one JSON text in the operating
// system's secure storage, with a memory fallback when that storage cannot be reached.

#include "core/json.h"
#include "core/observable.h"
#include "core/utc_time.h"
#include "platform/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

struct AccountState {
    QString deviceId;
    std::optional<QString> email;
    bool emailVerified = false;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<UtcTime> lastSyncedAt;
    // The last session ended because the server refused to renew it.
    bool sessionLost = false;

    bool hasBothTokens() const { return accessToken.has_value() && refreshToken.has_value(); }

    // Throws a JSON type error for a missing "device_id" or a wrongly typed text.
    static AccountState fromJson(const Json& json);
    // "session_lost" only when set.
    Json toJson() const;

    struct Changes {
        std::optional<QString> email;
        std::optional<bool> emailVerified;
        std::optional<QString> accessToken;
        std::optional<QString> refreshToken;
        std::optional<UtcTime> lastSyncedAt;
        std::optional<bool> sessionLost;
        bool clearEmail = false;
        bool clearTokens = false;
    };
    // Absent changes keep the old value; the device id is always kept.
    AccountState copyWith(const Changes& changes) const;

    // Never shows a token.
    QString toString() const;

    friend bool operator==(const AccountState&, const AccountState&) = default;
};

// The account state in the secure storage under "quillmere.account". Never fails: the first
// failure of the secure storage moves it to memory for the rest of the process. A write it could
// not keep is published once in `writeFailure`, for the user to hear of.
class SecureAccountStateStore {
public:
    static constexpr char16_t key[] = u"quillmere.account";

    explicit SecureAccountStateStore(std::shared_ptr<SecureStorage> storage,
                                     std::function<void(const QString&)> debugLine = {});

    QCoro::Task<std::optional<AccountState>> read();
    QCoro::Task<> write(AccountState state);

    bool degraded() const { return degraded_; }
    // The secure storage's reason for the write that left the state in memory; none until then.
    Observable<std::optional<QString>>& writeFailure() { return writeFailure_; }

private:
    QCoro::Task<std::optional<QString>> migrateLegacy();
    void degrade(const std::exception& error);

    std::shared_ptr<SecureStorage> storage_;
    std::function<void(const QString&)> debugLine_;
    std::optional<AccountState> memory_;
    bool degraded_ = false;
    Observable<std::optional<QString>> writeFailure_;
};

} // namespace qm

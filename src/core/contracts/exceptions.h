#pragma once

#include "core/coded_exception.h"
#include "core/error_codes.h"

#include <optional>

namespace qm {

// Failures of the vault: "corrupted", "locked", "wrong_password", …
QM_TYPED_CODED_EXCEPTION(VaultException, VaultError);

// Failures of the account layer: "not_found", "conflict", "rate_limited", "protocol", …
class AccountException : public TypedCodedException<AccountError> {
public:
    explicit AccountException(AccountError code, QString message = {}, std::optional<QString> email = std::nullopt)
        : TypedCodedException(code, std::move(message)), email_(std::move(email))
    {
    }
    // A code as the server sent it.
    explicit AccountException(QString code, QString message = {}, std::optional<QString> email = std::nullopt)
        : TypedCodedException(std::move(code), std::move(message)), email_(std::move(email))
    {
    }
    const char* className() const noexcept override { return "AccountException"; }
    const std::optional<QString>& email() const { return email_; }

private:
    std::optional<QString> email_;
};

// Failure of a one-shot command or tunnel: "locked", "host_not_found", "snippet_not_found",
// "invalid_arguments", "auth_failed", "host_key_unknown", "unreachable", "timeout", "failed".
QM_TYPED_CODED_EXCEPTION(CommandRunException, CommandRunError);

} // namespace qm

#pragma once

#include "core/coded_exception.h"
#include "core/error_codes.h"
#include "core/json.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

// A failure of the platform's passkey authenticator: "unsupported", "timeout", "domain",
// "no_credential", "excluded" or "failed". The detail (the message) is never printed.
QM_TYPED_CODED_EXCEPTION(PasskeyPlatformException, PasskeyPlatformError);

// WebAuthn through the operating system: the account server's options in, the authenticator's
// answer out, both as JSON objects. A cancelled platform dialog gives none.
class PasskeyPlatform {
public:
    virtual ~PasskeyPlatform() = default;

    // Credential-creation options in, registration response out.
    virtual QCoro::Task<std::optional<Json>> registerCredential(Json options) = 0;
    // Credential-request options in, assertion response out.
    virtual QCoro::Task<std::optional<Json>> authenticate(Json options) = 0;
    // Whether this platform can ask for a passkey at all.
    virtual bool available() const { return true; }
};

// Refuses every request with "unsupported": the placeholder of engine services until start-up
// installs the platform bridge.
class UnsupportedPasskeyPlatform : public PasskeyPlatform {
public:
    QCoro::Task<std::optional<Json>> registerCredential(Json options) override;
    QCoro::Task<std::optional<Json>> authenticate(Json options) override;
    bool available() const override { return false; }
};

} // namespace qm

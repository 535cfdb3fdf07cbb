#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

// WebAuthn through the platform authenticator. Options and answers are the JSON objects of the
// account server. A cancelled dialog gives none; failures raise `PasskeyAuthenticatorException`
// with one of its codes.
class PasskeyAuthenticator {
public:
    virtual ~PasskeyAuthenticator() = default;

    virtual bool isSupported() const = 0;
    // Credential creation options in, registration response out.
    virtual QCoro::Task<std::optional<Json>> registerCredential(Json options) = 0;
    // Credential request options in, assertion response out.
    virtual QCoro::Task<std::optional<Json>> authenticate(Json options) = 0;
};

// This desktop has no platform authenticator: both calls fail with "unsupported".
class UnsupportedPasskeyAuthenticator : public PasskeyAuthenticator {
public:
    bool isSupported() const override { return false; }
    QCoro::Task<std::optional<Json>> registerCredential(Json options) override;
    QCoro::Task<std::optional<Json>> authenticate(Json options) override;
};

// Authenticator of tests: answers `response` (none: the user cancelled) or fails with `failure`,
// and keeps the options it was given.
class FakePasskeyAuthenticator : public PasskeyAuthenticator {
public:
    bool isSupported() const override { return true; }
    QCoro::Task<std::optional<Json>> registerCredential(Json options) override;
    QCoro::Task<std::optional<Json>> authenticate(Json options) override;

    std::optional<Json> response = Json::object();
    std::optional<QString> failure;
    std::vector<Json> requests;

private:
    QCoro::Task<std::optional<Json>> answer(Json options);
};

} // namespace qm

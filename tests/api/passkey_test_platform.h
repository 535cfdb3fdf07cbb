#pragma once

// A passkey authenticator for the account tests: it answers with a credential that carries the
// server's challenge (as a real authenticator signs it), the user's cancel, or a failure.

#include "core/contracts/passkey_platform.h"
#include "core/contracts/json_fields.h"

#include <optional>
#include <vector>

namespace qm::test {

class TestPasskeyPlatform : public PasskeyPlatform {
public:
    QCoro::Task<std::optional<Json>> registerCredential(Json options) override
    {
        auto answer = respond(std::move(options), true);
        co_return answer;
    }
    QCoro::Task<std::optional<Json>> authenticate(Json options) override
    {
        auto answer = respond(std::move(options), false);
        co_return answer;
    }

    bool available() const override { return present; }

    // The credential made by the last registration.
    QString credentialId = QStringLiteral("cred-1");
    bool present = true;
    bool cancel = false;
    std::optional<PasskeyPlatformError> failure;
    std::vector<Json> seen;

private:
    std::optional<Json> respond(Json options, bool registration)
    {
        seen.push_back(options);
        if (failure) {
            throw PasskeyPlatformException(*failure, QStringLiteral("refused"));
        }
        if (cancel) {
            return std::nullopt;
        }
        Json credential = Json::object();
        credential["id"] = credentialId.toStdString();
        credential["type"] = registration ? "public-key.create" : "public-key.get";
        credential["challenge"] = json::text(options, "challenge").value_or(QString()).toStdString();
        return credential;
    }
};

} // namespace qm::test

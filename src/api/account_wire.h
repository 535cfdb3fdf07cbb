#pragma once

// Small pieces of the account service's requests shared by its source files.

#include "core/crypto/kdf.h"
#include "core/json.h"
#include "core/secret_bytes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace qm {
class ApiClient;
class LocalVault;
} // namespace qm

namespace qm::account_wire {

// The bytes as base64 text; the temporary copy is wiped.
QString base64Of(const SecretBytes& bytes);
// The KDF parameters and salt of a prelogin answer; an unreadable answer is a protocol failure.
std::pair<KdfParams, QByteArray> preloginParameters(const Json& answer);
// Parameters below the master minimum are refused as "validation_failed".
void requireMasterMinimum(const KdfParams& params);

// `text` as one path segment, percent-encoded; an empty text, "." or ".." (which would name
// another path) is refused as "validation_failed".
QString pathSegment(const QString& text);

// The id of the answer's "user", as text (a number in its decimal form); none without one.
std::optional<QString> userIdOf(const Json& answer);
// "device_other_account": this device holds the data of another account.
[[noreturn]] void otherAccount();
// A vault bound to another account than `email` (or, when given, the account id) is refused.
void assertVaultIsFor(const LocalVault* vault, const QString& email, const std::optional<QString>& id = std::nullopt);
// A wrap key that does not open the vault key is the wrong password.
void assertOpensVault(const SecretBytes& wrapKey, const QString& wrappedVaultKey);
// Ends a session on the server; a failure is left to the server's own expiry.
QCoro::Task<> giveBack(ApiClient& client, QString accessToken);
// A session for an account other than the vault's is given back and refused.
QCoro::Task<> refuseForeignSession(ApiClient& client, const LocalVault* vault, QString email, std::optional<QString> userId,
                                   QString accessToken);
// The auth key of the vault's master password once the password opens the vault; the caller
// sends it and drops it.
QCoro::Task<SecretBytes> currentAuthKey(const LocalVault* vault, QString password);
// {"current_auth_key": the proof in base64}; the key itself is dropped at once.
QCoro::Task<Json> proofBody(const LocalVault* vault, QString password);

} // namespace qm::account_wire

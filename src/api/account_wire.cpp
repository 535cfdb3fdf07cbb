#include "api/account_wire.h"

#include "api/api_client.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/bytes.h"
#include "core/crypto/sealed_blob.h"
#include "vault/local_vault.h"

#include <QUrl>

namespace qm::account_wire {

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

std::optional<QString> userIdOf(const Json& answer)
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

void otherAccount()
{
    throw AccountException(AccountError::deviceOtherAccount, QStringLiteral("this device holds the data of another account"));
}

void assertVaultIsFor(const LocalVault* vault, const QString& email, const std::optional<QString>& id)
{
    const VaultDocument* document = vault ? vault->document() : nullptr;
    if (document == nullptr) {
        return;
    }
    const bool elsewhere = id ? document->boundToOther(id) : document->boundToOther(std::nullopt, email);
    if (elsewhere) {
        otherAccount();
    }
}

void assertOpensVault(const SecretBytes& wrapKey, const QString& wrappedVaultKey)
{
    try {
        SecretBytes opened = SealedBlob::open(wrapKey, wrappedVaultKey, SealLabels::vaultKey);
        opened.clear();
    } catch (const SealException&) {
        throw VaultException(VaultError::wrongPassword);
    }
}

QCoro::Task<> giveBack(ApiClient& client, QString accessToken)
{
    try {
        co_await client.post(QStringLiteral("/auth/logout"), Json::object(), false, accessToken);
    } catch (const AccountException&) {
        // The session ends on the server by itself; the caller reports what made it give up.
    }
}

QCoro::Task<> refuseForeignSession(ApiClient& client, const LocalVault* vault, QString email, std::optional<QString> userId,
                                   QString accessToken)
{
    bool foreign = false;
    try {
        assertVaultIsFor(vault, email, userId);
    } catch (const AccountException&) {
        foreign = true;
    }
    if (foreign) {
        co_await giveBack(client, accessToken);
        otherAccount();
    }
}

QCoro::Task<SecretBytes> currentAuthKey(const LocalVault* vault, QString password)
{
    const VaultDocument* document = vault ? vault->document() : nullptr;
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

QCoro::Task<Json> proofBody(const LocalVault* vault, QString password)
{
    SecretBytes key = co_await currentAuthKey(vault, std::move(password));
    Json body = Json::object();
    body["current_auth_key"] = base64Of(key).toStdString();
    key.clear();
    co_return body;
}

} // namespace qm::account_wire

// The local vault's encrypted export and import, and its ssh_config text.

#include "vault/local_vault.h"

#include "core/contracts/exceptions.h"
#include "core/crypto/bytes.h"
#include "core/crypto/sealed_blob.h"
#include "vault/codecs.h"
#include "vault/ssh_config_codec.h"
#include "core/vault_export_file.h"
#include "vault/vault_ids.h"

#include <QDir>

namespace qm {

namespace {

constexpr std::size_t kExportSaltBytes = 16;

// Never returns, so the import may dereference `file` and `format` straight after the checks that
// call this.
[[noreturn]] void notAnExport()
{
    throw VaultException(VaultError::corrupted, QStringLiteral("not a quillmere export"));
}

// The file's key: Argon2id of the normalised passphrase. The passphrase bytes are wiped by the
// derivation's worker and here.
QCoro::Task<SecretBytes> exportKey(KdfParams params, QString passphrase, QByteArray salt)
{
    // Export and import both derive through here, so the passphrase is normalised the same way on
    // both sides and gives the same key again.
    SecretBytes password = normalizePassword(passphrase);
    wipe(passphrase);
    SecretBytes key = co_await argon2id(std::move(params), std::move(password), std::move(salt));
    co_return key;
}

} // namespace

// Builds a JSON object whose header stays readable while the items are sealed in `payload`. The
// header carries the derivation parameters and the salt, because the import needs both to derive
// the key before it can open anything.
QCoro::Task<QByteArray> LocalVault::exportEncrypted(const QString& passphrase)
{
    // Fails at once on a locked vault, before the costly derivation; the state is checked again
    // after the wait.
    requireKey();
    // Drawn anew for each export, so two exports under one passphrase get different keys.
    const QByteArray salt = randomBytes(kExportSaltBytes).toByteArray();
    const KdfParams params = KdfParams::exportSet();
    SecretBytes key = co_await exportKey(params, passphrase, salt);
    // The vault may have been locked while the key was derived: an export of nothing would look
    // like a successful one.
    if (status_.value() != VaultStatus::unlocked || !vaultKey_) {
        key.clear();
        throw VaultException(VaultError::locked);
    }

    // Nothing from here to the end suspends, so no other coroutine on this thread can lock the
    // vault or change `cache_` during the loop.
    Json items = Json::array();
    for (const auto& [id, item] : cache_) {
        Json element = Json::object();
        element["id"] = id.toStdString();
        element["type"] = VaultItemCodec::typeName(itemType(*item)).toStdString();
        element["data"] = VaultItemCodec::encodeData(*item);
        // The import compares this time with the vault's own copy to decide which one stays.
        element["updated_at"] = formatIsoUtc(itemUpdatedAt(*item)).toStdString();
        items.push_back(std::move(element));
    }
    QString payload;
    try {
        payload = SealedBlob::sealJson(key, Json{{"items", std::move(items)}}, SealLabels::export_);
    } catch (...) {
        // The key is wiped on the failing path too; the exception then goes on unchanged.
        key.clear();
        throw;
    }
    key.clear();

    // `exportKey` took its own copy of `params`, so these are still the exact values the key was
    // derived with.
    Json kdf = params.toJson();
    kdf["salt"] = salt.toBase64().toStdString();
    Json file = Json::object();
    file["format"] = VaultExportFile::formatName;
    file["version"] = 1;
    file["kdf"] = std::move(kdf);
    file["payload"] = payload.toStdString();
    co_return dumpJson(file);
}

// Runs the cheap header checks first, then derives the key, opens the payload, decodes every
// element and only then merges into the vault. Returns how many items were stored: a file of 5
// items, 2 of them no newer than the vault's copies, gives 3.
QCoro::Task<int> LocalVault::importEncrypted(const QByteArray& fileBytes, const QString& passphrase)
{
    requireKey();
    // The size is tested before parsing, so an oversized file is never parsed and ends as "not a
    // quillmere export", like text that is not JSON.
    const std::optional<Json> file =
        fileBytes.size() > VaultExportFile::maxBytes ? std::nullopt : tryParseJson(fileBytes);
    if (!file || !file->is_object()) {
        notAnExport();
    }
    const auto format = file->find("format");
    if (format == file->end() || !format->is_string() ||
        !VaultExportFile::isFormatName(QString::fromStdString(format->get<std::string>()))) {
        notAnExport();
    }
    // The version comes before any derivation: a newer file must not cost a minute of Argon2.
    const auto version = file->find("version");
    // Compared as a number, so 1 and 1.0 both pass, while 2, the text "1" or a missing version is
    // reported as unsupported, not as corrupted.
    if (version == file->end() || !version->is_number() || version->get<double>() != 1.0) {
        throw VaultException(VaultError::unsupportedVersion);
    }
    const auto kdfJson = file->find("kdf");
    // Bounded like every parameter read from outside (KdfException "kdf_params_out_of_bounds").
    const KdfParams params = KdfParams::fromJson(kdfJson == file->end() ? Json() : *kdfJson);
    const auto saltJson = kdfJson->find("salt");
    const auto payloadJson = file->find("payload");
    if (saltJson == kdfJson->end() || !saltJson->is_string() || payloadJson == file->end() ||
        !payloadJson->is_string()) {
        throw VaultException(VaultError::corrupted, QStringLiteral("export without salt or payload"));
    }
    // Strict decoding matters: by default Qt skips invalid characters, and a damaged salt would
    // then derive a different key and look like a wrong passphrase.
    const auto salt = QByteArray::fromBase64Encoding(QByteArray::fromStdString(saltJson->get<std::string>()),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || salt.decoded.isEmpty()) {
        throw VaultException(VaultError::corrupted, QStringLiteral("export salt"));
    }
    const QString payload = QString::fromStdString(payloadJson->get<std::string>());

    // Uses the parameters from the file, not `exportSet()`, so an export made with other settings
    // can still be opened.
    SecretBytes key = co_await exportKey(params, passphrase, salt.decoded);
    SecretBytes plaintext;
    try {
        plaintext = SealedBlob::open(key, payload, SealLabels::export_);
    } catch (const SealException& e) {
        key.clear();
        // A key that does not fit gets its own error, so the caller can tell a mistyped passphrase
        // from the other failures, which keep their seal code.
        if (e.is(SealError::wrongKey)) {
            throw VaultException(VaultError::exportWrongPassphrase);
        }
        throw VaultException(e.code());
    }
    key.clear();
    // Parsed directly from the secret buffer, without an extra text copy. `begin` is invalid once
    // `plaintext` is cleared.
    const auto* begin = reinterpret_cast<const char*>(plaintext.data());
    std::optional<Json> content = tryParseJson(begin, begin + plaintext.size());
    plaintext.clear();
    if (!content || !content->is_object() || !content->contains("items") || !(*content)["items"].is_array()) {
        throw VaultException(VaultError::corrupted, QStringLiteral("export without items"));
    }

    // Every element is decoded before anything is stored, so a bad one leaves the vault unchanged.
    std::vector<VaultItem> decoded;
    try {
        for (const Json& element : (*content)["items"]) {
            if (!element.is_object()) {
                throw VaultException(VaultError::corrupted, QStringLiteral("export item is not an object"));
            }
            const auto id = element.find("id");
            // A missing, empty or non-string id is not an error: the element gets a random one and
            // so counts as a new item.
            const QString itemIdText = id != element.end() && id->is_string() && !id->get<std::string>().empty()
                                           ? QString::fromStdString(id->get<std::string>())
                                           : VaultIds::random();
            decoded.push_back(VaultItemCodec::decode(itemIdText, element));
        }
    } catch (const Json::exception&) {
        // Covers JSON values of an unexpected type; a VaultException thrown inside the loop passes
        // through with its own code.
        throw VaultException(VaultError::corrupted, QStringLiteral("export item of a wrong shape"));
    }
    content.reset();

    // The vault may have been locked while the key was derived.
    co_await documentFree();
    // Must follow both waits and precede the first `put`, since the check at the top says nothing
    // about the state now.
    requireKey();
    // Done before the lookup, so items are compared under the same ids they are stored under.
    const IdRemapResult remapped = VaultIdMigration::remap(decoded);
    int taken = 0;
    for (const VaultItem& item : remapped.items) {
        const ItemPtr* current = cache_.find(itemId(item));
        // On equal times the vault's item stays: 10:00 against 10:00 is skipped, 10:01 in the file
        // replaces it.
        if (current && itemUpdatedAt(**current) >= itemUpdatedAt(item)) {
            continue;
        }
        // Stored with its own update time; a settings item does not switch quick unlock here.
        put(item);
        ++taken;
    }
    // With nothing taken, the vault is not saved and the revision stays. If the save throws,
    // neither the revision nor the notification follows.
    if (taken > 0) {
        co_await save();
        bumpRevision();
        notifyLocalChange();
    }
    co_return taken;
}

QString LocalVault::exportSshConfig()
{
    requireKey();
    const auto hosts = allOf<HostItem>();
    // Only the text is returned; the aliases the codec skipped are dropped here.
    return SshConfigCodec::exportHosts(hosts, [this](const QString& id) { return byId<IdentityItem>(id); }).text;
}

QCoro::Task<SshConfigImportResult> LocalVault::importSshConfig(const QString& text)
{
    const QString config = text; // the caller's text may be gone after the wait
    co_await documentFree();
    requireKey();
    // Include lines name files as the OpenSSH client of this user finds them.
    const SshConfigImport parsed = SshConfigCodec::import(config, SshConfigSources{QDir::homePath()});
    // Taken once before the loop, so each host is compared with what the vault held before this
    // import.
    const auto existing = allOf<HostItem>();
    SshConfigImportResult result;
    for (const ParsedSshHost& host : parsed.hosts) {
        const QString address = host.hostName.value_or(host.alias);
        const QString user = host.user.value_or(QString());
        // The alias plays no part in the match unless it stands in for the address. A block "Host
        // db" without HostName or User becomes address "db", port 22, user "", and matches a vault
        // host with those values and no user name.
        const bool known = std::any_of(existing.begin(), existing.end(), [&](const auto& item) {
            return item->address == address && item->port == host.port && item->username.value_or(QString()) == user;
        });
        // Skipped before its gaps are read, so a known host adds no gap notes.
        if (known) {
            continue;
        }
        put(host.toHostItem(VaultIds::random(), clock_.now()));
        ++result.added;
        for (const SshConfigGap gap : host.gaps) {
            result.notes.push_back(SshConfigImportNote{host.alias, gap});
        }
    }
    // These notes come after the gap notes and are returned even when no host was added.
    result.notes.insert(result.notes.end(), parsed.notes.begin(), parsed.notes.end());
    if (result.added > 0) {
        co_await save();
        bumpRevision();
        notifyLocalChange();
    }
    co_return result;
}

} // namespace qm

/*
 * Turns the vault file's JSON into a VaultDocument and back, and tells whether a document belongs
 * to a different account. Reading checks the format and version first, collects rows, per-host
 * state and device keys in local maps, and builds the document once the required key material has
 * been read. Rows, key material, the email and the sync cursor throw on a wrong type, while
 * per-host state, device keys, the account id and the last sync time are skipped when their type
 * is wrong. Writing merges the two per-host maps into one object, which reading splits again.
 */
#include "vault/vault_document.h"

#include "core/contracts/json_fields.h"
#include "core/crypto/json_numbers.h"

namespace qm {

namespace {

// These names are accepted on reading only. toJson writes VaultDocument::format, so a vault read
// under one of them is saved under the current name.
const char* const kOlderFormats[] = {"tessivar-local-vault", "corvisel-local-vault"};

[[noreturn]] void wrongType(const char* what)
{
    throw VaultException(VaultError::corrupted, QLatin1String(what));
}

QString requiredText(const Json& json, const char* key, const char* what)
{
    const Json* v = json::find(json, key);
    if (v == nullptr || !v->is_string()) {
        wrongType(what);
    }
    return jsonString(*v);
}

// Missing and null both mean "no value" here; only a present value of another type throws.
// requiredText, in contrast, throws in all three cases.
std::optional<QString> textOrNull(const Json& json, const char* key, const char* what)
{
    const Json* v = json::find(json, key);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        wrongType(what);
    }
    return jsonString(*v);
}

// A missing or non-text time gives no value instead of an error, so such a member does not keep
// the rest of the vault from being read.
std::optional<UtcTime> timeIfText(const Json* value)
{
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return json::parseTime(jsonString(*value));
}

// The format is judged before the version, so a foreign file is reported as corrupted whatever its
// version says. With a known format, a missing, null or different version is unsupported, for
// example 2 where 1 is expected. A version that is no number throws the plain VaultException
// instead of the format one.
void checkFormat(const Json& json)
{
    const Json* format = json::find(json, "format");
    bool known = false;
    if (format != nullptr && format->is_string()) {
        // get_ref throws when the value is not a string, so the type test above has to come first.
        const auto& name = format->get_ref<const std::string&>();
        known = name == VaultDocument::format;
        for (const char* older : kOlderFormats) {
            known = known || name == older;
        }
    }
    if (!known) {
        throw VaultFormatException(VaultError::corrupted, QStringLiteral("not a quillmere vault"));
    }
    const Json* version = json::find(json, "version");
    if (version == nullptr || version->is_null()) {
        throw VaultFormatException(VaultError::unsupportedVersion, QStringLiteral("unsupported vault version"));
    }
    const auto number = jsonIntegerPart(*version);
    if (!number) {
        wrongType("vault version is not a number");
    }
    if (*number != VaultDocument::version) {
        throw VaultFormatException(VaultError::unsupportedVersion, QStringLiteral("unsupported vault version"));
    }
}

} // namespace

VaultDocument::VaultDocument(KdfParams kdf, QString kdfSalt, QString wrappedVaultKey)
    : kdf(std::move(kdf)), kdfSalt(std::move(kdfSalt)), wrappedVaultKey(std::move(wrappedVaultKey))
{
}

Json VaultDocument::toJson() const
{
    Json json = Json::object();
    json["format"] = format;
    json["version"] = version;
    json["kdf"] = kdf.toJson();
    json["kdf_salt"] = kdfSalt;
    json["wrapped_vault_key"] = wrappedVaultKey;
    json["recovery_wrapped_vault_key"] = json::orNull(recoveryWrappedVaultKey);
    json["recovery_auth_key"] = json::orNull(recoveryAuthKey);
    json["sync_cursor"] = syncCursor;
    json["last_synced_at"] = json::orNull(lastSyncedAt);
    // The account members are left out when empty, not written as null like the recovery members
    // above. fromJson reads both forms as no value.
    if (accountId) {
        json["account_id"] = *accountId;
    }
    if (accountEmail) {
        json["account_email"] = *accountEmail;
    }
    if (!localDeviceKeys.isEmpty()) {
        Json keys = Json::object();
        for (const auto& [id, sealed] : localDeviceKeys) {
            keys[id.toStdString()] = sealed;
        }
        json["local_device_keys"] = std::move(keys);
    }
    Json rows = Json::array();
    // Only the rows are written, not the map's keys. fromJson takes each key from the row's own
    // id, so an item must be stored under its own id to be found again after a save.
    for (const auto& entry : items) {
        rows.push_back(entry.second.toJson());
    }
    json["items"] = std::move(rows);

    // Hosts with a last connection time first, in that map's order, then hosts with only a path.
    Json local = Json::object();
    const auto pathJson = [](const HostPath& path) {
        Json p = Json::object();
        p["address"] = path.address;
        p["port"] = path.port;
        return p;
    };
    for (const auto& [hostId, at] : lastConnectedAt) {
        Json state = Json::object();
        state["last_connected_at"] = formatIsoUtc(at);
        if (const HostPath* path = lastPath.find(hostId)) {
            state["last_path"] = pathJson(*path);
        }
        local[hostId.toStdString()] = std::move(state);
    }
    // Hosts that have a connection time already got their path in the loop above. Assigning them
    // again here would replace that object and lose the time.
    for (const auto& [hostId, path] : lastPath) {
        if (!lastConnectedAt.contains(hostId)) {
            Json state = Json::object();
            state["last_path"] = pathJson(path);
            local[hostId.toStdString()] = std::move(state);
        }
    }
    json["local_state"] = std::move(local);
    return json;
}

VaultDocument VaultDocument::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw VaultFormatException(VaultError::corrupted, QStringLiteral("not a quillmere vault"));
    }
    checkFormat(json);

    OrderedMap<StoredItem> items;
    if (const Json* rows = json::find(json, "items"); rows != nullptr && !rows->is_null()) {
        if (!rows->is_array()) {
            wrongType("vault items are not a list");
        }
        for (const Json& row : *rows) {
            if (!row.is_object()) {
                wrongType("vault item is not an object");
            }
            StoredItem item = StoredItem::fromJson(row);
            // The key is copied out first because the item, and its id with it, is moved in the
            // same call.
            const QString id = item.id;
            items.insert(id, std::move(item));
        }
    }

    OrderedMap<UtcTime> lastConnectedAt;
    OrderedMap<HostPath> lastPath;
    // Damage in this section costs only the damaged part: a non-object section is ignored as a
    // whole, a non-object host entry alone.
    if (const Json* local = json::find(json, "local_state"); local != nullptr && local->is_object()) {
        for (const auto& [key, state] : local->items()) {
            if (!state.is_object()) {
                continue;
            }
            const QString hostId = QString::fromStdString(key);
            if (const auto at = timeIfText(json::find(state, "last_connected_at"))) {
                lastConnectedAt.insert(hostId, *at);
            }
            // The path is read independently of the time, so a host keeps whichever of the two is
            // usable and may end up in just one of the maps.
            if (const Json* path = json::find(state, "last_path")) {
                if (auto parsed = HostPath::fromJson(*path)) {
                    lastPath.insert(hostId, std::move(*parsed));
                }
            }
        }
    }

    OrderedMap<QString> localDeviceKeys;
    if (const Json* keys = json::find(json, "local_device_keys"); keys != nullptr && keys->is_object()) {
        for (const auto& [key, sealed] : keys->items()) {
            if (sealed.is_string()) {
                localDeviceKeys.insert(QString::fromStdString(key), jsonString(sealed));
            }
        }
    }

    // There is no fallback for the KDF parameters, the salt and the wrapped key: the constructor
    // needs all three, and each one throws when it is missing.
    const Json* kdf = json::find(json, "kdf");
    if (kdf == nullptr || !kdf->is_object()) {
        wrongType("vault kdf is not an object");
    }
    VaultDocument doc(KdfParams::fromJson(*kdf), requiredText(json, "kdf_salt", "vault kdf_salt is not text"),
                      requiredText(json, "wrapped_vault_key", "vault wrapped_vault_key is not text"));
    doc.recoveryWrappedVaultKey =
        textOrNull(json, "recovery_wrapped_vault_key", "vault recovery_wrapped_vault_key is not text");
    doc.recoveryAuthKey = textOrNull(json, "recovery_auth_key", "vault recovery_auth_key is not text");
    doc.accountEmail = textOrNull(json, "account_email", "vault account_email is not text");

    // An absent or null cursor keeps the default 0, which stands for never synced.
    if (const Json* cursor = json::find(json, "sync_cursor"); cursor != nullptr && !cursor->is_null()) {
        const auto value = jsonIntegerPart(*cursor);
        if (!value) {
            wrongType("vault sync_cursor is not a number");
        }
        doc.syncCursor = *value;
    }
    doc.lastSyncedAt = timeIfText(json::find(json, "last_synced_at"));
    // A numeric account id is accepted and turned into its JSON text, so 42 becomes "42" and is
    // written back as text by the next toJson. Any other type leaves the document unbound.
    if (const Json* account = json::find(json, "account_id"); account != nullptr) {
        if (account->is_string()) {
            doc.accountId = jsonString(*account);
        } else if (account->is_number()) {
            doc.accountId = QString::fromStdString(account->dump());
        }
    }
    doc.items = std::move(items);
    doc.localDeviceKeys = std::move(localDeviceKeys);
    doc.lastConnectedAt = std::move(lastConnectedAt);
    doc.lastPath = std::move(lastPath);
    return doc;
}

// An unbound document is never bound to another account. When the caller gives an id, the ids
// alone decide, even if the emails differ. Without it the emails are compared, ignoring case and
// surrounding spaces. If either email is missing the answer is false, so true means that a
// difference was actually found.
bool VaultDocument::boundToOther(const std::optional<QString>& otherAccountId,
                                 const std::optional<QString>& otherEmail) const
{
    if (!accountId) {
        return false;
    }
    if (otherAccountId) {
        return *otherAccountId != *accountId;
    }
    if (!otherEmail || !accountEmail) {
        return false;
    }
    return otherEmail->trimmed().toLower() != accountEmail->trimmed().toLower();
}

} // namespace qm

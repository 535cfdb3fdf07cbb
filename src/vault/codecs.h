#pragma once

// The JSON form of vault items: the envelope {"type", "data", "updated_at"} that the vault seals,
// sync compares and CLI machines receive. Reading is tolerant: a missing or wrongly typed value
// takes its default, so items written by older or newer versions still open. Only an unknown
// type or a bad kept-session name is refused (VaultException "corrupted"); a "type" that is not a
// string or "data" that is not an object fails with a JSON type error.

#include "core/contracts/vault_items.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QString>

#include <optional>

namespace qm {

class VaultItemCodec {
public:
    static Json encode(const VaultItem& item);
    static Json encodeData(const VaultItem& item);
    static VaultItem decode(const QString& id, const Json& envelope);
    static VaultItem decodeData(VaultItemType type, const QString& id, UtcTime updatedAt, const Json& data);

    static QString typeName(VaultItemType type);
    // Exact, case-sensitive match of a stored type name.
    static std::optional<VaultItemType> typeFromName(const QString& name);

    // The display label of labelled kinds (a GitHub account's login, a live session's title, an
    // AI credential's label or else its provider); none for the other kinds.
    static std::optional<QString> labelOf(const VaultItem& item);
    // "updated_at" as a time, else the epoch.
    static UtcTime updatedAtOf(const Json& envelope);
    // Whether two versions of an item agree in substance: the update time, a host's per-device
    // "last_connected_at", null-valued keys and uninformative host paths take no part.
    static bool structurallyEqual(const Json& a, const Json& b);
    // Sync marks the copy it keeps of a conflicting host with this label suffix.
    static bool isConflictCopy(const HostItem& host);

    // The kept-session name rule: 12 characters of a-z and 2-7.
    static bool isSessionName(const QString& text);
};

// Copies of any kind made through the JSON form: a copy loses what the JSON does not carry (a
// host's lastConnectedAt) and its host paths are normalised as on reading.
class VaultItemCopies {
public:
    // A new id and, for kinds whose data has a "label", optionally a new label.
    static VaultItem withIdAndLabel(const VaultItem& item, const QString& newId,
                                    const std::optional<QString>& newLabel = std::nullopt);
    static VaultItem withUpdatedAt(const VaultItem& item, UtcTime updatedAt);

    template <typename Kind>
    static Kind withIdAndLabel(const Kind& item, const QString& newId,
                               const std::optional<QString>& newLabel = std::nullopt)
    {
        return std::get<Kind>(withIdAndLabel(VaultItem(item), newId, newLabel));
    }
    template <typename Kind>
    static Kind withUpdatedAt(const Kind& item, UtcTime updatedAt)
    {
        return std::get<Kind>(withUpdatedAt(VaultItem(item), updatedAt));
    }
};

} // namespace qm

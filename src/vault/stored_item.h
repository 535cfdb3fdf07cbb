#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace qm {

// One sealed vault item as stored and synced. The local vault and the sync engine change its
// fields in place.
struct StoredItem {
    QString id;
    // Server revision of the row as last synced; 0 for a row the server has not seen.
    qint64 revision = 0;
    // The revision the local change was based on.
    qint64 baseRevision = 0;
    // Tombstone: the deletion must still reach the server.
    bool deleted = false;
    // A local change not yet pushed.
    bool dirty = false;
    // The sealed item envelope (label "corvisel/item/v1|" + id); none for a tombstone.
    std::optional<QString> blob;

    // {"id", "revision", "base_revision", "deleted", "dirty", "blob"}; "blob" null for a tombstone.
    Json toJson() const;
    // Throws VaultException "corrupted" when "id" is not text, or a present value has the wrong type.
    static StoredItem fromJson(const Json& json);
    // Never shows the blob.
    QString toString() const;

    bool operator==(const StoredItem&) const = default;
};

} // namespace qm

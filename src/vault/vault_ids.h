#pragma once

// Item ids: lower-case UUID text. Random ids are version 4 from a CSPRNG; derived ids are
// version 5 in one fixed namespace, so every device computes the same id for the same thing.

#include "core/contracts/settings_item_data.h"
#include "core/contracts/vault_items.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <set>
#include <vector>

namespace qm {

class VaultIds {
public:
    // A new random version 4 id.
    static QString random();
    // 36 characters: lower-case hex digits in groups 8-4-4-4-12 joined by hyphens. Version and
    // variant digits are not checked.
    static bool isUuid(const QString& text);

    // The one settings item. Stored vaults hold this exact value.
    static QString settingsId() { return settingsItemId(); }
    // The group holding the hosts that stand for the user's own devices.
    static QString myDevicesGroupId();
    static QString cliMachine(const QString& machineId);
    static QString cliPolicy(const QString& machineId);
    static QString deviceKey(const QString& deviceId);
    static QString devicePresence(const QString& deviceId, const QString& hostId);

    // The id that replaces a legacy (non-UUID) id: the settings id for settings items, else an id
    // derived from the kind and the old id, so every device migrates an item to the same id and
    // sync does not duplicate it.
    static QString replacementFor(VaultItemType type, const QString& oldId);

    // The fixed namespace of derived ids.
    static QString idNamespace() { return QStringLiteral("e1f8ac2c-4787-5e28-8546-a9a0a4fc6246"); }
    // RFC 4122 version 5: SHA-1 of the namespace bytes and the name's UTF-8 bytes.
    static QString nameBased(const QString& namespaceUuid, const QByteArray& name);
};

struct IdRemapResult {
    std::vector<VaultItem> items;          // after migration, in input order
    std::map<QString, QString> idMap;      // old id -> new id, also for an old item that lost its new id
    std::set<QString> changed;             // new ids of the items that were rewritten
};

// Moves items with ids that are not UUIDs (older vaults) to UUIDs and fixes the references
// between items. Of several settings items the latest wins the settings id.
class VaultIdMigration {
public:
    static IdRemapResult remap(const std::vector<VaultItem>& items);
};

} // namespace qm

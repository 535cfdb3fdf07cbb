#pragma once

// The settings item's stored JSON form, which the vault writes and the settings screens merge
// changes into key by key; the fixed id it lives under in every vault.

#include "core/contracts/vault_items.h"
#include "core/json.h"

#include <QString>

#include <string>
#include <vector>

namespace qm {

// Stored vaults hold this exact value.
inline QString settingsItemId()
{
    return QStringLiteral("378935a9-ff3f-3433-cf5a-7a045bb70323");
}

// 36 characters: lower-case hex digits in groups 8-4-4-4-12 joined by hyphens. Version and
// variant digits are not checked.
bool isVaultUuid(const QString& text);

Json settingsItemData(const SettingsItem& settings);
// Any missing or wrongly typed value takes its default. The id and time are left empty.
SettingsItem settingsItemFromData(const Json& data);

// The keys of `data` that hold a value of a type no version writes (another client's fault): the
// item reads only in part. A missing or null value is not one: older versions leave keys out.
std::vector<std::string> unreadSettingsKeys(const Json& data);
// `read` with the values of `inForce` under the item-codec `keys`.
SettingsItem withValuesOf(SettingsItem read, const SettingsItem& inForce, const std::vector<std::string>& keys);

} // namespace qm

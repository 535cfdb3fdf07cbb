#pragma once

// The settings item's stored JSON form, which the vault writes and the settings screens merge
// changes into key by key; the fixed id it lives under in every vault.

#include "core/contracts/vault_items.h"
#include "core/json.h"

#include <QString>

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

} // namespace qm

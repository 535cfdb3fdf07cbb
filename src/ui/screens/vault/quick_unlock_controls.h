#pragma once

// Names, descriptions and glyphs of the quick-unlock modes and authenticator kinds, shared by the
// onboarding, the unlock view and the settings, and the mode control the settings embed.

#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "l10n/generated/app_localizations.h"
#include "state/provider.h"
#include "ui/widgets/qm_icons.h"

#include <QWidget>

#include <optional>

namespace qm {

// "No authenticator on this device" when the information is known and the authenticator is not.
std::optional<QString> quickUnlockUnavailableReason(const AppLocalizations& l10n, const std::optional<QuickUnlockInfo>& info);
// "System keychain unavailable" when the information is known and automatic opening is not.
std::optional<QString> quickUnlockAutomaticUnavailableReason(const AppLocalizations& l10n,
                                                             const std::optional<QuickUnlockInfo>& info);
QString quickUnlockModeBody(const AppLocalizations& l10n, QuickUnlockMode mode);
// The catalogue's selector for a kind: its name, "other" for none.
QString quickUnlockKindKey(QuickUnlockKind kind);
QString quickUnlockKindName(const AppLocalizations& l10n, QuickUnlockKind kind);
QString quickUnlockModeName(const AppLocalizations& l10n, QuickUnlockMode mode, QuickUnlockKind kind);
QmIcon quickUnlockIcon(QuickUnlockKind kind);
QmIcon quickUnlockModeIcon(QuickUnlockMode mode, QuickUnlockKind kind);

} // namespace qm

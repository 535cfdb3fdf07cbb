#pragma once

#include "l10n/generated/app_localizations.h"

#include <QString>

#include <optional>

namespace qm {

// The words of a sync error code; none and "unexpected" are the generic sync error.
QString syncErrorLabel(const AppLocalizations& l10n, const std::optional<QString>& code);

// The error table's words for a sync that failed on the vault (its code is the vault's); none for
// a code of another kind.
std::optional<QString> vaultSyncErrorText(const AppLocalizations& l10n, const QString& code);

} // namespace qm

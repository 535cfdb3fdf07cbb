#pragma once

#include "l10n/generated/app_localizations.h"

#include <QString>

#include <optional>

namespace qm {

// The words of a sync error code; none and "unexpected" are the generic sync error.
QString syncErrorLabel(const AppLocalizations& l10n, const std::optional<QString>& code);

} // namespace qm

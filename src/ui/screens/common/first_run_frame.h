#pragma once

// What the first-run pages share: their frame and the e-mail pattern.

#include "l10n/generated/app_localizations.h"

#include <QString>

#include <exception>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace qm {

// Fills `page` with a centred, scrollable column at most 440 wide that starts with the wordmark
// and the brand mark; answers the column's layout.
QVBoxLayout* firstRunColumn(QWidget* page, const AppLocalizations& l10n);

// The e-mail pattern of the sign-in and registration forms (on a trimmed address).
bool isPlausibleEmail(const QString& trimmed);

} // namespace qm

#pragma once

// What the first-run pages share: their frame and the texts of account failures.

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

// The text of an account failure code that both the sign-in and the registration know; none for
// the codes each names in its own way and for unknown codes.
std::optional<QString> commonAccountCodeText(const AppLocalizations& l10n, const QString& code);

// "Something went wrong: " with the failure's printed form.
QString genericFailureText(const AppLocalizations& l10n, std::exception_ptr failure);

} // namespace qm

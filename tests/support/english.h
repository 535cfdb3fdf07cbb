#pragma once

// The English catalogue, for tests that compare what a screen shows with its words.

#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"

namespace qm::test {

inline const AppLocalizations& en()
{
    static const auto catalogue = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    return *catalogue;
}

} // namespace qm::test

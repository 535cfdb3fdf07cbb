#pragma once

// The localisation scope: the catalogue that a view tree shows, found from any object inside it
// with AppLocalizations::of.

#include "l10n/generated/app_localizations.h"

#include <QObject>

#include <memory>

namespace qm {

// Makes `catalogue` the catalogue of `root` and of every object below it (until a nearer scope).
// Installing again replaces it: the root view does so when the language changes.
void installL10nScope(QObject* root, std::shared_ptr<const AppLocalizations> catalogue);

// The catalogue of the nearest scope above `context` (itself included); null outside any scope.
// For callers with a fallback of their own, which `AppLocalizations::of` would make throw.
const AppLocalizations* findL10nScope(const QObject* context);

} // namespace qm

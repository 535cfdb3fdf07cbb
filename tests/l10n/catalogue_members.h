#pragma once

// Every member of the catalogue by name, for tests that walk all of them or call one from a
// table of data.

#include "l10n/generated/app_localizations.h"

#include <QVariantList>

#include <functional>
#include <map>
#include <set>
#include <string>

namespace qm::l10n_test {

using Getter = std::function<QString(const AppLocalizations&)>;
using Invoker = std::function<QString(const AppLocalizations&, const QVariantList&)>;

struct Members {
    // The keys of the catalogue proper (not the aliases or added keys).
    std::set<std::string> catalogueKeys;
    // Plain members, and members with arguments called with sample values: a count of 3 and
    // the text "ARG".
    std::map<std::string, Getter> plain;
    std::map<std::string, Getter> methods;
    // Every member, called with the given values (an integer, a text, or any value by position).
    std::map<std::string, Invoker> invoke;
};

const Members& members();

} // namespace qm::l10n_test

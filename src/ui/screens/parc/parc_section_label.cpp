/*
 * Picks the localized label of a library section, which the screen puts on its tab.
 */
#include "ui/screens/parc/parc_section_label.h"

#include "l10n/generated/app_localizations.h"

namespace qm {

QString sectionLabel(const AppLocalizations& l10n, ParcSection section)
{
    switch (section) {
    case ParcSection::hosts: return l10n.sectionHosts();
    case ParcSection::keychain: return l10n.sectionKeychain();
    case ParcSection::forwards: return l10n.sectionForwards();
    case ParcSection::snippets: return l10n.sectionSnippets();
    case ParcSection::knownHosts: return l10n.sectionKnownHosts();
    case ParcSection::logs: return l10n.sectionLogs();
    }
    // Reached only by a value without a case above; the tab would then have an empty label.
    return {};
}

} // namespace qm

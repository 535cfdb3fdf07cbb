#pragma once

#include "ui/state/parc_section.h"

#include <QString>

namespace qm {

class AppLocalizations;

// The name of a library section, as its tab and the top bar show it.
QString sectionLabel(const AppLocalizations& l10n, ParcSection section);

} // namespace qm

#pragma once

// The one way the rest of the program opens the browser: the rail and the palette without an
// address, the palette and the editor with one.

#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qm {

// Restores the remembered tabs when none is open (a blank tab when nothing was remembered and no
// address is given), opens `url` in a new tab, and shows the browser. Without an in-app engine an
// address goes to the system browser instead and nothing else happens.
QCoro::Task<> openBrowserPage(providers::ProviderContainer& container, std::optional<QString> url = std::nullopt);

} // namespace qm

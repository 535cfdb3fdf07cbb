#pragma once

// The browser's tabs and its per-device preferences, one of each per provider container, made by
// the engine's bundle (`browserPrefs`, `browserTabs`).

#include "providers/provider.h"
#include "web/browser_prefs.h"
#include "web/browser_tabs.h"

namespace qm {

// Stored in this device's preferences under the browser's keys.
extern const providers::NotifierProvider<BrowserPrefs> browserPrefsProvider;
// Starts with no tabs.
extern const providers::NotifierProvider<BrowserTabs> browserTabsProvider;

} // namespace qm

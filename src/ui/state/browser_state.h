#pragma once

// The browser's tabs and its per-device preferences, one of each per provider container.

#include "state/provider.h"
#include "web/browser_prefs.h"
#include "web/browser_tabs.h"

namespace qm {

// Stored in this device's preferences under the browser's keys.
extern const state::NotifierProvider<BrowserPrefs> browserPrefsProvider;
// Starts with no tabs.
extern const state::NotifierProvider<BrowserTabs> browserTabsProvider;

} // namespace qm

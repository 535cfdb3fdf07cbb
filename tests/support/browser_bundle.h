#pragma once

// The bundle's browser slots, as the engine fills them, over a preferences store of the test's.

#include "core/contracts/engine_services.h"
#include "platform/key_value_preferences.h"
#include "web/browser_prefs.h"
#include "web/browser_tabs.h"

#include <memory>

namespace qm::test {

inline EngineServices withBrowser(EngineServices services, std::shared_ptr<KeyValuePreferences> store)
{
    services.browserPrefs = BrowserPrefs::factory([store = std::move(store)] { return store; });
    services.browserTabs = &BrowserTabs::make;
    return services;
}

} // namespace qm::test

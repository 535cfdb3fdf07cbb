/*
 * Settles the tab list first and adds the address afterwards, since a tab opened earlier would
 * make the list non-empty and skip the restore; showing the browser comes last.
 */
#include "ui/screens/browser/browser_actions.h"

#include "ui/kit/open_url.h"
#include "ui/screens/browser/web_host.h"
#include "ui/state/browser_state.h"
#include "ui/state/nav_state.h"

#include <QUrl>

namespace qm {

QCoro::Task<> openBrowserPage(providers::ProviderContainer& container, std::optional<QString> url)
{
    const auto host = container.read(webHostProvider);
    if (url && !host->supported()) {
        const QUrl address(*url, QUrl::StrictMode);
        if (address.isValid()) {
            // Only web and mail addresses ever reach another program.
            co_await openStoreLink(address);
        }
        co_return;
    }
    auto& tabs = container.notifier(browserTabsProvider);
    auto& prefs = container.notifier(browserPrefsProvider);
    if (tabs.state().pages.empty()) {
        const bool restored = co_await prefs.restoreTabs(tabs);
        // The list is checked again because a tab may have been opened elsewhere while the restore
        // was awaited.
        if (!url && !restored && tabs.state().pages.empty()) {
            tabs.newTab();
        }
    } else {
        prefs.markRestored();
    }
    if (url) {
        tabs.newTab(*url);
    }
    container.notifier(navProvider).openBrowser();
}

} // namespace qm

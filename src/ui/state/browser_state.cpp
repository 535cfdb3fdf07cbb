#include "ui/state/browser_state.h"

#include "ui/state/providers.h"

#include <stdexcept>

namespace qm {

namespace {

// The engine makes the browser's objects; a bundle without them is a fault of its composition.
template <typename Factory>
const Factory& browserFactory(const Factory& factory)
{
    if (!factory) {
        throw std::logic_error("the engine's bundle has no browser");
    }
    return factory;
}

} // namespace

const providers::NotifierProvider<BrowserPrefs> browserPrefsProvider{
    "browserPrefs",
    [](providers::Ref& ref) { return browserFactory(ref.watch(engineProvider).browserPrefs)(); }};

const providers::NotifierProvider<BrowserTabs> browserTabsProvider{
    "browserTabs", [](providers::Ref& ref) {
        return browserFactory(ref.watch(engineProvider).browserTabs)(
            [](providers::Ref& ref) -> BrowserPrefs& { return ref.container().notifier(browserPrefsProvider); });
    }};

} // namespace qm

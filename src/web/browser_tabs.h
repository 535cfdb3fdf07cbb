#pragma once

// The browser's tabs in order, one `WebPage` each, and the active one. Tab ids are "web-N",
// never reused within a run; a closed page is disposed a little later, once views have let go.

#include "web/web_page.h"

#include "core/session_clock.h"
#include "providers/provider.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class BrowserPrefs;

struct BrowserTabsState {
    std::vector<WebPagePtr> pages;
    std::optional<QString> activeId;

    // The first page whose id is the active id.
    WebPagePtr active() const;
    int indexOf(const QString& id) const;
    bool operator==(const BrowserTabsState&) const = default;
};

class BrowserTabs : public providers::Notifier<BrowserTabsState> {
public:
    static constexpr SessionClock::Duration disposeDelay{500};
    using PrefsOf = std::function<BrowserPrefs&(providers::Ref&)>;

    // `prefs` reaches the preferences that remember the visits and the open tabs.
    BrowserTabs(PrefsOf prefs, std::shared_ptr<SessionClock> clock);
    ~BrowserTabs() override;

    // What the engine hands out: tabs over `prefs` on the real clock.
    static std::shared_ptr<BrowserTabs> make(PrefsOf prefs);
    // The same, with pages that keep nothing on disk: their cookies, storage and cache go with
    // the process.
    static std::shared_ptr<BrowserTabs> makeOffTheRecord(PrefsOf prefs);

    BrowserTabsState build(providers::Ref& ref) override;

    WebPagePtr newTab(const QString& url = {}, bool select = true);
    void select(const QString& id);
    // +1 the next tab, -1 the previous one, wrapping around.
    void selectNext(int step);
    void close(const QString& id);

private:
    void changed(BrowserTabsState next);

    PrefsOf prefsOf_;
    BrowserPrefs* prefs_ = nullptr;
    std::shared_ptr<SessionClock> clock_;
    int seq_ = 0;
    bool offTheRecord_ = false;
    // A page view may outlive the tab list by a moment and still report a visit.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<QString, Subscription> titleWatches_;
    std::map<QString, Subscription> pendingDisposals_;
};

} // namespace qm

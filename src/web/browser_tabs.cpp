/*
 * Holds the open pages and the active id as one state value that is never edited in place.
 * Opening, selecting and closing each copy the state, alter the copy and pass it to `changed`,
 * which publishes it and then hands the result to the preferences. `build` has to run before any
 * of these, because it sets the preferences pointer they use. Each page reports back through
 * callbacks installed when its tab is made and cut when it closes.
 */
#include "web/browser_tabs.h"

#include "web/browser_prefs.h"
#include "web/web_address.h"

namespace qm {

WebPagePtr BrowserTabsState::active() const
{
    for (const auto& page : pages) {
        if (activeId && page->id() == *activeId) {
            return page;
        }
    }
    return nullptr;
}

int BrowserTabsState::indexOf(const QString& id) const
{
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i]->id() == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

BrowserTabs::BrowserTabs(PrefsOf prefs, std::shared_ptr<SessionClock> clock)
    : prefsOf_(std::move(prefs)), clock_(std::move(clock))
{
}

std::shared_ptr<BrowserTabs> BrowserTabs::make(PrefsOf prefs)
{
    return std::make_shared<BrowserTabs>(std::move(prefs), std::make_shared<QtSessionClock>());
}

std::shared_ptr<BrowserTabs> BrowserTabs::makeOffTheRecord(PrefsOf prefs)
{
    auto tabs = make(std::move(prefs));
    // `newTab` copies this flag into each page it makes, so it is set before the first tab exists.
    tabs->offTheRecord_ = true;
    return tabs;
}

BrowserTabs::~BrowserTabs()
{
    *alive_ = false;
}

BrowserTabsState BrowserTabs::build(providers::Ref& ref)
{
    prefs_ = &prefsOf_(ref);
    return {};
}

void BrowserTabs::changed(BrowserTabsState next)
{
    setState(next);
    prefs_->rememberTabs(state());
}

WebPagePtr BrowserTabs::newTab(const QString& url, bool select)
{
    ++seq_;
    const QString id = QStringLiteral("web-%1").arg(seq_);
    auto page = std::make_shared<WebPage>(id, url.isEmpty() ? QString() : normalizeUrlInput(url));
    page->setOffTheRecord(offTheRecord_);
    // The title callback lives as long as its subscription; a strong pointer in it would keep the
    // page alive as well.
    std::weak_ptr<WebPage> weak = page;
    page->onVisit = [this, alive = alive_](const QString& address, const QString& title) {
        if (!*alive) {
            return;
        }
        prefs_->recordVisit(address, title);
        // A visit leaves the list of pages as it was but may change an address in it, so the same
        // state is handed over again.
        prefs_->rememberTabs(state());
    };
    page->onOpenTab = [this, alive = alive_](const QString& address) {
        if (*alive) {
            newTab(address);
        }
    };
    titleWatches_[id] = page->title.subscribe([this, weak](const QString& title) {
        if (auto p = weak.lock()) {
            prefs_->retitle(p->url.value(), title);
        }
    });
    BrowserTabsState next = state();
    next.pages.push_back(page);
    if (select) {
        next.activeId = id;
    }
    changed(std::move(next));
    return page;
}

void BrowserTabs::select(const QString& id)
{
    // An unknown id would leave `activeId` naming no page, and `active` would return null.
    if (state().indexOf(id) < 0) {
        return;
    }
    BrowserTabsState next = state();
    next.activeId = id;
    changed(std::move(next));
}

void BrowserTabs::selectNext(int step)
{
    const auto& pages = state().pages;
    const int n = static_cast<int>(pages.size());
    if (n < 2) {
        return;
    }
    const int i = state().activeId ? state().indexOf(*state().activeId) : -1;
    // `%` keeps the sign in C++, hence the added `n`: with three tabs, stepping -1 from index 0
    // gives -1, then 2.
    const int target = ((i + step) % n + n) % n;
    select(pages[static_cast<size_t>(target)]->id());
}

void BrowserTabs::close(const QString& id)
{
    const int i = state().indexOf(id);
    if (i < 0) {
        return;
    }
    BrowserTabsState next = state();
    WebPagePtr closed = next.pages[static_cast<size_t>(i)];
    next.pages.erase(next.pages.begin() + i);
    if (state().activeId == id) {
        if (next.pages.empty()) {
            next.activeId.reset();
        } else {
            // After the erase, index `i` holds the right-hand neighbour. Closing the last of three
            // gives min(2, 1) = 1, the new last tab.
            next.activeId = next.pages[std::min(static_cast<size_t>(i), next.pages.size() - 1)]->id();
        }
    }
    titleWatches_.erase(id);
    // A view may still show the page until disposal; without its callbacks it can neither record
    // visits nor open tabs.
    closed->onVisit = nullptr;
    closed->onOpenTab = nullptr;
    changed(std::move(next));
    // Views that still show the page let go of it first; the page keeps itself alive until then.
    pendingDisposals_[id] = clock_->schedule(disposeDelay, [this, closed, id] {
        closed->dispose();
        // Both clocks keep a firing functor alive until it returns, so its handle may go now.
        pendingDisposals_.erase(id);
    });
}

} // namespace qm

/*
 * Keeps the developer tools' dock side, bookmarks, visit history and open tab addresses, and saves
 * each as text under its own key. build returns an empty state and starts load, which publishes
 * the stored values and then fires ready_. Changes to dock, bookmarks and history are published
 * first and written afterwards; when a write fails, writeKey reads the store again and puts the
 * kept value back. Tab addresses are written after a delay, and only once restored_ is set, so
 * that startup does not overwrite the saved tabs. Coroutines copy alive_ and check it after a wait
 * before they touch members again.
 */
#include "web/browser_prefs.h"

#include "core/log_categories.h"
#include "web/browser_tabs.h"
#include "web/web_address.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The history keeps local times without a zone; Qt keeps milliseconds, so microseconds are 0.
QString localIso(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime parseLocalIso(const QString& text)
{
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        // Six fractional digits: Qt reads only milliseconds.
        static const QRegularExpression micro(QStringLiteral("^(.*\\.\\d{3})\\d+$"));
        // For text ending in "30.123456" the group ends after ".123" and the remaining digits are
        // cut off, not rounded. Text with exactly three digits does not match, as at least one
        // more is required.
        const auto m = micro.match(text);
        if (m.hasMatch()) {
            at = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        }
    }
    return at.isValid() ? at.toLocalTime() : QDateTime();
}

// Text that is empty, unreadable or not an array gives an empty list, so a damaged value costs
// that one list and does not stop the load.
QJsonArray listOf(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray{};
}

// Lets a title of the wrong type survive as text: 5 becomes "5", true becomes "true", an array or
// object its compact JSON. Missing and null give an empty text.
QString textOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble());
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

template <typename T>
QString encodeList(const std::vector<T>& items)
{
    // An empty list is saved as an empty text, not "[]"; listOf reads both as empty.
    if (items.empty()) {
        return {};
    }
    QJsonArray array;
    for (const auto& item : items) {
        array.append(item.toJson());
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The stored texts; none when the store failed to answer.
QCoro::Task<std::optional<QMap<QString, QString>>> readStored(std::shared_ptr<BrowserPrefsStore> store)
{
    // A failure is logged and turned into no value: load then falls back to defaults, and writeKey
    // leaves the state as it is. The store is passed by value so that it outlives the wait.
    try {
        auto reading = store->read();
        auto stored = co_await reading;
        co_return stored;
    } catch (...) {
        logCaughtFailure(lcWeb(), "reading browser preferences");
    }
    co_return std::nullopt;
}

// Resumes on a later turn of the event loop, because a zero timer fires only after the running
// call has returned to the loop.
QCoro::Task<> afterBuild()
{
    OnceEvent turn;
    QTimer::singleShot(0, [turn]() mutable { turn.fire(); });
    co_await turn;
}

} // namespace

QString devToolsDockName(DevToolsDock dock)
{
    switch (dock) {
    case DevToolsDock::bottom: return QStringLiteral("bottom");
    case DevToolsDock::right: return QStringLiteral("right");
    case DevToolsDock::left: return QStringLiteral("left");
    }
    return QStringLiteral("bottom");
}

// Compares against devToolsDockName, so both directions share one set of names. A new dock side
// must be added to this list too, or its stored name is read as unknown.
std::optional<DevToolsDock> devToolsDockFromName(const QString& name)
{
    for (const DevToolsDock dock : {DevToolsDock::bottom, DevToolsDock::right, DevToolsDock::left}) {
        if (devToolsDockName(dock) == name) {
            return dock;
        }
    }
    return std::nullopt;
}

QJsonObject Bookmark::toJson() const
{
    return {{QStringLiteral("url"), url}, {QStringLiteral("title"), title}};
}

std::optional<Bookmark> Bookmark::fromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    // Only the address is essential: an entry without a text "url" is rejected, whereas any title
    // is accepted through textOf.
    if (!value.isObject() || !o.value(QStringLiteral("url")).isString()) {
        return std::nullopt;
    }
    return Bookmark{o.value(QStringLiteral("url")).toString(), textOf(o.value(QStringLiteral("title")))};
}

QJsonObject HistoryEntry::toJson() const
{
    return {{QStringLiteral("url"), url}, {QStringLiteral("title"), title}, {QStringLiteral("at"), localIso(at)}};
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    if (!value.isObject() || !o.value(QStringLiteral("url")).isString()) {
        return std::nullopt;
    }
    QDateTime at = parseLocalIso(textOf(o.value(QStringLiteral("at"))));
    // An entry with an unreadable time is kept and dated now instead of being lost.
    if (!at.isValid()) {
        at = QDateTime::currentDateTime();
    }
    return HistoryEntry{o.value(QStringLiteral("url")).toString(), textOf(o.value(QStringLiteral("title"))), at};
}

bool BrowserPrefsState::isBookmarked(const QString& address) const
{
    if (address.isEmpty()) {
        return false;
    }
    return std::any_of(bookmarks.begin(), bookmarks.end(), [&](const Bookmark& b) { return b.url == address; });
}

QCoro::Task<QMap<QString, QString>> DevicePrefsBrowserStore::read()
{
    static const QStringList keys{BrowserPrefs::dockKey, BrowserPrefs::bookmarksKey, BrowserPrefs::historyKey,
                                  BrowserPrefs::tabsKey};
    co_return readPrefixedTexts(open_, QLatin1String(prefix), keys);
}

QCoro::Task<bool> DevicePrefsBrowserStore::write(QString key, QString text)
{
    // The helper's result is inverted, because writeKey expects true to mean that the text was
    // written.
    co_return !writePrefixedTexts(open_, QLatin1String(prefix), {{std::move(key), std::move(text)}});
}

std::function<std::shared_ptr<BrowserPrefs>()> BrowserPrefs::factory(PreferencesOpener devicePrefs)
{
    return [devicePrefs = std::move(devicePrefs)] {
        // Made outside the inner function and shared with it, so every build of the same
        // BrowserPrefs gets the same store.
        auto store = std::make_shared<DevicePrefsBrowserStore>(devicePrefs);
        return std::make_shared<BrowserPrefs>([store](providers::Ref&) -> std::shared_ptr<BrowserPrefsStore> { return store; },
                                              std::make_shared<QtSessionClock>());
    };
}

BrowserPrefs::BrowserPrefs(StoreOf store, std::shared_ptr<SessionClock> clock)
    : storeOf_(std::move(store)), clock_(std::move(clock))
{
}

// Waiting coroutines share this flag. Once it is false, load, writeKey and restoreTabs return
// without using the destroyed object.
BrowserPrefs::~BrowserPrefs()
{
    *alive_ = false;
    tabsTimer_.cancel(); // a pending tabs write is dropped
}

BrowserPrefsState BrowserPrefs::build(providers::Ref& ref)
{
    // load runs up to its first wait inside this call and copies store_ on the way, so the store
    // has to be set first.
    store_ = storeOf_(ref);
    load();
    return {};
}

QCoro::Task<> BrowserPrefs::ready()
{
    // Waits on a local copy, because the object and its member may be destroyed meanwhile. A
    // caller that uses the object afterwards needs its own alive check, as in restoreTabs.
    OnceEvent ready = ready_;
    co_await ready;
}

QCoro::Task<> BrowserPrefs::load()
{
    auto alive = alive_;
    auto store = store_;
    co_await afterBuild(); // the state set here would be lost under the one build returns
    if (!*alive) {
        co_return;
    }
    const std::optional<QMap<QString, QString>> stored = co_await readStored(store);
    if (!*alive) {
        co_return;
    }
    // A failed read is treated like an empty store. The state is set before the event fires, so
    // those waiting in ready find the loaded values.
    setState(stateOf(stored.value_or(QMap<QString, QString>())));
    ready_.fire();
}

BrowserPrefsState BrowserPrefs::stateOf(const QMap<QString, QString>& stored)
{
    BrowserPrefsState next;
    next.dock = devToolsDockFromName(stored.value(dockKey)).value_or(DevToolsDock::bottom);
    for (const QJsonValue& v : listOf(stored.value(bookmarksKey))) {
        if (auto b = Bookmark::fromJson(v)) {
            next.bookmarks.push_back(*b);
        }
    }
    for (const QJsonValue& v : listOf(stored.value(historyKey))) {
        // Counts accepted entries, so unreadable ones do not use up the limit. recordVisit puts
        // the newest visit first, so stopping here cuts off the oldest.
        if (next.history.size() >= static_cast<size_t>(historyLimit)) {
            break;
        }
        if (auto h = HistoryEntry::fromJson(v)) {
            next.history.push_back(*h);
        }
    }
    const QString tabs = stored.value(tabsKey);
    const QJsonDocument tabsDoc = QJsonDocument::fromJson(tabs.toUtf8());
    const QJsonValue urls = tabsDoc.object().value(QStringLiteral("urls"));
    const QJsonValue active = tabsDoc.object().value(QStringLiteral("active"));
    // The tabs are taken only if the whole text has the expected shape; otherwise the tab members
    // stay as in a fresh state. A missing "urls" counts as an empty list and a missing "active" as
    // 0.
    const bool readable = !tabs.isEmpty() && tabsDoc.isObject() && (urls.isUndefined() || urls.isArray())
                          && (active.isUndefined() || active.isDouble());
    if (readable) {
        const QJsonArray list = urls.toArray();
        const double at = active.isDouble() ? active.toDouble() : 0.0;
        const int position = std::isfinite(at) ? static_cast<int>(std::trunc(at)) : -1;
        next.activeTab = std::nullopt;
        for (int i = 0; i < list.size(); ++i) {
            const QJsonValue item = list.at(i);
            if (!item.isString() || item.toString().isEmpty()) {
                continue;
            }
            // The stored position counts skipped entries, activeTab does not: with addresses "a",
            // "", "b" and active 2, activeTab becomes 1. If the active entry is itself skipped, no
            // tab is marked active.
            if (i == position) {
                next.activeTab = static_cast<int>(next.tabUrls.size());
            }
            next.tabUrls.append(item.toString());
        }
    }
    next.loaded = true;
    return next;
}

QCoro::Task<> BrowserPrefs::writeKey(QString key, QString text)
{
    auto store = store_;
    auto alive = alive_;
    bool written = false;
    try {
        written = co_await store->write(key, std::move(text));
    } catch (...) {
        logCaughtFailure(lcWeb(), "writing a browser preference");
    }
    if (written || !*alive) {
        co_return;
    }
    // This recovery stands outside the handler because co_await is not allowed inside a catch
    // block.
    const std::optional<QMap<QString, QString>> stored = co_await readStored(store);
    if (!stored || !*alive) {
        co_return;
    }
    const BrowserPrefsState kept = stateOf(*stored);
    // Starts from the current state and takes back only the member whose write failed, so changes
    // made to the others during the waits are kept.
    BrowserPrefsState next = state();
    if (key == dockKey) {
        next.dock = kept.dock;
    } else if (key == bookmarksKey) {
        next.bookmarks = kept.bookmarks;
    } else if (key == historyKey) {
        next.history = kept.history;
    } else {
        co_return; // the tabs' addresses are only read at the next start
    }
    setState(std::move(next));
}

QCoro::Task<> BrowserPrefs::setDock(DevToolsDock dock)
{
    BrowserPrefsState next = state();
    next.dock = dock;
    setState(std::move(next));
    co_await writeKey(dockKey, devToolsDockName(dock));
}

QCoro::Task<> BrowserPrefs::toggleBookmark(QString address, QString title)
{
    if (address.isEmpty()) {
        co_return;
    }
    BrowserPrefsState next = state();
    auto& list = next.bookmarks;
    // Matches the exact address, as isBookmarked does, so toggling removes just what is shown as
    // bookmarked.
    const auto found = std::find_if(list.begin(), list.end(), [&](const Bookmark& b) { return b.url == address; });
    if (found != list.end()) {
        list.erase(found);
    } else {
        list.push_back({address, title.isEmpty() ? hostOf(address) : title});
    }
    // The text must be made before the state is moved away, since list refers into next.
    const QString text = encodeList(list);
    setState(std::move(next));
    co_await writeKey(bookmarksKey, text);
}

QCoro::Task<> BrowserPrefs::writeHistory()
{
    // Encodes the published state, so callers must call setState first.
    const QString text = encodeList(state().history);
    co_await writeKey(historyKey, text);
}

QCoro::Task<> BrowserPrefs::recordVisit(QString address, QString title)
{
    if (address.isEmpty() || address.startsWith(QLatin1String("about:")) || address.startsWith(QLatin1String("data:"))) {
        co_return;
    }
    BrowserPrefsState next = state();
    auto& list = next.history;
    // Earlier visits to the address are removed before the new one goes in front, so it appears
    // once, with its latest time and title.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const HistoryEntry& e) { return e.url == address; }),
               list.end());
    list.insert(list.begin(), HistoryEntry{address, title, QDateTime::currentDateTime()});
    if (list.size() > static_cast<size_t>(historyLimit)) {
        list.resize(historyLimit);
    }
    setState(std::move(next));
    co_await writeHistory();
}

QCoro::Task<> BrowserPrefs::retitle(QString address, QString title)
{
    if (title.isEmpty()) {
        co_return;
    }
    BrowserPrefsState next = state();
    auto& list = next.history;
    const auto found = std::find_if(list.begin(), list.end(), [&](const HistoryEntry& e) { return e.url == address; });
    // An address not in the history, or a title that has not changed, causes neither a new state
    // nor a write.
    if (found == list.end() || found->title == title) {
        co_return;
    }
    found->title = title;
    setState(std::move(next));
    co_await writeHistory();
}

QCoro::Task<> BrowserPrefs::clearHistory()
{
    BrowserPrefsState next = state();
    next.history.clear();
    setState(std::move(next));
    co_await writeKey(historyKey, QString());
}

std::vector<HistoryEntry> BrowserPrefs::suggest(const QString& text, int limit) const
{
    std::vector<HistoryEntry> out;
    const QString q = text.trimmed().toLower();
    if (q.isEmpty()) {
        return out;
    }
    // Follows the history's order, so the newest matches fill the limit first; a limit of 0 or
    // less gives none.
    for (const auto& entry : state().history) {
        if (static_cast<int>(out.size()) >= limit) {
            break;
        }
        if (entry.url.toLower().contains(q) || entry.title.toLower().contains(q)) {
            out.push_back(entry);
        }
    }
    return out;
}

void BrowserPrefs::rememberTabs(const BrowserTabsState& tabs)
{
    // Until the saved tabs have been dealt with, tab changes are ignored; saving them would
    // replace the addresses that restoreTabs is still to read.
    if (!restored_) {
        return;
    }
    // Keeps the pages, not their addresses. writeTabsNow reads each address when the timer fires,
    // so a page that navigates during the delay is saved with its newer one.
    lastTabPages_ = tabs.pages;
    lastActiveId_ = tabs.activeId;
    tabsTimer_ = clock_->schedule(tabsDelay, [this] { writeTabsNow(); });
}

void BrowserPrefs::writeTabsNow()
{
    QJsonArray urls;
    bool any = false;
    int active = 0;
    for (size_t i = 0; i < lastTabPages_.size(); ++i) {
        const QString url = lastTabPages_[i]->url.value();
        any = any || !url.isEmpty();
        // Pages without an address are written too, so that "active" matches positions in this
        // list; stateOf drops them and adjusts the position when reading.
        urls.append(url);
        if (lastActiveId_ && lastTabPages_[i]->id() == *lastActiveId_) {
            active = static_cast<int>(i);
        }
    }
    QString text;
    // If no page has an address, an empty text is written, which stateOf reads as no saved tabs.
    if (any) {
        const QJsonObject doc{{QStringLiteral("urls"), urls}, {QStringLiteral("active"), active}};
        text = QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    }
    // Not awaited: the write continues by itself with its own copies of the store and the alive
    // flag.
    writeKey(tabsKey, text);
}

void BrowserPrefs::markRestored()
{
    restored_ = true;
}

QCoro::Task<bool> BrowserPrefs::restoreTabs(BrowserTabs& tabs)
{
    if (restored_) {
        co_return false;
    }
    auto alive = alive_;
    co_await ready();
    // Tested again because markRestored or a second call may have set the flag during the wait.
    if (!*alive || restored_) {
        co_return false;
    }
    // Set before any tab is opened, so another call cannot restore the tabs twice and rememberTabs
    // accepts the changes made below. It is set even when there is nothing to restore, since
    // saving would otherwise stay off.
    restored_ = true;
    const QStringList urls = state().tabUrls;
    const std::optional<int> active = state().activeTab;
    if (urls.isEmpty()) {
        co_return false;
    }
    std::vector<QString> ids;
    for (int i = 0; i < urls.size(); ++i) {
        ids.push_back(tabs.newTab(urls[i], i == 0)->id());
    }
    // activeTab indexes the filtered addresses, and one tab is opened per address, so it fits ids
    // directly. Without a valid position no tab is selected here.
    if (active && *active >= 0 && *active < static_cast<int>(ids.size())) {
        tabs.select(ids[static_cast<size_t>(*active)]);
    }
    co_return true;
}

} // namespace qm

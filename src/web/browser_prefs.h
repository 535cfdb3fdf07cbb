#pragma once

// What the browser remembers on this device: bookmarks, the visit history, the open tabs' addresses
// with the active one, and the side of the docked developer tools. Loaded once when first used;
// nothing of it is synced.

#include "core/session_clock.h"
#include "platform/key_value_preferences.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

class BrowserTabs;
struct BrowserTabsState;

enum class DevToolsDock { bottom, right, left };
QString devToolsDockName(DevToolsDock dock);
std::optional<DevToolsDock> devToolsDockFromName(const QString& name);

struct Bookmark {
    QString url;
    QString title;
    QJsonObject toJson() const;
    static std::optional<Bookmark> fromJson(const QJsonValue& value);
    bool operator==(const Bookmark&) const = default;
};

struct HistoryEntry {
    QString url;
    QString title;
    QDateTime at; // local time of the visit
    QJsonObject toJson() const;
    static std::optional<HistoryEntry> fromJson(const QJsonValue& value);
    bool operator==(const HistoryEntry&) const = default;
};

struct BrowserPrefsState {
    DevToolsDock dock = DevToolsDock::bottom;
    std::vector<Bookmark> bookmarks;
    std::vector<HistoryEntry> history; // newest first, one per address
    QStringList tabUrls;               // as read at load, never empty texts
    std::optional<int> activeTab = 0;  // none when the remembered active tab had no address
    bool loaded = false;

    bool isBookmarked(const QString& address) const;
    bool operator==(const BrowserPrefsState&) const = default;
};

// Where the preferences live: texts under bare keys; the empty text removes a key.
class BrowserPrefsStore {
public:
    virtual ~BrowserPrefsStore() = default;
    // The stored texts of the browser's keys; empty when the store cannot be read.
    virtual QCoro::Task<QMap<QString, QString>> read() = 0;
    // Never fails towards the caller: false when the text was not stored.
    virtual QCoro::Task<bool> write(QString key, QString text) = 0;
};

// The browser's texts in this device's preferences store, under "qm." and the key like the
// device's other preferences. Each call finishes without waiting, so writes land in call order.
class DevicePrefsBrowserStore final : public BrowserPrefsStore {
public:
    static constexpr const char* prefix = appPrefsPrefix;

    explicit DevicePrefsBrowserStore(PreferencesOpener open) : open_(std::move(open)) {}

    // A store that cannot be opened reads as empty; a value of another type is left out.
    QCoro::Task<QMap<QString, QString>> read() override;
    // A store that cannot be opened or written keeps what it had, and the failure goes to the
    // listeners of the device's preferences' write failures (the shell's notice).
    QCoro::Task<bool> write(QString key, QString text) override;

private:
    PreferencesOpener open_;
};

class BrowserPrefs : public providers::Notifier<BrowserPrefsState> {
public:
    static constexpr int historyLimit = 500;
    static constexpr SessionClock::Duration tabsDelay{600};
    static inline const QString dockKey = QStringLiteral("browserDock");
    static inline const QString bookmarksKey = QStringLiteral("browserBookmarks");
    static inline const QString historyKey = QStringLiteral("browserHistory");
    static inline const QString tabsKey = QStringLiteral("browserTabs");

    using StoreOf = std::function<std::shared_ptr<BrowserPrefsStore>(providers::Ref&)>;
    BrowserPrefs(StoreOf store, std::shared_ptr<SessionClock> clock);
    ~BrowserPrefs() override;

    // What the engine hands out: new preferences in this device's preferences store on each call,
    // on the real clock. Nothing is read before the first container builds them.
    static std::function<std::shared_ptr<BrowserPrefs>()> factory(PreferencesOpener devicePrefs);

    BrowserPrefsState build(providers::Ref& ref) override;

    QCoro::Task<> setDock(DevToolsDock dock);
    QCoro::Task<> toggleBookmark(QString address, QString title);
    QCoro::Task<> recordVisit(QString address, QString title);
    QCoro::Task<> retitle(QString address, QString title);
    QCoro::Task<> clearHistory();
    // Newest first: the entries whose address or title holds the trimmed text, in any case.
    std::vector<HistoryEntry> suggest(const QString& text, int limit) const;

    // Writes the tabs' addresses a moment after the last change, once the remembered ones were
    // restored; tabs made before that are never written.
    void rememberTabs(const BrowserTabsState& tabs);
    void markRestored();
    // Opens the remembered tabs once per run; false when it already ran or nothing was remembered.
    QCoro::Task<bool> restoreTabs(BrowserTabs& tabs);

    // Resolves once the first load has finished.
    QCoro::Task<> ready();

private:
    QCoro::Task<> load();
    // The state as `stored` has it.
    static BrowserPrefsState stateOf(const QMap<QString, QString>& stored);
    // A text that cannot be stored is taken back: the key's part of the state becomes what the
    // store holds, so what the browser shows is what a restart shows.
    QCoro::Task<> writeKey(QString key, QString text);
    QCoro::Task<> writeHistory();
    void writeTabsNow();

    StoreOf storeOf_;
    std::shared_ptr<BrowserPrefsStore> store_;
    std::shared_ptr<SessionClock> clock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    OnceEvent ready_;
    bool restored_ = false;
    Subscription tabsTimer_;
    std::vector<std::shared_ptr<class WebPage>> lastTabPages_;
    std::optional<QString> lastActiveId_;
};

} // namespace qm

/*
 * Moves short preference texts between callers and a key-value store, and tells whether writes
 * landed. The store is reached through an opener held in one process-wide slot, while a
 * SharedPrefsLocalPrefs works with the opener it was constructed with. OrderedPrefWrites puts the
 * texts of one key into a shared Queue, which a single drain coroutine empties from the front,
 * firing one event per text. Failures travel through the write-failure listeners, and writeLanded
 * builds its answer from them.
 */
#include "ui/state/local_prefs.h"

#include "platform/memory_preferences.h"
#include "platform/prefs_write_failures.h"
#include "core/session_clock.h"
#include "ui/kit/ui_log.h"

#include <deque>

namespace qm {

const QStringList& SharedPrefsLocalPrefs::keys()
{
    // read() asks for these names only: a key missing here can still be written, but is not read
    // back.
    static const QStringList list{
        QStringLiteral("appThemeId"),          QStringLiteral("uiFontFamily"),
        QStringLiteral("localeCode"),          QStringLiteral("terminalFontSizeLocal"),
        QStringLiteral("terminalInputMode"),   QStringLiteral("keyBarKeys"),
        QStringLiteral("showEditorShortcut"),  QStringLiteral("editorLocalRecents"),
        QStringLiteral("editorLocalFavorites"), QStringLiteral("editorFavoritesOrder"),
        QStringLiteral("notifications"),       QStringLiteral("updateSnooze"),
        QStringLiteral("lastSeenVersion"),     QStringLiteral("answerClaude"),
        QStringLiteral("remoteAccess"),        QStringLiteral("appLockMinutes"),
        QStringLiteral("mirrorRemote"),        QStringLiteral("mcpAutoRunGrants"),
        QStringLiteral("shortcuts"),           QStringLiteral("accountEventsLastId"),
        QStringLiteral("browserDock"),         QStringLiteral("browserBookmarks"),
        QStringLiteral("browserHistory"),      QStringLiteral("browserTabs"),
        QStringLiteral("systemNotifications"), QStringLiteral("editorSidebarWidth"),
        QStringLiteral("rememberedSessions"),  QStringLiteral("updateSkippedVersion"),
        QStringLiteral("lockedSettingsChanges"),
    };
    return list;
}

QCoro::Task<QMap<QString, QString>> SharedPrefsLocalPrefs::read()
{
    co_return readPrefixedTexts(open_, QLatin1String(prefix), keys());
}

Subscription onLocalPrefsWriteFailed(std::function<void(const QString&)> listener)
{
    return onPrefsWriteFailed(std::move(listener));
}

QCoro::Task<bool> writeLanded(std::function<QCoro::Task<>()> start)
{
    // Shared with the listener, which sets it on any failed preference write during the wait,
    // whatever its key.
    auto failed = std::make_shared<bool>(false);
    const Subscription failures = onLocalPrefsWriteFailed([failed](const QString&) { *failed = true; });
    auto writing = start();
    co_await std::move(writing);
    co_return !*failed;
}

QCoro::Task<> SharedPrefsLocalPrefs::write(PrefEntries entries)
{
    writePrefixedTexts(open_, QLatin1String(prefix), entries); // a failure reaches the listeners
    co_return;
}

} // namespace qm

namespace qm {

namespace {
PreferencesOpener& appPreferencesSlot()
{
    // The store is created once and captured, so each opening reaches the same texts instead of a
    // new, empty store.
    static PreferencesOpener open = [store = std::make_shared<MemoryPreferences>()] {
        return std::static_pointer_cast<KeyValuePreferences>(store);
    };
    return open;
}
} // namespace

const PreferencesOpener& appPreferences()
{
    return appPreferencesSlot();
}

void setAppPreferences(PreferencesOpener open)
{
    // An opener copied out of the slot earlier keeps its old store, so install the new one before
    // building objects from appPreferences().
    appPreferencesSlot() = std::move(open);
}

struct OrderedPrefWrites::Queue {
    std::shared_ptr<LocalPrefs> prefs;
    QString key;
    std::deque<std::pair<QString, OnceEvent>> texts;
    // Starts out fired, so idle() on a queue that was never written to does not wait forever.
    OnceEvent last = [] {
        OnceEvent done;
        done.fire();
        return done;
    }();
    bool draining = false;
};

namespace {

QCoro::Task<> drainPrefWrites(std::shared_ptr<OrderedPrefWrites::Queue> queue)
{
    // Set before the first suspension: a write() arriving meanwhile only appends, and no second
    // drain starts.
    queue->draining = true;
    while (!queue->texts.empty()) {
        // Copied out because pop_front() destroys the entry before the event is fired.
        OnceEvent written = queue->texts.front().second;
        PrefEntries entries{{queue->key, queue->texts.front().first}};
        try {
            co_await queue->prefs->write(std::move(entries));
        } catch (...) {
            traceDropped("local_prefs drainPrefWrites");
            // Ignored: the list in memory stays as it is.
        }
        queue->texts.pop_front();
        written.fire();
    }
    queue->draining = false;
}

} // namespace

OrderedPrefWrites::OrderedPrefWrites(std::shared_ptr<LocalPrefs> prefs, QString key) : queue_(std::make_shared<Queue>())
{
    queue_->prefs = std::move(prefs);
    queue_->key = std::move(key);
}

QCoro::Task<> OrderedPrefWrites::write(QString text)
{
    auto queue = queue_; // the queue outlives this object while a write is under way
    OnceEvent written;
    queue->texts.emplace_back(std::move(text), written);
    queue->last = written;
    if (!queue->draining) {
        // Not awaited: the task runs on by itself, and the caller waits below for its own text
        // only.
        drainPrefWrites(queue);
    }
    co_await written;
}

QCoro::Task<> OrderedPrefWrites::idle()
{
    // Texts queued after this call replace the queue's last event but do not lengthen this wait.
    OnceEvent last = queue_->last;
    co_await last;
}

} // namespace qm

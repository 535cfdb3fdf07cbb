#include "ui/state/local_prefs.h"

#include "platform/memory_preferences.h"
#include "core/session_clock.h"
#include "ui/kit/ui_log.h"

#include <deque>

namespace qm {

const QStringList& SharedPrefsLocalPrefs::keys()
{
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

QMap<QString, QString> readPrefixedTexts(const PreferencesOpener& open, const QString& prefix, const QStringList& keys)
{
    QMap<QString, QString> out;
    std::shared_ptr<KeyValuePreferences> store;
    try {
        store = open();
    } catch (...) {
        traceDropped("local_prefs readPrefixedTexts");
        return out;
    }
    if (!store) {
        return out;
    }
    for (const auto& key : keys) {
        try {
            // A value of the wrong type is skipped alone: dropping the whole map would make the next
            // write of the device settings erase every stored setting.
            if (auto text = store->string(prefix + key)) {
                out.insert(key, *text);
            }
        } catch (...) {
            traceDropped("local_prefs readPrefixedTexts");
        }
    }
    return out;
}

QCoro::Task<QMap<QString, QString>> SharedPrefsLocalPrefs::read()
{
    co_return readPrefixedTexts(open_, QLatin1String(prefix), keys());
}

QCoro::Task<> SharedPrefsLocalPrefs::write(PrefEntries entries)
{
    try {
        auto store = open_();
        if (!store) {
            co_return;
        }
        const QString pre = QLatin1String(prefix);
        for (const auto& [key, value] : entries) {
            if (value.isEmpty()) {
                store->remove(pre + key);
            } else {
                store->setValue(pre + key, PrefValue(value));
            }
        }
    } catch (...) {
        traceDropped("local_prefs write");
        // Never fails towards the caller; the entries before the failing one stay written.
    }
}

} // namespace qm

namespace qm {

namespace {
PreferencesOpener& appPreferencesSlot()
{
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
    appPreferencesSlot() = std::move(open);
}

struct OrderedPrefWrites::Queue {
    std::shared_ptr<LocalPrefs> prefs;
    QString key;
    std::deque<std::pair<QString, OnceEvent>> texts;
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
    queue->draining = true;
    while (!queue->texts.empty()) {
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
        drainPrefWrites(queue);
    }
    co_await written;
}

QCoro::Task<> OrderedPrefWrites::idle()
{
    OnceEvent last = queue_->last;
    co_await last;
}

} // namespace qm

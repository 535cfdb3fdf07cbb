/*
 * Keeps the editor's device-side lists and sidebar width in notifiers that start from a
 * provisional value, then read the stored preferences on a later turn and replace their state.
 * Each notifier holds a Shared block that its coroutines copy before they suspend; its alive flag
 * tells them after an await whether their build still counts. Changes go through the notifiers'
 * methods, which update the state and write the preferences, while host pins are written to the
 * settings. The remaining functions convert stored text, name this computer and call the file
 * manager, and two hooks tie the data to account resets.
 */
#include "ui/screens/editor/editor_local_state.h"

#include "core/contracts/sftp_browser.h"
#include "core/session_clock.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/common/device_data_dialogs.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace qm {

QString localMachineNameOf(const QString& hostName)
{
    QString name = hostName.trimmed();
    if (name.endsWith(QStringLiteral(".local"))) {
        // Six is the length of ".local": "desk.local" becomes "desk", and a bare ".local" becomes
        // empty and falls to "Local" below. Trimming comes first, so trailing spaces cannot hide
        // the suffix.
        name.chop(6);
    }
    return name.isEmpty() ? QStringLiteral("Local") : name;
}

const providers::Provider<QString> localMachineNameProvider{
    "localMachineName", [](providers::Ref&) { return localMachineNameOf(QHostInfo::localHostName()); }};

const providers::Provider<bool> localEditorSupportedProvider{"localEditorSupported", [](providers::Ref&) { return true; }};

QStringList decodeTextList(const QString& stored)
{
    QStringList texts;
    if (stored.isEmpty()) {
        return texts;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
    // Text that does not parse gives a null document, which is no array either, so both cases end
    // here.
    if (!doc.isArray()) {
        return texts;
    }
    for (const QJsonValue& value : doc.array()) {
        if (value.isString()) {
            texts.push_back(value.toString());
        }
    }
    return texts;
}

QString encodeTextList(const QStringList& texts)
{
    if (texts.isEmpty()) {
        return {};
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

QString windowsRevealArgument(const QString& path)
{
    QString native = path;
    // For example, C:/work/a.txt gives /select,C:\work\a.txt.
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("/select,") + native;
}

QCoro::Task<> revealInFileManager(QString path)
{
    // The file manager's own interface: no program is started with the path on a command line.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    QStringList uris;
    uris.push_back(QUrl::fromLocalFile(path).toString());
    // ShowItems takes a list of URIs and a startup id, in this order, so even a single path
    // travels as a list.
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        throw std::runtime_error(bus.lastError().message().toStdString());
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    // The outcome is copied out before the watcher is given up. It goes through deleteLater
    // because this coroutine may be resumed from within the watcher's own finished signal.
    const bool failed = watcher->isError();
    const QString message = watcher->error().message();
    watcher->deleteLater();
    if (failed) {
        throw std::runtime_error(message.toStdString());
    }
}

// ---- Recent local folders ----------------------------------------------------------------------

namespace {

// The stored preferences, read on a later turn so the state is replaced only after build returned;
// an unreadable store reads as empty.
QCoro::Task<QMap<QString, QString>> readAfterBuild(std::shared_ptr<LocalPrefs> prefs)
{
    co_await nextTurn();
    QMap<QString, QString> stored;
    // A failed read is only logged, so the callers still go on to publish a state and fire their
    // loaded event.
    try {
        stored = co_await prefs->read();
    } catch (...) {
        traceDropped("editor_local_state readAfterBuild");
    }
    co_return stored;
}

} // namespace

// Lives apart from the notifier so that a coroutine can hold the block of the build that started
// it. A rebuild makes a new block, and work left over from the old one finds its own alive flag
// false and stops before touching the state.
struct EditorLocalRecents::Shared {
    std::shared_ptr<LocalPrefs> prefs;
    std::shared_ptr<OrderedPrefWrites> writes;
    bool alive = true;
    OnceEvent loaded;
};

EditorLocalRecentsState EditorLocalRecents::build(providers::Ref& ref)
{
    shared_ = std::make_shared<Shared>();
    shared_->prefs = ref.read(localPrefsProvider);
    shared_->writes = std::make_shared<OrderedPrefWrites>(shared_->prefs, QString::fromLatin1(kKey));
    auto shared = shared_;
    ref.onDispose([shared] { shared->alive = false; });
    // Not awaited: the task runs up to its first suspension and build returns an empty list with
    // loaded false, which load replaces later.
    load();
    return {};
}

QCoro::Task<> EditorLocalRecents::load()
{
    // Held in the coroutine's frame, so the notifier outlives the wait for the store.
    auto self = shared_from_this();
    auto shared = shared_;
    const QMap<QString, QString> stored = co_await readAfterBuild(shared->prefs);
    if (!shared->alive) {
        co_return;
    }
    // Folders recorded before the read stay in front.
    QStringList paths = self->state().paths;
    const QStringList loaded = decodeTextList(stored.value(QString::fromLatin1(kKey))).mid(0, kLimit);
    for (const QString& path : loaded) {
        if (!paths.contains(path)) {
            paths.push_back(path);
        }
    }
    EditorLocalRecentsState next;
    // Merged and then cut: with a, b recorded early and b, c, d, e, f stored, the list becomes a,
    // b, c, d, e, and f falls off.
    next.paths = paths.mid(0, kLimit);
    next.loaded = true;
    self->setState(std::move(next));
    // Fired after the state is set, so whoever waits in whenLoaded finds the merged list.
    shared->loaded.fire();
}

QCoro::Task<> EditorLocalRecents::whenLoaded()
{
    // Copied into the frame, so the wait does not reach through shared_, which a rebuild replaces.
    OnceEvent event = shared_->loaded;
    co_await event;
}

QCoro::Task<> EditorLocalRecents::add(QString folder)
{
    const QString path = SftpPaths::normalize(folder);
    QStringList paths = state().paths;
    // Removing before prepending moves a known folder instead of repeating it: adding c to a, b,
    // c, d, e gives c, a, b, d, e, while adding f gives f, a, b, c, d.
    paths.removeAll(path);
    paths.prepend(path);
    // Named first: a temporary inside a co_await is destroyed twice by GCC 12.
    QStringList kept = paths.mid(0, kLimit);
    co_await store(std::move(kept));
}

QCoro::Task<> EditorLocalRecents::remove(QString folder)
{
    QStringList paths = state().paths;
    paths.removeAll(folder);
    co_await store(paths);
}

// Shows the new list at once and writes it afterwards; add and remove both end here. The flag
// loaded is carried over, so a change made before the first read does not pass for a finished
// load.
QCoro::Task<> EditorLocalRecents::store(QStringList paths)
{
    auto self = shared_from_this();
    auto shared = shared_;
    EditorLocalRecentsState next;
    next.paths = paths;
    next.loaded = state().loaded;
    setState(std::move(next));
    QString stored = encodeTextList(paths);
    // The closure owns both the writer and the text, so it needs neither this notifier nor the
    // local variables while the write is pending.
    auto landing = writeLanded([writes = shared->writes, stored = std::move(stored)]() { return writes->write(stored); });
    const bool landed = co_await std::move(landing);
    if (landed || !shared->alive) {
        co_return;
    }
    // A write that did not land (a full disk, a read-only folder) is taken back: the list shows what
    // the store holds, and the shell has told the user.
    const QMap<QString, QString> held = co_await readAfterBuild(shared->prefs);
    if (!shared->alive) {
        co_return;
    }
    EditorLocalRecentsState back;
    back.paths = decodeTextList(held.value(QString::fromLatin1(kKey))).mid(0, kLimit);
    // Taken from the state as it is now, not as it was before the write: load may have finished in
    // between.
    back.loaded = self->state().loaded;
    self->setState(std::move(back));
}

const providers::NotifierProvider<EditorLocalRecents> editorLocalRecentsProvider{
    "editorLocalRecents", [] { return std::make_shared<EditorLocalRecents>(); }};

// ---- Sidebar width -----------------------------------------------------------------------------

struct EditorSidebarWidth::Shared {
    std::shared_ptr<LocalPrefs> prefs;
    std::shared_ptr<OrderedPrefWrites> writes;
    bool alive = true;
    OnceEvent loaded;
};

double EditorSidebarWidth::build(providers::Ref& ref)
{
    shared_ = std::make_shared<Shared>();
    shared_->prefs = ref.read(localPrefsProvider);
    shared_->writes = std::make_shared<OrderedPrefWrites>(shared_->prefs, QString::fromLatin1(kKey));
    auto shared = shared_;
    ref.onDispose([shared] { shared->alive = false; });
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, while captures would sit in the lambda object, which is gone at
    // the end of this statement, long before the read resumes.
    [](std::shared_ptr<EditorSidebarWidth> self, std::shared_ptr<Shared> shared) -> QCoro::Task<> {
        const QMap<QString, QString> stored = co_await readAfterBuild(shared->prefs);
        if (!shared->alive) {
            co_return;
        }
        bool ok = false;
        const double width = stored.value(QString::fromLatin1(kKey)).trimmed().toDouble(&ok);
        if (ok && std::isfinite(width)) {
            self->setState(std::clamp(width, kMin, kMax));
        }
        shared->loaded.fire();
    }(shared_from_this(), shared_);
    return kDefault;
}

double EditorSidebarWidth::dragBy(double dx)
{
    // The clamped value is the base of the next step, so overshoot is not remembered: from 470, a
    // move of 30 gives 480, and a move of -5 then gives 475.
    const double next = std::clamp(state() + dx, kMin, kMax);
    setState(next);
    return next;
}

QCoro::Task<> EditorSidebarWidth::commit()
{
    auto shared = shared_;
    // Both bounds are whole numbers, so rounding cannot leave them; 300.6 is stored as "301".
    co_await shared->writes->write(QString::number(static_cast<qint64>(std::llround(state()))));
}

QCoro::Task<> EditorSidebarWidth::whenLoaded()
{
    OnceEvent event = shared_->loaded;
    co_await event;
}

const providers::NotifierProvider<EditorSidebarWidth> editorSidebarWidthProvider{
    "editorSidebarWidth", [] { return std::make_shared<EditorSidebarWidth>(); }};

// ---- Pinned folders ----------------------------------------------------------------------------

QString EditorPin::key() const
{
    // The prefix keeps equal paths on different machines apart: /srv here is "local:/srv", and on
    // a host with the id h1 it is "h1:/srv". These keys are also what the stored order consists
    // of, so changing their form would orphan the saved order.
    return hostId ? *hostId + QLatin1Char(':') + path : QStringLiteral("local:") + path;
}

QString EditorPin::name() const
{
    const QString base = SftpPaths::baseName(path);
    return base.isEmpty() ? path : base;
}

// Only what this device stores is held here. Host pins are read from the settings whenever the
// list is put together, so there is no second copy to keep in step.
struct EditorFavorites::Shared {
    std::shared_ptr<LocalPrefs> prefs;
    QStringList localPaths;
    QStringList order;
    bool alive = true;
    OnceEvent loaded;
};

// With local paths /a and /b, a host pin h1:/c and the order h1:/c, local:/a, the slots are /a,
// /b, /c. The order takes out /c and /a, /b is left over, and the result is /b, /c, /a.
std::vector<EditorPin> EditorFavorites::merged(const QStringList& localPaths, const std::vector<EditorFavorite>& hostPins,
                                               const QStringList& order)
{
    std::vector<EditorPin> all;
    for (const QString& path : localPaths) {
        all.push_back({path, std::nullopt});
    }
    for (const EditorFavorite& favorite : hostPins) {
        all.push_back({favorite.path, favorite.hostId});
    }
    // Position by first appearance; the later pin of a key wins.
    std::vector<std::optional<EditorPin>> slots;
    // Maps a key to its index in slots. Slots are emptied but never erased below, so the indexes
    // stay valid.
    std::map<QString, size_t> slotOf;
    for (const EditorPin& pin : all) {
        auto it = slotOf.find(pin.key());
        if (it == slotOf.end()) {
            slotOf.emplace(pin.key(), slots.size());
            slots.emplace_back(pin);
        } else {
            slots[it->second] = pin;
        }
    }
    std::vector<EditorPin> ordered;
    for (const QString& key : order) {
        auto it = slotOf.find(key);
        // Keys without a pin are passed over, so the order may name pins that no longer exist.
        // Emptying the slot also makes a key listed twice count once.
        if (it != slotOf.end() && slots[it->second]) {
            ordered.push_back(*slots[it->second]);
            slots[it->second].reset();
        }
    }
    std::vector<EditorPin> result;
    for (auto& slot : slots) {
        if (slot) {
            result.push_back(*slot);
        }
    }
    result.insert(result.end(), ordered.begin(), ordered.end());
    return result;
}

std::vector<EditorPin> EditorFavorites::build(providers::Ref& ref)
{
    shared_ = std::make_shared<Shared>();
    shared_->prefs = ref.read(localPrefsProvider);
    auto shared = shared_;
    ref.onDispose([shared] { shared->alive = false; });
    // Pins made or removed on another device arrive with the settings.
    ref.listen(settingsProvider, [this, shared](const std::optional<AppSettings>& before, const AppSettings& after) {
        // Other settings change too; only a difference in the host pins calls for a new list. The
        // alive test comes first because publish works on this notifier.
        if (shared->alive && (!before || before->editorFavorites != after.editorFavorites)) {
            publish();
        }
    });
    [](std::shared_ptr<EditorFavorites> self, std::shared_ptr<Shared> shared) -> QCoro::Task<> {
        const QMap<QString, QString> stored = co_await readAfterBuild(shared->prefs);
        if (!shared->alive) {
            co_return;
        }
        shared->localPaths = decodeTextList(stored.value(QString::fromLatin1(kLocalKey)));
        shared->order = decodeTextList(stored.value(QString::fromLatin1(kOrderKey)));
        // Both lists must be in place before publishing, and the event comes last so that waiters
        // see the full list.
        self->publish();
        shared->loaded.fire();
    }(shared_from_this(), shared_);
    // The host pins can be shown straight away; local pins and the order join once the store is
    // read.
    return merged({}, ref.read(settingsProvider).editorFavorites, {});
}

std::vector<EditorFavorite> EditorFavorites::hostPins()
{
    return ref().read(settingsProvider).editorFavorites;
}

void EditorFavorites::publish()
{
    setState(merged(shared_->localPaths, hostPins(), shared_->order));
}

QCoro::Task<> EditorFavorites::write()
{
    auto shared = shared_;
    PrefEntries entries;
    // The lists go to the store in a single call, as the order refers to local pins by key.
    entries.emplace_back(QString::fromLatin1(kLocalKey), encodeTextList(shared->localPaths));
    entries.emplace_back(QString::fromLatin1(kOrderKey), encodeTextList(shared->order));
    co_await shared->prefs->write(std::move(entries));
}

bool EditorFavorites::contains(const std::optional<QString>& hostId, const QString& path) const
{
    const EditorPin wanted{SftpPaths::normalize(path), hostId};
    const auto& pins = state();
    return std::find(pins.begin(), pins.end(), wanted) != pins.end();
}

QCoro::Task<> EditorFavorites::pin(std::optional<QString> hostId, QString path)
{
    EditorPin pin;
    pin.path = SftpPaths::normalize(path);
    pin.hostId = hostId;
    // Pinning a folder again changes nothing, not even its place. The check uses the normalised
    // path, the form in which new pins are kept.
    if (contains(pin.hostId, pin.path)) {
        co_return;
    }
    auto self = shared_from_this();
    auto shared = shared_;
    if (!pin.hostId) {
        shared->localPaths.removeAll(pin.path);
        shared->localPaths.prepend(pin.path);
        // The newest path is in front, so the cut drops the oldest ones.
        shared->localPaths = shared->localPaths.mid(0, kLocalLimit);
    } else {
        std::vector<EditorFavorite> next;
        EditorFavorite made;
        made.hostId = *pin.hostId;
        made.path = pin.path;
        next.push_back(made);
        for (const EditorFavorite& f : hostPins()) {
            // The new pin is already in the list, so at most 29 older ones follow. The limit
            // counts the pins of all hosts together.
            if (!(f.hostId == *pin.hostId && f.path == pin.path) && static_cast<int>(next.size()) < kHostLimit) {
                next.push_back(f);
            }
        }
        // The settings are changed before the local order: if this throws, the order has not been
        // touched.
        co_await ref().container().notifier(settingsProvider).setEditorFavorites(std::move(next));
        if (!shared->alive) {
            co_return;
        }
    }
    // The new pin leads the ordered ones, but merged still puts pins absent from the order before
    // it.
    shared->order.removeAll(pin.key());
    shared->order.prepend(pin.key());
    co_await self->write();
    if (shared->alive) {
        // The settings listener may already have published a host pin before its key was in the
        // order; this gives it its final place.
        self->publish();
    }
}

QCoro::Task<> EditorFavorites::unpin(EditorPin pin)
{
    auto self = shared_from_this();
    auto shared = shared_;
    if (!pin.hostId) {
        shared->localPaths.removeAll(pin.path);
    } else {
        std::vector<EditorFavorite> next;
        for (const EditorFavorite& f : hostPins()) {
            if (!(f.hostId == *pin.hostId && f.path == pin.path)) {
                next.push_back(f);
            }
        }
        co_await ref().container().notifier(settingsProvider).setEditorFavorites(std::move(next));
        if (!shared->alive) {
            co_return;
        }
    }
    // The key goes too, so a later pin of the same folder does not inherit its old place.
    shared->order.removeAll(pin.key());
    co_await self->write();
    if (shared->alive) {
        self->publish();
    }
}

QCoro::Task<> EditorFavorites::reorder(int from, int to)
{
    std::vector<EditorPin> pins = state();
    if (from < 0 || from >= static_cast<int>(pins.size())) {
        co_return;
    }
    auto self = shared_from_this();
    auto shared = shared_;
    EditorPin moved = pins[static_cast<size_t>(from)];
    pins.erase(pins.begin() + from);
    // The bound is taken after the erase, so `to` is the final index: moving 0 to 2 in a, b, c
    // leaves b, c, inserts at 2 and gives b, c, a. A target outside the list is clamped, while a
    // bad source was ignored above.
    const int at = std::clamp(to, 0, static_cast<int>(pins.size()));
    pins.insert(pins.begin() + at, moved);
    // Rebuilt from the visible list, which also drops keys whose pins are gone.
    shared->order.clear();
    for (const EditorPin& pin : pins) {
        shared->order.push_back(pin.key());
    }
    // Set before the write, so the moved pin does not wait for the store.
    setState(pins);
    co_await self->write();
}

QCoro::Task<> EditorFavorites::whenLoaded()
{
    OnceEvent event = shared_->loaded;
    co_await event;
}

const providers::NotifierProvider<EditorFavorites> editorFavoritesProvider{
    "editorFavorites", [] { return std::make_shared<EditorFavorites>(); }};

// Every reset closes the editor sessions (their files belong to the account that goes); a wipe
// also empties the stored folders and pins: read them again after it.
[[maybe_unused]] const bool editorResetRegistered = addInterfaceResetHook([](providers::ProviderContainer& container, bool) -> QCoro::Task<> {
    // Without a model, editorSessions would throw and break off the reset.
    if (container.read(editorModelsProvider)) {
        editorSessions(container).closeAll();
    }
    co_return;
});
[[maybe_unused]] const bool editorWipedRegistered = addInterfaceWipedHook([](providers::ProviderContainer& container) {
    container.invalidate(editorLocalRecentsProvider);
    container.invalidate(editorFavoritesProvider);
});

} // namespace qm

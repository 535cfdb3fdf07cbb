#include "ui/state/settings_controller.h"

#include "core/contracts/json_fields.h"
#include "core/contracts/settings_item_data.h"
#include "core/contracts/vault_repository.h"
#include "ui/kit/ui_log.h"
#include "ui/state/providers.h"

#include <algorithm>

namespace qm {

const QString SettingsController::pendingKey = QStringLiteral("lockedSettingsChanges");

namespace {

// What this device keeps of the settings for the start before an unlock. The empty text removes
// "localeCode": the language then follows the system.
PrefEntries localMirrorOf(const AppSettings& settings)
{
    PrefEntries mirror;
    mirror.emplace_back(QStringLiteral("appThemeId"), settings.appThemeId);
    mirror.emplace_back(QStringLiteral("uiFontFamily"), settings.uiFontFamily);
    mirror.emplace_back(QStringLiteral("localeCode"), settings.localeCode.value_or(QString()));
    return mirror;
}

ListenerList<std::exception_ptr>& syncedSettingsWriteFailures()
{
    static ListenerList<std::exception_ptr> listeners;
    return listeners;
}

// The settings in the item's JSON form, without the quick-unlock keys (the vault owns those).
Json settingsData(const AppSettings& settings)
{
    Json data = settingsItemData(settings.toItem(QString()));
    data.erase("quick_unlock_enabled");
    data.erase("quick_unlock_mode");
    return data;
}

UtcTime entryTime(const Json& entry)
{
    return json::time(entry, "at").value_or(epochUtc());
}

// Puts the entries of `from` into `into` where `into` has none for that key or an older one.
void mergeNewer(Json& into, const Json& from)
{
    for (const auto& [key, entry] : from.items()) {
        const auto mine = into.find(key);
        if (mine == into.end() || entryTime(*mine) < entryTime(entry)) {
            into[key] = entry;
        }
    }
}

// The kept changes as stored; entries of another shape are dropped.
Json parsePending(const QString& text)
{
    Json out = Json::object();
    const auto parsed = text.isEmpty() ? std::nullopt : tryParseJson(text.toUtf8());
    if (!parsed || !parsed->is_object()) {
        return out;
    }
    for (const auto& [key, entry] : parsed->items()) {
        if (entry.is_object() && (entry.contains("value") || entry.contains("absent")) && json::time(entry, "at")) {
            out[key] = entry;
        }
    }
    return out;
}

// The first load of an unlocked vault without a settings item writes one; nobody waits for it,
// and a failure only means the next change writes it again.
QCoro::Task<> writeInBackground(std::shared_ptr<VaultRepository> vault, SettingsItem item)
{
    try {
        auto upsert = vault->upsert(std::make_shared<const VaultItem>(std::move(item)));
        co_await std::move(upsert);
    } catch (...) {
        traceDropped("settings_controller writeInBackground");
    }
}

} // namespace

Subscription onSyncedSettingsWriteFailed(std::function<void(const std::exception_ptr&)> listener)
{
    return syncedSettingsWriteFailures().add(std::move(listener));
}

AppSettings AppSettings::copyWith(const Changes& c) const
{
    AppSettings next = *this;
    if (c.appThemeId) next.appThemeId = *c.appThemeId;
    if (c.terminalPaletteId) next.terminalPaletteId = *c.terminalPaletteId;
    if (c.terminalFontFamily) next.terminalFontFamily = *c.terminalFontFamily;
    if (c.terminalFontSize) next.terminalFontSize = *c.terminalFontSize;
    if (c.uiFontFamily) next.uiFontFamily = *c.uiFontFamily;
    if (c.monoLigatures) next.monoLigatures = *c.monoLigatures;
    if (c.autoLockMinutes) next.autoLockMinutes = *c.autoLockMinutes;
    if (c.localeCode) next.localeCode = c.localeCode;
    if (c.clearLocale) next.localeCode.reset();
    if (c.linksEphemeralKeyAllowed) next.linksEphemeralKeyAllowed = *c.linksEphemeralKeyAllowed;
    if (c.linksAgentConfirm) next.linksAgentConfirm = *c.linksAgentConfirm;
    if (c.closeKeepsSession) next.closeKeepsSession = *c.closeKeepsSession;
    if (c.editorFavorites) next.editorFavorites = *c.editorFavorites;
    return next;
}

SettingsItem AppSettings::toItem(const QString& id) const
{
    SettingsItem item;
    item.id = id;
    item.updatedAt = nowUtc();
    item.appThemeId = appThemeId;
    item.terminalPaletteId = terminalPaletteId;
    item.terminalFontFamily = terminalFontFamily;
    item.terminalFontSize = terminalFontSize;
    item.uiFontFamily = uiFontFamily;
    item.monoLigatures = monoLigatures;
    item.autoLockMinutes = autoLockMinutes;
    item.quickUnlockMode = quickUnlockMode;
    item.localeCode = localeCode;
    item.linksEphemeralKeyAllowed = linksEphemeralKeyAllowed;
    item.linksAgentConfirm = linksAgentConfirm;
    item.closeKeepsSession = closeKeepsSession;
    item.editorFavorites = editorFavorites;
    return item;
}

AppSettings AppSettings::fromItem(const SettingsItem& item)
{
    AppSettings s;
    s.appThemeId = item.appThemeId;
    s.terminalPaletteId = item.terminalPaletteId;
    s.terminalFontFamily = item.terminalFontFamily;
    s.terminalFontSize = item.terminalFontSize;
    s.uiFontFamily = item.uiFontFamily;
    s.monoLigatures = item.monoLigatures;
    s.autoLockMinutes = item.autoLockMinutes;
    s.quickUnlockMode = item.quickUnlockMode;
    s.localeCode = item.localeCode;
    s.linksEphemeralKeyAllowed = item.linksEphemeralKeyAllowed;
    s.linksAgentConfirm = item.linksAgentConfirm;
    s.closeKeepsSession = item.closeKeepsSession;
    s.editorFavorites = item.editorFavorites;
    return s;
}

bool SettingsController::settingsWritable()
{
    auto vault = ref().read(vaultProvider);
    return vault->status().value() == VaultStatus::unlocked && !vault->unreadableItemIds().contains(settingsId_);
}

QCoro::Task<> SettingsController::keepChanges(const AppSettings& before, const AppSettings& after, UtcTime at,
                                              std::vector<std::string> touched)
{
    const Json was = settingsData(before);
    const Json now = settingsData(after);
    bool changed = false;
    // While locked, what is shown may be the defaults rather than the vault's row: a field the
    // change sets is kept even when it equals what is shown.
    const auto keep = [&](const std::string& key) {
        const auto a = was.find(key);
        const auto b = now.find(key);
        const bool same = (a == was.end()) == (b == now.end()) && (a == was.end() || *a == *b);
        const bool set = std::find(touched.begin(), touched.end(), key) != touched.end();
        if (!same || set) {
            // A field the item's form leaves out is kept as absent; a null value is a value.
            pending_[key] = b == now.end() ? Json{{"absent", true}, {"at", formatIsoUtc(at)}}
                                           : Json{{"value", *b}, {"at", formatIsoUtc(at)}};
            changed = true;
        }
    };
    for (const auto& [key, value] : now.items()) {
        keep(key);
    }
    for (const auto& [key, value] : was.items()) {
        if (!now.contains(key)) {
            keep(key);
        }
    }
    for (const std::string& key : touched) {
        if (!now.contains(key) && !was.contains(key)) {
            keep(key);
        }
    }
    if (changed) {
        co_await storePending();
    }
}

QCoro::Task<> SettingsController::storePending()
{
    if (!pendingRead_) {
        co_return; // written once the stored ones are read, with them
    }
    auto self = shared_from_this(); // alive across the wait
    auto prefs = ref().read(localPrefsProvider);
    Json kept = taken_;
    mergeNewer(kept, pending_);
    // What is being written to the vault stays stored too, until that write has succeeded.
    PrefEntries entries{{pendingKey, kept.empty() ? QString() : QString::fromUtf8(dumpJson(kept))}};
    auto written = prefs->write(std::move(entries));
    co_await std::move(written);
}

bool SettingsController::putKeptOver(AppSettings& settings, UtcTime rowTime) const
{
    Json data = settingsData(settings);
    bool applied = false;
    for (const auto& [key, entry] : pending_.items()) {
        if (entryTime(entry) <= rowTime) {
            continue; // the row was changed after it, here or elsewhere
        }
        if (entry.contains("absent")) {
            data.erase(key);
        } else {
            data[key] = entry["value"];
        }
        applied = true;
    }
    if (applied) {
        SettingsItem item = settingsItemFromData(data);
        item.id = settingsId_;
        item.updatedAt = nowUtc();
        AppSettings next = AppSettings::fromItem(item);
        next.quickUnlockMode = settings.quickUnlockMode;
        settings = std::move(next);
    }
    return applied;
}

bool SettingsController::takePending(AppSettings& settings, UtcTime rowTime)
{
    if (pending_.empty()) {
        return false;
    }
    const bool applied = putKeptOver(settings, rowTime);
    if (applied) {
        mergeNewer(taken_, pending_);
    }
    pending_ = Json::object();
    return applied;
}

void SettingsController::putInForce(const AppSettings& settings)
{
    ref().read(vaultProvider)->setSettingsInForce(std::make_shared<const SettingsItem>(settings.toItem(settingsId_)));
}

QCoro::Task<> SettingsController::writeApplied(AppSettings settings)
{
    auto self = shared_from_this(); // alive across the waits
    auto alive = alive_;
    auto vault = ref().read(vaultProvider);
    bool saved = false;
    try {
        auto upsert = vault->upsert(std::make_shared<const VaultItem>(settings.toItem(settingsId_)));
        co_await std::move(upsert);
        saved = true;
    } catch (...) {
        traceDropped("settings_controller writeApplied");
    }
    if (!*alive) {
        co_return;
    }
    if (!saved) {
        mergeNewer(pending_, taken_); // tried again at the next load
    }
    taken_ = Json::object();
    co_await storePending();
}

AppSettings SettingsController::build(providers::Ref& ref)
{
    settingsId_ = settingsItemId();
    vaultLoaded_ = false;
    auto alive = alive_;
    ref.onDispose([alive] { *alive = false; });

    ref.listen(vaultStatusProvider, [this](const std::optional<VaultStatus>&, const VaultStatus& next) {
        if (next == VaultStatus::unlocked) {
            loadFromVault(false);
        } else if (next == VaultStatus::locked) {
            vaultLoaded_ = false;
        }
    });
    // Settings changed on another device arrive with a sync.
    ref.listen(vaultRevisionProvider, [this](const std::optional<qint64>&, const qint64&) {
        if (vaultUnlocked()) {
            loadFromVault(true);
        }
    });
    loadLocal();
    if (ref.read(vaultProvider)->status().value() == VaultStatus::unlocked) {
        [](std::shared_ptr<SettingsController> self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
            co_await nextTurn();
            if (*alive && self->vaultUnlocked()) {
                self->loadFromVault(false);
            }
        }(shared_from_this(), alive);
    }
    return AppSettings{};
}

bool SettingsController::vaultUnlocked()
{
    return ref().read(vaultProvider)->status().value() == VaultStatus::unlocked;
}

QCoro::Task<> SettingsController::loadLocal()
{
    auto self = shared_from_this(); // alive across the waits
    auto alive = alive_;
    auto prefs = ref().read(localPrefsProvider);
    co_await nextTurn(); // the state is replaced only after build has returned
    const auto stored = co_await prefs->read();
    if (!*alive) {
        co_return;
    }
    const bool keptBeforeReading = !pending_.empty();
    mergeNewer(pending_, parsePending(stored.value(pendingKey)));
    pendingRead_ = true;
    if (keptBeforeReading) {
        storePending();
    }
    if (vaultLoaded_) {
        if (!pending_.empty() && vaultUnlocked()) {
            loadFromVault(true); // the vault came first: the kept changes go over its row now
        }
        co_return; // what came from the vault wins over the local mirror
    }
    settled_ = true;
    AppSettings::Changes changes;
    if (stored.contains(QStringLiteral("appThemeId"))) {
        changes.appThemeId = stored.value(QStringLiteral("appThemeId"));
    }
    if (stored.contains(QStringLiteral("uiFontFamily"))) {
        changes.uiFontFamily = stored.value(QStringLiteral("uiFontFamily"));
    }
    if (stored.contains(QStringLiteral("localeCode"))) {
        changes.localeCode = stored.value(QStringLiteral("localeCode"));
    }
    setState(state().copyWith(changes));
    settle();
}

void SettingsController::settle()
{
    settled_ = true;
    settledListeners_.notify();
}

void SettingsController::loadFromVault(bool quiet)
{
    auto vault = ref().read(vaultProvider);
    auto item = vault->byId<SettingsItem>(settingsItemId());
    if (!item) {
        if (vault->unreadableItemIds().contains(settingsItemId())) {
            // Someone's settings that this device cannot read: never written over with what is
            // shown here; changes made meanwhile are kept until the row reads, and what the user
            // set is in force here all the same.
            AppSettings current = state();
            putKeptOver(current, epochUtc());
            if (!(current == state())) {
                setState(current);
            }
            putInForce(current);
            settle();
            return;
        }
        const auto all = vault->allOf<SettingsItem>();
        if (!all.empty()) {
            item = all.front();
        }
    }
    if (!item) {
        AppSettings current = state();
        const bool applied = takePending(current, epochUtc());
        if (applied) {
            setState(current);
        }
        if (!quiet || applied) {
            if (applied) {
                writeApplied(current);
            } else {
                writeInBackground(vault, current.toItem(settingsId_));
            }
        }
        vaultLoaded_ = true;
        settle();
        return;
    }
    settingsId_ = isVaultUuid(item->id) ? item->id : settingsItemId();
    vaultLoaded_ = true;
    settled_ = true;
    auto next = AppSettings::fromItem(*item);
    if (vault->unreadableItemIds().contains(item->id)) {
        // Settings that read only in part (the vault kept the values in force for the rest): taken
        // as they are, never written over; changes made meanwhile stay kept and in force.
        putKeptOver(next, epochUtc());
        if (!(next == state())) {
            setState(next);
        }
        putInForce(next);
        settle();
        return;
    }
    const bool hadPending = !pending_.empty();
    const bool applied = takePending(next, item->updatedAt);
    if (!(next == state())) {
        setState(next);
    }
    if (applied) {
        writeApplied(next);
    } else if (hadPending) {
        storePending(); // kept changes older than the row are dropped
    }
    settle();
}

QCoro::Task<> SettingsController::update(std::function<AppSettings(const AppSettings&)> change,
                                         std::vector<std::string> touched)
{
    auto self = shared_from_this(); // alive across the waits
    auto alive = alive_;
    const AppSettings before = state();
    const UtcTime at = nowUtc();
    const AppSettings next = change(before);
    setState(next);
    if (vaultUnlocked() && !settingsWritable()) {
        putInForce(next); // the engine's readers follow the change at once, as the screens do
    }
    auto prefs = ref().read(localPrefsProvider);
    auto vault = ref().read(vaultProvider);
    const QString id = settingsId_;
    auto written = prefs->write(localMirrorOf(next));
    co_await std::move(written);
    if (!*alive) {
        co_return;
    }
    if (settingsWritable()) {
        std::exception_ptr failure;
        try {
            auto upsert = vault->upsert(std::make_shared<const VaultItem>(next.toItem(id)));
            co_await std::move(upsert);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The vault took the change back (its revision brings the settings it holds back here);
            // the user is told why it could not be kept.
            syncedSettingsWriteFailures().notify(failure);
            std::rethrow_exception(failure);
        }
    } else {
        // Locked, or the row cannot be read here: kept for the next load that can write it.
        auto kept = keepChanges(before, next, at, std::move(touched));
        co_await std::move(kept);
    }
}

QCoro::Task<> SettingsController::changeWith(AppSettings::Changes changes)
{
    // Named before it is awaited: GCC 12 destroys a capturing lambda written inside a co_await
    // expression twice. The setters hand their changes over without awaiting, for the same reason.
    std::vector<std::string> touched;
    const auto touch = [&touched](bool set, const char* key) {
        if (set) {
            touched.emplace_back(key);
        }
    };
    touch(changes.appThemeId.has_value(), "app_theme_id");
    touch(changes.terminalPaletteId.has_value(), "terminal_palette_id");
    touch(changes.terminalFontFamily.has_value(), "terminal_font_family");
    touch(changes.terminalFontSize.has_value(), "terminal_font_size");
    touch(changes.uiFontFamily.has_value(), "ui_font_family");
    touch(changes.monoLigatures.has_value(), "mono_ligatures");
    touch(changes.autoLockMinutes.has_value(), "auto_lock_minutes");
    touch(changes.localeCode.has_value() || changes.clearLocale, "locale_code");
    touch(changes.linksEphemeralKeyAllowed.has_value(), "links_ephemeral_key_allowed");
    touch(changes.linksAgentConfirm.has_value(), "links_agent_confirm");
    touch(changes.closeKeepsSession.has_value(), "close_keeps_session");
    touch(changes.editorFavorites.has_value(), "editor_favorites");
    auto change = [changes = std::move(changes)](const AppSettings& s) { return s.copyWith(changes); };
    auto task = update(std::move(change), std::move(touched));
    co_await std::move(task);
}

QCoro::Task<> SettingsController::setTheme(QString id)
{
    return changeWith({.appThemeId = std::move(id)});
}
QCoro::Task<> SettingsController::setPalette(QString id)
{
    return changeWith({.terminalPaletteId = std::move(id)});
}
QCoro::Task<> SettingsController::setFont(QString family)
{
    return changeWith({.terminalFontFamily = std::move(family)});
}
QCoro::Task<> SettingsController::setFontSize(double size)
{
    return changeWith({.terminalFontSize = size});
}
QCoro::Task<> SettingsController::setUiFont(QString family)
{
    return changeWith({.uiFontFamily = std::move(family)});
}
QCoro::Task<> SettingsController::setMonoLigatures(bool on)
{
    return changeWith({.monoLigatures = on});
}
QCoro::Task<> SettingsController::setAutoLock(int minutes)
{
    return changeWith({.autoLockMinutes = minutes});
}
QCoro::Task<> SettingsController::setLocale(std::optional<QString> code)
{
    return changeWith({.localeCode = code, .clearLocale = !code.has_value()});
}
QCoro::Task<> SettingsController::setLinksEphemeralKeyAllowed(bool allowed)
{
    return changeWith({.linksEphemeralKeyAllowed = allowed});
}
QCoro::Task<> SettingsController::setLinksAgentConfirm(bool confirm)
{
    return changeWith({.linksAgentConfirm = confirm});
}
QCoro::Task<> SettingsController::setCloseKeepsSession(bool keep)
{
    return changeWith({.closeKeepsSession = keep});
}
QCoro::Task<> SettingsController::setEditorFavorites(std::vector<EditorFavorite> favorites)
{
    return changeWith({.editorFavorites = std::move(favorites)});
}

QCoro::Task<bool> SettingsController::setQuickUnlockMode(QuickUnlockMode mode)
{
    auto self = shared_from_this(); // alive across the waits
    auto alive = alive_;
    auto vault = ref().read(vaultProvider);
    if (vault->status().value() != VaultStatus::unlocked) {
        co_return false;
    }
    const bool result = co_await vault->setQuickUnlockMode(mode);
    if (*alive) {
        loadFromVault(true);
    }
    co_return result;
}

const providers::Provider<std::shared_ptr<LocalPrefs>> localPrefsProvider{
    "localPrefs", [](providers::Ref&) -> std::shared_ptr<LocalPrefs> { return std::make_shared<SharedPrefsLocalPrefs>(appPreferences()); }};

const providers::NotifierProvider<SettingsController> settingsProvider{"settings",
                                                                   [] { return std::make_shared<SettingsController>(); }};

} // namespace qm

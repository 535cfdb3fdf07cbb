#include "ui/state/settings_controller.h"

#include "core/contracts/vault_repository.h"
#include "ui/state/providers.h"
#include "vault/vault_ids.h"

namespace qm {

namespace {

// The first load of an unlocked vault without a settings item writes one; nobody waits for it,
// and a failure only means the next change writes it again.
QCoro::Task<> writeInBackground(std::shared_ptr<VaultRepository> vault, SettingsItem item)
{
    try {
        auto upsert = vault->upsert(std::make_shared<const VaultItem>(std::move(item)));
        co_await std::move(upsert);
    } catch (...) {
    }
}

} // namespace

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

AppSettings SettingsController::build(state::Ref& ref)
{
    settingsId_ = VaultIds::settingsId();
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
    if (!*alive || vaultLoaded_) {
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
    auto item = vault->byId<SettingsItem>(VaultIds::settingsId());
    if (!item) {
        const auto all = vault->allOf<SettingsItem>();
        if (!all.empty()) {
            item = all.front();
        }
    }
    if (!item) {
        if (!quiet) {
            writeInBackground(vault, state().toItem(settingsId_));
        }
        vaultLoaded_ = true;
        settle();
        return;
    }
    settingsId_ = VaultIds::isUuid(item->id) ? item->id : VaultIds::settingsId();
    vaultLoaded_ = true;
    settled_ = true;
    auto next = AppSettings::fromItem(*item);
    if (!(next == state())) {
        setState(std::move(next));
    }
    settle();
}

QCoro::Task<> SettingsController::update(std::function<AppSettings(const AppSettings&)> change)
{
    auto self = shared_from_this(); // alive across the waits
    auto alive = alive_;
    const AppSettings next = change(state());
    setState(next);
    auto prefs = ref().read(localPrefsProvider);
    auto vault = ref().read(vaultProvider);
    const QString id = settingsId_;
    // The empty text removes "localeCode": the language then follows the system.
    PrefEntries mirror;
    mirror.emplace_back(QStringLiteral("appThemeId"), next.appThemeId);
    mirror.emplace_back(QStringLiteral("uiFontFamily"), next.uiFontFamily);
    mirror.emplace_back(QStringLiteral("localeCode"), next.localeCode.value_or(QString()));
    auto written = prefs->write(std::move(mirror));
    co_await std::move(written);
    // While locked the synced value is not written: the next unlock loads the vault's item.
    if (*alive && vault->status().value() == VaultStatus::unlocked) {
        auto upsert = vault->upsert(std::make_shared<const VaultItem>(next.toItem(id)));
        co_await std::move(upsert);
    }
}

QCoro::Task<> SettingsController::changeWith(AppSettings::Changes changes)
{
    // Named before it is awaited: GCC 12 destroys a capturing lambda written inside a co_await
    // expression twice. The setters hand their changes over without awaiting, for the same reason.
    auto change = [changes = std::move(changes)](const AppSettings& s) { return s.copyWith(changes); };
    auto task = update(std::move(change));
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

const state::Provider<std::shared_ptr<LocalPrefs>> localPrefsProvider{
    "localPrefs", [](state::Ref&) -> std::shared_ptr<LocalPrefs> { return std::make_shared<SharedPrefsLocalPrefs>(appPreferences()); }};

const state::NotifierProvider<SettingsController> settingsProvider{"settings",
                                                                   [] { return std::make_shared<SettingsController>(); }};

} // namespace qm

#pragma once

#include "core/contracts/vault_items.h"
#include "core/json.h"
#include "core/session_clock.h"
#include "providers/provider.h"
#include "ui/state/local_prefs.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// The settings that follow the user from device to device, kept in the vault as the one settings
// item. Theme, UI font and language are also mirrored into this device's preferences, so the
// screens before unlocking already use them.
struct AppSettings {
    QString appThemeId = QStringLiteral("system");
    QString terminalPaletteId = QStringLiteral("quillmere");
    QString terminalFontFamily = QStringLiteral("JetBrains Mono");
    double terminalFontSize = 13.0;
    QString uiFontFamily = QStringLiteral("Geist");
    bool monoLigatures = true;
    // 0: never.
    int autoLockMinutes = 0;
    // Read from the vault; changed only through `SettingsController::setQuickUnlockMode`.
    QuickUnlockMode quickUnlockMode = QuickUnlockMode::off;
    // None follows the system language.
    std::optional<QString> localeCode;
    bool linksEphemeralKeyAllowed = true;
    bool linksAgentConfirm = false;
    bool closeKeepsSession = true;
    std::vector<EditorFavorite> editorFavorites;

    // Every field but `quickUnlockMode`; a field left out keeps its value; `clearLocale` wins.
    struct Changes {
        std::optional<QString> appThemeId;
        std::optional<QString> terminalPaletteId;
        std::optional<QString> terminalFontFamily;
        std::optional<double> terminalFontSize;
        std::optional<QString> uiFontFamily;
        std::optional<bool> monoLigatures;
        std::optional<int> autoLockMinutes;
        std::optional<QString> localeCode;
        bool clearLocale = false;
        std::optional<bool> linksEphemeralKeyAllowed;
        std::optional<bool> linksAgentConfirm;
        std::optional<bool> closeKeepsSession;
        std::optional<std::vector<EditorFavorite>> editorFavorites;
    };
    AppSettings copyWith(const Changes& changes) const;

    // The settings item under `id`, stamped now.
    SettingsItem toItem(const QString& id) const;
    static AppSettings fromItem(const SettingsItem& item);

    // All thirteen fields equal.
    bool operator==(const AppSettings&) const = default;
};

// Tells `listener` of every change of the synced settings that the vault could not keep (a full
// disk, a folder that cannot be written), with the vault's failure, while the subscription is held:
// the shell turns it into a notice. The change itself is taken back.
[[nodiscard]] Subscription onSyncedSettingsWriteFailed(std::function<void(const std::exception_ptr&)> listener);

// The notifier behind `settingsProvider`: starts from the defaults, takes the local mirror, then
// the vault's settings item once the vault is unlocked, and writes every change to both.
//
// A change made while the settings item cannot be written (the vault is locked, or its settings row
// is unreadable here) is kept field by field with its time in the local preferences
// ("lockedSettingsChanges"); once the row can be read, each kept field is put over it when it is
// newer than the row's update time, and the row is saved (and so synced). A row that cannot be
// read is never written over.
class SettingsController : public providers::Notifier<AppSettings>,
                           public std::enable_shared_from_this<SettingsController> {
public:
    AppSettings build(providers::Ref& ref) override;

    // Applies `change` at once, then stores the result in the local mirror and, when the vault is
    // unlocked, in the vault. A vault failure reaches the caller; the new state stays.
    // `touched`: the item fields the change sets, kept while locked even when equal to what is shown.
    QCoro::Task<> update(std::function<AppSettings(const AppSettings&)> change, std::vector<std::string> touched);

    QCoro::Task<> setTheme(QString id);
    QCoro::Task<> setPalette(QString id);
    QCoro::Task<> setFont(QString family);
    // Stored unchanged; snapping happens where the size is used.
    QCoro::Task<> setFontSize(double size);
    QCoro::Task<> setUiFont(QString family);
    QCoro::Task<> setMonoLigatures(bool on);
    QCoro::Task<> setAutoLock(int minutes);
    // None follows the system language.
    QCoro::Task<> setLocale(std::optional<QString> code);
    QCoro::Task<> setLinksEphemeralKeyAllowed(bool allowed);
    QCoro::Task<> setLinksAgentConfirm(bool confirm);
    QCoro::Task<> setCloseKeepsSession(bool keep);
    QCoro::Task<> setEditorFavorites(std::vector<EditorFavorite> favorites);

    // False without any change while the vault is not unlocked; otherwise the vault's answer,
    // after the settings were reloaded from it.
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode mode);

    const QString& settingsId() const { return settingsId_; }
    // The local preferences key of the changes kept while the settings item could not be written.
    static const QString pendingKey;
    bool vaultLoaded() const { return vaultLoaded_; }
    // True once the local mirror or the vault's item was read. Until then the state holds the
    // defaults, which the root does not put over the theme and language that start-up installed.
    bool settled() const { return settled_; }
    // Calls `fn` once the settings settle.
    [[nodiscard]] Subscription whenSettled(std::function<void()> fn) { return settledListeners_.add(std::move(fn)); }

private:
    QCoro::Task<> loadLocal();
    void loadFromVault(bool quiet);
    // Whether the vault's settings row can take a write now: unlocked, and not unreadable here.
    bool settingsWritable();
    // Keeps the fields that differ between `before` and `after`, stamped `at`, for a later unlock.
    QCoro::Task<> keepChanges(const AppSettings& before, const AppSettings& after, UtcTime at,
                              std::vector<std::string> touched);
    // Puts the kept changes newer than `rowTime` over `settings` and empties the kept changes; the
    // applied ones wait in `taken_` for `writeApplied`. True when any was applied.
    bool takePending(AppSettings& settings, UtcTime rowTime);
    // Puts the kept changes newer than `rowTime` over `settings`, keeping them. True when any was.
    bool putKeptOver(AppSettings& settings, UtcTime rowTime) const;
    // Hands `settings` to the vault as the ones in force while its settings row is unreadable.
    void putInForce(const AppSettings& settings);
    // Stores `settings` in the vault; on failure the taken changes are kept again.
    QCoro::Task<> writeApplied(AppSettings settings);
    QCoro::Task<> storePending();
    QCoro::Task<> changeWith(AppSettings::Changes changes);
    bool vaultUnlocked();
    void settle();

    QString settingsId_;
    bool vaultLoaded_ = false;
    bool settled_ = false;
    ListenerList<> settledListeners_;
    // Kept changes: item-codec key → {"value": the key's value or null for its default, "at": time}.
    Json pending_ = Json::object();
    Json taken_ = Json::object(); // taken out and being written to the vault
    bool pendingRead_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Always a new store over the process's preferences.
extern const providers::Provider<std::shared_ptr<LocalPrefs>> localPrefsProvider;
extern const providers::NotifierProvider<SettingsController> settingsProvider;

} // namespace qm

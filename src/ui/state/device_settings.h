#pragma once

// Settings of this computer only, never synced: a terminal font size over the synced one, the
// terminal input mode, the phone key bar, a few switches, the app-lock delay, MCP grants that run
// without asking, shortcut overrides and the system-notification choice. Stored as short texts in
// the local preferences.

#include "core/enum_names.h"
#include "providers/provider.h"
#include "ui/state/local_prefs.h"
#include "ui/state/key_bar_keys.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

enum class TerminalInputMode { composition, direct };

// Action id -> combination text, in the order the user set them; the empty text is "no key".
using ShortcutOverrides = std::vector<std::pair<QString, QString>>;

// The entry of `key`, or none.
std::optional<QString> shortcutOverrideOf(const ShortcutOverrides& overrides, const QString& key);

struct DeviceSettings {
    // None: the synced size applies.
    std::optional<double> terminalFontSize;
    // None leaves the choice to the terminal views.
    std::optional<TerminalInputMode> inputMode;
    // None: the default bar. An empty list is an empty bar.
    std::optional<QStringList> keyBarKeyIds;
    bool showEditorShortcut = true;
    // This device answers assistant (MCP relay) requests.
    bool answerClaude = true;
    // Off until the user switches it on: this computer is reachable only once asked.
    bool remoteAccess = false;
    std::optional<int> appLockMinutes;
    bool mirrorRemote = true;
    QSet<QString> autoRunGrantIds;
    ShortcutOverrides shortcutOverrides;
    // None: not chosen.
    std::optional<bool> systemNotifications;
    // True once the stored values were read; until then every switch counts as off for the hosts
    // that act on them.
    bool loaded = false;

    bool operator==(const DeviceSettings&) const = default;

    // The stored texts, keyed by preference key, in the fixed write order; the empty text removes.
    PrefEntries toPrefs() const;
    // Reads what `toPrefs` writes; unreadable values take the field's default.
    static DeviceSettings fromPrefs(const QMap<QString, QString>& prefs);
};

// The nearest multiple of 0.5 (halves away from zero), clamped to 8..28.
double snapTerminalFontSize(double size);
// 14 for an integral size, else one decimal with `separator` ("13,5").
QString fontSizeNumber(const QString& separator, double size);

// A light haptic tap; failures are ignored. Desktops have none: the default does nothing.
extern const providers::Provider<std::function<void()>> hapticTapProvider;

class DeviceSettingsController : public providers::Notifier<DeviceSettings>,
                                 public std::enable_shared_from_this<DeviceSettingsController> {
public:
    DeviceSettings build(providers::Ref& ref) override;

    // Every setter first waits for the initial load, so it acts on the stored values.
    // True when `size` was outside 8..28.
    QCoro::Task<bool> setFontSize(double size);
    QCoro::Task<> zoomIn();
    QCoro::Task<> zoomOut();
    QCoro::Task<> resetFontSize();
    QCoro::Task<> setInputMode(TerminalInputMode mode);
    QCoro::Task<> setKeyBarKeys(QStringList ids);
    QCoro::Task<> resetKeyBarKeys();
    QCoro::Task<> setShowEditorShortcut(bool on);
    QCoro::Task<> setAnswerClaude(bool on);
    QCoro::Task<> setRemoteAccess(bool on);
    QCoro::Task<> setMirrorRemote(bool on);
    QCoro::Task<> setAppLockMinutes(int minutes);
    QCoro::Task<> setGrantAutoRun(QString grantId, bool allowed);
    // None removes the override; the empty text means the action has no key.
    QCoro::Task<> setShortcut(QString actionId, std::optional<QString> combo);
    QCoro::Task<> resetShortcuts();
    QCoro::Task<> setSystemNotifications(std::optional<bool> on);

    // The override, else the synced size; snapped.
    double effectiveFontSize();

    // Resolves once the stored values have been read.
    QCoro::Task<> whenLoaded();

private:
    QCoro::Task<> load();
    // Applies `change` to the loaded state; persists when the record changed.
    QCoro::Task<> change(std::function<void(DeviceSettings&)> edit);
    QCoro::Task<> zoomBy(double step);

    struct Shared;
    std::shared_ptr<Shared> shared_;
};

extern const providers::NotifierProvider<DeviceSettingsController> deviceSettingsProvider;
// The effective terminal font size: the device's override, else the synced size; snapped.
extern const providers::Provider<double> terminalFontSizeProvider;
// The keys of this device's phone key bar, in order.
extern const providers::Provider<std::vector<KeyBarKey>> keyBarKeysProvider;
// The relay listener runs: remote-access actions present, signed in, the settings read and the
// device's switch on.
extern const providers::Provider<bool> remoteAccessEnabledProvider;

} // namespace qm

QM_ENUM_NAMES(qm::TerminalInputMode, {qm::TerminalInputMode::composition, "composition"},
              {qm::TerminalInputMode::direct, "direct"});

#include "ui/state/device_settings.h"

#include "ui/kit/ui_log.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QLocale>

#include <cmath>
#include <coroutine>

namespace qm {

namespace {

const QString kFontSize = QStringLiteral("terminalFontSizeLocal");
const QString kInputMode = QStringLiteral("terminalInputMode");
const QString kKeyBar = QStringLiteral("keyBarKeys");
const QString kEditorShortcut = QStringLiteral("showEditorShortcut");
const QString kAnswerClaude = QStringLiteral("answerClaude");
const QString kRemoteAccess = QStringLiteral("remoteAccess");
const QString kAppLock = QStringLiteral("appLockMinutes");
const QString kMirrorRemote = QStringLiteral("mirrorRemote");
const QString kGrants = QStringLiteral("mcpAutoRunGrants");
const QString kShortcuts = QStringLiteral("shortcuts");
const QString kSystemNotifications = QStringLiteral("systemNotifications");

constexpr double kMinFontSize = 8.0;
constexpr double kMaxFontSize = 28.0;
constexpr double kZoomStep = 0.5;

QString offSwitch(bool on)
{
    return on ? QString() : QStringLiteral("off");
}

// A switch that is off unless stored "on".
QString onSwitch(bool on)
{
    return on ? QStringLiteral("on") : QString();
}

// Shortest decimal text, always with a fraction part: 14 is "14.0", 13.5 "13.5".
QString fontSizeText(double size)
{
    QString text = QString::number(size, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

void setOverride(ShortcutOverrides& overrides, const QString& key, const QString& value)
{
    for (auto& entry : overrides) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    overrides.emplace_back(key, value);
}

} // namespace

std::optional<QString> shortcutOverrideOf(const ShortcutOverrides& overrides, const QString& key)
{
    for (const auto& [k, v] : overrides) {
        if (k == key) {
            return v;
        }
    }
    return std::nullopt;
}

double snapTerminalFontSize(double size)
{
    if (!std::isfinite(size)) {
        return size > 0 ? kMaxFontSize : kMinFontSize;
    }
    // std::round rounds halves away from zero.
    return std::clamp(std::round(size * 2.0) / 2.0, kMinFontSize, kMaxFontSize);
}

QString fontSizeNumber(const QString& separator, double size)
{
    const double snapped = snapTerminalFontSize(size);
    if (snapped == std::floor(snapped)) {
        return QString::number(static_cast<int>(snapped));
    }
    return QString::number(snapped, 'f', 1).replace(QLatin1Char('.'), separator);
}

PrefEntries DeviceSettings::toPrefs() const
{
    QStringList grants(autoRunGrantIds.begin(), autoRunGrantIds.end());
    grants.sort(); // a set: one stable text for the same ids
    QStringList shortcuts;
    for (const auto& [action, combo] : shortcutOverrides) {
        shortcuts.push_back(action + QLatin1Char('=') + combo);
    }
    return {
        {kFontSize, terminalFontSize ? fontSizeText(*terminalFontSize) : QString()},
        {kInputMode, inputMode ? enumNameQ(*inputMode) : QString()},
        {kKeyBar, keyBarKeyIds ? KeyBarKeys::encodeForStorage(*keyBarKeyIds) : QString()},
        {kEditorShortcut, offSwitch(showEditorShortcut)},
        {kAnswerClaude, offSwitch(answerClaude)},
        {kRemoteAccess, onSwitch(remoteAccess)},
        {kAppLock, appLockMinutes ? QString::number(*appLockMinutes) : QString()},
        {kMirrorRemote, offSwitch(mirrorRemote)},
        {kGrants, grants.join(QLatin1Char(','))},
        {kShortcuts, shortcuts.join(QLatin1Char(';'))},
        {kSystemNotifications, systemNotifications ? QString::fromLatin1(*systemNotifications ? "on" : "off") : QString()},
    };
}

DeviceSettings DeviceSettings::fromPrefs(const QMap<QString, QString>& prefs)
{
    DeviceSettings s;
    s.loaded = true;
    if (prefs.contains(kFontSize)) {
        bool ok = false;
        const double size = prefs.value(kFontSize).trimmed().toDouble(&ok);
        if (ok && std::isfinite(size)) {
            s.terminalFontSize = snapTerminalFontSize(size);
        }
    }
    const QString mode = prefs.value(kInputMode);
    if (mode == QLatin1String("composition") || mode == QLatin1String("direct")) {
        s.inputMode = enumFromName<TerminalInputMode>(mode.toStdString());
    }
    const QString bar = prefs.value(kKeyBar);
    if (!bar.isEmpty()) {
        const QStringList ids = KeyBarKeys::decode(bar);
        if (ids != KeyBarKeys::defaultIds()) {
            s.keyBarKeyIds = ids;
        }
    }
    s.showEditorShortcut = prefs.value(kEditorShortcut) != QLatin1String("off");
    s.answerClaude = prefs.value(kAnswerClaude) != QLatin1String("off");
    s.remoteAccess = prefs.value(kRemoteAccess) == QLatin1String("on");
    s.mirrorRemote = prefs.value(kMirrorRemote) != QLatin1String("off");
    if (prefs.contains(kAppLock)) {
        bool ok = false;
        const int minutes = prefs.value(kAppLock).toInt(&ok);
        if (ok) {
            s.appLockMinutes = minutes;
        }
    }
    for (const auto& id : prefs.value(kGrants).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        s.autoRunGrantIds.insert(id);
    }
    const QString shortcuts = prefs.value(kShortcuts);
    if (!shortcuts.isEmpty()) {
        // Spaces around an entry are never written; a hand-edited " palette= " still means no key.
        for (const auto& raw : shortcuts.split(QLatin1Char(';'))) {
            const QString part = raw.trimmed();
            const auto eq = part.indexOf(QLatin1Char('='));
            if (eq > 0) {
                setOverride(s.shortcutOverrides, part.left(eq), part.mid(eq + 1));
            }
        }
    }
    const QString notifications = prefs.value(kSystemNotifications);
    if (notifications == QLatin1String("on")) {
        s.systemNotifications = true;
    } else if (notifications == QLatin1String("off")) {
        s.systemNotifications = false;
    }
    return s;
}

// ---- Controller ------------------------------------------------------------------------------

struct DeviceSettingsController::Shared {
    bool alive = true;
    bool loaded = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::shared_ptr<LocalPrefs> prefs;
    std::function<void()> haptic;
    // What the store holds for each key as far as this controller knows, in the form it writes.
    // Only keys whose text differs are written, so a value that was stored in a form this version
    // cannot read (or a store that could not be read at all) is never replaced by a default
    // merely because another setting changed.
    QMap<QString, QString> written;
};

namespace {

struct LoadedAwaiter {
    std::shared_ptr<void> keep;
    bool* loaded;
    std::vector<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return *loaded; }
    void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

DeviceSettings DeviceSettingsController::build(providers::Ref& ref)
{
    shared_ = std::make_shared<Shared>();
    shared_->prefs = ref.read(localPrefsProvider);
    shared_->haptic = ref.read(hapticTapProvider);
    auto shared = shared_;
    ref.onDispose([shared] {
        shared->alive = false;
        shared->waiters.clear(); // never resumed: their controller is gone
    });
    load();
    return DeviceSettings{};
}

QCoro::Task<> DeviceSettingsController::load()
{
    auto self = shared_from_this(); // alive across the waits
    auto shared = shared_;
    co_await nextTurn(); // the state is replaced only after build has returned
    QMap<QString, QString> stored;
    try {
        stored = co_await shared->prefs->read();
    } catch (...) {
        traceDropped("device_settings load");
        // Read as nothing stored; since only changed keys are written, the stored values survive.
    }
    if (!shared->alive) {
        co_return;
    }
    DeviceSettings loaded = DeviceSettings::fromPrefs(stored);
    for (const auto& [key, text] : loaded.toPrefs()) {
        shared->written.insert(key, text);
    }
    setState(std::move(loaded));
    shared->loaded = true;
    auto waiters = std::exchange(shared->waiters, {});
    for (auto handle : waiters) {
        handle.resume();
    }
}

QCoro::Task<> DeviceSettingsController::whenLoaded()
{
    auto shared = shared_;
    LoadedAwaiter awaiter{shared, &shared->loaded, &shared->waiters}; // named: GCC 12 double-destroys braced temporaries
    co_await awaiter;
}

double DeviceSettingsController::effectiveFontSize()
{
    const auto& override = state().terminalFontSize;
    return snapTerminalFontSize(override ? *override : ref().read(settingsProvider).terminalFontSize);
}

QCoro::Task<> DeviceSettingsController::change(std::function<void(DeviceSettings&)> edit)
{
    auto self = shared_from_this();
    auto shared = shared_;
    co_await whenLoaded();
    if (!shared->alive) {
        co_return;
    }
    DeviceSettings next = state();
    edit(next);
    if (next == state()) {
        co_return;
    }
    setState(next);
    PrefEntries changed;
    for (auto& [key, text] : next.toPrefs()) {
        if (shared->written.value(key) != text) {
            shared->written.insert(key, text);
            changed.emplace_back(key, std::move(text));
        }
    }
    if (changed.empty()) {
        co_return;
    }
    const PrefEntries asked = changed;
    auto failed = std::make_shared<bool>(false);
    {
        const Subscription failures = onLocalPrefsWriteFailed([failed](const QString&) { *failed = true; });
        co_await shared->prefs->write(std::move(changed));
    }
    if (!*failed || !shared->alive) {
        co_return;
    }
    QMap<QString, QString> stored;
    try {
        stored = co_await shared->prefs->read();
    } catch (...) {
        traceDropped("device_settings change");
        co_return;
    }
    if (!shared->alive) {
        co_return;
    }
    // A write that did not land (a full disk, a read-only folder) is taken back: what the screens
    // show is what the store holds, and the shell has told the user.
    QMap<QString, QString> shown;
    for (const auto& entry : state().toPrefs()) {
        if (!entry.second.isEmpty()) {
            shown.insert(entry.first, entry.second);
        }
    }
    for (const auto& entry : asked) {
        shared->written.insert(entry.first, stored.value(entry.first));
        if (stored.contains(entry.first)) {
            shown.insert(entry.first, stored.value(entry.first));
        } else {
            shown.remove(entry.first);
        }
    }
    setState(DeviceSettings::fromPrefs(shown));
}

QCoro::Task<bool> DeviceSettingsController::setFontSize(double size)
{
    const bool outside = !(size >= kMinFontSize && size <= kMaxFontSize);
    const double snapped = snapTerminalFontSize(size);
    std::function<void(DeviceSettings&)> edit = [snapped](DeviceSettings& s) { s.terminalFontSize = snapped; };
    co_await change(std::move(edit));
    co_return outside;
}

QCoro::Task<> DeviceSettingsController::zoomBy(double step)
{
    auto self = shared_from_this();
    auto shared = shared_;
    co_await whenLoaded();
    if (!shared->alive) {
        co_return;
    }
    const bool atLimit = co_await setFontSize(effectiveFontSize() + step);
    if (atLimit && shared->haptic) {
        try {
            shared->haptic();
        } catch (...) {
            traceDropped("device_settings zoomBy");
        }
    }
}

QCoro::Task<> DeviceSettingsController::zoomIn() { co_await zoomBy(kZoomStep); }
QCoro::Task<> DeviceSettingsController::zoomOut() { co_await zoomBy(-kZoomStep); }

QCoro::Task<> DeviceSettingsController::resetFontSize()
{
    std::function<void(DeviceSettings&)> edit = [](DeviceSettings& s) { s.terminalFontSize.reset(); };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setInputMode(TerminalInputMode mode)
{
    std::function<void(DeviceSettings&)> edit = [mode](DeviceSettings& s) { s.inputMode = mode; };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setKeyBarKeys(QStringList ids)
{
    const QStringList resolved = KeyBarKeys::resolveIds(ids);
    std::function<void(DeviceSettings&)> edit = [resolved](DeviceSettings& s) {
        if (resolved == KeyBarKeys::defaultIds()) {
            s.keyBarKeyIds.reset();
        } else {
            s.keyBarKeyIds = resolved;
        }
    };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::resetKeyBarKeys()
{
    std::function<void(DeviceSettings&)> edit = [](DeviceSettings& s) { s.keyBarKeyIds.reset(); };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setShowEditorShortcut(bool on)
{
    std::function<void(DeviceSettings&)> edit = [on](DeviceSettings& s) { s.showEditorShortcut = on; };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setAnswerClaude(bool on)
{
    std::function<void(DeviceSettings&)> edit = [on](DeviceSettings& s) { s.answerClaude = on; };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setRemoteAccess(bool on)
{
    std::function<void(DeviceSettings&)> edit = [on](DeviceSettings& s) { s.remoteAccess = on; };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setMirrorRemote(bool on)
{
    std::function<void(DeviceSettings&)> edit = [on](DeviceSettings& s) { s.mirrorRemote = on; };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setAppLockMinutes(int minutes)
{
    std::function<void(DeviceSettings&)> edit = [minutes](DeviceSettings& s) { s.appLockMinutes = minutes; };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setGrantAutoRun(QString grantId, bool allowed)
{
    std::function<void(DeviceSettings&)> edit = [grantId, allowed](DeviceSettings& s) {
        if (allowed) {
            s.autoRunGrantIds.insert(grantId);
        } else {
            s.autoRunGrantIds.remove(grantId);
        }
    };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setShortcut(QString actionId, std::optional<QString> combo)
{
    std::function<void(DeviceSettings&)> edit = [actionId, combo](DeviceSettings& s) {
        auto& overrides = s.shortcutOverrides;
        if (combo) {
            setOverride(overrides, actionId, *combo);
        } else {
            std::erase_if(overrides, [&](const auto& entry) { return entry.first == actionId; });
        }
    };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::resetShortcuts()
{
    std::function<void(DeviceSettings&)> edit = [](DeviceSettings& s) { s.shortcutOverrides.clear(); };
    co_await change(std::move(edit));
}

QCoro::Task<> DeviceSettingsController::setSystemNotifications(std::optional<bool> on)
{
    std::function<void(DeviceSettings&)> edit = [on](DeviceSettings& s) { s.systemNotifications = on; };
    co_await change(std::move(edit));
}

// ---- Providers -------------------------------------------------------------------------------

const providers::Provider<std::function<void()>> hapticTapProvider{
    "hapticTap", [](providers::Ref&) -> std::function<void()> { return [] {}; }};

const providers::NotifierProvider<DeviceSettingsController> deviceSettingsProvider{
    "deviceSettings", [] { return std::make_shared<DeviceSettingsController>(); }};

const providers::Provider<double> terminalFontSizeProvider{"terminalFontSize", [](providers::Ref& ref) {
    const auto device = ref.watch(deviceSettingsProvider).terminalFontSize;
    return snapTerminalFontSize(device ? *device : ref.watch(settingsProvider).terminalFontSize);
}};

const providers::Provider<std::vector<KeyBarKey>> keyBarKeysProvider{"keyBarKeys", [](providers::Ref& ref) {
    const auto ids = ref.watch(deviceSettingsProvider).keyBarKeyIds;
    return ids ? KeyBarKeys::resolve(*ids) : KeyBarKeys::defaults();
}};

const providers::Provider<bool> remoteAccessEnabledProvider{"remoteAccessEnabled", [](providers::Ref& ref) {
    const bool actions = ref.watch(remoteAccessProvider) != nullptr;
    const bool signedIn = ref.watch(accountStatusProvider) == AccountStatus::signedIn;
    const DeviceSettings device = ref.watch(deviceSettingsProvider);
    return actions && signedIn && device.loaded && device.remoteAccess;
}};

} // namespace qm

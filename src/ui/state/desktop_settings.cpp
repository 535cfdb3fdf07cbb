#include "ui/state/desktop_settings.h"

#include "ui/state/providers.h"

namespace qm {

QCoro::Task<QMap<QString, QString>> SharedPrefsDesktopPrefs::read()
{
    static const QStringList keys{QStringLiteral("closeHidesWindow"), QStringLiteral("showTrayIcon")};
    co_return readPrefixedTexts(open_, QStringLiteral("qm.desktop."), keys);
}

DesktopSettings DesktopSettings::fromPrefs(const QMap<QString, QString>& prefs)
{
    return DesktopSettings{
        prefs.value(QStringLiteral("closeHidesWindow")) != QLatin1String("0"),
        prefs.value(QStringLiteral("showTrayIcon")) != QLatin1String("0"),
    };
}

DesktopSettings DesktopSettingsController::build(providers::Ref& ref)
{
    auto alive = std::make_shared<bool>(true);
    ref.onDispose([alive] { *alive = false; });
    load(ref.watch(desktopPrefsProvider), alive);
    return DesktopSettings{};
}

QCoro::Task<> DesktopSettingsController::load(std::shared_ptr<DesktopPrefs> prefs, std::shared_ptr<bool> alive)
{
    co_await nextTurn(); // the state is set only after build has returned
    const auto map = co_await prefs->read();
    if (*alive && !map.isEmpty()) {
        setState(DesktopSettings::fromPrefs(map));
    }
}

const providers::Provider<std::shared_ptr<DesktopPrefs>> desktopPrefsProvider{
    "desktopPrefs", [](providers::Ref&) -> std::shared_ptr<DesktopPrefs> {
        return std::make_shared<SharedPrefsDesktopPrefs>(appPreferences());
    }};

const providers::NotifierProvider<DesktopSettingsController> desktopSettingsProvider{
    "desktopSettings", [] { return std::make_shared<DesktopSettingsController>(); }};

} // namespace qm

#pragma once

#include "providers/provider.h"
#include "ui/state/local_prefs.h"

namespace qm {

// Read-only store of the two desktop switches under "qm.desktop.".
class DesktopPrefs {
public:
    virtual ~DesktopPrefs() = default;
    // The present keys among "closeHidesWindow" and "showTrayIcon". Never fails.
    virtual QCoro::Task<QMap<QString, QString>> read() = 0;
};

class SharedPrefsDesktopPrefs final : public DesktopPrefs {
public:
    explicit SharedPrefsDesktopPrefs(PreferencesOpener open) : open_(std::move(open)) {}
    QCoro::Task<QMap<QString, QString>> read() override;

private:
    PreferencesOpener open_;
};

struct DesktopSettings {
    // Closing the main window hides it instead of asking to quit.
    bool closeHidesWindow = true;
    bool showTrayIcon = true;

    // "0" means off; any other text or a missing key means on.
    static DesktopSettings fromPrefs(const QMap<QString, QString>& prefs);
    bool operator==(const DesktopSettings&) const = default;
};

// Holds the desktop switches: the defaults at once, then the stored values. Nothing in the program
// writes them.
class DesktopSettingsController : public providers::Notifier<DesktopSettings> {
public:
    DesktopSettings build(providers::Ref& ref) override;

private:
    QCoro::Task<> load(std::shared_ptr<DesktopPrefs> prefs, std::shared_ptr<bool> alive);
};

extern const providers::Provider<std::shared_ptr<DesktopPrefs>> desktopPrefsProvider;
extern const providers::NotifierProvider<DesktopSettingsController> desktopSettingsProvider;

} // namespace qm

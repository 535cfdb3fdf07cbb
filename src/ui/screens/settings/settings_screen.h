#pragma once

// The one settings page: a single scrolling column of sections whose controls write straight
// into the synced settings, this device's settings or another subsystem's service. Nothing has an
// apply step; each section builds itself again from the stores it watches.

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include "providers/provider.h"

#include <functional>
#include <optional>

class QScrollArea;
class QHBoxLayout;

namespace qm {

class AppLocalizations;

// Views and actions of other screens that the page places; a part left empty is not shown.
struct SettingsScreenParts {
    std::function<QWidget*(QWidget* parent)> quickUnlockControl;
    std::function<QWidget*(QWidget* parent)> appLockRow;
    std::function<void(QWidget* context)> manageGroups;
    std::function<void(QWidget* context)> customizeKeyBar;
    // The account's security activity; the row is shown only while signed in.
    std::function<void(QWidget* context)> openSecurityActivity;
    // The code editor's GitHub connect dialog, opened from the integrations block.
    std::function<void(QWidget* context)> connectGithub;
    // The CLI machines block, shown while the relay-machine actions exist.
    std::function<QWidget*(QWidget* parent)> relayMachines;
    // The version and update block; without it, the version line.
    std::function<QWidget*(QWidget* parent)> versionBlock;
};

// The height of the system's top bar over the window (a phone's status bar); none on desktops.
extern const providers::Provider<int> systemTopInsetProvider;

// The application's version as the about block and the licences page show it.
QString settingsAppVersion();

// (code, native name) of the language select after "system", in the shipped order.
QList<QPair<QString, QString>> languageChoices();
// The select's value for a stored code: the shipped code, else "system".
QString languageSelectValue(const std::optional<QString>& stored);

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(providers::ProviderContainer& container, SettingsScreenParts parts, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    static constexpr int maxContentWidth = 720;
    static constexpr int insetBelow = 600;

    QWidget* content() const { return page_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The space kept above the title for the system's top bar.
    int topInset() const { return topInset_; }
    // "system" becomes none; the account server learns a real choice while signed in.
    void chooseLanguage(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeInset();

    providers::ProviderContainer& container_;
    SettingsScreenParts parts_;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    QHBoxLayout* outer_ = nullptr;
    int topInset_ = 0;
};

// The licences of the program and what it bundles, in a dialog.
void showLicencesPage(QWidget* context);

} // namespace qm

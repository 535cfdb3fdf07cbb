#pragma once

// The update prompt (notes, what happens to open sessions, install here or open the download
// page, skip, later), the result dialog of a check the user asked for, and the action shared by
// every place that offers a release.

#include "core/contracts/update_records.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

namespace qm {

class AppLocalizations;
class QmButton;
class QmIconButton;
class QmRoute;
class QmWrappedLabel;

// Quits the program, asking first about what would be lost; start-up installs the desktop's.
using AppQuitFunction = std::function<QCoro::Task<>()>;
extern const providers::Provider<AppQuitFunction> appQuitProvider;

// A release's notes for the catalogue's language ("Fixes and improvements." when it has none), as
// selectable plain text in a scrolling area; `name` names the text.
QWidget* releaseNotesArea(const selfupdate::ReleaseInfo& release, const QString& name, QWidget* context);
// A dialog's close action.
QmIconButton* dialogCloseAction(QWidget* context, std::function<void()> onClose);

// True when this build can download, verify and install the release itself.
bool installableHere(providers::ProviderContainer& container, const selfupdate::ReleaseInfo& release);
// "Install…" when the release installs here, else the channel's download wording.
QString updateActionLabelFor(const AppLocalizations& l10n, providers::ProviderContainer& container,
                             const std::optional<selfupdate::ReleaseInfo>& release);
// The prompt when the release installs here, else its download page in the browser.
QCoro::Task<> runUpdateAction(QWidget* context, providers::ProviderContainer& container, selfupdate::ReleaseInfo release);

class UpdatePromptContent : public QWidget {
    Q_OBJECT
public:
    UpdatePromptContent(providers::ProviderContainer& container, selfupdate::ReleaseInfo release, QmRoute* route,
                        QWidget* parent = nullptr);

private:
    void rebuild();
    QCoro::Task<> install();
    void close();

    providers::ProviderContainer& container_;
    selfupdate::ReleaseInfo release_;
    QPointer<QmRoute> route_;
    std::shared_ptr<selfupdate::AppUpdates> updates_;
    std::shared_ptr<selfupdate::UpdateInstaller> installer_;
    QmIconButton* close_ = nullptr;
    QmWrappedLabel* sessions_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QmWrappedLabel* status_ = nullptr;
    QmButton* skip_ = nullptr;
    QmButton* later_ = nullptr;
    QmButton* install_ = nullptr;
    QmButton* open_ = nullptr;
    Subscription watch_;
};

// Opens the prompt for `release`; completes when it closes.
QCoro::Task<> showUpdatePrompt(QWidget* context, providers::ProviderContainer& container, selfupdate::ReleaseInfo release);
// A small dialog with `message` and Continue.
QCoro::Task<> showUpdateCheckResult(QWidget* context, QString message);

} // namespace qm

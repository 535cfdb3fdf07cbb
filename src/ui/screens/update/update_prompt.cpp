/*
 * Builds the update dialog and the helpers that decide how a release is offered: installed in
 * place, or opened as a page in the browser. runUpdateAction() makes that choice and
 * showUpdatePrompt() opens UpdatePromptContent on a dialog route. The content keeps no progress of
 * its own: the installer publishes its state, and rebuild() derives the texts, the bar and the
 * buttons from it. install() starts the installer and, once the update is handed over, asks
 * appQuitProvider to quit. A second, simpler dialog shows the message of a finished check.
 */
#include "ui/screens/update/update_prompt.h"

#include "core/contracts/engine_services.h"
#include "core/contracts/session_manager.h"
#include "ui/kit/error_text.h"
#include "ui/kit/open_url.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/state/notice_text.h"
#include "ui/state/providers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

using namespace selfupdate;

// Quitting goes through closing the windows, so a window that ignores its close event, for example
// over unsaved changes, stays open and the application goes on.
const providers::Provider<AppQuitFunction> appQuitProvider{
    "appQuit", [](providers::Ref&) -> AppQuitFunction {
        return []() -> QCoro::Task<> {
            // Deferred to the next turn of the event loop: the returned task completes before any
            // window starts to close, so the awaiting coroutine is not torn down in the middle of
            // its call.
            QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); });
            co_return;
        };
    }};

namespace {

std::shared_ptr<AppUpdates> updatesOf(providers::ProviderContainer& container)
{
    return container.read(engineProvider).updates;
}

std::shared_ptr<UpdateInstaller> installerOf(providers::ProviderContainer& container)
{
    return container.read(engineProvider).updateInstaller;
}

} // namespace

// The returned area has no parent yet, so the caller must put it into a layout; the text belongs
// to the scroll area through setWidget(). `context` serves only to look up the language.
QWidget* releaseNotesArea(const ReleaseInfo& release, const QString& name, QWidget* context)
{
    const auto& l10n = kitL10n(context);
    const QString notes = release.notesFor(l10n.localeName());
    auto* text = new QmSelectableText(notes.isEmpty() ? l10n.updateNotesEmpty() : notes, [](const Qm& t) { return t.type.body(); });
    text->setObjectName(name);
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(text);
    scroll->setMinimumHeight(80);
    // The selector reaches two levels down, to the viewport and the text widget inside it, so that
    // the dialog's own background shows through both.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

QmIconButton* dialogCloseAction(QWidget* context, std::function<void()> onClose)
{
    const QString label = kitL10n(context).actionClose();
    auto* close = new QmIconButton(QmIcons::close(), label);
    close->setAccessibleName(label);
    close->setOnPressed(std::move(onClose));
    return close;
}

// False when the engine has no installer; otherwise the installer decides for this very release.
bool installableHere(providers::ProviderContainer& container, const ReleaseInfo& release)
{
    const auto installer = installerOf(container);
    return installer && installer->installable(release);
}

QString updateActionLabelFor(const AppLocalizations& l10n, providers::ProviderContainer& container,
                             const std::optional<ReleaseInfo>& release)
{
    // The install wording is tried first, for the platform updater and then for a release the
    // installer accepts. What remains, including a call without a release, gets the wording of the
    // store channel, taken from the running build or, with no updater, from StoreChannels.
    const auto updates = updatesOf(container);
    if (updates && updates->installMode() == UpdateInstallMode::sparkle) {
        return l10n.updateInstallAction();
    }
    if (release && installableHere(container, *release)) {
        return l10n.updateInstallAction();
    }
    const StoreChannel channel = updates ? updates->build().storeChannel : StoreChannels::current();
    return updateActionLabel(l10n, enumNameQ(channel));
}

// The release is taken by value because the coroutine can outlive the caller's copy; the container
// is only referenced and must outlive the dialog. A release that is neither installable nor has a
// URL does nothing.
QCoro::Task<> runUpdateAction(QWidget* context, providers::ProviderContainer& container, ReleaseInfo release)
{
    if (installableHere(container, release)) {
        co_await showUpdatePrompt(context, container, release);
        co_return;
    }
    if (release.url) {
        co_await openExternalUrl(QUrl(*release.url));
    }
}

UpdatePromptContent::UpdatePromptContent(providers::ProviderContainer& container, ReleaseInfo release, QmRoute* route,
                                         QWidget* parent)
    : QWidget(parent), container_(container), release_(std::move(release)), route_(route),
      updates_(updatesOf(container)), installer_(installerOf(container))
{
    setObjectName(QStringLiteral("update-prompt"));
    const auto& l10n = kitL10n(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);

    // Header: title, installed version, close action.
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto* title = new QmWrappedLabel(l10n.updateBannerText(release_.label()), [](const Qm& t) { return t.type.title(); });
    title->setObjectName(QStringLiteral("update-prompt-title"));
    titles->addWidget(title);
    const QString installed = updates_ ? updates_->build().display() : AppBuildInfo::compiled().display();
    titles->addWidget(new QmWrappedLabel(l10n.updatePromptInstalled(installed), [](const Qm& t) { return t.type.smallMuted(); }));
    header->addLayout(titles, 1);
    close_ = dialogCloseAction(this, [this] { close(); });
    close_->setObjectName(QStringLiteral("update-prompt-close"));
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(16);

    // Notes, as plain text from the server.
    column->addWidget(releaseNotesArea(release_, QStringLiteral("update-prompt-notes"), this), 1);

    sessions_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); });
    sessions_->setObjectName(QStringLiteral("update-prompt-sessions"));
    column->addSpacing(12);
    column->addWidget(sessions_);

    statusRow_ = new QWidget();
    auto* statusColumn = new QVBoxLayout(statusRow_);
    statusColumn->setContentsMargins(0, 12, 0, 0);
    statusColumn->setSpacing(6);
    bar_ = new QProgressBar();
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(4);
    // Thousandths rather than percent, to match the scale rebuild() computes.
    bar_->setRange(0, 1000);
    statusColumn->addWidget(bar_);
    status_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); });
    statusColumn->addWidget(status_);
    column->addWidget(statusRow_);
    column->addSpacing(20);

    auto* footer = new QWidget();
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
    // Wrapped buttons need more height in a narrow dialog. Without the height-for-width flag the
    // column would not ask the footer how tall it becomes at a given width.
    QSizePolicy footerPolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    footerPolicy.setHeightForWidth(true);
    footer->setSizePolicy(footerPolicy);
    skip_ = new QmButton(l10n.updateSkipVersion(), QmButtonVariant::ghost);
    skip_->setObjectName(QStringLiteral("update-prompt-skip"));
    skip_->setSmall(true);
    // Skipping is recorded for this version alone, while the later button below snoozes without
    // naming one.
    skip_->setOnPressed([this] {
        if (updates_) {
            updates_->skipVersion(release_.version);
        }
        close();
    });
    later_ = new QmButton(l10n.actionLater(), QmButtonVariant::secondary);
    later_->setObjectName(QStringLiteral("update-prompt-later"));
    later_->setSmall(true);
    later_->setOnPressed([this] {
        if (updates_) {
            updates_->snooze();
        }
        close();
    });
    install_ = new QmButton(l10n.updateInstallRelaunch(), QmButtonVariant::primary);
    install_->setObjectName(QStringLiteral("update-prompt-install"));
    install_->setSmall(true);
    install_->setOnPressed([this] { install(); });
    open_ = new QmButton(QString(), QmButtonVariant::primary);
    open_->setObjectName(QStringLiteral("update-prompt-open"));
    open_->setSmall(true);
    open_->setOnPressed([this] {
        if (release_.url) {
            openExternalUrl(QUrl(*release_.url));
        }
        close();
    });
    buttons->addWidget(skip_);
    buttons->addWidget(later_);
    buttons->addWidget(install_);
    buttons->addWidget(open_);
    column->addWidget(footer);

    if (installer_) {
        watch_ = installer_->state().subscribe([this](const UpdateInstallState&) { rebuild(); });
        // After the first frame: an earlier ready or failed state gives way to a fresh start.
        QTimer::singleShot(0, this, [this] {
            // The timer is tied to this widget, so it does not fire once the widget is gone.
            // rebuild() follows explicitly and so does not depend on reset() causing a
            // notification.
            installer_->reset();
            rebuild();
        });
    }
    rebuild();
}

// Recomputes the whole view from the installer's current state, so it can run any number of times
// and in any phase. Without an installer a default state stands in.
void UpdatePromptContent::rebuild()
{
    const auto& l10n = kitL10n(this);
    const UpdateInstallState state = installer_ ? installer_->state().value() : UpdateInstallState{};
    const bool installable = installer_ && installer_->installable(release_);
    const bool busy = state.busy();
    // The installer is shared, so its failure may concern another release. If it failed on 1.4 and
    // this prompt offers 1.5, failedHere is false: no failure text appears and the install button
    // stays available.
    const bool failedHere = state.phase == UpdateInstallPhase::failed && state.version == release_.version && state.failure;

    // Open sessions, and those that tmux or screen will not keep.
    int open = 0;
    int notKept = 0;
    // Sessions are counted only when installing here is possible, as opening a page does not end
    // them. The list is read and not watched, so the counts change with the next rebuild.
    if (installable) {
        for (const auto& session : container_.read(sessionsProvider)) {
            if (session && session->link().value().state != LinkState::closed) {
                ++open;
                // With three sessions not closed, two of them persistent, open is 3 and notKept is
                // 1, so both sentences are shown.
                notKept += session->isPersistent() ? 0 : 1;
            }
        }
    }
    if (open > 0) {
        QString text = l10n.updateSessionsKept(open);
        if (notKept > 0) {
            text += QLatin1Char(' ') + l10n.updateSessionsClosed(notKept);
        }
        sessions_->setText(text);
    }
    sessions_->setVisible(open > 0);

    bar_->setVisible(state.phase == UpdateInstallPhase::downloading);
    // Integer thousandths: 3,000,000 of 8,000,000 bytes gives 375. An expected size below 1 leaves
    // the bar at 0 instead of dividing by zero, and the minimum holds it at 1000 if more arrives
    // than was announced.
    bar_->setValue(state.expected >= 1 ? static_cast<int>(std::min<qint64>(1000, state.received * 1000 / state.expected)) : 0);
    QString statusText;
    switch (state.phase) {
    case UpdateInstallPhase::downloading:
        statusText = l10n.updateDownloading(state.percent());
        break;
    case UpdateInstallPhase::verifying:
        statusText = l10n.updateVerifying();
        break;
    case UpdateInstallPhase::ready:
        statusText = l10n.updateReady();
        break;
    case UpdateInstallPhase::failed:
        statusText = failedHere ? failureText(l10n, *state.failure) : QString();
        break;
    case UpdateInstallPhase::idle:
        break;
    }
    status_->setText(statusText);
    // The object name changes with the outcome, so a lookup or style by name must use the one that
    // fits the current state.
    status_->setObjectName(failedHere ? QStringLiteral("update-prompt-failure") : QStringLiteral("update-prompt-status"));
    // An empty text, as in the idle phase or after another release's failure, hides the row
    // together with the bar.
    statusRow_->setVisible(!statusText.isEmpty());

    // While busy the prompt stays; in "ready" the close action comes back, since the quit that
    // follows can be refused (unsaved changes) and the prompt must not stay for good.
    close_->setVisible(!busy || state.phase == UpdateInstallPhase::ready);
    skip_->setEnabled(!busy);
    later_->setEnabled(!busy);
    // Install and open exclude each other. A failure here replaces install with the download page
    // if the release has a URL; without one only skip and later remain.
    const bool showInstall = installable && !failedHere;
    install_->setVisible(showInstall);
    install_->setBusy(busy);
    install_->setEnabled(!busy);
    const bool showOpen = !showInstall && release_.url.has_value();
    open_->setVisible(showOpen);
    if (showOpen) {
        open_->setLabel(failedHere ? l10n.updateOpenDownloadPage()
                                   : updateActionLabel(l10n, enumNameQ(updates_ ? updates_->build().storeChannel
                                                                               : StoreChannels::current())));
    }
    // Focus goes to whichever primary button is shown, and install does not ask for it while it is
    // busy.
    if (showInstall && !busy) {
        install_->setAutofocus(true);
    } else if (showOpen) {
        open_->setAutofocus(true);
    }
    // The dialog sizes itself on resizes only: a line or a wrapped button that appeared needs
    // room now.
    QTimer::singleShot(0, this, [this] {
        if (route_) {
            // Old and new size are equal on purpose: calling resize() with an unchanged size would
            // send no event, so the event is delivered by hand. sendEvent() is synchronous, which
            // allows an event on the stack.
            QResizeEvent resize(route_->size(), route_->size());
            QCoreApplication::sendEvent(route_.data(), &resize);
        }
    });
}

QCoro::Task<> UpdatePromptContent::install()
{
    if (!installer_) {
        co_return;
    }
    // The prompt can be destroyed during the wait, so what is needed afterwards is taken out of
    // the members first: a guarded pointer, a shared hold on the installer and the container
    // reference.
    QPointer<UpdatePromptContent> self(this);
    auto installer = installer_;
    auto& container = container_;
    const bool handed = co_await installer->install(release_);
    // A failed install needs no handling here, since its state reaches rebuild() through the
    // subscription. If the prompt is gone or hidden by now, the application is not quit.
    if (!handed || !self || !self->isVisible()) {
        co_return;
    }
    const AppQuitFunction quit = container.read(appQuitProvider);
    if (quit) {
        co_await quit();
    }
}

// Popping the route ends the dialog that holds this widget, so the button handlers call this as
// their last step. It does nothing when the route is already gone.
void UpdatePromptContent::close()
{
    if (route_) {
        route_->pop();
    }
}

QCoro::Task<> showUpdatePrompt(QWidget* context, providers::ProviderContainer& container, ReleaseInfo release)
{
    // The builder captures a pointer to the container and its own copy of the release, so it does
    // not refer to this function's parameters.
    providers::ProviderContainer* held = &container;
    const QmRouteBuilder builder = [held, release](QmRoute& route) -> QWidget* {
        return new UpdatePromptContent(*held, release, &route);
    };
    // Not dismissible, so that clicking away cannot bypass rebuild(), which hides the close action
    // while an installation is under way.
    const QmDialogOptions options{.dismissible = false, .maxWidth = 560};
    QmRoute* route = openQmDialog(context, builder, options);
    if (route == nullptr) {
        co_return;
    }
    // The task ends when the dialog is closed, so callers can await the whole prompt and not just
    // its opening.
    co_await route->awaiter();
}

QCoro::Task<> showUpdateCheckResult(QWidget* context, QString message)
{
    const QmRouteBuilder builder = [message](QmRoute& route) -> QWidget* {
        auto* content = new QWidget();
        content->setObjectName(QStringLiteral("update-check-result"));
        const auto& l10n = kitL10n(content);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(0);
        auto* header = new QHBoxLayout();
        header->addWidget(new QmWrappedLabel(l10n.settingsCheckUpdates(), [](const Qm& t) { return t.type.title(); }), 1);
        header->addWidget(dialogCloseAction(content, [r = &route] { r->pop(); }), 0, Qt::AlignTop);
        column->addLayout(header);
        column->addSpacing(12);
        auto* body = new QmWrappedLabel(message, [](const Qm& t) { return t.type.body(); });
        body->setObjectName(QStringLiteral("update-check-result-message"));
        column->addWidget(body);
        column->addSpacing(20);
        auto* footer = new QWidget();
        auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
        auto* done = new QmButton(l10n.actionContinue(), QmButtonVariant::primary);
        done->setObjectName(QStringLiteral("update-check-result-continue"));
        done->setAutofocus(true);
        done->setOnPressed([r = &route] { r->pop(); });
        buttons->addWidget(done);
        column->addWidget(footer);
        return content;
    };
    // Dismissible, unlike the update prompt: there is only a message to read and no work in
    // progress to protect.
    const QmDialogOptions options{.dismissible = true, .maxWidth = 420};
    QmRoute* route = openQmDialog(context, builder, options);
    if (route == nullptr) {
        co_return;
    }
    co_await route->awaiter();
}

} // namespace qm

/*
 * Shows the build's version and, when the engine has an enabled updater, a button that starts a
 * check with its result below. The constructor builds the widgets and subscribes to the updater's
 * state; refresh() then derives what is visible from that state and two local flags. The state is
 * shared with the rest of the application, so the flags tell a check started by this button from
 * one started elsewhere. Data flows one way: the button calls check(), the updater changes its
 * state, and refresh() reads it back.
 */
#include "ui/screens/update/about_version.h"

#include "core/contracts/engine_services.h"
#include "core/contracts/update_records.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/update/update_prompt.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {

using namespace selfupdate;

AboutVersion::AboutVersion(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container)
{
    const auto& l10n = kitL10n(this);
    const auto updates = container_.read(engineProvider).updates;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString label = buildLabel(AppBuildInfo::compiled().version, AppBuildInfo::compiled().buildToken);
    auto* version = new QmWrappedLabel(QStringLiteral("Quillmere \u00b7 ") + l10n.settingsVersion(label),
                                       [](const Qm& t) { return t.type.body(); });
    version->setObjectName(QStringLiteral("about-version"));
    column->addWidget(version);
    // Without an enabled updater the block is the version line alone. check_ stays null, which
    // refresh() takes as the sign that the other widgets do not exist either.
    if (!updates || !updates->enabled()) {
        return;
    }
    check_ = new QmButton(l10n.settingsCheckUpdates(), QmButtonVariant::secondary);
    check_->setObjectName(QStringLiteral("about-check-updates"));
    check_->setSmall(true);
    check_->setOnPressed([this, updates] {
        if (updates->installMode() == UpdateInstallMode::sparkle) {
            return; // the platform's own updater; none in this build
        }
        // Both flags are set before the check starts, since a state change during the call can
        // already run refresh().
        checkedHere_ = true;
        runningHere_ = true;
        QPointer<AboutVersion> self(this);
        // The lambda captures nothing on purpose: the closure dies at the end of this statement
        // while the coroutine may still be suspended. Its parameters are copied into the coroutine
        // frame, so the updater stays alive, and the QPointer tells whether the widget still
        // exists after the wait.
        [](std::shared_ptr<AppUpdates> updates, QPointer<AboutVersion> self) -> QCoro::Task<> {
            co_await updates->check();
            if (self) {
                self->runningHere_ = false;
                self->refresh();
            }
        }(updates, self);
        refresh();
    });
    auto* buttonRow = new QHBoxLayout();
    buttonRow->addWidget(check_);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);

    // The result's text takes the block's width; its action sits under it.
    resultRow_ = new QWidget();
    resultRow_->setObjectName(QStringLiteral("about-update-result"));
    auto* result = new QVBoxLayout(resultRow_);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(4);
    result_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); });
    result->addWidget(result_);
    strong_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.smallStrong(); });
    result->addWidget(strong_);
    download_ = new QmButton(QString(), QmButtonVariant::ghost);
    download_->setObjectName(QStringLiteral("about-update-download"));
    download_->setSmall(true);
    auto* actionRow = new QHBoxLayout();
    actionRow->addWidget(download_);
    actionRow->addStretch(1);
    result->addLayout(actionRow);
    column->addWidget(resultRow_);
    column->addStretch(1);
    // Subscribes once the widgets that refresh() touches exist; the direct call after it sets the
    // initial view.
    watch_ = updates->state().subscribe([this](const AppUpdateState&) { refresh(); });
    refresh();
}

void AboutVersion::refresh()
{
    if (!check_) {
        return;
    }
    const auto& l10n = kitL10n(this);
    const auto updates = container_.read(engineProvider).updates;
    const AppUpdateState state = updates->state().value();
    // A check started elsewhere disables the button too, but the busy look is kept for the one
    // started here.
    check_->setEnabled(state.phase != UpdateCheckPhase::checking);
    check_->setBusy(runningHere_);
    resultRow_->setVisible(checkedHere_);
    download_->setVisible(false);
    strong_->setVisible(false);
    result_->setVisible(true);
    // Until the button has been pressed here the result row stays hidden, even if the shared state
    // already holds an outcome.
    if (!checkedHere_) {
        return;
    }
    if (state.phase == UpdateCheckPhase::checking) {
        result_->setText(l10n.updateChecking());
    } else if (state.phase == UpdateCheckPhase::failed) {
        // Checking and failed are tested before the stored result, so a release found by an
        // earlier check is not shown as the outcome of the current one.
        result_->setText(l10n.updateCheckFailed());
    } else if (state.check && state.check->updateAvailable && state.check->latest) {
        const ReleaseInfo latest = *state.check->latest;
        result_->setVisible(false);
        strong_->setVisible(true);
        strong_->setText(l10n.updateBannerText(latest.label()));
        // A release without a URL is announced by its label only, with no action button.
        if (latest.url) {
            download_->setLabel(updateActionLabelFor(l10n, container_, latest));
            download_->setOnPressed([this, latest] { runUpdateAction(this, container_, latest); });
            download_->setVisible(true);
        }
    } else if (state.phase == UpdateCheckPhase::done) {
        result_->setText(l10n.updateUpToDate());
    }
}

} // namespace qm

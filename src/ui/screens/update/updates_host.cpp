/*
 * Wraps the application's widget in a stack and starts release checks from timers, from a return
 * to the foreground and from the user's request. Results travel through the state of the shared
 * AppUpdates object: AppUpdatesHost subscribes to it, and follow() puts up or removes the
 * required-update screen and queues the what's-new dialog. Only a check the user asked for also
 * reads the returned result, to answer with a dialog. The coroutines may resume after their widget
 * is gone, so each tests a guard before it touches members again.
 */
#include "ui/screens/update/updates_host.h"

#include "core/contracts/engine_services.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/update/update_prompt.h"
#include "ui/state/desktop_ports.h"
#include "ui/state/providers.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qm {

using namespace selfupdate;

namespace {

// Can be null, so callers test the pointer before use; the host subscribes to nothing without it,
// which is why follow() and the coroutines it leads to need no test of their own.
std::shared_ptr<AppUpdates> updatesOf(providers::ProviderContainer& container)
{
    return container.read(engineProvider).updates;
}

// False without an updates object, and also while no check has left a result in the state.
bool requiredNow(const std::shared_ptr<AppUpdates>& updates)
{
    if (!updates) {
        return false;
    }
    const auto& check = updates->state().value().check;
    return check && check->required;
}

// The task can be dropped because a QCoro task starts at once and runs on without its handle. The
// result is picked up by the state subscription, not here.
void startCheck(const std::shared_ptr<AppUpdates>& updates)
{
    auto task = updates->check();
    Q_UNUSED(task);
}

} // namespace

// Builds text and buttons once, from the state at construction; follow() creates the screen only
// when that state already says an update is required.
UpdateRequiredScreen::UpdateRequiredScreen(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("update-required"));
    setAutoFillBackground(false);
    const auto& l10n = kitL10n(this);
    const auto updates = updatesOf(container_);
    std::optional<ReleaseInfo> latest;
    QString minimum;
    if (updates && updates->state().value().check) {
        const ReleaseCheck& check = *updates->state().value().check;
        latest = check.latest;
        // Falls back to the latest version, then to an empty string. This has to come before
        // `latest` may be reset below: with no stated minimum and a latest of 2.4.0, the body
        // still names 2.4.0.
        minimum = check.minimumSupported.value_or(latest ? latest->version : QString());
    }
    const QString running = updates ? updates->build().version : AppBuildInfo::compiled().version;
    // A release that is not newer than the running one is never offered here, signed or not.
    std::optional<QString> ignored;
    // Running 2.3.0 with a latest of 2.3.0 is not older, so `ignored` becomes 2.3.0 and `latest`
    // is emptied. That removes the download button and brings up both the not-newer and the
    // no-link notes.
    if (latest && !SemVer::isOlder(running, latest->version)) {
        ignored = latest->version;
        latest.reset();
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the viewport and the page transparent too, so that the background filled in
    // paintEvent() shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);
    auto* page = new QWidget();
    scroll->setWidget(page);
    auto* centre = new QHBoxLayout(page);
    auto* content = new QWidget();
    content->setMaximumWidth(460);
    centre->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column nearly the whole width until it
    // reaches 460; beyond that the sides share the rest. A width of 1000 leaves about 270 on
    // either side.
    centre->addWidget(content, 100, Qt::AlignVCenter);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(0);

    auto* title = new QmWrappedLabel(l10n.updateRequiredTitle(), [](const Qm& t) {
        QmTextStyle style = t.type.title();
        style.font.setPixelSize(22);
        style.font.setWeight(QFont::DemiBold);
        return style;
    });
    title->setObjectName(QStringLiteral("update-required-title"));
    column->addWidget(title);
    column->addSpacing(12);
    column->addWidget(new QmWrappedLabel(l10n.updateRequiredBody(running, minimum), [](const Qm& t) { return t.type.body(); }));
    column->addSpacing(12);
    column->addWidget(new QmWrappedLabel(l10n.updateRequiredSafe(), [](const Qm& t) { return t.type.smallMuted(); }));
    const bool hasUrl = latest && latest->url;
    if (ignored) {
        column->addSpacing(8);
        auto* note = new QmWrappedLabel(l10n.updateRequiredNotNewer(*ignored), [](const Qm& t) { return t.type.smallMuted(); });
        note->setObjectName(QStringLiteral("update-required-not-newer"));
        column->addWidget(note);
    }
    if (!hasUrl) {
        column->addSpacing(8);
        auto* noLink = new QmWrappedLabel(l10n.updateRequiredNoLink(), [](const Qm& t) { return t.type.smallMuted(); });
        noLink->setObjectName(QStringLiteral("update-required-no-link"));
        column->addWidget(noLink);
    }
    column->addSpacing(24);
    auto* footer = new QWidget();
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignLeft);
    if (hasUrl) {
        auto* download = new QmButton(updateActionLabelFor(l10n, container_, latest), QmButtonVariant::primary);
        download->setObjectName(QStringLiteral("update-required-download"));
        download->setAutofocus(true);
        // Copied because `latest` is local to the constructor, while the press comes later.
        const ReleaseInfo release = *latest;
        download->setOnPressed([this, release] { runUpdateAction(this, container_, release); });
        buttons->addWidget(download);
    }
    retry_ = new QmButton(l10n.actionRetry(), QmButtonVariant::secondary);
    retry_->setObjectName(QStringLiteral("update-required-retry"));
    retry_->setOnPressed([this] { retry(); });
    buttons->addWidget(retry_);
    // An empty function tests false, so the button exists only where a quit action has been
    // installed.
    if (const AppQuitFunction quit = container_.read(appQuitProvider)) {
        auto* quitButton = new QmButton(l10n.trayQuitApp(), QmButtonVariant::ghost);
        quitButton->setObjectName(QStringLiteral("update-required-quit"));
        quitButton->setOnPressed([quit] { quit(); });
        buttons->addWidget(quitButton);
    }
    column->addWidget(footer);
}

// The stack keeps the application visible beneath this screen, so the whole rectangle must be
// filled or the application would show through.
void UpdateRequiredScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), qm(this).colors.background);
}

// Ignores a press while a check is running. The result is not read here: if the update is no
// longer required, the host's follow() takes this screen away.
QCoro::Task<> UpdateRequiredScreen::retry()
{
    const auto updates = updatesOf(container_);
    if (!updates || checking_) {
        co_return;
    }
    // The state change made by this very check can delete the screen, so members are touched only
    // if the pointer still holds.
    QPointer<UpdateRequiredScreen> self(this);
    checking_ = true;
    retry_->setBusy(true);
    co_await updates->check();
    if (self) {
        checking_ = false;
        retry_->setBusy(false);
    }
}

// The close action and Continue both pop `route`, which ends the wait in showWhatsNew(). The route
// is held by address and must outlive these buttons.
QWidget* whatsNewContent(const ReleaseInfo& release, QmRoute& route)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("whats-new"));
    const auto& l10n = kitL10n(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->addWidget(new QmWrappedLabel(l10n.whatsNewTitle(release.version), [](const Qm& t) { return t.type.title(); }), 1);
    header->addWidget(dialogCloseAction(content, [r = &route] { r->pop(); }), 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(12);
    column->addWidget(releaseNotesArea(release, QStringLiteral("whats-new-notes"), content), 1);
    column->addSpacing(20);
    auto* footer = new QWidget();
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
    auto* done = new QmButton(l10n.actionContinue(), QmButtonVariant::primary);
    done->setObjectName(QStringLiteral("whats-new-continue"));
    done->setAutofocus(true);
    done->setOnPressed([r = &route] { r->pop(); });
    buttons->addWidget(done);
    column->addWidget(footer);
    return content;
}

QCoro::Task<> showWhatsNew(QWidget* context, ReleaseInfo release)
{
    const QmRouteBuilder builder = [release](QmRoute& route) { return whatsNewContent(release, route); };
    const QmDialogOptions options{.dismissible = true, .maxWidth = 520};
    QmRoute* route = openQmDialog(context, builder, options);
    // Nothing was opened, so there is nothing to wait for; the caller carries on as if the dialog
    // had closed.
    if (route == nullptr) {
        co_return;
    }
    co_await route->awaiter();
}

// Without updates, or with them disabled, the host merely shows the child: no timer runs and no
// request is answered.
AppUpdatesHost::AppUpdatesHost(providers::ProviderContainer& container, QWidget* child, UpdatesHostTimings timings,
                               QWidget* parent)
    : QWidget(parent), container_(container), updates_(updatesOf(container)), child_(child)
{
    setObjectName(QStringLiteral("updates-host"));
    stack_ = new QStackedLayout(this);
    // All the stacked widgets stay visible with the current one on top, rather than only the
    // current one.
    stack_->setStackingMode(QStackedLayout::StackAll);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(child_);
    if (!updates_ || !updates_->enabled()) {
        return;
    }
    first_.setSingleShot(true);
    connect(&first_, &QTimer::timeout, this, [this] { startCheck(updates_); });
    first_.start(timings.first);
    // Counts from construction, not from the first check: with the defaults, checks start after 5
    // seconds, then at 6 hours, 12 hours and so on.
    connect(&every_, &QTimer::timeout, this, [this] { startCheck(updates_); });
    every_.start(timings.every);
    // Only a return counts as a resume: becoming active as the program starts is not one (the
    // first check has its timer), and a check then would delay the first frame.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Going inactive sets the flag, and the next activation clears it and resumes once. The
        // activation at start-up finds it false and does nothing.
        if (state != Qt::ApplicationActive) {
            leftActive_ = true;
        } else if (leftActive_) {
            leftActive_ = false;
            updates_->onResume();
        }
    });
    subs_.push_back(updates_->state().subscribe([this](const AppUpdateState& state) { follow(state); }));
    subs_.push_back(container_.listen(updateCheckRequestProvider, [this](const auto&, const auto&) { answerRequest(); }));
    // Applies a state that was already there before the subscription, such as a required update
    // known at start.
    follow(updates_->state().value());
}

// Suspended coroutines hold their own reference to this flag, so they can still read it once the
// host's members are gone.
AppUpdatesHost::~AppUpdatesHost()
{
    *alive_ = false;
}

// Acts on the screen only when the requirement changes: a repeated required state keeps the
// existing screen, and a repeated normal state leaves the child alone.
void AppUpdatesHost::follow(const AppUpdateState& state)
{
    const bool required = state.check && state.check->required;
    if (required && !required_) {
        required_ = new UpdateRequiredScreen(container_, this);
        stack_->addWidget(required_);
        stack_->setCurrentWidget(required_);
        required_->raise();
        // Beneath the screen nothing takes focus or the pointer.
        child_->setEnabled(false);
        // Comes after the child is disabled, since disabling a widget that holds the focus can
        // move the focus elsewhere.
        required_->setFocus();
    } else if (!required && required_) {
        // Deleted later, not at once, because the change may arrive while the screen's own retry()
        // is still at work. Clearing the pointer right away lets a new requirement build a fresh
        // screen.
        required_->deleteLater();
        stack_->removeWidget(required_);
        required_ = nullptr;
        child_->setEnabled(true);
        stack_->setCurrentWidget(child_);
    }
    if (state.whatsNew) {
        // Queued so that the dialog opens after the current notification, or the constructor, has
        // finished. Several states may queue several calls; maybeShowWhatsNew() drops the surplus.
        QTimer::singleShot(0, this, [this] { maybeShowWhatsNew(); });
    }
}

// Reads the state afresh, as it may have changed since the call was queued. Under a required
// update it returns before whatsNewShown(), so the notes are not marked as shown.
QCoro::Task<> AppUpdatesHost::maybeShowWhatsNew()
{
    if (showingWhatsNew_ || requiredNow(updates_)) {
        co_return;
    }
    // A copy, taken before whatsNewShown() is told, so the dialog does not depend on what the
    // state holds afterwards.
    const auto release = updates_->state().value().whatsNew;
    if (!release) {
        co_return;
    }
    auto alive = alive_;
    showingWhatsNew_ = true;
    updates_->whatsNewShown();
    co_await showWhatsNew(this, *release);
    if (*alive) {
        showingWhatsNew_ = false;
    }
}

// A request made while an earlier one is being answered is dropped. That lasts until the earlier
// result dialog closes, not just until its check ends.
QCoro::Task<> AppUpdatesHost::answerRequest()
{
    if (answering_) {
        co_return;
    }
    auto alive = alive_;
    answering_ = true;
    // Keeps the updates object alive through the wait even if the host is destroyed meanwhile.
    auto updates = updates_;
    const std::optional<ReleaseCheck> result = co_await updates->check();
    if (!*alive) {
        co_return;
    }
    // A required result opens no dialog here, since follow() covers the application with its own
    // screen. An empty result means the check failed and gets the failure message.
    if (result && result->updateAvailable && result->latest && !result->required) {
        co_await showUpdatePrompt(this, container_, *result->latest);
    } else if (result && !result->required) {
        co_await showUpdateCheckResult(this, kitL10n(this).updateUpToDate());
    } else if (!result) {
        co_await showUpdateCheckResult(this, kitL10n(this).updateCheckFailed());
    }
    if (*alive) {
        answering_ = false;
    }
}

} // namespace qm

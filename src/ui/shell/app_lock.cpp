/*
 * Asks the operating system to verify the user and covers the application until that succeeds or
 * presence is proved another way. One controller holds the lock state: it learns whether
 * verification exists, combines that with the device setting and measures time spent in the
 * background. A wrapping widget feeds it lifecycle changes, starts prompts on resume, vault unlock
 * and settings load, and adds or removes the cover as the state changes. Prompts wait for
 * availability, which is answered asynchronously. The controller's and widgets' coroutines
 * therefore hold a shared flag or a guarded pointer and test it after suspending.
 */
#include "ui/shell/app_lock.h"

#include "platform/local_authentication.h"
#include "platform/platform_errors.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/state/app_gates.h"
#include "ui/state/device_settings.h"
#include "ui/state/providers.h"
#include "ui/state/desktop_ports.h"
#include "ui/screens/vault/quick_unlock_controls.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/screens/common/vault_unlock_view.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <typeinfo>

namespace qm {

LocalAuthenticationGate::LocalAuthenticationGate(std::shared_ptr<LocalAuthentication> platform)
    : platform_(std::move(platform))
{
}

// The first completed probe decides the answer for the life of this gate. A failure is stored as
// none, just like a device without verification, so biometrics enrolled later are not noticed by
// the same gate. Calls that arrive while the first probe is suspended run their own, since kind_
// is set at the very end.
QCoro::Task<QuickUnlockKind> LocalAuthenticationGate::kind()
{
    if (kind_) {
        const QuickUnlockKind known = *kind_;
        co_return known;
    }
    QuickUnlockKind found = QuickUnlockKind::none;
    try {
        const bool supported = co_await platform_->isDeviceSupported();
        QList<BiometricKind> enrolled;
        if (supported) {
            enrolled = co_await platform_->availableBiometrics();
        }
        found = detectQuickUnlockKind(enrolled, supported);
    } catch (...) {
        traceDropped("asking for quick unlock");
        found = QuickUnlockKind::none;
    }
    kind_ = found;
    co_return found;
}

QCoro::Task<bool> LocalAuthenticationGate::available()
{
    const QuickUnlockKind k = co_await kind();
    co_return k != QuickUnlockKind::none;
}

// No verification on this device, a refusal and a thrown std::exception all give false. lastError_
// tells a failure from a plain refusal, because it is filled in the catch block alone.
QCoro::Task<bool> LocalAuthenticationGate::authenticate(QString reason)
{
    const bool can = co_await available();
    if (!can) {
        co_return false;
    }
    lastError_.reset();
    try {
        const bool answer = co_await platform_->authenticate(reason);
        co_return answer;
    } catch (const std::exception& e) {
        // Counts as a refusal; callers that report it read the text.
        QString text = QString::fromUtf8(e.what());
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        const char* type = dynamic_cast<const LocalAuthenticationException*>(&e) != nullptr ? "LocalAuthenticationException"
                                                                                           : typeid(e).name();
        lastError_ = QString::fromLatin1(type) + QStringLiteral(": ") + text;
        co_return false;
    }
}

const providers::Provider<std::shared_ptr<LocalAuthentication>> localAuthenticationProvider{
    "localAuthentication",
    [](providers::Ref&) -> std::shared_ptr<LocalAuthentication> { return std::make_shared<UnavailableLocalAuthentication>(); }};

const providers::Provider<std::shared_ptr<LocalAuthGate>> localAuthGateProvider{
    "localAuthGate", [](providers::Ref& ref) -> std::shared_ptr<LocalAuthGate> {
        return std::make_shared<LocalAuthenticationGate>(ref.watch(localAuthenticationProvider));
    }};

// Coroutines suspended in resolve, ready, unlock or useMasterPassword hold copies of this flag and
// may resume after the controller is gone; clearing it makes them leave its members alone.
AppLockController::~AppLockController()
{
    *alive_ = false;
}

AppLockState AppLockController::build(providers::Ref& ref)
{
    c_ = &ref.container();
    ref.onDispose([alive = alive_] { *alive = false; });
    ref.listen(deviceSettingsProvider, [this](const auto&, const DeviceSettings& next) {
        // Choosing never in the settings lifts a lock that holds now. The prompting flag is
        // carried over, because a verification may still be running and must go on blocking a
        // second one.
        if (next.loaded && resolved_ && minutes() < 0 && state().locked) {
            setState({false, state().prompting});
        }
    });
    resolve();
    return AppLockState{};
}

QCoro::Task<> AppLockController::resolve()
{
    auto alive = alive_;
    co_await nextTurn(); // the state is replaced only after build has returned
    if (!*alive) {
        co_return;
    }
    auto gate = ref().read(localAuthGateProvider);
    bool can = false;
    auto asking = gate->available();
    // A gate that cannot answer is not available.
    auto settling = settle([alive] { return *alive; }, std::move(asking), [&can](bool available) { can = available; },
                           [](const Failure& failure) { traceDropped("app_lock resolve", failure); });
    const bool there = co_await settling;
    if (!there) {
        co_return;
    }
    // Availability and both resolved marks are set before setState, because listeners called from
    // it read enabled() and resolved(). ready() waits on the shared flag, which it can read
    // without touching the controller.
    available_ = can;
    resolved_ = true;
    *resolvedFlag_ = true;
    // Without verification minutes() is -1, as it is for the setting never, and the lock lifts at
    // once; it would otherwise depend on a check this device cannot run.
    if (minutes() < 0 && state().locked) {
        setState({false, state().prompting});
    } else {
        // Listeners of the lock see that availability is now known.
        setState(state());
    }
}

QCoro::Task<> AppLockController::ready()
{
    // Polls once per event loop turn and also ends when the controller dies, so a caller has to
    // check alive() or fetch the controller again before using it.
    auto alive = alive_;
    auto flag = resolvedFlag_;
    while (!*flag && *alive) {
        co_await nextTurn();
    }
}

// The stored setting is consulted last: a stored 15 yields 5 before availability is known and -1
// when the device has no verification. An unset value counts as 5.
int AppLockController::minutes() const
{
    if (!resolved_) {
        return 5;
    }
    if (!available_) {
        return -1;
    }
    return c_->read(deviceSettingsProvider).appLockMinutes.value_or(5);
}

bool AppLockController::enabled() const
{
    // Zero minutes is enabled and means a lock at every return; among the delays only negative
    // ones switch the lock off. Until the settings are loaded the answer is false, so the default
    // of 5 is not mistaken for the user's choice.
    return resolved_ && c_->read(deviceSettingsProvider).loaded && minutes() >= 0;
}

bool AppLockController::shouldPrompt() const
{
    return *alive_ && state().locked && !state().prompting && enabled();
}

QCoro::Task<bool> AppLockController::unlock(QString reason)
{
    if (!state().locked) {
        co_return true;
    }
    if (!enabled()) {
        setState({false, state().prompting});
        co_return true;
    }
    if (state().prompting) {
        co_return false;
    }
    // Set before the first suspension, so a second call made while the system dialog is open takes
    // the branch above and gets false, and the cover disables its buttons.
    setState({true, true});
    auto alive = alive_;
    auto gate = ref().read(localAuthGateProvider);
    const bool passed = co_await gate->authenticate(reason);
    if (*alive) {
        setState({!passed, false});
    }
    co_return passed;
}

void AppLockController::proved()
{
    if (state().locked) {
        setState({false, state().prompting});
    }
}

QCoro::Task<> AppLockController::useMasterPassword()
{
    auto alive = alive_;
    providers::ProviderContainer* c = c_;
    // Marked before the vault locks, so the mark already stands when listeners of the vault status
    // react. The app lock is lifted after the awaited lock, which keeps it in force while the
    // vault is still open.
    c->notifier(lockedByUserProvider).mark();
    auto vault = c->read(vaultProvider);
    co_await vault->lock();
    if (*alive) {
        setState({false, state().prompting});
    }
}

void AppLockController::onBackground()
{
    // Going away can report hidden and then paused; keeping the first time makes the delay run
    // from the moment the user left. Hidden at 10:00 and paused at 10:01 counts from 10:00.
    if (!awaySince_) {
        awaySince_ = c_->read(lifecycleClockProvider)();
    }
}

void AppLockController::onForeground()
{
    // Taken and cleared before the early return, so one absence is measured once and an old start
    // cannot be added to a later absence.
    const auto since = awaySince_;
    awaySince_.reset();
    if (!enabled() || !since) {
        return;
    }
    const auto away = c_->read(lifecycleClockProvider)() - *since;
    // The limit is inclusive: with a delay of 5, an absence of 4 min 59 s leaves the state alone
    // and one of 5 min locks. With a delay of 0 each measured return locks.
    if (away >= std::chrono::minutes(minutes())) {
        setState({true, state().prompting});
    }
}

const providers::NotifierProvider<AppLockController> appLockProvider{"appLock",
                                                                 [] { return std::make_shared<AppLockController>(); }};

QString quickUnlockKindLabel(const AppLocalizations& l10n, QuickUnlockKind kind)
{
    switch (kind) {
    case QuickUnlockKind::faceId:
    case QuickUnlockKind::touchId:
    case QuickUnlockKind::windowsHello:
        return quickUnlockKindName(l10n, kind);
    case QuickUnlockKind::fingerprint:
        return l10n.appLockKindFingerprint();
    default:
        return l10n.appLockKindDeviceCode();
    }
}

// ---- The cover ---------------------------------------------------------------------------------

AppLockCover::AppLockCover(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("app-lock-cover"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    const AppLocalizations& l10n = kitL10n(this);
    const Qm t = qm(this);

    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("app-lock-content"));
    content->setMaximumWidth(420);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto* icon = new QmIconView(VaultIcons::lockClosed(), 40, content);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = makeWrappedLabel(l10n.appLockTitle(), t.type.title(), content);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* body = makeWrappedLabel(l10n.appLockBody(), t.type.bodyMuted(), content);
    body->setAlignment(Qt::AlignHCenter);
    column->addWidget(body);

    unlock_ = new QmButton(l10n.appLockUnlockWith(quickUnlockKindLabel(l10n, QuickUnlockKind::deviceCredential)),
                           QmButtonVariant::primary, content);
    unlock_->setObjectName(QStringLiteral("app-lock-unlock"));
    unlock_->setOnPressed([this] {
        const QString reason = kitL10n(this).appLockReason();
        container_.notifier(appLockProvider).unlock(reason);
    });
    column->addWidget(unlock_, 0, Qt::AlignHCenter);
    master_ = new QmButton(l10n.appLockUseMasterPassword(), QmButtonVariant::ghost, content);
    master_->setObjectName(QStringLiteral("app-lock-master"));
    master_->setOnPressed([this] {
        // The password form takes the buttons' place; the lock lifts only once it unlocked.
        auto* form = new VaultUnlockView(container_, true, this);
        form->setObjectName(QStringLiteral("app-lock-password"));
        providers::ProviderContainer* ref = &container_;
        connect(form, &VaultUnlockView::proved, form, [ref] { ref->notifier(appLockProvider).proved(); });
        unlock_->hide();
        master_->hide();
        findChild<QWidget*>(QStringLiteral("app-lock-content"))->layout()->addWidget(form);
        // AppLockGate::covered() reads this property and keeps the cover while it is set. It has
        // to be set before the vault locks: locking makes the root page leave the shell, and the
        // gate would then take the cover away together with the form in it.
        setProperty("passwordMode", true);
        container_.notifier(lockedByUserProvider).mark();
        container_.read(vaultProvider)->lock();
        form->setFocus();
    });
    column->addWidget(master_, 0, Qt::AlignHCenter);

    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    centre->addWidget(content, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);

    state_ = container_.listen(appLockProvider, [this](const auto&, const auto&) { refresh(); });
    // The cover and the container come in as parameters because those are copied into the
    // coroutine's frame. Captures would live in this temporary lambda, which is gone once the
    // statement ends, possibly before the gate has answered. The guarded pointer turns null if the
    // cover is deleted meanwhile.
    [](QPointer<AppLockCover> self, providers::ProviderContainer* ref) -> QCoro::Task<> {
        auto gate = ref->read(localAuthGateProvider);
        const QuickUnlockKind kind = co_await gate->kind();
        if (self) {
            self->kind_ = kind;
            self->refresh();
        }
    }(this, &container_);
    refresh();
}

void AppLockCover::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    const QuickUnlockKind kind = kind_.value_or(QuickUnlockKind::deviceCredential);
    unlock_->setLabel(l10n.appLockUnlockWith(quickUnlockKindLabel(l10n, kind)));
    unlock_->setIcon(quickUnlockIcon(kind == QuickUnlockKind::faceId ? QuickUnlockKind::faceId : QuickUnlockKind::fingerprint));
    const bool prompting = container_.read(appLockProvider).prompting;
    unlock_->setEnabled(!prompting);
    master_->setEnabled(!prompting);
}

void AppLockCover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), qm(this).colors.background);
}

// ---- The settings row -------------------------------------------------------------------------

AppLockSettingRow::AppLockSettingRow(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("app-lock-setting"));
    // Hidden until the gate reports a kind other than none, so on a device without verification
    // the row is never built or shown.
    hide();
    [](QPointer<AppLockSettingRow> self, providers::ProviderContainer* ref) -> QCoro::Task<> {
        auto gate = ref->read(localAuthGateProvider);
        const QuickUnlockKind kind = co_await gate->kind();
        if (self && kind != QuickUnlockKind::none) {
            self->build(kind);
        }
    }(this, &container_);
}

void AppLockSettingRow::build(QuickUnlockKind kind)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm t = qm(this);
    auto* label = makeWrappedLabel(l10n.appLockSetting(quickUnlockKindLabel(l10n, kind)), t.type.body(), this);
    label_ = label;
    QList<QmMenuItem<int>> items;
    for (const int minutes : choices()) {
        QmMenuEntry entry;
        entry.label = minutes == 0  ? l10n.appLockImmediately()
                      : minutes < 0 ? l10n.appLockNever()
                                    : l10n.appLockAfter(minutes);
        items.append(QmMenuItem<int>{minutes, entry});
    }
    providers::ProviderContainer* ref = &container_;
    // An unset value shows as 5, the same default the lock controller uses; the two have to change
    // together.
    auto* select = new QmSelect<int>(container_.read(deviceSettingsProvider).appLockMinutes.value_or(5), items,
                                     [ref](const int& minutes) {
                                         ref->notifier(deviceSettingsProvider).setAppLockMinutes(minutes);
                                     },
                                     false, this);
    select->setObjectName(QStringLiteral("settings-app-lock"));
    select->setAccessibleName(l10n.appLockSetting(quickUnlockKindLabel(l10n, kind)));
    select_ = select;
    hint_ = makeWrappedLabel(l10n.appLockSettingHint(), t.type.smallMuted(), this);
    settings_ = container_.listen(deviceSettingsProvider, [select](const auto&, const DeviceSettings& next) {
        select->setValue(next.appLockMinutes.value_or(5));
    });
    show();
    place();
}

void AppLockSettingRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void AppLockSettingRow::place()
{
    // Resize events can arrive before build() has made the children; select_ stands for all three,
    // and build() calls place() itself once they exist.
    if (select_ == nullptr) {
        return;
    }
    const int w = width();
    int y = 0;
    // Side by side from 420 wide, the label above the select below that.
    if (w >= 420) {
        // At a width of 600 the label gets 600 - 240 - 16 = 344. With a label 20 high and a select
        // 36 high the row is 36, the label sits at 8, the select at 0 and the hint starts at 42.
        const int selectWidth = 240;
        const int labelWidth = w - selectWidth - 16;
        const int labelHeight = label_->heightForWidth(labelWidth);
        const int selectHeight = select_->sizeHint().height();
        const int rowHeight = std::max(labelHeight, selectHeight);
        label_->setGeometry(0, (rowHeight - labelHeight) / 2, labelWidth, labelHeight);
        select_->setGeometry(w - selectWidth, (rowHeight - selectHeight) / 2, selectWidth, selectHeight);
        y = rowHeight + 6;
    } else {
        const int labelHeight = label_->heightForWidth(w);
        label_->setGeometry(0, 0, w, labelHeight);
        const int selectHeight = select_->sizeHint().height();
        select_->setGeometry(0, labelHeight + 6, w, selectHeight);
        y = labelHeight + 6 + selectHeight + 6;
    }
    const int hintHeight = hint_->heightForWidth(w);
    hint_->setGeometry(0, y, w, hintHeight);
    setMinimumHeight(y + hintHeight);
}

// ---- The gate ----------------------------------------------------------------------------------

AppLockGate::AppLockGate(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), container_(container), child_(child)
{
    setObjectName(QStringLiteral("AppLockGate"));
    if (child != nullptr) {
        child->setParent(this);
    }
    auto again = [this](const auto&, const auto&) { refresh(); };
    subs_.push_back(container_.listen(appLockProvider, again));
    subs_.push_back(container_.listen(sessionsProvider, again));
    subs_.push_back(container_.listen(onboardingActiveProvider, again));
    subs_.push_back(container_.listen(deviceSettingsProvider, [this](const std::optional<DeviceSettings>& previous,
                                                                     const DeviceSettings& next) {
        // Acts on the change from unloaded to loaded: shouldPrompt() is false until then, so an
        // earlier trigger may have passed without asking. Later edits of a loaded setting start no
        // prompt.
        if (next.loaded && (!previous || !previous->loaded)) {
            promptIfNeeded();
        }
        refresh();
    }));
    subs_.push_back(container_.listen(vaultStatusProvider, [this](const std::optional<VaultStatus>& previous,
                                                                  const VaultStatus& next) {
        // A vault just created needs no second proof; any other unlock that did not pass the
        // vault's own screen (automatic quick unlock) asks.
        if (previous == VaultStatus::uninitialized && next == VaultStatus::unlocked) {
            container_.notifier(appLockProvider).proved();
        } else if (next == VaultStatus::unlocked) {
            promptIfNeeded();
        }
        refresh();
    }));
    auto lifecycle = container_.read(appLifecycleProvider);
    connect(lifecycle.get(), &AppLifecycle::changed, this, [this](AppLifecycleState state) { onLifecycle(state); });
    refresh();
}

AppLockGate::~AppLockGate()
{
    *alive_ = false;
}

bool AppLockGate::covered() const
{
    const AppLockState state = container_.read(appLockProvider);
    const auto& controller = container_.notifier(appLockProvider);
    if (!state.locked) {
        return false;
    }
    if (cover_ && cover_->property("passwordMode").toBool()) {
        return true;
    }
    // Drawn over the shell only, and until availability is known.
    const RootPage page = chooseRootPage(container_.read(vaultStatusProvider), !container_.read(sessionsProvider).empty(),
                                         container_.read(onboardingActiveProvider), container_.read(welcomeChoiceProvider));
    const bool shellShown = page.kind == RootPage::Kind::shell && !page.covered;
    return shellShown && (controller.enabled() || !controller.resolved());
}

void AppLockGate::refresh()
{
    const bool cover = covered();
    // Both branches act on a change alone, so the listeners may call this repeatedly without
    // stacking covers or losing a half-typed password.
    if (cover && !cover_) {
        cover_ = new AppLockCover(container_, this);
        cover_->setGeometry(rect());
        cover_->show();
        cover_->raise();
        if (child_ && child_->isAncestorOf(QApplication::focusWidget())) {
            QApplication::focusWidget()->clearFocus();
        }
        cover_->setFocus(Qt::OtherFocusReason);
    } else if (!cover && cover_) {
        // Deletion is deferred because this may run from inside the cover's own button handler.
        // Hiding takes it off the screen at once, and clearing the pointer lets the next lock
        // create a fresh cover with password mode off.
        cover_->hide();
        cover_->deleteLater();
        cover_ = nullptr;
    }
    if (child_) {
        // Kept alive with its sessions, but out of the focus chain and the accessibility tree.
        child_->setVisible(!cover);
    }
    // The tray and desktop menu offer only Show and Quit while the cover hides the application.
    if (container_.read(appLockedProvider) != cover) {
        container_.notifier(appLockedProvider).set(cover);
    }
}

void AppLockGate::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* w : {child_.data(), static_cast<QWidget*>(cover_.data())}) {
        if (w != nullptr) {
            w->setGeometry(rect());
        }
    }
}

void AppLockGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        promptIfNeeded();
    }
}

void AppLockGate::onLifecycle(AppLifecycleState state)
{
    auto& controller = container_.notifier(appLockProvider);
    switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        controller.onBackground();
        break;
    case AppLifecycleState::inactive:
        controller.onInactive();
        break;
    case AppLifecycleState::resumed:
        controller.onForeground();
        promptIfNeeded();
        break;
    case AppLifecycleState::detached:
        break;
    }
}

void AppLockGate::promptIfNeeded()
{
    [](QPointer<AppLockGate> self, providers::ProviderContainer* ref) -> QCoro::Task<> {
        // Waiting a turn lets the change that triggered this finish first. Several calls may be
        // waiting at the same time: the first to reach unlock() sets prompting, and the others
        // then fail shouldPrompt().
        co_await nextTurn();
        if (!self || !self->isVisible()) {
            co_return;
        }
        auto& controller = ref->notifier(appLockProvider);
        co_await controller.ready();
        // Checked again, as ready() can take many turns in which the widget may be hidden or
        // deleted.
        if (!self || !self->isVisible()) {
            co_return;
        }
        // Fetched anew because ready() also returns when the controller has been disposed, and the
        // reference from before the wait may be stale.
        auto& again = ref->notifier(appLockProvider);
        if (again.alive() && again.shouldPrompt() && ref->read(vaultStatusProvider) == VaultStatus::unlocked) {
            again.unlock(kitL10n(self).appLockReason());
        }
    }(this, &container_);
}

} // namespace qm

/*
 * Shows the commands that paired CLI machines ask to run, one at a time, for the user to allow or
 * deny. CliConfirmationsHost starts the confirmations controller while the application is in the
 * foreground, the user is signed in and the machine actions exist, and its pending list drives
 * showNext(), which opens a CliConfirmationSheet for the front entry until the list is empty.
 * Allowing passes proveLocalPresence() first, which uses the given gate or falls back to the
 * master password dialog; denying needs no proof. Sheet and host share one controller through
 * cliConfirmationsProvider, so an entry that leaves the list elsewhere also closes its sheet.
 */
#include "ui/screens/cli/cli_confirmations_host.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/relay_machine_actions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"
#include "ui/kit/shell_icons.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/relay_machines_section.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/providers.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// The command in a bordered box that scrolls past 240 px.
class CommandBox : public QScrollArea {
public:
    CommandBox(const QString& command, QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("cli-confirm-command"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        // Made without a parent because setWidget() below takes ownership of the label.
        auto* text = new QmWrappedLabel(command, [](const Qm& t) { return t.type.mono(); }, nullptr);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setContentsMargins(10, 8, 10, 8);
        text->setAutoFillBackground(false);
        setWidget(text);
        setAccessibleName(command);
    }
    // The height follows from the wrapped text at the current width; before the first layout that
    // width is 0 and 400 stands in. The 2 extra pixels are for the border: text 100 high gives a
    // box of 102, text 300 high gives 240 and scrolls.
    QSize sizeHint() const override
    {
        const int w = width() > 0 ? width() : 400;
        return {QScrollArea::sizeHint().width(), std::min(240, widget()->heightForWidth(w) + 2)};
    }
    // The minimum height equals the wanted one, so a layout short of room cannot squeeze the
    // command out of sight. The width of 0 lets the box become narrow.
    QSize minimumSizeHint() const override { return {0, std::min(240, sizeHint().height())}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QScrollArea::paintEvent(event);
        // In a scroll area this event belongs to the viewport, so the painter must open on the
        // viewport and not on the widget itself. The border therefore stays in place while the
        // text scrolls.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qm(this).colors.line, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

QmTextStyle dangerSmall(const QWidget* context)
{
    const Qm tokens = qm(context);
    QmTextStyle style = tokens.type.small();
    style.color = tokens.colors.danger;
    return style;
}

} // namespace

const providers::Provider<std::shared_ptr<CliConfirmations>> cliConfirmationsProvider{
    "cliConfirmations", [](providers::Ref& ref) -> std::shared_ptr<CliConfirmations> {
        // An engine without a factory has no confirmations; the provider then yields null, and
        // apply() leaves the host idle.
        const auto make = ref.read(engineProvider).cliConfirmations;
        if (!make) {
            return nullptr;
        }
        // Watched and not just read, so that new actions lead to a new controller. The old one is
        // stopped through onDispose, and the host notices the different pointer in apply().
        auto actions = ref.watch(relayMachineActionsProvider);
        providers::ProviderContainer* container = &ref.container();
        CliConfirmationHooks hooks;
        hooks.actions = [actions] { return actions; };
        // Disposal is tested first so that read() is not reached on a disposed container; such a
        // container counts as signed out.
        hooks.signedIn = [container] {
            return !container->isDisposed() && container->read(accountStatusProvider) == AccountStatus::signedIn;
        };
        auto controller = make(hooks);
        ref.onDispose([controller] { controller->stop(); });
        return controller;
    }};

// The cast cuts off fractions, so 59.9 s left shows 59 and the last 0.9 s shows 0. A time 5 s past
// gives -5 and is raised to 0; anything above 9999 is held there, which also keeps the conversion
// to int in range.
int cliCountdownSeconds(UtcTime expiresAt, UtcTime now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expiresAt - now).count();
    return static_cast<int>(std::clamp<qint64>(seconds, 0, 9999));
}

// ---- presence -------------------------------------------------------------------------------------

CliMasterPasswordDialog::CliMasterPasswordDialog(std::function<QCoro::Task<bool>(QString)> verify, QWidget* parent)
    : QWidget(parent), verify_(std::move(verify))
{
    // The dialog decides nothing itself: it closes with true only after verify_ has answered true,
    // and cancel closes it with false.
    setObjectName(QStringLiteral("cli-master-password"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(new QmWrappedLabel(l10n.cliMasterPasswordTitle(), [](const Qm& t) { return t.type.title(); }, this));
    layout->addWidget(new QmWrappedLabel(l10n.cliMasterPasswordBody(), [](const Qm& t) { return t.type.smallMuted(); }, this));
    field_ = new QmTextField(false, true, this);
    field_->setObjectName(QStringLiteral("cli-master-password-field"));
    field_->setObscure(true);
    field_->setMaxLines(1);
    field_->setAutofillHints({QStringLiteral("password")});
    field_->setOnSubmitted([this](const QString&) { check(); });
    layout->addWidget(field_);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    ok_ = new QmButton(l10n.cliConfirmAction(), QmButtonVariant::primary, this);
    ok_->setObjectName(QStringLiteral("cli-master-password-ok"));
    // Kept for the dialog's life: refresh() greys them out while the password is checked.
    cancel_->setOnPressed([this] { QmRoute::popFrom(this, false); });
    ok_->setOnPressed([this] { check(); });
    row->addWidget(cancel_);
    row->addWidget(ok_);
    layout->addLayout(row);
    refresh();
}

// Carries busy_ and error_ into the existing widgets. Nothing is rebuilt, so the field keeps its
// text and the buttons their handlers; the refit makes room for an error line that comes or goes.
void CliMasterPasswordDialog::refresh()
{
    field_->setError(error_.value_or(QString()));
    field_->setFieldEnabled(!busy_);
    cancel_->setSurfaceEnabled(!busy_);
    ok_->setBusy(busy_);
    refitRoute(this);
}

QCoro::Task<> CliMasterPasswordDialog::check()
{
    const QString password = field_->text();
    // The password is not trimmed: spaces may be part of it, so only a truly empty field is
    // ignored. The busy test stops Enter and the button from starting two checks.
    if (busy_ || password.isEmpty()) {
        co_return;
    }
    QPointer<CliMasterPasswordDialog> self(this);
    busy_ = true;
    error_.reset();
    refresh();
    // Copied into the coroutine because the callable may itself be a coroutine lambda, whose
    // captures live in the callable. If the dialog and its verify_ went away during the wait,
    // those captures would go too.
    const auto verify = verify_;
    bool ok = false;
    auto checking = verify(password);
    // A check that failed reads as a wrong password.
    auto settling = settle(self, std::move(checking), [&ok](bool right) { ok = right; },
                           [](const Failure& failure) { traceDropped("cli_confirmations_host check", failure); });
    const bool shown = co_await settling;
    // False means that the dialog has gone, so no member may be touched from here on.
    if (!shown) {
        co_return;
    }
    if (ok) {
        QmRoute::popFrom(this, true);
        co_return;
    }
    busy_ = false;
    error_ = kitL10n(this).vaultUnlockWrongPassword();
    refresh();
}

QCoro::Task<bool> proveLocalPresence(QWidget* context, providers::ProviderContainer& container, QString reason,
                                     CliPresenceGate gate)
{
    // The first wait can outlast the widget, so it is tested again before a dialog is opened over
    // it.
    QPointer<QWidget> view(context);
    bool available = false;
    if (gate.available) {
        auto asking = gate.available();
        available = co_await std::move(asking);
    }
    // An available gate has the last word: when it refuses, the result is false and the password
    // is not offered as a second way. The password dialog is used only when the gate reports
    // itself unavailable or lacks one of its two functions.
    if (available && gate.authenticate) {
        auto authenticating = gate.authenticate(std::move(reason));
        const bool proved = co_await std::move(authenticating);
        co_return proved;
    }
    auto actions = container.read(relayMachineActionsProvider);
    if (!view || !actions) {
        co_return false;
    }
    QmDialogOptions options;
    options.maxWidth = 420;
    // Holds its own copy of the actions, so a check under way does not depend on the caller's.
    std::function<QCoro::Task<bool>(QString)> verify = [actions](QString password) -> QCoro::Task<bool> {
        const bool ok = co_await actions->verifyMasterPassword(std::move(password));
        co_return ok;
    };
    QmRouteBuilder builder = [verify](QmRoute& route) -> QWidget* { return new CliMasterPasswordDialog(verify, &route); };
    auto shown = showQmDialog<bool>(view.data(), builder, options);
    const std::optional<bool> result = co_await std::move(shown);
    // A dialog closed without an answer counts as no proof.
    co_return result.value_or(false);
}

// ---- sheet ----------------------------------------------------------------------------------------

CliConfirmationSheet::CliConfirmationSheet(providers::ProviderContainer& container, CliConfirmation confirmation,
                                           CliPresenceGate gate, QWidget* parent)
    : QWidget(parent), container_(container), confirmation_(std::move(confirmation)), gate_(std::move(gate))
{
    setObjectName(QStringLiteral("cli-confirm"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(new QmIconView(ShellIcons::terminal(false), 18, this), 0, Qt::AlignTop);
    // The label is preferred, then the id; with neither, the title gets an empty host.
    const QString host = confirmation_.hostLabel.value_or(confirmation_.hostId.value_or(QString()));
    auto* title = new QmWrappedLabel(l10n.cliConfirmTitle(cliPlainName(confirmation_.machineName), cliPlainName(host)),
                                     [](const Qm& t) { return t.type.title(); }, this);
    title->setObjectName(QStringLiteral("cli-confirm-title"));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    // Shown as it runs: a bidi override or a control character shows as a mark, never reorders;
    // each line break shows as a mark too, and the count of lines says how far the box scrolls.
    layout->addWidget(new CommandBox(outsideBlockBreaksMarked(confirmation_.command), this));
    // A single line needs no count, so the label exists only from two lines up.
    if (const int lines = outsideLineCount(confirmation_.command); lines > 1) {
        auto* count = new QmWrappedLabel(l10n.cliConfirmLines(lines), [](const Qm& t) { return t.type.smallMuted(); }, this);
        count->setObjectName(QStringLiteral("cli-confirm-lines"));
        layout->addWidget(count);
    }
    const QString hint = confirmation_.reason ? l10n.cliConfirmReasonLine(cliPlainName(*confirmation_.reason))
                                              : l10n.cliConfirmHint();
    layout->addWidget(new QmWrappedLabel(hint, [](const Qm& t) { return t.type.smallMuted(); }, this));
    errorLabel_ = makeWrappedLabel(QString(), dangerSmall(this), this);
    errorLabel_->setObjectName(QStringLiteral("cli-confirm-error"));
    layout->addWidget(errorLabel_);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    countdown_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); }, this);
    countdown_->setObjectName(QStringLiteral("cli-confirm-countdown"));
    row->addWidget(countdown_, 1);
    deny_ = new QmButton(l10n.actionDeny(), QmButtonVariant::ghost, this);
    deny_->setObjectName(QStringLiteral("cli-confirm-deny"));
    allow_ = new QmButton(l10n.cliConfirmAllow(), QmButtonVariant::primary, this);
    allow_->setObjectName(QStringLiteral("cli-confirm-allow"));
    // Kept for the sheet's life: refresh(), run every second, only greys them out while deciding.
    deny_->setOnPressed([this] { decide(false); });
    allow_->setOnPressed([this] { decide(true); });
    row->addWidget(deny_);
    row->addWidget(allow_);
    layout->addLayout(row);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start();
    if (auto controller = container_.read(cliConfirmationsProvider)) {
        // Closes the sheet when its entry leaves the list, for instance because it was settled
        // elsewhere. Only the step from listed to unlisted counts, so an entry that has not yet
        // been seen in the list does not close it. While busy_ is set the sheet stays, because
        // decide() closes it with its own answer.
        watching_ = controller->pending().subscribe([this](const std::vector<CliConfirmation>& list) {
            const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.id == confirmation_.id; });
            const bool was = listed_;
            listed_ = listed;
            if (was && !listed && !busy_) {
                // Deferred, since closing here could destroy the sheet while the list is still
                // calling its subscribers.
                QTimer::singleShot(0, this, [this] { QmRoute::popFrom(this, false); });
            }
        });
    }
    refresh();
}

CliConfirmationSheet::~CliConfirmationSheet()
{
    // The subscription's callback uses this sheet, so it ends before the members are destroyed.
    watching_.cancel();
}

// Worked out from the clock at each call instead of counted down, so a late or missed timer tick
// does not make the display drift.
int CliConfirmationSheet::countdown() const
{
    return cliCountdownSeconds(confirmation_.expiresAt, nowUtc());
}

// The exact moment of expiry already counts as expired. The timer stops first, so the sheet is
// popped once, and the false result makes showNext() dismiss the entry.
void CliConfirmationSheet::tick()
{
    if (nowUtc() < confirmation_.expiresAt) {
        refresh();
    } else {
        timer_->stop();
        QmRoute::popFrom(this, false);
    }
}

// Runs every second from tick() and after each change of state, so it only updates existing
// widgets.
void CliConfirmationSheet::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    countdown_->setText(l10n.cliConfirmCountdown(countdown()));
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    deny_->setSurfaceEnabled(!busy_);
    allow_->setBusy(busy_);
}

QCoro::Task<> CliConfirmationSheet::decide(bool allow)
{
    if (busy_) {
        co_return;
    }
    QPointer<CliConfirmationSheet> self(this);
    busy_ = true;
    error_.reset();
    refresh();
    // Copied, as is the container's address, because after a wait the sheet and its members may no
    // longer exist.
    const CliConfirmation confirmation = confirmation_;
    providers::ProviderContainer* container = &container_;
    if (allow) {
        auto proving = proveLocalPresence(this, container_, kitL10n(this).cliConfirmReason(cliPlainName(confirmation.machineName)),
                                          gate_);
        const bool proved = co_await std::move(proving);
        // The sheet can expire while the user proves presence. Nothing is sent then, even if the
        // proof succeeded.
        if (!self) {
            co_return;
        }
        // A failed proof sends nothing either; the entry stays pending and the sheet takes another
        // answer until it expires.
        if (!proved) {
            error_ = kitL10n(this).cliConfirmAuthFailed();
            busy_ = false;
            refresh();
            co_return;
        }
    }
    auto controller = container->read(cliConfirmationsProvider);
    try {
        auto deciding = controller->decide(confirmation, allow);
        co_await std::move(deciding);
        if (self) {
            // True means answered, not allowed: a denial that was delivered closes with true as
            // well. showNext() reads it only to know whether the entry still has to be dismissed.
            QmRoute::popFrom(this, true);
        }
    } catch (...) {
        // The sheet stays open with the error, so the user can decide again. An account failure
        // shows its code, others the detail from cliFailureDetail().
        if (self) {
            const std::exception_ptr failure = std::current_exception();
            const auto* account = Failure(failure).as<AccountException>();
            error_ = kitL10n(this).errorGeneric(account ? account->code() : cliFailureDetail(failure));
        }
    }
    // Reached after success and failure alike, and the pop above may already have removed the
    // sheet, hence the second test.
    if (self) {
        busy_ = false;
        refresh();
    }
}

// ---- host -----------------------------------------------------------------------------------------

CliConfirmationsHost::CliConfirmationsHost(providers::ProviderContainer& container, QWidget* child, CliPresenceGate gate,
                                           QWidget* parent)
    : QWidget(parent), container_(container), gate_(std::move(gate))
{
    setObjectName(QStringLiteral("CliConfirmationsHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        child->setParent(this);
        layout->addWidget(child);
    }
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // Inactive means visible but without focus, as when the user works in a terminal beside the
    // window, so it counts as foreground. Hidden and suspended do not.
    foreground_ = state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState next) {
        setForeground(next == Qt::ApplicationActive || next == Qt::ApplicationInactive);
    });
    // Signing in or out starts or stops the controller through apply().
    subscriptions_.push_back(container_.listen(accountStatusProvider, [this](const auto&, const auto&) { apply(); }));
    // After the first frame.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired()) {
            return;
        }
        apply();
        if (const auto links = container_.read(cliActivationLinksProvider)) {
            // A code that arrives by an activation link opens the machines page with that code
            // filled in.
            links_ = links->listen([this](const QString& code) {
                QPointer<CliConfirmationsHost> self(this);
                openCliMachinesPage(self, container_, code);
            });
        }
    });
}

CliConfirmationsHost::~CliConfirmationsHost()
{
    *alive_ = false;
    // The flag comes first for showNext(), which holds its own reference to it and reads it after
    // each wait. The subscriptions then end before the controller is stopped, so stopping it
    // cannot call back into a host being destroyed.
    links_.cancel();
    pending_.cancel();
    if (controller_) {
        controller_->stop();
    }
}

void CliConfirmationsHost::setForeground(bool foreground)
{
    foreground_ = foreground;
    apply();
}

// Brings the host in line with the current state. It runs at the first event loop turn and on each
// change of account or application state, so start() and stop() can be called several times in a
// row.
void CliConfirmationsHost::apply()
{
    if (container_.isDisposed()) {
        return;
    }
    auto controller = container_.read(cliConfirmationsProvider);
    // On a new controller the old subscription is cancelled first, or the list of the old one
    // could still open sheets.
    if (controller != controller_) {
        pending_.cancel();
        controller_ = controller;
        if (controller_) {
            pending_ = controller_->pending().subscribe([this](const std::vector<CliConfirmation>& list) {
                if (!list.empty() && !showing_) {
                    // Opening waits for the event loop, so that no dialog is built while the list
                    // is notifying. Two quick changes can queue two calls, so showing_ is tested
                    // again when each one runs.
                    QTimer::singleShot(0, this, [this] {
                        if (!showing_) {
                            showNext();
                        }
                    });
                }
            });
        }
    }
    if (!controller_) {
        return;
    }
    // All three are needed: foreground, machine actions and a signed in account. Losing any one of
    // them stops the controller.
    const bool wanted = foreground_ && container_.read(relayMachineActionsProvider)
                        && container_.read(accountStatusProvider) == AccountStatus::signedIn;
    if (wanted) {
        controller_->start();
    } else {
        controller_->stop();
    }
}

QCoro::Task<> CliConfirmationsHost::showNext()
{
    if (showing_ || !controller_) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const auto controller = controller_;
    // Held during the whole loop, so that list changes do not open a second sheet over the first.
    // Entries that arrive meanwhile are picked up by the loop condition.
    showing_ = true;
    while (*alive && !controller->pending().value().empty()) {
        // A copy, because the list can change while the sheet is open.
        const CliConfirmation next = controller->pending().value().front();
        providers::ProviderContainer* container = &container_;
        const CliPresenceGate gate = gate_;
        QmRouteBuilder builder = [container, next, gate](QmRoute& route) -> QWidget* {
            return new CliConfirmationSheet(*container, next, gate, &route);
        };
        std::optional<bool> answered;
        // From a window width of 600 the sheet is a centred dialog; at 599 it slides in from the
        // bottom. Neither can be dismissed by a click outside, so closing takes an answer, the
        // expiry or the entry leaving the list.
        if (window()->width() >= 600) {
            QmDialogOptions options;
            options.maxWidth = 560;
            options.dismissible = false;
            auto shown = showQmDialog<bool>(this, builder, options);
            answered = co_await std::move(shown);
        } else {
            QmSheetOptions options;
            options.side = QmSheetSide::bottom;
            options.dismissible = false;
            auto shown = showQmSheet<bool>(this, builder, options);
            answered = co_await std::move(shown);
        }
        // The host has gone, so showing_ must not be written any more.
        if (!*alive) {
            co_return;
        }
        // False or no result means that no decision was delivered, as after expiry. The loop
        // relies on the front entry leaving the list, through decide() or here; if it stayed, the
        // same sheet would open again.
        if (!answered.value_or(false)) {
            controller->dismiss(next);
        }
    }
    // Nothing is awaited between the last look at the list and this line, so no entry can slip in
    // unseen; the next one starts a new loop through the subscription.
    showing_ = false;
}

} // namespace qm

/*
 * Decides whether this computer answers relay requests and puts each waiting command to the user
 * as a dialog. The enabled provider joins four conditions into one switch, and the host view
 * starts or stops the approvals controller as it changes. The controller's pending list drives the
 * rest: when it becomes non-empty, the host runs a loop that shows one card at a time, waits for
 * its choice and gives that to the controller. Shared alive flags let hooks and coroutines outlast
 * the container or the host without touching either.
 */
#include "ui/desktop/mcp_relay_host.h"

#include "core/contracts/mcp_relay_actions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/kit/brand_marks.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_framed_box.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/state/device_settings.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

using providers::Ref;

// An unset variable and one set to nothing both read as empty, so either leaves the relay
// supported.
const providers::Provider<bool> mcpRelaySupportedProvider{
    "mcpRelaySupported", [](Ref&) { return qEnvironmentVariable("QUILLMERE_TEST_RUNNER").isEmpty(); }};

const providers::Provider<bool> mcpRelayEnabledProvider{"mcpRelayEnabled", [](Ref& ref) {
    // Every input is watched before the results are combined. Inside the && chain, a false value
    // would skip the later watches, and changes to those inputs would not be followed.
    const bool supported = ref.watch(mcpRelaySupportedProvider);
    const bool relay = ref.watch(mcpRelayActionsProvider) != nullptr;
    const bool signedIn = ref.watch(accountStatusProvider) == AccountStatus::signedIn;
    // Until the stored settings are read, the switch counts as off.
    const DeviceSettings device = ref.watch(deviceSettingsProvider);
    const bool answer = device.loaded && device.answerClaude;
    return supported && relay && signedIn && answer;
}};

const providers::Provider<std::shared_ptr<McpApprovals>> mcpApprovalsProvider{
    "mcpApprovals", [](Ref& ref) -> std::shared_ptr<McpApprovals> {
        // Read instead of watched, so this provider does not depend on the engine and an engine
        // change does not replace a controller that holds pending commands.
        const auto make = ref.read(engineProvider).mcpApprovals;
        if (!make) {
            return nullptr;
        }
        providers::ProviderContainer* container = &ref.container();
        // Cleared at disposal: a request still being answered then touches nothing of the container.
        auto alive = std::make_shared<bool>(true);
        McpApprovalHooks hooks;
        // After disposal the set is empty, so no grant counts as allowed to run without asking.
        hooks.autoRunGrantIds = [container, alive] {
            return *alive ? container->read(deviceSettingsProvider).autoRunGrantIds : QSet<QString>();
        };
        hooks.allowAutoRun = [container, alive](QString grant) -> QCoro::Task<> {
            if (*alive) {
                co_await container->notifier(deviceSettingsProvider).setGrantAutoRun(grant, true);
            }
        };
        hooks.notify = [container, alive](const McpNotice& notice) {
            if (!*alive) {
                return;
            }
            QmNotice added;
            added.id = notice.id;
            added.kind = QmNoticeKind::info;
            added.code = notice.code;
            added.args = notice.args;
            added.createdAt = nowUtc();
            added.count = 1;
            container->notifier(notificationsProvider).add(added);
        };
        auto controller = make(hooks);
        // The flag falls before the controller is disposed, so a hook called during dispose()
        // already finds the container out of bounds. The captured pointer also keeps the
        // controller alive until then.
        ref.onDispose([controller, alive] {
            *alive = false;
            controller->dispose();
        });
        return controller;
    }};

namespace {

// Text from the assistant as shown: a command keeps its lines with every control and format
// character marked (a bidi override could show a command other than the one that runs); names
// lose their line breaks.
QString shownText(const QString& text, bool keepLines)
{
    return keepLines ? outsideBlock(text) : outsideLine(text);
}

QmWrappedLabel* label(const QString& text, QmStyleRole role, QWidget* parent)
{
    return new QmWrappedLabel(text, std::move(role), parent);
}

// The bordered box around the command; it scrolls when taller than 240 px.
QWidget* commandBox(const QString& command, QWidget* parent)
{
    auto* box = new QmFramedBox(parent);
    box->setObjectName(QStringLiteral("mcp-confirm-command"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* text = new QmSelectableText(command, [](const Qm& t) { return t.type.mono(); }, box);
    // Only the accessible name is cut to 200 characters; the box itself holds the whole command.
    text->setAccessibleName(command.left(200));
    text->setMaximumHeight(240);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(text);
    return box;
}

} // namespace

// Builds the card from top to bottom, then attaches the key filter, the one-second ticker and the
// pending-list subscription. A button press, the deadline and the command leaving the list all end
// in close(), which lets just one of them answer.
McpConfirmCard::McpConfirmCard(McpPendingPtr command, std::shared_ptr<McpApprovals> approvals, QmRoute& route,
                               QWidget* parent)
    : QWidget(parent), command_(std::move(command)), approvals_(std::move(approvals)), route_(&route)
{
    setObjectName(QStringLiteral("mcp-confirm"));
    // Without a parent widget the texts are looked up through the route.
    const AppLocalizations& l = kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : &route);
    const McpCommandPlan& plan = command_->plan;
    // Names arrive from outside, so they pass through shownText() before they are placed in a
    // sentence or a title.
    const QString client = shownText(plan.request.clientName, false);
    const QString hostLabel = shownText(plan.host.label, false);
    setAccessibleName(l.mcpConfirmTitle(client));
    // The card itself holds the focus: keys typed on into it reach no button.
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new BrandMarkIcon(BrandMark::claude, 20, qm(&route).colors.ink, QStringLiteral("Claude"), this), 0,
                      Qt::AlignVCenter);
    auto* title = label(l.mcpConfirmTitle(client), [](const Qm& t) { return t.type.title(); }, this);
    title->setObjectName(QStringLiteral("mcp-confirm-title"));
    header->addWidget(title, 1);
    layout->addLayout(header);

    const QString place = plan.snippetLabel ? l.mcpConfirmSnippet(shownText(*plan.snippetLabel, false), hostLabel)
                                            : l.mcpConfirmHost(hostLabel);
    auto* placeLabel = label(place, [](const Qm& t) { return t.type.body(); }, this);
    placeLabel->setObjectName(QStringLiteral("mcp-confirm-place"));
    layout->addWidget(placeLabel);
    auto* target = label(shownText(plan.target, false), [](const Qm& t) { return t.type.mono(); }, this);
    target->setObjectName(QStringLiteral("mcp-confirm-target"));
    layout->addWidget(target);
    layout->addWidget(commandBox(shownText(plan.command, true), this));
    layout->addWidget(label(l.mcpConfirmHint(qint64(plan.timeout.count())),
                            [](const Qm& t) { return t.type.smallMuted(); }, this));

    // Without a grant there is nothing to attach a lasting permission to, so always_ stays null
    // and the card can only allow once.
    if (command_->grantId) {
        always_ = new QmSwitch(false, {}, l.mcpAlwaysAllow(client), l.mcpAutoRunWarning(), this);
        always_->setObjectName(QStringLiteral("mcp-always"));
        QPointer<McpConfirmCard> self = this;
        always_->setOnChanged([self](bool on) {
            if (!self) {
                return;
            }
            // The value is stored in the switch because the Allow handler reads it from there when
            // pressed; the button label changes with it to say what a press will do.
            self->always_->setValue(on);
            const AppLocalizations& texts = kitL10n(self);
            self->allow_->setLabel(on ? texts.mcpAllowAlways() : texts.mcpAllowOnce());
        });
        layout->addWidget(always_);
    }

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(8);
    countdown_ = label(countdownText(), [](const Qm& t) { return t.type.smallMuted(); }, this);
    countdown_->setObjectName(QStringLiteral("mcp-confirm-countdown"));
    bottom->addWidget(countdown_, 1, Qt::AlignVCenter);
    deny_ = new QmButton(l.actionRefuse(), QmButtonVariant::ghost, this);
    deny_->setObjectName(QStringLiteral("mcp-deny"));
    deny_->setOnPressed([this] { close(McpConfirmChoice::deny); });
    allow_ = new QmButton(l.mcpAllowOnce(), QmButtonVariant::primary, this);
    allow_->setObjectName(QStringLiteral("mcp-allow"));
    allow_->setOnPressed([this] {
        close(always_ != nullptr && always_->value() ? McpConfirmChoice::always : McpConfirmChoice::once);
    });
    bottom->addWidget(deny_);
    bottom->addWidget(allow_);
    layout->addLayout(bottom);

    // Key events go to the focused widget, so a filter on the card alone would miss those sent to
    // a button. This has to follow the building of the layout, as findChildren() returns only the
    // widgets that exist by now.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    installEventFilter(this);

    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &McpConfirmCard::tick);
    ticker_.start();
    // Decided elsewhere (the approvals' timer, a stop): the card goes.
    const std::weak_ptr<McpPendingCommand> weak = command_;
    // Commands are matched by pointer, not by content: another entry with the same text does not
    // keep this card open.
    pending_ = approvals_->pending().subscribe([this, weak](const std::vector<McpPendingPtr>& list) {
        const auto held = weak.lock();
        if (!held || std::find(list.begin(), list.end(), held) == list.end()) {
            close(McpConfirmChoice::deny);
        }
    });
}

QString McpConfirmCard::countdownText() const
{
    return kitL10n(this).mcpConfirmCountdown(qint64(mcpSecondsLeft(command_->deadline, nowUtc())));
}

void McpConfirmCard::tick()
{
    // Checked once per tick, so refusal can come up to about a second late: with the deadline at
    // 30.0 s, a tick at 29.4 s redraws the text and the one at 30.4 s refuses.
    if (nowUtc() >= command_->deadline) {
        close(McpConfirmChoice::deny);
        return;
    }
    countdown_->setText(countdownText());
}

void McpConfirmCard::close(McpConfirmChoice choice)
{
    // The first caller wins. Deciding a command can change the pending list and bring the
    // subscription back here after a button press; that second call must not replace the choice or
    // pop another route.
    if (closed_) {
        return;
    }
    closed_ = true;
    ticker_.stop();
    if (route_ && !route_->isClosing()) {
        route_->pop(choice);
    }
}

void McpConfirmCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, for instance after being hidden. Only the first time
    // starts the key delay and takes the focus.
    if (!shownAt_.isValid()) {
        shownAt_.start();
        setFocus(Qt::OtherFocusReason);
    }
}

bool McpConfirmCard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A key 400 ms after the card appears is swallowed, one at 1000 ms passes. Before the first
    // show the timer is invalid, which also counts as not armed. Mouse events are let through at
    // any time.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) && !armed()) {
        // A stray Enter from a terminal must not answer the question.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

McpRelayHost::McpRelayHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("McpRelayHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
    // After the first frame: read once, then follow every change.
    QTimer::singleShot(0, this, [this] {
        // Both subscriptions are in place before apply() can start the approvals, so a command
        // that arrives right at the start is not missed. As the timer's context is this host, the
        // callback is dropped if the host is destroyed first.
        enabled_ = container_.listen(mcpRelayEnabledProvider, [this](const auto&, const bool& on) { apply(on); });
        if (const auto approvals = container_.read(mcpApprovalsProvider)) {
            pending_ = approvals->pending().subscribe([this](const std::vector<McpPendingPtr>& list) { onPending(list); });
        }
        apply(container_.read(mcpRelayEnabledProvider));
    });
}

McpRelayHost::~McpRelayHost()
{
    *alive_ = false;
}

void McpRelayHost::apply(bool enabled)
{
    const auto approvals = container_.read(mcpApprovalsProvider);
    if (!approvals) {
        return;
    }
    if (enabled) {
        approvals->start();
    } else {
        approvals->stop();
    }
}

void McpRelayHost::onPending(const std::vector<McpPendingPtr>& list)
{
    // While a dialog loop runs, new commands need no call of their own, because the loop reads the
    // list again after each answer.
    if (!list.empty() && !showing_) {
        showNext();
    }
}

// Asks about the pending commands in list order until none is left. With A and B waiting, A is
// shown and decided, then the list is read again and B follows. This relies on decide() taking the
// command off the list; one left at the front would be asked again.
QCoro::Task<> McpRelayHost::showNext()
{
    // Set before the first suspension, so a list change during the dialog does not open a second
    // loop.
    showing_ = true;
    // The coroutine can resume after the host is gone; this local copy keeps the flag readable
    // when the member no longer exists.
    const auto alive = alive_;
    if (const auto desktop = container_.read(desktopIntegrationProvider)) {
        // Failing to bring up the window must not keep the question from being asked.
        try {
            desktop->showWindow();
        } catch (const std::exception&) {
        }
    }
    const auto approvals = container_.read(mcpApprovalsProvider);
    while (*alive && approvals) {
        const std::vector<McpPendingPtr> list = approvals->pending().value();
        if (list.empty()) {
            break;
        }
        const McpPendingPtr command = list.front();
        // The captured pointers share ownership, so command and controller stay valid however late
        // the card is built.
        QmRouteBuilder builder = [command, approvals](QmRoute& route) -> QWidget* {
            return new McpConfirmCard(command, approvals, route, &route);
        };
        QmDialogOptions options;
        options.dismissible = false;
        options.maxWidth = 560;
        auto shown = showQmDialog<McpConfirmChoice>(this, std::move(builder), options);
        const std::optional<McpConfirmChoice> choice = co_await shown;
        // A dialog that ends without a choice counts as a refusal. No value gives false and false,
        // once gives true and false, always gives true and true.
        const bool allowed = choice && *choice != McpConfirmChoice::deny;
        approvals->decide(command, allowed, choice == McpConfirmChoice::always);
    }
    // showing_ belongs to the host, so it is written only while the host still exists; clearing it
    // lets the next list change start a new loop.
    if (*alive) {
        showing_ = false;
    }
}

} // namespace qm

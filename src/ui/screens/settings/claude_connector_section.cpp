/*
 * Shows the connector's address, a way to confirm a code, and the list of grants that can be
 * revoked. The section draws itself from the container's state; a revocation runs through one
 * shared path that asks first, acts, and then invalidates the grants provider, whose listener
 * rebuilds the list. The code dialog has two steps, looking a code up and then approving or
 * refusing what was found, and a decision that succeeds invalidates the same provider. Since the
 * widget or the container can go away during a wait, the coroutines carry an alive flag and a
 * container handle and test them before they go on.
 */
#include "ui/screens/settings/claude_connector_section.h"
#include "providers/container_handle.h"
#include "ui/screens/common/second_factor_note.h"

#include "core/coded_exception.h"
#include "core/held_error.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/mcp_relay_actions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/brand_marks.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_framed_box.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/settings/settings_kit.h"
#include "ui/state/device_settings.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

using providers::Ref;

// Fetches the grants through the relay. Because the relay and the account status are watched,
// signing in or out runs the fetch again.
const providers::FutureProvider<std::vector<McpGrantInfo>> mcpGrantsProvider{
    "mcpGrants", [](Ref& ref) -> QCoro::Task<std::vector<McpGrantInfo>> {
        const auto relay = ref.watch(mcpRelayActionsProvider);
        const bool signedIn = ref.watch(accountStatusProvider) == AccountStatus::signedIn;
        // Signed out, or with no relay, the answer is an empty list and not an error, and no call
        // is made.
        if (!relay || !signedIn) {
            co_return std::vector<McpGrantInfo>{};
        }
        std::vector<McpGrantInfo> grants = co_await relay->grants();
        co_return grants;
    }};

// Removes trailing slashes before adding the path, so a base that ends in "/" or even "//" still
// gives exactly one slash before "mcp".
QString mcpConnectorUrl()
{
    QString base = QStringLiteral(QM_API_URL);
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QStringLiteral("/mcp");
}

namespace {

// A coded exception has a text form of its own and is asked for it; other exceptions give their
// what() text, read as UTF-8.
QString textOf(const std::exception& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(&error)) {
        return coded->toString();
    }
    return QString::fromUtf8(error.what());
}

QString textOf(const std::exception_ptr& error)
{
    // The result can be null when no standard exception is held; the question mark then stands in,
    // so the error line is never built from a null pointer.
    const std::exception* held = heldError(error);
    return held ? textOf(*held) : QStringLiteral("?");
}

// The role is a function from the tokens to a style, not a finished style. Without a name the
// object name is left unset.
QmWrappedLabel* text(const QString& value, QmStyleRole role, QWidget* parent, const QString& name = {})
{
    auto* label = new QmWrappedLabel(value, std::move(role), parent);
    if (!name.isEmpty()) {
        label->setObjectName(name);
    }
    return label;
}

// The block's bottom line.
class Separator : public QWidget {
public:
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    // The colour is looked up at each paint, so the line takes on a new theme at the next repaint.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), qm(this).colors.line); }
};

} // namespace

// Wires the block to the three states its builder reads. The subscriptions are needed because
// build() uses plain reads, which do not bring it back by themselves.
ClaudeConnectorSection::ClaudeConnectorSection(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("integration-claude-mcp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    block_ = new SettingsBlock(QStringLiteral("integration-claude-mcp-block"), [this](QWidget* p) { return build(p); },
                               this);
    layout->addWidget(block_);
    block_->follow(container_.listen(accountStatusProvider, [this](const auto&, const AccountStatus&) { block_->rebuild(); }));
    block_->follow(container_.listen(deviceSettingsProvider,
                                     [this](const std::optional<DeviceSettings>& previous, const DeviceSettings& next) {
                                         // Only these two fields appear in the block, so changes
                                         // to other device settings leave it alone. With no
                                         // previous value there is nothing to compare, and it is
                                         // rebuilt.
                                         if (!previous || previous->answerClaude != next.answerClaude
                                             || previous->autoRunGrantIds != next.autoRunGrantIds) {
                                             block_->rebuild();
                                         }
                                     }));
    block_->follow(container_.listen(mcpGrantsProvider, [this](const auto&, const auto&) { block_->rebuild(); }));
    // The relay is looked up once here; without one the whole section stays hidden.
    setVisible(container_.read(mcpRelayActionsProvider) != nullptr);
}

// Coroutines of this section hold their own copy of the flag's pointer, so they can still read it
// after the widget is gone and stop before they use a member.
ClaudeConnectorSection::~ClaudeConnectorSection()
{
    *alive_ = false;
}

// Makes the column anew on each rebuild. The parts that do not need an account come first, and a
// signed-out user gets those and a note, nothing further.
QWidget* ClaudeConnectorSection::build(QWidget* parent)
{
    // A null result means there is no content for the block.
    if (!container_.read(mcpRelayActionsProvider)) {
        return nullptr;
    }
    const AppLocalizations& l = kitL10n(parent);
    const bool signedIn = container_.read(accountStatusProvider) == AccountStatus::signedIn;
    QVBoxLayout* layout = nullptr;
    QWidget* box = makeColumn(parent, layout);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new BrandMarkIcon(BrandMark::claude, 18, qm(parent).colors.ink, QStringLiteral("Claude"), box), 0,
                      Qt::AlignVCenter);
    header->addWidget(text(l.mcpTitle(), [](const Qm& t) { return t.type.label(); }, box), 1);
    layout->addLayout(header);
    layout->addWidget(text(l.mcpBody(), [](const Qm& t) { return t.type.body(); }, box));
    layout->addWidget(text(l.mcpHowTo(), [](const Qm& t) { return t.type.smallMuted(); }, box));

    auto* address = new QmFramedBox(box);
    auto* addressRow = new QHBoxLayout(address);
    addressRow->setContentsMargins(10, 6, 6, 6);
    const QString url = mcpConnectorUrl();
    auto* urlText = new QmSelectableText(url, [](const Qm& t) { return t.type.mono(); }, address);
    urlText->setObjectName(QStringLiteral("mcp-url"));
    urlText->setAccessibleName(l.mcpTitle());
    addressRow->addWidget(urlText, 1);
    auto* copy = new QmButton(l.actionCopy(), QmButtonVariant::ghost, address);
    copy->setObjectName(QStringLiteral("mcp-copy-url"));
    copy->setSmall(true);
    // Guards the press handlers: the clipboard write may finish after the section has been
    // destroyed, and the pointer is then null.
    QPointer<QWidget> self = this;
    copy->setOnPressed([self, url] {
        // The lambda takes its values as parameters and captures nothing. It is a temporary that
        // dies at the end of the statement, while the coroutine goes on; parameters are copied
        // into the coroutine's frame, captures would be left dangling.
        [](QPointer<QWidget> context, QString value) -> QCoro::Task<> {
            try {
                co_await kitClipboard()->writeText(value);
            } catch (const std::exception&) {
                // A failed write ends quietly, so the toast never claims a copy that did not
                // happen.
                co_return;
            }
            // The write is asynchronous, and by now the user may have left the page; the toast is
            // shown only over a section that is still there and visible.
            if (context && context->isVisible()) {
                QmToasts::show(context, kitL10n(context).browserUrlCopied());
            }
        }(self, url);
    });
    addressRow->addWidget(copy, 0, Qt::AlignVCenter);
    layout->addWidget(address);

    providers::ProviderContainer* ref = &container_;
    // Early return for the signed-out state: confirming a code, answering on this device and the
    // grants all need an account.
    if (!signedIn) {
        layout->addWidget(makeSettingsNote(l.mcpSignInRequired(), box, QStringLiteral("mcp-sign-in-required")));
        layout->addWidget(new Separator(box));
        return box;
    }
    auto* confirm = new QmButton(l.mcpConfirmCode(), QmButtonVariant::primary, box);
    confirm->setObjectName(QStringLiteral("mcp-confirm-code"));
    confirm->setOnPressed([self, ref] {
        if (self) {
            showMcpCodeDialog(self, *ref);
        }
    });
    layout->addWidget(atLineStart(confirm, box));
    const DeviceSettings device = container_.read(deviceSettingsProvider);
    // The switch shows the stored value and writes a change to the notifier. The listener in the
    // constructor sees the changed field and rebuilds the block.
    auto* answer = new QmSwitch(device.answerClaude, [ref](bool on) { ref->notifier(deviceSettingsProvider).setAnswerClaude(on); },
                                l.mcpAnswerHere(), l.mcpAnswerHereHint(), box);
    answer->setObjectName(QStringLiteral("mcp-answer-here"));
    layout->addWidget(answer);

    layout->addWidget(new QmSectionTitle(l.mcpGrantsTitle(), false, nullptr, box));
    const auto grants = container_.read(mcpGrantsProvider);
    // The order of these tests matters: the value is dereferenced only after loading and error
    // have been ruled out.
    if (grants.isLoading()) {
        layout->addWidget(text(QStringLiteral("…"), [](const Qm& t) { return t.type.smallMuted(); }, box,
                               QStringLiteral("mcp-grants-loading")));
    } else if (grants.hasError()) {
        layout->addWidget(text(l.errorGeneric(textOf(grants.error)), [](const Qm& t) { return t.type.smallMuted(); }, box,
                               QStringLiteral("mcp-grants-error")));
    } else if (grants.value->empty()) {
        layout->addWidget(text(l.mcpNoGrant(), [](const Qm& t) { return t.type.smallMuted(); }, box,
                               QStringLiteral("mcp-no-grant")));
    } else {
        for (const McpGrantInfo& grant : *grants.value) {
            // A grant's auto-run state is not part of the grant. It is kept in this device's
            // settings as a set of ids, and membership in that set is the switch's value.
            layout->addWidget(grantEntry(grant, device.autoRunGrantIds.contains(grant.id), box));
        }
        // Offered only below a list with at least one grant, as the branches above cover the other
        // cases.
        auto* all = new QmButton(l.mcpRevokeAll(), QmButtonVariant::danger, box);
        all->setObjectName(QStringLiteral("mcp-revoke-all"));
        all->setOnPressed([this] { revokeAll(); });
        layout->addWidget(atLineStart(all, box));
    }
    layout->addWidget(new Separator(box));
    return box;
}

QWidget* ClaudeConnectorSection::grantEntry(const McpGrantInfo& grant, bool autoRun, QWidget* parent)
{
    const AppLocalizations& l = kitL10n(parent);
    QVBoxLayout* layout = nullptr;
    QWidget* entry = makeColumn(parent, layout, QStringLiteral("mcp-grant-") + grant.id);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout();
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    names->addWidget(text(grant.clientName, [](const Qm& t) { return t.type.body(); }, entry));
    // A grant that has never been used shows the time it was created.
    const QString when = relativeTime(l, grant.lastUsedAt.value_or(grant.createdAt));
    // The place of approval may be missing; a question mark fills the gap in the sentence.
    names->addWidget(text(l.mcpGrantDetail(grant.approvedOn.value_or(QStringLiteral("?")), when),
                          [](const Qm& t) { return t.type.smallMuted(); }, entry));
    row->addLayout(names, 1);
    auto* revokeButton = new QmButton(l.actionRevoke(), QmButtonVariant::ghost, entry);
    revokeButton->setObjectName(QStringLiteral("mcp-revoke-") + grant.id);
    revokeButton->setSmall(true);
    // The grant is captured by value, because the reference passed in points into a list that a
    // refresh may replace while this button still exists.
    revokeButton->setOnPressed([this, grant] { revoke(grant); });
    row->addWidget(revokeButton, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    providers::ProviderContainer* ref = &container_;
    const QString id = grant.id;
    // The text under the switch depends on its state, a hint when off and a warning when on.
    // Flipping it changes the stored id set, and the rebuild that follows swaps the text.
    auto* autoSwitch = new QmSwitch(autoRun, [ref, id](bool on) { ref->notifier(deviceSettingsProvider).setGrantAutoRun(id, on); },
                                    l.mcpAutoRunTitle(), autoRun ? l.mcpAutoRunWarning() : l.mcpAutoRunHint(), entry);
    autoSwitch->setObjectName(QStringLiteral("mcp-auto-run-") + grant.id);
    layout->addWidget(autoSwitch);
    layout->addWidget(makeGap(4, entry));
    return entry;
}

// The common path of both revocations: ask, run the action, refresh the grants, report. The
// parameters are taken by value because the coroutine needs them after its first wait, when the
// caller's strings may be gone. The action stays in this frame too, which keeps the lambda's
// captures alive while it runs.
QCoro::Task<> ClaudeConnectorSection::confirmThenRun(QString title, QString body, QString confirmLabel,
                                                    std::function<QCoro::Task<>()> action, QString done)
{
    // The flag and the handle are taken before the dialog opens. After the wait, "this" may no
    // longer exist and neither can be fetched from it.
    const auto alive = alive_;
    const providers::ContainerHandle held(container_);
    const QString cancel = kitL10n(this).actionCancel();
    const bool confirmed = co_await confirmQm(this, cancel, confirmLabel, title, body);
    // The order is part of the check: container_ is a member, so it may be touched only once the
    // widget is known to live and the handle has shown that the container does. The relay is
    // tested last, as it may have gone while the dialog was open.
    if (!*alive || !confirmed || !held.get() || !container_.read(mcpRelayActionsProvider)) {
        co_return;
    }
    // The error is kept as text, so that the refresh below runs in either case and the toast can
    // tell success from failure.
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    // Refreshed after a failure as well, since part of the work may be done: when revoking
    // everything, the server can have dropped the grants before a switch fails to be stored.
    if (auto* container = held.get()) {
        container->invalidate(mcpGrantsProvider);
    }
    // The refresh needs the container alone, but the toast needs this widget, hence a second test
    // of the flag.
    if (*alive) {
        QmToasts::show(this, failure ? kitL10n(this).errorGeneric(*failure) : done);
    }
}

QCoro::Task<> ClaudeConnectorSection::revoke(McpGrantInfo grant)
{
    const AppLocalizations& l = kitL10n(this);
    const auto relay = container_.read(mcpRelayActionsProvider);
    const QString id = grant.id;
    // Captures the relay and the id, not the section, so a revocation that has been started can
    // finish after the page is closed.
    std::function<QCoro::Task<>()> action = [relay, id]() -> QCoro::Task<> {
        if (relay) {
            co_await relay->revokeGrant(id);
        }
    };
    auto asked = confirmThenRun(l.cliRevokeTitle(grant.clientName), l.mcpRevokeBody(), l.actionRevoke(),
                                std::move(action), l.mcpRevoked());
    co_await asked;
}

// Like revoke(), but the action has two stages: the server's grants, then the auto-run ids stored
// on this device.
QCoro::Task<> ClaudeConnectorSection::revokeAll()
{
    const AppLocalizations& l = kitL10n(this);
    const auto relay = container_.read(mcpRelayActionsProvider);
    // The action may outlive the section, so it reaches the container through a handle of its own
    // and not through the member.
    const providers::ContainerHandle held(container_);
    std::function<QCoro::Task<>()> action = [relay, held]() -> QCoro::Task<> {
        if (!relay) {
            co_return;
        }
        // The server goes first. If this call throws, the local ids are left as they were, in line
        // with the grants that still stand.
        co_await relay->revokeAllGrants();
        // Every auto-run switch of this device goes, also those of grants the server no longer
        // knows; a failure stops the rest.
        auto* container = held.get();
        if (!container) {
            co_return;
        }
        // A copy of the set, since each step below removes an id from the stored one and the loop
        // must not run over a set that changes.
        const QSet<QString> ids = container->read(deviceSettingsProvider).autoRunGrantIds;
        for (const QString& id : ids) {
            // Fetched anew in each round, because the container can go away while the previous id
            // is being stored.
            container = held.get();
            if (!container) {
                co_return;
            }
            co_await container->notifier(deviceSettingsProvider).setGrantAutoRun(id, false);
        }
    };
    auto asked = confirmThenRun(l.mcpRevokeAllTitle(), l.mcpRevokeAllBody(), l.mcpRevokeAll(), std::move(action),
                                l.mcpRevokedAll());
    co_await asked;
}

// The code field is made once, here, and not in render(). It is carried from one content widget to
// the next, so the typed code survives each redraw.
McpCodeDialog::McpCodeDialog(providers::ProviderContainer& container, QmRoute& route, QWidget* parent)
    : QWidget(parent), container_(container), route_(&route)
{
    setObjectName(QStringLiteral("mcp-code-dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    code_ = new QmTextField(true, true, this);
    code_->setObjectName(QStringLiteral("mcp-code"));
    code_->setMaxLines(1);
    code_->setTextCapitalization(QmTextCapitalization::characters);
    code_->setOnSubmitted([this](const QString&) { lookup(); });
    render();
}

// A lookup or decision that is still waiting finds the flag cleared and returns without drawing
// into a dialog that no longer exists.
McpCodeDialog::~McpCodeDialog()
{
    *alive_ = false;
}

// Draws the whole dialog again from found_, busy_, error_ and totpRequired_. Callers change these
// first and then call it; a change without a call stays unseen.
void McpCodeDialog::render()
{
    const AppLocalizations& l = kitL10n(route_ ? static_cast<QWidget*>(route_.data()) : this);
    // Read before the field is moved and hidden, since hiding a widget takes its focus away.
    const bool hadFocus = code_->isFieldFocused();
    // Takes the field out of the old content before that content is deleted; as its child it would
    // be deleted along with it.
    code_->setParent(this);
    code_->hide();
    if (content_ != nullptr) {
        // Hidden at once so old and new content are never seen together, but deleted later:
        // render() can run inside the press handler of a button that belongs to this very content.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new BrandMarkIcon(BrandMark::claude, 22, qm(this).colors.ink, QStringLiteral("Claude"), content_), 0,
                      Qt::AlignVCenter);
    header->addWidget(text(found_ ? l.mcpApproveTitle(found_->clientName) : l.mcpCodeTitle(),
                           [](const Qm& t) { return t.type.title(); }, content_, QStringLiteral("mcp-code-title")),
                      1);
    layout->addLayout(header);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // The first step lasts until a lookup has filled found_. In the second the field stays hidden,
    // under the dialog itself.
    if (!found_) {
        code_->setParent(content_);
        code_->setLabel(l.cliCodeLabel());
        code_->setNote(l.mcpCodeHelper());
        code_->setError(error_);
        code_->setFieldEnabled(!busy_);
        code_->show();
        layout->addWidget(code_);
        auto* cancel = new QmButton(l.actionCancel(), QmButtonVariant::ghost, content_);
        cancel->setObjectName(QStringLiteral("mcp-code-cancel"));
        auto* ok = new QmButton(l.cliContinue(), QmButtonVariant::primary, content_);
        ok->setObjectName(QStringLiteral("mcp-code-ok"));
        // During a request the buttons get no handlers, so a second press does nothing. A dialog
        // that is redrawn when the request ends gets them back.
        if (!busy_) {
            QPointer<QmRoute> route = route_;
            cancel->setOnPressed([route] {
                if (route) {
                    route->pop();
                }
            });
            ok->setOnPressed([this] { lookup(); });
        }
        ok->setBusy(busy_);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
    } else {
        // Names the host the approval will lead to; an empty one is shown as a question mark, so
        // the gap is noticeable.
        layout->addWidget(text(l.mcpApproveBody(found_->redirectHost.isEmpty() ? QStringLiteral("?") : found_->redirectHost),
                               [](const Qm& t) { return t.type.body(); }, content_, QStringLiteral("mcp-approve-body")));
        if (!error_.isEmpty()) {
            layout->addWidget(text(error_,
                                   [](const Qm& t) {
                                       QmTextStyle style = t.type.small();
                                       style.color = t.colors.danger;
                                       return style;
                                   },
                                   content_, QStringLiteral("mcp-code-error")));
        }
        if (totpRequired_) {
            // With the account screens present, the note also offers to turn two-factor sign-in on.
            const SecondFactorNoteFactory note = container_.read(secondFactorNoteProvider);
            // The factory may be unset, and it may also return null; in both cases the plain text
            // below takes its place, so the requirement is always stated.
            QWidget* shown = note ? note(container_, l.mcpTotpRequired(), content_) : nullptr;
            if (shown == nullptr) {
                shown = text(l.mcpTotpRequired(), [](const Qm& t) { return t.type.smallMuted(); }, content_,
                             QStringLiteral("mcp-totp-required"));
            }
            layout->addWidget(shown);
        }
        auto* deny = new QmButton(l.actionRefuse(), QmButtonVariant::ghost, content_);
        deny->setObjectName(QStringLiteral("mcp-code-deny"));
        auto* approve = new QmButton(l.mcpApprove(), QmButtonVariant::primary, content_);
        approve->setObjectName(QStringLiteral("mcp-code-approve"));
        if (!busy_) {
            deny->setOnPressed([this] { decide(false); });
            approve->setOnPressed([this] { decide(true); });
        }
        approve->setBusy(busy_);
        buttons->addWidget(deny);
        buttons->addWidget(approve);
    }
    layout->addLayout(buttons);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(content_);
    // Focus goes to the field on opening and after a failed lookup, when busy_ is false. During a
    // lookup it is given back only if the field had it before. In the second step the field is
    // hidden and must not take it.
    if (!found_ && (hadFocus || !busy_)) {
        code_->focusEditor();
    }
}

// Runs for the button and for Enter in the field. It draws twice: once as busy before the request,
// once with the result.
QCoro::Task<> McpCodeDialog::lookup()
{
    const QString code = code_->controller()->text().trimmed();
    const auto relay = container_.read(mcpRelayActionsProvider);
    // Enter can arrive while a request is under way, so busy_ is tested here and not just at the
    // button. Spaces alone count as an empty code.
    if (code.isEmpty() || busy_ || !relay) {
        co_return;
    }
    const auto alive = alive_;
    busy_ = true;
    error_.clear();
    render();
    std::optional<McpAuthorizationInfo> found;
    std::optional<QString> failure;
    try {
        found = co_await relay->lookupAuthorization(code);
    } catch (const CodedException& error) {
        // Only the code is kept, not the full text, because it is compared with "not_found"
        // further down.
        failure = error.code();
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    // Nothing below this point may run for a destroyed dialog, as busy_, found_ and render() all
    // belong to it.
    if (!*alive) {
        co_return;
    }
    busy_ = false;
    if (found) {
        found_ = found;
    } else {
        const AppLocalizations& l = kitL10n(this);
        // "not_found" gets its own sentence; another code, say "timeout", appears inside the
        // generic one. If nothing was found and nothing was thrown, failure is empty, the
        // comparison is false and the generic sentence gets an empty string.
        error_ = failure == QLatin1String("not_found") ? l.mcpCodeNotFound() : l.errorGeneric(failure.value_or(QString()));
    }
    render();
}

// Sends the answer for the authorization that was looked up. Success closes the dialog; a failure
// keeps it on the second step with the buttons active again, so the user can retry.
QCoro::Task<> McpCodeDialog::decide(bool allow)
{
    const auto relay = container_.read(mcpRelayActionsProvider);
    if (!found_ || busy_ || !relay) {
        co_return;
    }
    const auto alive = alive_;
    // Copied now, because found_ is a member and may be gone after the wait.
    const QString id = found_->id;
    const providers::ContainerHandle held(container_);
    busy_ = true;
    render();
    std::optional<QString> failure;
    try {
        if (allow) {
            co_await relay->approveAuthorization(id);
        } else {
            co_await relay->denyAuthorization(id);
        }
    } catch (const CodedException& error) {
        failure = error.code();
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    // Placed before the alive test on purpose: the dialog can be dismissed while the request runs,
    // and the grants list behind it still has to learn of the change.
    if (auto* container = held.get(); container && !failure) {
        container->invalidate(mcpGrantsProvider);
    }
    if (!*alive) {
        co_return;
    }
    const AppLocalizations& l = kitL10n(this);
    if (!failure) {
        // Taken before the route is popped. The toast needs a widget that stays when the dialog
        // goes, and the route's parent is that widget.
        QPointer<QWidget> context = route_ ? route_->parentWidget() : nullptr;
        const QString toast = allow ? l.mcpApproved() : l.mcpDenied();
        if (route_) {
            route_->pop();
        }
        if (context) {
            QmToasts::show(context, toast);
        }
        co_return;
    }
    busy_ = false;
    // This one failure is something the user can put right, so it shows a note and leaves error_
    // empty. Any later failure of another kind sets the flag back to false and shows its text
    // instead.
    totpRequired_ = *failure == QLatin1String("totp_setup_required");
    error_ = totpRequired_ ? QString()
                           : (*failure == QLatin1String("not_found") ? l.mcpCodeNotFound() : l.errorGeneric(*failure));
    render();
}

// Without a relay neither step could do anything, so no dialog is opened.
void showMcpCodeDialog(QWidget* context, providers::ProviderContainer& container)
{
    if (!container.read(mcpRelayActionsProvider)) {
        return;
    }
    providers::ProviderContainer* ref = &container;
    QmDialogOptions options;
    options.dismissible = true;
    options.maxWidth = 460;
    // The route is both the dialog's parent and what it pops to close itself. The builder captures
    // the container by pointer, so the container has to outlive the dialog.
    openQmDialog(context, [ref](QmRoute& route) -> QWidget* { return new McpCodeDialog(*ref, route, &route); }, options);
}

} // namespace qm

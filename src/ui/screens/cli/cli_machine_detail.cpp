/*
 * Shows one CLI machine, from its facts and scope to its sessions and revocation, and starts the
 * changes to it. The constructor lays the view out once from the machine it was given; later only
 * the policy block is filled again, by refreshPolicy, when the vault's revision or status changes.
 * Renaming, expiry and revocation first ask in a dialog and then hand an action on the machine's
 * id to runRelayAction. None of these three edits the machine held here, so their result shows
 * only in a view built anew.
 */
#include "ui/screens/cli/cli_machine_detail.h"

#include "providers/container_handle.h"
#include "core/contracts/relay_machine_actions.h"
#include "core/contracts/vault_items.h"
#include "l10n/generated/app_localizations.h"
#include "core/contracts/relay_machine_actions.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/cli/cli_activation.h"
#include "ui/screens/cli/cli_fact_row.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/relay_log_panel.h"
#include "ui/screens/cli/relay_policy_editor.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    return new QmWrappedLabel(text, [](const Qm& t) { return t.type.caption(); }, parent);
}

// The buttons of a small dialog, right-aligned.
QHBoxLayout* dialogButtons(QWidget* content, const QString& saveKey, std::function<void()> onSave)
{
    const AppLocalizations& l10n = kitL10n(content);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, content);
    // Cancel pops the route without a value, whereas the save callbacks pop it with one; the
    // waiting coroutine goes on only if it got a value.
    cancel->setOnPressed([content] { QmRoute::popFrom(content); });
    auto* save = new QmButton(l10n.actionSave(), QmButtonVariant::primary, content);
    save->setObjectName(saveKey);
    save->setOnPressed(std::move(onSave));
    row->addWidget(cancel);
    row->addWidget(save);
    return row;
}

} // namespace

// Describes the policy stored for the machine, one line per granted part: hosts, snippets,
// commands. The list is empty without the actions object or a policy, but also when a policy
// exists and the machine has neither scope nor full access, so an empty result alone does not
// prove that the policy is missing.
QStringList cliPolicyLines(const AppLocalizations& l10n, providers::ProviderContainer& container, const RelayMachine& machine)
{
    auto actions = container.read(relayMachineActionsProvider);
    const auto policy = actions ? actions->policyOf(machine.id) : std::nullopt;
    if (!policy) {
        return {};
    }
    QStringList lines;
    auto vault = container.read(vaultProvider);
    if (machine.scopes.contains(CliScope::hosts)) {
        QStringList names;
        // At most four hosts are named while the count covers them all: with six ids the line gets
        // the number 6 and the first four names. With fewer than four, mid returns what there is.
        for (const QString& id : policy->hostIds.mid(0, 4)) {
            const auto host = vault->byId<HostItem>(id);
            // A host that the vault does not find is listed by its raw id, so the names shown
            // still match the ids in the policy.
            names << (host ? host->label : id);
        }
        lines << l10n.cliPolicyHosts(static_cast<int>(policy->hostIds.size()), names.join(QStringLiteral(", ")));
    }
    if (machine.scopes.contains(CliScope::snippets)) {
        lines << l10n.cliPolicySnippets(static_cast<int>(policy->snippetIds.size()));
    }
    // The command line appears for full access only. If any command is allowed, the number of
    // rules is not mentioned, even if the policy holds some.
    if (machine.access == CliAccess::full) {
        lines << (policy->allowAnyCommand ? l10n.cliPolicyAnyCommand()
                                          : l10n.cliPolicyRules(static_cast<int>(policy->commands.size())));
    }
    return lines;
}

CliMachineDetail::CliMachineDetail(providers::ProviderContainer& container, RelayMachine machine, QWidget* parent)
    : QWidget(parent), container_(container), machine_(std::move(machine))
{
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);
    // Taken once so that the online mark and all relative times in this view refer to the same
    // moment. They do not move on by themselves; a later time needs a new view.
    const UtcTime now = nowUtc();
    const QString id = machine_.id;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("cli-machine-detail-") + id);
    area->setFrameShape(QFrame::NoFrame);
    // The column follows the width of the viewport, which makes long texts wrap or elide; with the
    // horizontal scroll bar switched off, anything wider would be cut off out of reach.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    outer->addWidget(area);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(10);

    // Head.
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(new CliOnlineMark(cliShownOnline(machine_, now), column), 0, Qt::AlignVCenter);
    head->addWidget(new QmElidedLabel(cliPlainName(machine_.name), [](const Qm& t) { return t.type.title(); }, column), 1);
    head->addWidget(new QmBadge(cliKindLabel(l10n, machine_.kind), false, column), 0, Qt::AlignVCenter);
    layout->addLayout(head);
    auto* online = caption(cliOnlineText(l10n, machine_, now), column);
    online->setObjectName(QStringLiteral("cli-detail-online-") + id);
    layout->addWidget(online);

    // Facts; unknown ones are left out.
    auto fact = [&](const QString& key, const QString& label, const std::optional<QString>& value, bool mono) {
        // Only an absent value drops the row; a present but empty string still gets one.
        if (!value) {
            return;
        }
        // All facts share the label width of 150, so their values line up in one column. This view
        // leaves the rows in their wide form.
        auto* row = new CliFactRow(label, cliPlainName(*value), mono, 150, column);
        row->setObjectName(QStringLiteral("cli-fact-") + key);
        layout->addWidget(row);
    };
    // Carries "unknown" through the formatting: an absent time stays an absent text, and fact then
    // leaves the row out instead of formatting a time that does not exist.
    auto when = [](const std::optional<UtcTime>& t, auto format) -> std::optional<QString> {
        return t ? std::optional<QString>(format(*t)) : std::nullopt;
    };
    fact(QStringLiteral("platform"), l10n.cliFieldPlatform(), relayPlatformLabel(machine_.platform, machine_.arch), false);
    fact(QStringLiteral("hostname"), l10n.cliFieldHostname(), machine_.hostname, true);
    fact(QStringLiteral("ip"), l10n.cliFieldIp(), machine_.lastIp, true);
    fact(QStringLiteral("fingerprint"), l10n.cliFieldMachineFp(), machine_.machineFpShort, true);
    fact(QStringLiteral("version"), l10n.cliFieldVersion(), machine_.version, true);
    fact(QStringLiteral("activated"), l10n.cliFieldActivated(), when(machine_.activatedAt, [](UtcTime t) { return shortDateTime(t); }),
         false);
    fact(QStringLiteral("last-seen"), l10n.cliFieldLastSeen(), relativeTime(l10n, machine_.lastSeenAt, now), false);
    fact(QStringLiteral("rotated"), l10n.cliFieldRotated(),
         when(machine_.tokenRotatedAt, [&](UtcTime t) { return relativeTime(l10n, t, now); }), false);
    fact(QStringLiteral("expiry"), l10n.cliFieldExpiry(), cliExpiryText(l10n, machine_, now), false);

    // Links.
    auto* links = new QHBoxLayout();
    links->setSpacing(16);
    auto* renameLink = new QmLinkButton(l10n.cliRename(), column);
    renameLink->setObjectName(QStringLiteral("relay-rename-") + id);
    // The returned task is dropped on purpose of no further use here: a QCoro task starts at once
    // and its coroutine runs on to its end without the task object.
    renameLink->setOnPressed([this] { rename(); });
    auto* expiryLink = new QmLinkButton(l10n.cliExpiryEdit(), column);
    expiryLink->setObjectName(QStringLiteral("relay-expiry-") + id);
    expiryLink->setOnPressed([this] { changeExpiry(); });
    auto* logLink = new QmLinkButton(l10n.cliLogAction(), column);
    logLink->setObjectName(QStringLiteral("relay-log-") + id);
    logLink->setOnPressed([this] { showRelayLogSheet(this, container_, machine_); });
    links->addWidget(renameLink);
    links->addWidget(expiryLink);
    links->addWidget(logLink);
    links->addStretch(1);
    layout->addLayout(links);

    // Scope.
    layout->addWidget(new QmSectionTitle(l10n.cliScopeTitle(), false, nullptr, column));
    auto* scope = new QmWrappedLabel(cliScopeSummary(l10n, machine_.scopes, machine_.access), [](const Qm& t) { return t.type.body(); }, column);
    scope->setObjectName(QStringLiteral("cli-detail-scope-") + id);
    layout->addWidget(scope);
    // A container of its own keeps the policy lines in their place between the scope summary and
    // the edit button, however often refreshPolicy empties and refills it.
    policy_ = new QWidget(column);
    new QVBoxLayout(policy_);
    policy_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(policy_);
    auto* editScope = new QmButton(l10n.cliEditScope(), QmButtonVariant::secondary, column);
    editScope->setObjectName(QStringLiteral("relay-rules-") + id);
    editScope->setOnPressed([this] { showCliScopeDialog(this, container_, machine_); });
    auto* scopeRow = new QHBoxLayout();
    scopeRow->addWidget(editScope);
    scopeRow->addStretch(1);
    layout->addLayout(scopeRow);

    // Sessions.
    const int sessionCount = static_cast<int>(machine_.sessions.size());
    // Stays null without sessions, and the section title below is then made without a trailing
    // button.
    QmButton* endAll = nullptr;
    if (sessionCount > 0) {
        endAll = new QmButton(l10n.cliEndAllSessions(), QmButtonVariant::danger, column);
        endAll->setObjectName(QStringLiteral("cli-sessions-end-all-") + id);
        endAll->setSmall(true);
        // The count is captured as it was when the view was built, so the question names the
        // number of sessions the user sees here.
        endAll->setOnPressed([this, sessionCount] {
            confirmEndAllSessions(this, container_, sessionCount, machine_.id);
        });
    }
    layout->addWidget(new QmSectionTitle(l10n.cliSessionsTitle(), false, endAll, column));
    if (sessionCount == 0) {
        auto* none = caption(l10n.cliNoSession(), column);
        none->setObjectName(QStringLiteral("cli-no-session"));
        layout->addWidget(none);
    }
    for (const CliSession& session : machine_.sessions) {
        auto* row = new QWidget(column);
        row->setObjectName(QStringLiteral("cli-session-") + session.id);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        // A session without a command uses its kind as the heading, so the kind then appears
        // twice, here and in the line below. Long commands are held to two lines.
        texts->addWidget(new QmClampedLabel(session.command.value_or(session.kind),
                                            [](const Qm& t) { return t.type.monoSmall(); }, 2, row));
        QString under = session.kind;
        // Without a start time the second line is the kind alone.
        if (session.startedAt) {
            under += QStringLiteral(" · ") + l10n.cliSessionSince(relativeTime(l10n, session.startedAt, now));
        }
        texts->addWidget(caption(under, row));
        rowLayout->addLayout(texts, 1);
        auto* end = new QmButton(l10n.cliEndSession(), QmButtonVariant::secondary, row);
        end->setObjectName(QStringLiteral("cli-session-end-") + session.id);
        end->setSmall(true);
        // The press comes long after this loop, so the button keeps its own copy of the id instead
        // of relying on the loop's reference.
        const QString sessionId = session.id;
        end->setOnPressed([this, sessionId] { endSession(sessionId); });
        rowLayout->addWidget(end, 0, Qt::AlignVCenter);
        layout->addWidget(row);
    }

    // Revocation.
    layout->addWidget(new QmSectionTitle(l10n.cliDangerTitle(), false, nullptr, column));
    layout->addWidget(new QmWrappedLabel(l10n.cliRevokeBody(), [](const Qm& t) { return t.type.smallMuted(); }, column));
    auto* revokeButton = new QmButton(l10n.cliRevoke(), QmButtonVariant::danger, column);
    revokeButton->setObjectName(QStringLiteral("relay-revoke-") + id);
    revokeButton->setOnPressed([this] { revoke(); });
    auto* revokeRow = new QHBoxLayout();
    revokeRow->addWidget(revokeButton);
    revokeRow->addStretch(1);
    layout->addLayout(revokeRow);
    layout->addStretch(1);
    // The column was created without a parent; from here on the scroll area owns it and deletes
    // it. It is handed over last because QScrollArea needs the widget's layout to be in place by
    // then.
    area->setWidget(column);

    // The callback uses this view, so the subscriptions are kept in it and must not outlive it.
    // Both sources matter: the revision for changed vault contents, the status for locking and
    // unlocking.
    auto again = [this](const auto&, const auto&) { refreshPolicy(); };
    subscriptions_.push_back(container_.listen(vaultRevisionProvider, again));
    subscriptions_.push_back(container_.listen(vaultStatusProvider, again));
    // The first fill happens here directly, without waiting for the vault to change.
    refreshPolicy();
}

// Rebuilds the policy block from nothing, so it can run any number of times. It ends in one of
// three states, tested in this order: vault locked, no policy found, policy lines. The lock comes
// first so that a locked vault is reported as locked and not as a missing key.
void CliMachineDetail::refreshPolicy()
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* layout = policy_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt gives the item to the caller, and deleting a layout item does not delete the
        // widget inside it. The widget therefore goes to retireCliView before the item is deleted.
        retireCliView(item->widget());
        delete item;
    }
    if (container_.read(vaultStatusProvider) != VaultStatus::unlocked) {
        layout->addWidget(caption(l10n.cliPolicyLocked(), policy_));
        return;
    }
    auto actions = container_.read(relayMachineActionsProvider);
    // Tested here although cliPolicyLines tests it too, because its empty list cannot tell a
    // missing policy from one with nothing to list.
    if (!actions || !actions->policyOf(machine_.id)) {
        auto* missing = new QmWrappedLabel(l10n.cliKeyMissing(), [](const Qm& t) { return t.type.small(); }, policy_);
        missing->setObjectName(QStringLiteral("cli-key-missing"));
        layout->addWidget(missing);
        return;
    }
    for (const QString& line : cliPolicyLines(l10n, container_, machine_)) {
        layout->addWidget(caption(line, policy_));
    }
}

// The detail view is built again whenever the list reloads, also while one of its dialogs is open:
// what follows a dialog answers to the window, not to the view that opened it.
QCoro::Task<> CliMachineDetail::rename()
{
    // Everything needed after the dialog is copied or held before the first co_await: the window
    // in a pointer that turns null when it is destroyed, the container in a handle that is asked
    // again, the id and name by value. After the wait, neither this nor a member may be touched.
    QPointer<QWidget> host(window());
    const providers::ContainerHandle held(container_);
    const QString id = machine_.id;
    const QString current = machine_.name;
    QmDialogOptions options;
    options.maxWidth = 420;
    // The builder and its button callbacks run after this scope has moved on, so they capture the
    // name and the widget pointers by value.
    QmRouteBuilder builder = [current](QmRoute& route) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(&route);
        auto* content = new QWidget(&route);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        layout->addWidget(makeWrappedLabel(l10n.cliRenameTitle(), qm(&route).type.title(), content));
        auto* field = new QmTextField(false, true, content);
        field->setObjectName(QStringLiteral("relay-rename-field"));
        field->setLabel(l10n.cliRenameLabel());
        field->setMaxLines(1);
        field->controller()->setText(current);
        // Enter and the save button both pop the route with the field's text, so the code after
        // the wait handles them alike.
        field->setOnSubmitted([content](const QString& text) { QmRoute::popFrom(content, text); });
        layout->addWidget(field);
        layout->addLayout(dialogButtons(content, QStringLiteral("relay-rename-save"),
                                        [content, field] { QmRoute::popFrom(content, field->text()); }));
        return content;
    };
    auto asking = showQmDialog<QString>(this, builder, options);
    const std::optional<QString> typed = co_await std::move(asking);
    providers::ProviderContainer* container = held.get();
    // Covers three endings at once: the dialog was cancelled, the window is gone, or the container
    // is gone. Each ends the rename without a request.
    if (!typed || !host || !container) {
        co_return;
    }
    // Surrounding spaces do not count: with the current name "web", typing " web " trims to "web"
    // and nothing is sent. A name of spaces only becomes empty and is dropped as well.
    const QString name = typed->trimmed();
    if (name.isEmpty() || name == current) {
        co_return;
    }
    auto actions = container->read(relayMachineActionsProvider);
    // A lambda coroutine reads its captures from the function object, not from its own frame, so
    // that object has to live until the action finishes. It holds the actions object, id and name
    // by value and needs nothing from the view.
    std::function<QCoro::Task<>()> action = [actions, id, name]() -> QCoro::Task<> {
        co_await actions->renameMachine(id, name);
    };
    // The success text is looked up through the window, since the view may have been replaced
    // while the dialog was open.
    auto running = runRelayAction(host, *container, std::move(action), kitL10n(host).cliRenamed());
    co_await std::move(running);
}

// Follows the same pattern as rename: copy first, ask, check, then act without touching the view.
QCoro::Task<> CliMachineDetail::changeExpiry()
{
    QPointer<QWidget> host(window());
    const providers::ContainerHandle held(container_);
    const QString id = machine_.id;
    // Made before the dialog opens, while the view and its machine are certain to exist; the
    // builder gets the finished text.
    const QString currentText = cliExpiryText(kitL10n(this), machine_, nowUtc());
    const CliMachineKind kind = machine_.kind;
    QmDialogOptions options;
    options.maxWidth = 420;
    QmRouteBuilder builder = [currentText, kind](QmRoute& route) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(&route);
        const Qm tokens = qm(&route);
        auto* content = new QWidget(&route);
        // Shared by the select's callback and the save button, both of which outlive the builder's
        // locals. It starts at 90 whatever the current expiry is, so saving without a choice sends
        // 90 days.
        auto days = std::make_shared<int>(90);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        layout->addWidget(new QmWrappedLabel(l10n.cliExpiryTitle(), [](const Qm& t) { return t.type.title(); }, content));
        layout->addWidget(new QmWrappedLabel(currentText, [](const Qm& t) { return t.type.smallMuted(); }, content));
        layout->addWidget(new QmWrappedLabel(l10n.cliExpiryFromNow(), [](const Qm& t) { return t.type.label(); }, content));
        CliExpirySelect* select = nullptr;
        // The callback finds the select through the content widget because the pointer is still
        // null when the lambda captures its values; it is assigned only after the constructor
        // returns. setValue then makes the select show the new choice.
        select = new CliExpirySelect(l10n, *days, [days, content](const int& chosen) {
            *days = chosen;
            if (auto* s = content->findChild<CliExpirySelect*>()) {
                s->setValue(chosen);
            }
        }, kind, content);
        layout->addWidget(select);
        layout->addLayout(dialogButtons(content, QStringLiteral("relay-expiry-save"),
                                        [content, days] { QmRoute::popFrom(content, *days); }));
        return content;
    };
    auto asking = showQmDialog<int>(this, builder, options);
    const std::optional<int> days = co_await std::move(asking);
    providers::ProviderContainer* container = held.get();
    if (!days || !host || !container) {
        co_return;
    }
    auto actions = container->read(relayMachineActionsProvider);
    // Counted from the moment of saving, not of opening: a dialog opened at 10:00 and saved at
    // 10:05 passes 10:05 as the start. The result is optional and goes to setMachineExpiry as it
    // is, even if empty.
    const std::optional<UtcTime> expiry = cliExpiryFrom(*days, nowUtc());
    std::function<QCoro::Task<>()> action = [actions, id, expiry]() -> QCoro::Task<> {
        co_await actions->setMachineExpiry(id, expiry);
    };
    auto running = runRelayAction(host, *container, std::move(action), kitL10n(host).cliExpirySaved());
    co_await std::move(running);
}

// Asks first and sends nothing unless the user confirms. The texts taken through this view are
// used only up to the wait; the success text afterwards comes through the window.
QCoro::Task<> CliMachineDetail::revoke()
{
    QPointer<QWidget> host(window());
    const providers::ContainerHandle held(container_);
    const QString id = machine_.id;
    const AppLocalizations& l10n = kitL10n(this);
    auto asking = confirmQm(this, l10n.actionCancel(), l10n.cliRevoke(), l10n.cliRevokeTitle(cliPlainName(machine_.name)),
                            l10n.cliRevokeBody());
    const bool confirmed = co_await std::move(asking);
    providers::ProviderContainer* container = held.get();
    if (!confirmed || !host || !container) {
        co_return;
    }
    auto actions = container->read(relayMachineActionsProvider);
    std::function<QCoro::Task<>()> action = [actions, id]() -> QCoro::Task<> { co_await actions->revokeMachine(id); };
    auto running = runRelayAction(host, *container, std::move(action), kitL10n(host).cliRevoked());
    co_await std::move(running);
}

// Asks nothing, so there is no wait before the action is handed over, and the view's window and
// container can be used directly. The session id is taken by value because a coroutine's reference
// parameter could dangle once it suspends.
QCoro::Task<> CliMachineDetail::endSession(QString sessionId)
{
    auto actions = container_.read(relayMachineActionsProvider);
    const QString id = machine_.id;
    // Both ids are captured by value: the session is addressed by machine and session id together,
    // and the request may still be running when the list reloads and this view is replaced.
    std::function<QCoro::Task<>()> action = [actions, id, sessionId]() -> QCoro::Task<> {
        co_await actions->endSession(id, sessionId);
    };
    auto running = runRelayAction(window(), container_, std::move(action), kitL10n(this).cliSessionEnded());
    co_await std::move(running);
}

} // namespace qm

/*
 * Runs the pairing dialog for a CLI machine as two stages in one widget: code entry, then a review
 * once a lookup has filled request_. The state lives in a few members (code text, request, draft,
 * days, busy flag, error), and rebuild() discards the content and builds it again from them, so a
 * handler changes the members first and calls rebuild() afterwards. lookup(), approve() and deny()
 * are coroutines that hold a QPointer to the dialog, because it can close while they wait.
 * Approval passes through the second factor dialog, which is handed the callback that sends the
 * draft.
 */
#include "ui/screens/cli/cli_activation.h"

#include "providers/container_handle.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/relay_machine_actions.h"
#include "l10n/generated/app_localizations.h"
#include "core/contracts/relay_machine_actions.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/cli/cli_fact_row.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/cli_second_factor.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// The bordered warning above the choices.
class WarningBox : public QWidget {
public:
    WarningBox(const QString& text, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("relay-warning"));
        const Qm tokens = qm(parent);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* icon = new QmIconView(QmIcons::alert(), 16, this);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* label = new QmWrappedLabel(text, [](const Qm& t) { return t.type.small(); }, this);
        row->addWidget(label, 1);
        setAccessibleName(text);
    }

protected:
    // The half pixel inset puts the 1 px border on pixel centres; drawn on the bare rect, the
    // antialiased stroke would blur and lose its outer half to clipping. A box of 100 by 40 is
    // outlined from 0.5 to 99.5 across and from 0.5 to 39.5 down. The colours are read at each
    // paint, so a repaint shows the current theme.
    void paintEvent(QPaintEvent*) override
    {
        const Qm tokens = qm(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = tokens.colors.warning;
        fill.setAlphaF(0.08);
        painter.setBrush(fill);
        painter.setPen(QPen(tokens.colors.warning, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

} // namespace

// The list order is the order in the select. For a setup machine 0 fails the lower bound, which
// leaves 1, 7, 30, 90, 365; other kinds get all six, with 0 last.
QList<int> cliExpiryChoicesFor(CliMachineKind kind)
{
    const QList<int> all{1, 7, 30, 90, 365, 0};
    if (kind != CliMachineKind::setup) {
        return all;
    }
    QList<int> setup;
    for (const int days : all) {
        if (days >= 1 && days <= 365) {
            setup << days;
        }
    }
    return setup;
}

// Three values have texts of their own: 0, 1 and 365. The rest show as a number of days, so 7 and
// 90 take the last line, as would a value that the select does not offer.
QString cliExpiryLabel(const AppLocalizations& l10n, int days)
{
    if (days == 0) {
        return l10n.cliExpiryNever();
    }
    if (days == 1) {
        return l10n.cliExpiryDay();
    }
    if (days == 365) {
        return l10n.cliExpiryYear();
    }
    return l10n.cliExpiryDays(days);
}

// The fallback matters because approve() refuses a draft without scopes: a request that names none
// still opens on a selection that can be approved as it stands.
CliScopeDraft cliInitialDraft(const CliScopes& requested)
{
    CliScopeDraft draft;
    draft.scopes = requested.empty() ? CliScopes{CliScope::hosts, CliScope::snippets} : requested;
    draft.access = CliAccess::read;
    draft.policy = CliPolicyData{};
    draft.policy.maxTimeoutSeconds = 60;
    return draft;
}

namespace {
// Each item carries its day count as its value, so the select hands back days that can be stored
// without any mapping.
QList<QmMenuItem<int>> expiryItems(const AppLocalizations& l10n, CliMachineKind kind)
{
    QList<QmMenuItem<int>> items;
    for (const int days : cliExpiryChoicesFor(kind)) {
        items.append({days, QmMenuEntry{cliExpiryLabel(l10n, days)}});
    }
    return items;
}
} // namespace

CliExpirySelect::CliExpirySelect(const AppLocalizations& l10n, int days, std::function<void(const int&)> onChanged,
                                 CliMachineKind kind, QWidget* parent)
    : QmSelect<int>(days, expiryItems(l10n, kind), std::move(onChanged), false, parent)
{
    // setExpiryDays() finds the select by this name. The items were fixed for one machine kind at
    // construction, so another kind needs a new select.
    setObjectName(QStringLiteral("relay-expiry-select"));
    setFixedWidth(200);
}

CliActivationDialog::CliActivationDialog(providers::ProviderContainer& container, std::optional<QString> initialCode,
                                         QWidget* parent)
    : QWidget(parent), container_(container), code_(new QmTextController(initialCode.value_or(QString()), this)),
      draft_(cliInitialDraft({}))
{
    // The draft set above is only a placeholder: lookup() replaces it with one made from the
    // scopes that the machine requested.
    setObjectName(QStringLiteral("relay-activation-dialog"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The review stage depends on the vault for its editor and its approve button. Only a change
    // into or out of unlocked rebuilds it; a move between two other states does not, and a missing
    // previous value counts as not unlocked. During code entry nothing shown depends on the vault,
    // so the field is left alone.
    subscriptions_.push_back(container_.listen(vaultStatusProvider, [this](const auto& previous, const VaultStatus& next) {
        const bool was = previous && *previous == VaultStatus::unlocked;
        if (was != (next == VaultStatus::unlocked) && request_) {
            rebuild();
        }
    }));
    rebuild();
    if (initialCode && !initialCode->trimmed().isEmpty()) {
        // Started from the event loop, so the constructor has returned and the dialog can be
        // placed in its route before lookup() rebuilds and refits it. With the dialog as context,
        // the call is dropped if the dialog is deleted first. An initial code of spaces only stays
        // in the field and is not looked up.
        QTimer::singleShot(0, this, [this] { lookup(); });
    }
}

void CliActivationDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // 48 is the stage's left and right margin of 24 each, so the fact rows turn wide at a dialog
    // width of 408 and narrow at 407. The rows are touched only when that limit is crossed; the
    // stored flag also gives rows built later their starting layout.
    const bool wide = width() - 48 >= 360;
    if (wide != wideFacts_) {
        wideFacts_ = wide;
        for (auto* row : findChildren<CliFactRow*>()) {
            row->setWide(wide);
        }
    }
}

// Updates the select in place instead of calling rebuild(), which would replace the whole review
// stage and lose its scroll position. The select's own change handler ends here too, so days_ is
// the one value that approve() reads.
void CliActivationDialog::setExpiryDays(int days)
{
    days_ = days;
    if (auto* select = findChild<CliExpirySelect*>(QStringLiteral("relay-expiry-select"))) {
        select->setValue(days);
    }
}

// Works like setExpiryDays(): the draft is stored and pushed into the editor if there is one. With
// no editor, during code entry or with a locked vault, the draft is kept and the next editor
// starts from it.
void CliActivationDialog::setDraft(CliScopeDraft draft)
{
    draft_ = std::move(draft);
    if (auto* editor = findChild<RelayPolicyEditor*>(QStringLiteral("relay-policy-editor"))) {
        editor->setDraft(draft_);
    }
}

void CliActivationDialog::rebuild()
{
    // Must be read before the old content is retired, since the field that holds the focus goes
    // with it. On the first call content_ is null and the answer is false.
    const bool hadFocus = content_ && content_->findChild<QmTextField*>(QStringLiteral("relay-code"))
                          && content_->findChild<QmTextField*>(QStringLiteral("relay-code"))->isFieldFocused();
    retireCliView(content_);
    content_ = new QWidget(this);
    layout_->addWidget(content_);
    auto* outer = new QVBoxLayout(content_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // request_ alone decides the stage, here and for the margins, buttons and focus below.
    QWidget* stage = request_ ? buildReviewStage(content_) : buildCodeStage(content_);
    if (request_) {
        auto* area = new QScrollArea(content_);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->setAutoFillBackground(false);
        area->setWidget(stage);
        stage->setAutoFillBackground(false);
        // The buttons stay in the window: the review scrolls above them.
        const int room = (window() != nullptr ? window()->height() : 800) - 200;
        // The room is the window height less 200, held between 200 and 560, and never more than
        // the stage wants. A window of 700 gives a minimum of 500, one of 900 gives 560 and one of
        // 300 gives 200; a stage that needs only 180 gets 180.
        area->setMinimumHeight(std::min(std::max(200, std::min(560, room)), stage->sizeHint().height()));
        outer->addWidget(area, 1);
        outer->addWidget(makeDivider(content_));
    } else {
        outer->addWidget(stage);
    }

    const AppLocalizations& l10n = kitL10n(this);
    auto* buttons = new QmWrapLayout(nullptr, 8, Qt::AlignRight);
    auto* buttonBox = new QWidget(content_);
    buttonBox->setLayout(buttons);
    buttonBox->setContentsMargins(24, request_ ? 12 : 0, 24, 20);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, buttonBox);
    cancel->setObjectName(QStringLiteral("relay-cancel"));
    cancel->setOnPressed([this] { QmRoute::popFrom(this); });
    cancel->setSurfaceEnabled(!busy_);
    buttons->addWidget(cancel);
    if (!request_) {
        auto* next = new QmButton(l10n.cliContinue(), QmButtonVariant::primary, buttonBox);
        next->setObjectName(QStringLiteral("relay-code-ok"));
        next->setBusy(busy_);
        next->setOnPressed([this] { lookup(); });
        buttons->addWidget(next);
    } else {
        auto* denyButton = new QmButton(l10n.cliDeny(), QmButtonVariant::secondary, buttonBox);
        denyButton->setObjectName(QStringLiteral("relay-deny"));
        denyButton->setOnPressed([this] { deny(); });
        denyButton->setSurfaceEnabled(!busy_);
        buttons->addWidget(denyButton);
        auto* approveButton = new QmButton(l10n.cliApprove(), QmButtonVariant::primary, buttonBox);
        approveButton->setObjectName(QStringLiteral("relay-approve"));
        approveButton->setBusy(busy_);
        approveButton->setOnPressed([this] { approve(); });
        // The vault state is read once, as the button is built; the listener in the constructor
        // rebuilds the stage when it changes.
        approveButton->setSurfaceEnabled(container_.read(vaultStatusProvider) == VaultStatus::unlocked);
        buttons->addWidget(approveButton);
    }
    outer->addWidget(buttonBox);
    // An idle code stage takes the focus each time it is built, so after a failed lookup the user
    // can correct the code at once. The review stage has no such field, and the search then finds
    // nothing.
    if (hadFocus || (!request_ && !busy_)) {
        if (auto* field = content_->findChild<QmTextField*>(QStringLiteral("relay-code"))) {
            field->focusEditor();
        }
    }
    // The stages differ in height, and so does a stage with or without an error, so the route is
    // fitted after everything is in place.
    refitRoute(this);
}

QWidget* CliActivationDialog::buildCodeStage(QWidget* parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    auto* stage = new QWidget(parent);
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(new QmWrappedLabel(l10n.cliActivateTitle(), [](const Qm& t) { return t.type.title(); }, stage));
    layout->addWidget(new QmWrappedLabel(l10n.cliCodeHelp(), [](const Qm& t) { return t.type.smallMuted(); }, stage));
    auto* field = new QmTextField(true, true, stage);
    field->setObjectName(QStringLiteral("relay-code"));
    // The controller belongs to the dialog and not to the field, so the typed code survives each
    // rebuild().
    field->setController(code_);
    field->setLabel(l10n.cliCodeLabel());
    field->setHint(QStringLiteral("XXXX-XXXX"));
    field->setMaxLines(1);
    field->setTextCapitalization(QmTextCapitalization::characters);
    field->setPasteable(true);
    field->setCopyable(false);
    field->setError(error_.value_or(QString()));
    field->setFieldEnabled(!busy_);
    field->setOnSubmitted([this](const QString&) { lookup(); });
    layout->addWidget(field);
    return stage;
}

QWidget* CliActivationDialog::buildReviewStage(QWidget* parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    // Requires request_ to be set; rebuild() takes this path only then.
    const RelayActivationInfo& info = *request_;
    auto* stage = new QWidget(parent);
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* title = new QmWrappedLabel(l10n.cliApproveTitle(cliPlainName(info.name)), [](const Qm& t) { return t.type.title(); }, stage);
    title->setObjectName(QStringLiteral("relay-approve-title"));
    titleRow->addWidget(title, 1);
    if (info.kind == CliMachineKind::setup) {
        titleRow->addWidget(new QmBadge(l10n.cliKindSetup(), false, stage), 0, Qt::AlignVCenter);
    }
    layout->addLayout(titleRow);

    // All fact values pass through cliPlainName() here, because they come from what the machine
    // says about itself. The key becomes the row's object name.
    auto fact = [&](const QString& key, const QString& label, const QString& value, bool mono) {
        auto* row = new CliFactRow(label, cliPlainName(value), mono, 130, stage);
        row->setObjectName(key);
        row->setWide(wideFacts_);
        layout->addWidget(row);
    };
    fact(QStringLiteral("relay-fact-name"), l10n.cliFieldName(), info.name, false);
    fact(QStringLiteral("relay-fact-platform"), l10n.cliFieldPlatform(), relayPlatformLabel(info.platform, info.arch), false);
    // Address and hostname are optional in the request; an absent one gets no row instead of an
    // empty one.
    if (info.ip) {
        fact(QStringLiteral("relay-fact-ip"), l10n.cliFieldIp(), *info.ip, true);
    }
    if (info.hostname) {
        fact(QStringLiteral("relay-fact-hostname"), l10n.cliFieldHostname(), *info.hostname, true);
    }
    fact(QStringLiteral("relay-fingerprint"), l10n.cliFieldFingerprint(), info.fingerprint, true);
    layout->addWidget(new WarningBox(l10n.cliWarning(), stage));

    // Scopes, policy and expiry can be edited only with the vault unlocked. Otherwise a note takes
    // their place, while the facts above and the deny button stay usable.
    if (container_.read(vaultStatusProvider) == VaultStatus::unlocked) {
        auto* editor = new RelayPolicyEditor(container_, draft_, stage);
        // Each edit is copied into draft_ at once, so it outlives the editor when a rebuild()
        // replaces it, for instance after the vault was locked and unlocked.
        connect(editor, &RelayPolicyEditor::draftChanged, this, [this](const CliScopeDraft& next) { setDraft(next); });
        layout->addWidget(editor);
        layout->addWidget(new QmSectionTitle(l10n.cliExpiryTitle(), false, nullptr, stage));
        auto* select = new CliExpirySelect(l10n, days_, [this](const int& days) { setExpiryDays(days); }, info.kind, stage);
        layout->addWidget(select);
        if (info.kind == CliMachineKind::setup) {
            layout->addWidget(new QmWrappedLabel(l10n.cliSetupHint(), [](const Qm& t) { return t.type.smallMuted(); }, stage));
        }
    } else {
        auto* note = new CliVaultLockedNote(container_, stage);
        connect(note, &CliVaultLockedNote::closeRequested, this, [this] { QmRoute::popFrom(this); });
        layout->addWidget(note);
    }
    QmTextStyle errorStyle = tokens.type.small();
    errorStyle.color = tokens.colors.danger;
    auto* error = makeWrappedLabel(error_.value_or(QString()), errorStyle, stage);
    error->setObjectName(QStringLiteral("relay-error"));
    error->setVisible(error_.has_value());
    layout->addWidget(error);
    return stage;
}

QCoro::Task<> CliActivationDialog::lookup()
{
    // Trimming serves only the test for an empty code; the text goes to the service as typed.
    const QString typed = code_->text();
    if (busy_ || typed.trimmed().isEmpty()) {
        co_return;
    }
    auto actions = container_.read(relayMachineActionsProvider);
    if (!actions) {
        co_return;
    }
    QPointer<CliActivationDialog> self(this);
    // Set before the first wait: a second press or Enter then returns at the test above, and the
    // rebuilt stage shows its field disabled.
    busy_ = true;
    error_.reset();
    rebuild();
    std::exception_ptr failure;
    try {
        auto looking = actions->lookupActivation(typed);
        RelayActivationInfo info = co_await std::move(looking);
        if (self) {
            request_ = std::move(info);
            draft_ = cliInitialDraft(request_->requestedScopes);
            // The kind is known only now, and the days chosen so far may not be on offer for it. A
            // value of 0 with a setup request becomes 90, while 30 is kept.
            if (!cliExpiryChoicesFor(request_->kind).contains(days_)) {
                days_ = 90;
            }
        }
    } catch (const AccountException&) {
        // Kept for later, so that the test for a closed dialog comes before any text is made from
        // it. Other exceptions go on to the caller, but busy_ is cleared first or the dialog would
        // stay locked.
        failure = std::current_exception();
    } catch (...) {
        if (self) {
            busy_ = false;
            rebuild();
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        error_ = relayErrorText(kitL10n(this), failure);
    }
    busy_ = false;
    // Shows the review stage after a success, or the code stage with its error after a failure.
    rebuild();
}

QCoro::Task<> CliActivationDialog::approve()
{
    if (!request_ || busy_) {
        co_return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    // Refused here, before the second factor is asked for, so the user does not spend a factor on
    // a request with no scopes.
    if (draft_.scopes.empty()) {
        error_ = l10n.cliScopeEmpty();
        rebuild();
        co_return;
    }
    auto actions = container_.read(relayMachineActionsProvider);
    if (!actions) {
        co_return;
    }
    error_.reset();
    rebuild();
    // Everything needed after the wait is held or copied here. The dialog may close while the
    // factor is asked for, and the callback sends the draft and days as they were when approve was
    // pressed, even if they change later.
    QPointer<CliActivationDialog> self(this);
    const providers::ContainerHandle held(container_);
    const RelayActivationInfo info = *request_;
    const CliScopeDraft draft = draft_;
    const int days = days_;
    CliFactorAction onFactor = [actions, info, draft, days](CliSecondFactor factor) -> QCoro::Task<> {
        // The clock is read when the factor arrives, not when approve was pressed, so time spent
        // on the factor does not shorten the access. The expiry is worked out afresh if the
        // callback runs again.
        const std::optional<UtcTime> expiry = cliExpiryFrom(days, nowUtc());
        auto approving = actions->approveActivation(info, draft.access, expiry, draft.policy, draft.scopes, std::move(factor));
        co_await std::move(approving);
    };
    const QString name = cliPlainName(info.name);
    auto asking = showCliSecondFactorDialog(this, container_, std::move(onFactor), l10n.cliApproveTitle(name));
    const bool approved = co_await std::move(asking);
    // Without approval the dialog stays open with its request and draft, ready for another try or
    // a denial.
    if (!approved || !self) {
        co_return;
    }
    // The handle is asked again because the container may have gone during the wait. Invalidating
    // makes the machine list load anew with the approved machine.
    if (auto* container = held.get()) {
        container->invalidate(relayMachinesProvider);
    }
    // Window and text are fetched before the pop, while the dialog is still in its window; the
    // toast belongs to the window and outlasts the dialog.
    QWidget* window = this->window();
    const QString toast = kitL10n(this).cliApproved(name);
    QmRoute::popFrom(this);
    QmToasts::show(window, toast);
}

// Denying needs neither a second factor nor an unlocked vault. busy_ stays set until one of the
// two handlers below clears it: success closes the dialog with a toast, failure keeps the review
// open with the error under it.
QCoro::Task<> CliActivationDialog::deny()
{
    if (!request_ || busy_) {
        co_return;
    }
    auto actions = container_.read(relayMachineActionsProvider);
    if (!actions) {
        co_return;
    }
    QPointer<CliActivationDialog> self(this);
    busy_ = true;
    rebuild();
    auto denying = actions->denyActivation(request_->id);
    auto settling = settle(
        self, std::move(denying),
        [this] {
            busy_ = false;
            QWidget* window = this->window();
            const QString toast = kitL10n(this).cliDenied();
            QmRoute::popFrom(this);
            QmToasts::show(window, toast);
        },
        [this](const Failure& failure) {
            busy_ = false;
            error_ = relayErrorText(kitL10n(this), failure.error());
            rebuild();
        });
    co_await settling;
}

QCoro::Task<> showRelayActivationDialog(QWidget* context, providers::ProviderContainer& container,
                                        std::optional<QString> initialCode)
{
    // Tested before opening, since lookup() returns without a word when there is no service.
    if (!container.read(relayMachineActionsProvider)) {
        co_return;
    }
    // The container is captured by reference and must outlive the dialog; the code is copied.
    std::function<QWidget*(QWidget*)> build = [&container, initialCode](QWidget* route) -> QWidget* {
        return new CliActivationDialog(container, initialCode, route);
    };
    auto shown = showCliModal(context, std::move(build), 600);
    co_await std::move(shown);
}

} // namespace qm

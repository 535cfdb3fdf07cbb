/*
 * Lets the user edit what a paired machine may do: its scopes, its access level and the hosts,
 * snippets and commands it may use. The draft is a plain value. Small steps turn one draft into
 * the next, the editor reports the result by signal, and the dialog stores it and hands it back
 * through setDraft(), which redraws. The editor replaces its own copy only there, so what it shows
 * is what the owner accepted. The dialog takes its first draft once the vault is unlocked, and
 * saving asks for a second factor when the draft widens the machine's rights.
 */
#include "ui/screens/cli/relay_policy_editor.h"

#include "providers/container_handle.h"
#include "core/contracts/relay_machine_actions.h"
#include "core/contracts/vault_items.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/cli_second_factor.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// This order is the one the user sees, both for the check boxes in the editor and for the labels
// in cliScopeSummary(). A scope left out here would have no box and no place in the summary.
constexpr CliScope kScopes[] = {CliScope::hosts, CliScope::snippets, CliScope::sessions, CliScope::mcp};
// Order of the entries in the match menu next to the pattern field.
constexpr RelayCommandMatch kMatches[] = {RelayCommandMatch::glob, RelayCommandMatch::exact, RelayCommandMatch::prefix};

// A row that toggles its check box from anywhere on it.
class CheckRow : public QWidget {
public:
    // The label belongs to the check box itself, the detail takes the free width in the middle and
    // the trailing text sits at the right edge. The box's object name is the key, so a row is
    // found by its item's id.
    CheckRow(const QString& key, bool ticked, const QString& label, const std::optional<QString>& detail,
             const std::optional<QString>& trailing, std::function<void(bool)> onChanged, QWidget* parent)
        : QWidget(parent)
    {
        const Qm tokens = qm(parent);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(8);
        box_ = new QmCheckbox(ticked, std::move(onChanged), cliPlainName(label), this);
        box_->setObjectName(key);
        row->addWidget(box_, 0);
        // Without a detail, a stretch takes its place. Either way one item fills the middle, so
        // the trailing text stays at the right edge in every row.
        if (detail && !detail->isEmpty()) {
            auto* address = new QmElidedLabel(cliPlainName(*detail), cliMutedMono, this);
            row->addWidget(address, 1);
        } else {
            row->addStretch(1);
        }
        if (trailing) {
            row->addWidget(new QmElidedLabel(cliPlainName(*trailing), [](const Qm& t) { return t.type.smallMuted(); }, this), 0);
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A click on the box goes to the box directly, as it is a child widget. This handler
        // serves the rest of the row by replaying a full click on the box at its point (4, 4), so
        // the box's own toggle logic and callback are the one path for a change.
        if (event->button() == Qt::LeftButton) {
            // The box reports the change; the owner redraws from the new draft.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), box_->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), box_->mapToGlobal(QPointF(4, 4)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            // sendEvent() delivers at once and does not take ownership, so both events can live on
            // the stack. The callback may make the owner replace the whole list, this row
            // included, so nothing of the row is touched after the release.
            QCoreApplication::sendEvent(box_, &press);
            QCoreApplication::sendEvent(box_, &release);
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    QmCheckbox* box_ = nullptr;
};

QLabel* mutedSmall(const QString& text, QWidget* parent)
{
    return new QmWrappedLabel(text, [](const Qm& t) { return t.type.smallMuted(); }, parent);
}

// Wraps the content in a vertical scroll area as tall as the content, but no taller than
// maxHeight. The content may come without a parent, since setWidget() takes ownership of it.
QWidget* scrollBox(QWidget* content, int maxHeight, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    // setWidget() switches the content's background fill on, so it has to be switched off after
    // that call, not before, for the surface behind to show through.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    // Measured once, here. With a limit of 200, content of 120 gives 120 and content of 500 gives
    // 200 and scrolls. Empty content gives 1. A caller that fills the content later must set the
    // height again, as rebuildHosts() does.
    const int wanted = content->sizeHint().height();
    area->setFixedHeight(std::min(maxHeight, std::max(wanted, 1)));
    return area;
}

} // namespace

// Returns a changed copy and leaves this draft alone. An argument of nullopt keeps the present
// value, whereas an empty scope set is a real value and clears the scopes.
CliScopeDraft CliScopeDraft::copyWith(std::optional<CliScopes> nextScopes, std::optional<CliAccess> nextAccess,
                                      std::optional<CliPolicyData> nextPolicy) const
{
    CliScopeDraft out = *this;
    if (nextScopes) {
        out.scopes = std::move(*nextScopes);
    }
    if (nextAccess) {
        out.access = *nextAccess;
    }
    if (nextPolicy) {
        out.policy = std::move(*nextPolicy);
    }
    return out;
}

QString cliScopeLabel(const AppLocalizations& l10n, CliScope scope)
{
    switch (scope) {
    case CliScope::hosts: return l10n.cliScopeHosts();
    case CliScope::snippets: return l10n.cliScopeSnippets();
    case CliScope::sessions: return l10n.cliScopeSessions();
    case CliScope::mcp: return l10n.cliScopeMcp();
    }
    // Reached only by a value outside the listed scopes; the caller then gets an empty text.
    return {};
}

QString cliScopeHint(const AppLocalizations& l10n, CliScope scope)
{
    switch (scope) {
    case CliScope::hosts: return l10n.cliScopeHostsHint();
    case CliScope::snippets: return l10n.cliScopeSnippetsHint();
    case CliScope::sessions: return l10n.cliScopeSessionsHint();
    case CliScope::mcp: return l10n.cliScopeMcpHint();
    }
    return {};
}

// Builds one line from the scope labels and the access level. The labels follow kScopes, not the
// set's own order: a set with mcp and hosts and read access gives the hosts label, a comma, the
// mcp label, the dot and the read label. With no scope, the text for nothing stands in place of
// the labels.
QString cliScopeSummary(const AppLocalizations& l10n, const CliScopes& scopes, CliAccess access)
{
    QStringList labels;
    for (const CliScope scope : kScopes) {
        if (scopes.contains(scope)) {
            labels << cliScopeLabel(l10n, scope);
        }
    }
    const QString what = labels.isEmpty() ? l10n.cliScopeNothing() : labels.join(QStringLiteral(", "));
    return what + QStringLiteral(" · ") + (access == CliAccess::full ? l10n.cliAccessFull() : l10n.cliAccessRead());
}

QString cliMatchLabel(const AppLocalizations& l10n, RelayCommandMatch match)
{
    switch (match) {
    case RelayCommandMatch::glob: return l10n.cliMatchGlob();
    case RelayCommandMatch::exact: return l10n.cliMatchExact();
    case RelayCommandMatch::prefix: return l10n.cliMatchPrefix();
    }
    return {};
}

// Offers the fixed steps plus the current value when it is not one of them, so that the select
// always has an entry for what is set. For example, 45 gives 10, 30, 45, 60 and so on, nine
// entries in all, while 300 leaves the eight as they are.
QList<int> cliDurationChoices(int current)
{
    QList<int> choices{10, 30, 60, 120, 300, 600, 1800, 3600};
    if (!choices.contains(current)) {
        choices.append(current);
    }
    // The current value was appended at the end, so the list is sorted to put it in its place.
    std::sort(choices.begin(), choices.end());
    return choices;
}

QString cliDurationLabel(const AppLocalizations& l10n, int seconds)
{
    // Labels are in seconds below one minute and in minutes from there on, with no step for hours:
    // 30 is shown as 30 seconds, 60 as 1 minute and 3600 as 60 minutes.
    return seconds >= 60 ? l10n.cliMinutes(seconds / 60) : l10n.cliSeconds(seconds);
}

namespace CliDraftSteps {

// Changes the scope set alone. The policy keeps its host and snippet lists when their scope is
// unticked, so ticking the scope again within the same draft brings the earlier choice back.
CliScopeDraft toggleScope(const CliScopeDraft& draft, CliScope scope, bool ticked)
{
    CliScopes scopes = draft.scopes;
    if (ticked) {
        scopes.insert(scope);
    } else {
        scopes.erase(scope);
    }
    return draft.copyWith(scopes);
}

namespace {
// Takes the list by value, so the draft it came from is not changed. A ticked id goes to the end,
// and unticking removes every copy of it.
QStringList toggled(QStringList ids, const QString& id, bool ticked)
{
    if (ticked) {
        ids.append(id);
    } else {
        ids.removeAll(id);
    }
    return ids;
}
} // namespace

CliScopeDraft toggleHost(const CliScopeDraft& draft, const QString& hostId, bool ticked)
{
    CliPolicyDataChanges changes;
    // Only the field set in the changes object is meant to differ; the policy's own copyWith()
    // carries the rest over.
    changes.hostIds = toggled(draft.policy.hostIds, hostId, ticked);
    return draft.copyWith(std::nullopt, std::nullopt, draft.policy.copyWith(changes));
}

CliScopeDraft toggleSnippet(const CliScopeDraft& draft, const QString& snippetId, bool ticked)
{
    CliPolicyDataChanges changes;
    changes.snippetIds = toggled(draft.policy.snippetIds, snippetId, ticked);
    return draft.copyWith(std::nullopt, std::nullopt, draft.policy.copyWith(changes));
}

// Adds the shown hosts to those already chosen instead of replacing them, so hosts that the filter
// hides at the moment stay chosen. With b chosen and a and b shown, the result is b, a: earlier
// choices keep their place and duplicates are dropped.
CliScopeDraft selectHosts(const CliScopeDraft& draft, const QStringList& shownIds)
{
    QStringList ids;
    for (const QString& id : draft.policy.hostIds + shownIds) {
        if (!ids.contains(id)) {
            ids.append(id);
        }
    }
    CliPolicyDataChanges changes;
    changes.hostIds = ids;
    return draft.copyWith(std::nullopt, std::nullopt, draft.policy.copyWith(changes));
}

// Clears the whole list, including hosts that the filter hides. In that it differs from
// selectHosts(), which is given the shown ids.
CliScopeDraft selectNoHost(const CliScopeDraft& draft)
{
    CliPolicyDataChanges changes;
    changes.hostIds = QStringList();
    return draft.copyWith(std::nullopt, std::nullopt, draft.policy.copyWith(changes));
}

// Has three outcomes that the caller tells apart: nullopt for a blank pattern, the same draft for
// a rule that is already there, and a draft with the rule at the end otherwise.
std::optional<CliScopeDraft> addRule(const CliScopeDraft& draft, const QString& pattern, RelayCommandMatch match)
{
    // The trimmed text is what gets compared and stored, so a pattern typed with spaces around it
    // counts as the same rule as the one without.
    const QString trimmed = pattern.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const RelayCommandRule rule{trimmed, match};
    auto rules = draft.policy.commands;
    if (std::find(rules.begin(), rules.end(), rule) != rules.end()) {
        return draft;
    }
    rules.push_back(rule);
    CliPolicyDataChanges changes;
    changes.commands = rules;
    return draft.copyWith(std::nullopt, std::nullopt, draft.policy.copyWith(changes));
}

// Finds the rule by value, not by its position, so a row's button does not depend on an index that
// shifts when other rules are removed. A rule that is no longer there leaves the list as it was.
CliScopeDraft removeRule(const CliScopeDraft& draft, const RelayCommandRule& rule)
{
    auto rules = draft.policy.commands;
    rules.erase(std::remove(rules.begin(), rules.end(), rule), rules.end());
    CliPolicyDataChanges changes;
    changes.commands = rules;
    return draft.copyWith(std::nullopt, std::nullopt, draft.policy.copyWith(changes));
}

} // namespace CliDraftSteps

// ---- RelayPolicyEditor --------------------------------------------------------------------------

RelayPolicyEditor::RelayPolicyEditor(providers::ProviderContainer& container, CliScopeDraft draft, QWidget* parent)
    : QWidget(parent), container_(container), draft_(std::move(draft)),
      pattern_(new QmTextController(QString(), this)), filter_(new QmTextController(QString(), this))
{
    // The two text controllers belong to the editor and not to content_, which rebuild() replaces.
    // That is why a half-typed pattern or filter survives a redraw.
    setObjectName(QStringLiteral("relay-policy-editor"));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    // A change in the vault's items or its lock state can alter the lists of hosts and snippets,
    // so either one redraws the editor from the same draft.
    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(vaultRevisionProvider, again));
    subscriptions_.push_back(container_.listen(vaultStatusProvider, again));
    rebuild();
}

void RelayPolicyEditor::setDraft(const CliScopeDraft& draft)
{
    // The owner may pass the draft on every redraw of its own, changed or not. Stopping here when
    // it is equal avoids throwing the widgets away for nothing.
    if (draft == draft_) {
        return;
    }
    draft_ = draft;
    rebuild();
}

// Only tells the owner. draft_ stays as it is until the owner answers with setDraft(); an owner
// that ignores the signal leaves the editor showing the old draft.
void RelayPolicyEditor::report(const CliScopeDraft& next)
{
    Q_EMIT draftChanged(next);
}

// Uses the same helper and the same filter text as rebuildHosts(), so the link for choosing the
// shown hosts acts on exactly the hosts in the list. The two calls have to stay alike.
QStringList RelayPolicyEditor::shownHostIds() const
{
    auto vault = container_.read(vaultProvider);
    QStringList ids;
    for (const auto& host : cliShownHosts<HostItem, GroupItem>(vault->allOf<HostItem>(), vault->allOf<GroupItem>(),
                                                               filter_->text())) {
        ids << host->id;
    }
    return ids;
}

void RelayPolicyEditor::addRule()
{
    const auto next = CliDraftSteps::addRule(draft_, pattern_->text(), match_);
    // A blank pattern leaves the field as it is.
    if (!next) {
        return;
    }
    // The field is emptied for a duplicate as well, since the rule is in the list already. Only a
    // draft that really changed is reported. The text is cleared first, because the report can
    // lead to a rebuild that shows the field again.
    pattern_->setText(QString());
    if (!(*next == draft_)) {
        report(*next);
    }
}

void RelayPolicyEditor::selectShownHosts()
{
    report(CliDraftSteps::selectHosts(draft_, shownHostIds()));
}

void RelayPolicyEditor::setRuleMatch(RelayCommandMatch match)
{
    // The match kind chosen for the next rule is state of the editor and not part of the draft. It
    // is therefore redrawn here directly, with no report to the owner.
    match_ = match;
    rebuild();
}

void RelayPolicyEditor::setMaxDuration(int seconds)
{
    CliPolicyDataChanges changes;
    changes.maxTimeoutSeconds = seconds;
    report(draft_.copyWith(std::nullopt, std::nullopt, draft_.policy.copyWith(changes)));
}

// Turning the switch off takes effect at once; turning it on needs a confirmation first. The draft
// changes only through report(), so until the user agrees the owner still holds the old value.
QCoro::Task<> RelayPolicyEditor::setAllowAny(bool on)
{
    CliPolicyDataChanges changes;
    changes.allowAnyCommand = on;
    if (!on) {
        report(draft_.copyWith(std::nullopt, std::nullopt, draft_.policy.copyWith(changes)));
        co_return;
    }
    // The dialog or this editor can be gone by the time the question is answered, so no member may
    // be touched after the await before this pointer is checked.
    QPointer<RelayPolicyEditor> self(this);
    const AppLocalizations& l10n = kitL10n(this);
    auto asking = confirmQm(this, l10n.actionCancel(), l10n.cliAllowAnyConfirm(), l10n.cliAllowAnyTitle(),
                            l10n.cliAllowAnyBody());
    const bool confirmed = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    if (confirmed) {
        // Built from draft_ as it is now, after the await, so a change that arrived while the
        // question was open is kept.
        report(draft_.copyWith(std::nullopt, std::nullopt, draft_.policy.copyWith(changes)));
    } else {
        // The switch moved under the finger: put it back.
        rebuild();
    }
}

void RelayPolicyEditor::rebuild()
{
    // Focus is read before the old view is retired, because the fields go away with it. It is
    // given back at the end to the new fields of the same object names; without this, a redraw
    // would take the user out of the field while typing.
    const bool hadPatternFocus = content_ && content_->findChild<QmTextField*>(QStringLiteral("relay-rule-pattern"))
                                 && content_->findChild<QmTextField*>(QStringLiteral("relay-rule-pattern"))->isFieldFocused();
    const bool hadFilterFocus = content_ && content_->findChild<QmTextField*>(QStringLiteral("cli-hosts-filter"))
                                && content_->findChild<QmTextField*>(QStringLiteral("cli-hosts-filter"))->isFieldFocused();
    // On the first call there is no view yet and content_ is null.
    retireCliView(content_);
    // These three point into the view just retired. They are set again only if the hosts section
    // is built; otherwise they stay null, and that is how rebuildHosts() knows that there is no
    // list to fill.
    hostList_ = nullptr;
    hostListLayout_ = nullptr;
    selectAll_ = nullptr;
    content_ = new QWidget(this);
    outer_->addWidget(content_);
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    layout->addWidget(new QmSectionTitle(l10n.cliScopeTitle(), true, nullptr, content_));
    for (const CliScope scope : kScopes) {
        auto* row = new QWidget(content_);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(2);
        auto* box = new QmCheckbox(draft_.scopes.contains(scope), [this, scope](bool ticked) {
            report(CliDraftSteps::toggleScope(draft_, scope, ticked));
        }, cliScopeLabel(l10n, scope), row);
        box->setObjectName(QStringLiteral("cli-scope-") + QString::fromLatin1(enumName(scope)));
        rowLayout->addWidget(box);
        auto* hint = mutedSmall(cliScopeHint(l10n, scope), row);
        // Indents the hint by the box's side plus 8, so that it lines up under the label and not
        // under the box.
        hint->setContentsMargins(box->boxSide() + 8, 0, 0, 0);
        rowLayout->addWidget(hint);
        layout->addWidget(row);
    }

    layout->addWidget(new QmSectionTitle(l10n.cliAccessTitle(), false, nullptr, content_));
    auto* access = new QmSegmented<CliAccess>({CliAccess::read, CliAccess::full}, draft_.access,
                                              {l10n.cliAccessRead(), l10n.cliAccessFull()},
                                              [this](const CliAccess& next) {
                                                  // Choosing the segment that is already active is no
                                                  // change and is not reported.
                                                  if (next != draft_.access) {
                                                      report(draft_.copyWith(std::nullopt, next));
                                                  }
                                              },
                                              content_);
    access->setObjectName(QStringLiteral("cli-access"));
    auto* accessRow = new QHBoxLayout();
    accessRow->addWidget(access);
    accessRow->addStretch(1);
    layout->addLayout(accessRow);
    layout->addWidget(mutedSmall(draft_.access == CliAccess::full ? l10n.cliAccessFullHint() : l10n.cliAccessReadHint(),
                                 content_));

    // The lists depend on the scopes ticked, while the commands section further down depends on
    // the access level alone. Hidden sections lose their widgets, not their values in the draft.
    if (draft_.scopes.contains(CliScope::hosts)) {
        layout->addWidget(buildHostsSection(content_));
    }
    if (draft_.scopes.contains(CliScope::snippets)) {
        auto vault = container_.read(vaultProvider);
        auto snippets = vault->allOf<SnippetItem>();
        // Sorted without regard to case. The sort is stable, so snippets whose labels differ only
        // in case keep the vault's order and do not swap places between redraws.
        std::stable_sort(snippets.begin(), snippets.end(),
                         [](const auto& a, const auto& b) { return a->label.toLower() < b->label.toLower(); });
        layout->addWidget(new QmSectionTitle(l10n.cliSnippetsTitle(static_cast<int>(draft_.policy.snippetIds.size())),
                                             false, nullptr, content_));
        if (snippets.empty()) {
            layout->addWidget(mutedSmall(l10n.cliNoSnippetInVault(), content_));
        } else {
            // Made without a parent and filled first: scrollBox() measures the finished rows for
            // its height and then owns the list.
            auto* list = new QWidget;
            auto* listLayout = new QVBoxLayout(list);
            listLayout->setContentsMargins(0, 0, 0, 0);
            listLayout->setSpacing(0);
            for (const auto& snippet : snippets) {
                // The id is copied for the callback, which runs long after this loop has ended.
                const QString id = snippet->id;
                listLayout->addWidget(new CheckRow(QStringLiteral("relay-snippet-") + id,
                                                   draft_.policy.snippetIds.contains(id), snippet->label, std::nullopt,
                                                   std::nullopt,
                                                   [this, id](bool ticked) {
                                                       report(CliDraftSteps::toggleSnippet(draft_, id, ticked));
                                                   },
                                                   list));
            }
            layout->addWidget(scrollBox(list, 200, content_));
        }
    }
    if (draft_.access == CliAccess::full) {
        layout->addWidget(buildCommandsSection(content_));
    }
    if (hadPatternFocus) {
        // The field may be missing now, for example when access went from full to read and the
        // commands section was left out. The focus is then simply not restored.
        if (auto* field = content_->findChild<QmTextField*>(QStringLiteral("relay-rule-pattern"))) {
            field->focusEditor();
        }
    }
    if (hadFilterFocus) {
        if (auto* field = content_->findChild<QmTextField*>(QStringLiteral("cli-hosts-filter"))) {
            field->focusEditor();
        }
    }
    Q_UNUSED(tokens);
    refitRoute(this);
}

QWidget* RelayPolicyEditor::buildHostsSection(QWidget* parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto vault = container_.read(vaultProvider);
    const auto hosts = vault->allOf<HostItem>();

    auto* links = new QWidget(section);
    auto* linkRow = new QHBoxLayout(links);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(12);
    auto* all = new QmLinkButton(l10n.cliSelectShown(), links);
    all->setObjectName(QStringLiteral("cli-hosts-all"));
    auto* none = new QmLinkButton(l10n.cliSelectNone(), links);
    none->setObjectName(QStringLiteral("cli-hosts-none"));
    none->setOnPressed([this] { report(CliDraftSteps::selectNoHost(draft_)); });
    // Depends on the draft and not on the list: it stays usable while the filter hides every
    // chosen host.
    none->setSurfaceEnabled(!draft_.policy.hostIds.isEmpty());
    // Works on what the list shows: off until rebuildHosts() shows a host.
    all->setOnPressed([this] { selectShownHosts(); });
    all->setSurfaceEnabled(false);
    linkRow->addWidget(all);
    linkRow->addWidget(none);
    layout->addWidget(new QmSectionTitle(l10n.cliHostsTitle(static_cast<int>(draft_.policy.hostIds.size())), false,
                                         links, section));

    if (hosts.empty()) {
        layout->addWidget(mutedSmall(l10n.cliNoHostInVault(), section));
    } else {
        // Short lists get no filter field; it appears once the vault holds at least kFilterFrom
        // hosts, counted before any filtering.
        if (static_cast<int>(hosts.size()) >= kFilterFrom) {
            auto* filter = new QmTextField(false, false, section);
            filter->setObjectName(QStringLiteral("cli-hosts-filter"));
            filter->setController(filter_);
            filter->setHint(l10n.cliHostsFilter());
            filter->setMaxLines(1);
            filter->setSmall(true);
            // Typing refills only the host rows. A full rebuild() would replace the very field
            // that is being typed in.
            filter->setOnChanged([this](const QString&) { rebuildHosts(); });
            layout->addWidget(filter);
        }
        if (draft_.policy.hostIds.isEmpty()) {
            layout->addWidget(mutedSmall(l10n.cliHostsHint(), section));
        }
        // Still empty when it goes into the scroll box, which therefore starts with its smallest
        // height. rebuildHosts() adds the rows and sets the real height.
        hostList_ = new QWidget;
        hostListLayout_ = new QVBoxLayout(hostList_);
        hostListLayout_->setContentsMargins(0, 0, 0, 0);
        hostListLayout_->setSpacing(0);
        layout->addWidget(scrollBox(hostList_, 260, section));
    }
    layout->addWidget(mutedSmall(l10n.cliHostsCopiedHint(), section));
    // Has to be set before rebuildHosts(), which switches the link on when at least one host is
    // shown. In a vault without hosts that call returns early and the link stays off.
    selectAll_ = all;
    rebuildHosts();
    return section;
}

// Replaces the host rows for the present filter and draft without touching the rest of the editor.
// It is called when the section is built and on each change of the filter text.
void RelayPolicyEditor::rebuildHosts()
{
    if (hostListLayout_ == nullptr) {
        return;
    }
    // takeAt() hands the layout item over but leaves its widget alive, so the widget is retired
    // and the item deleted separately.
    while (QLayoutItem* item = hostListLayout_->takeAt(0)) {
        retireCliView(item->widget());
        delete item;
    }
    auto vault = container_.read(vaultProvider);
    const auto groups = vault->allOf<GroupItem>();
    const auto shown = cliShownHosts<HostItem, GroupItem>(vault->allOf<HostItem>(), groups, filter_->text());
    for (const auto& host : shown) {
        // Stays empty for a host without a group, and also when the group's id is not among the
        // vault's groups. The row then has no trailing text.
        std::optional<QString> groupLabel;
        if (host->groupId) {
            for (const auto& group : groups) {
                if (group->id == *host->groupId) {
                    groupLabel = group->label;
                }
            }
        }
        const QString id = host->id;
        hostListLayout_->addWidget(new CheckRow(QStringLiteral("relay-host-") + id, draft_.policy.hostIds.contains(id),
                                                host->label, host->address, groupLabel,
                                                [this, id](bool ticked) {
                                                    report(CliDraftSteps::toggleHost(draft_, id, ticked));
                                                },
                                                hostList_));
    }
    // The scroll area puts a viewport between itself and its content, so the area is the
    // grandparent of the list.
    if (auto* area = qobject_cast<QScrollArea*>(hostList_->parentWidget() ? hostList_->parentWidget()->parentWidget()
                                                                           : nullptr)) {
        // Same limit as at the scrollBox() call, and the two must stay equal. Rows adding up to 90
        // give a height of 90, 400 gives 260, and a filter that matches nothing gives 1.
        area->setFixedHeight(std::min(260, std::max(hostList_->sizeHint().height(), 1)));
    }
    if (selectAll_) {
        selectAll_->setSurfaceEnabled(!shown.empty());
    }
}

QWidget* RelayPolicyEditor::buildCommandsSection(QWidget* parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QmSectionTitle(l10n.cliCommandsTitle(), false, nullptr, section));
    const CliPolicyData& policy = draft_.policy;
    // The note about having no rule is shown only when nothing at all is allowed: one rule, or the
    // switch for any command, is enough to hide it.
    if (policy.commands.empty() && !policy.allowAnyCommand) {
        auto* none = mutedSmall(l10n.cliNoRule(), section);
        none->setObjectName(QStringLiteral("relay-no-rule"));
        layout->addWidget(none);
    }
    for (size_t i = 0; i < policy.commands.size(); ++i) {
        // A copy, because the remove button's callback needs the rule later, when the draft and
        // its list may have been replaced.
        const RelayCommandRule rule = policy.commands[i];
        auto* row = new QWidget(section);
        row->setObjectName(QStringLiteral("relay-rule-") + QString::number(i));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* pattern = new QmClampedLabel(rule.pattern, [](const Qm& t) { return t.type.monoSmall(); }, 2, row);
        rowLayout->addWidget(pattern, 1);
        rowLayout->addWidget(new QmElidedLabel(cliMatchLabel(l10n, rule.match), [](const Qm& t) { return t.type.smallMuted(); }, row), 0);
        auto* remove = new QmIconButton(QmIcons::close(), l10n.cliRemoveRule(), row);
        remove->setObjectName(QStringLiteral("relay-rule-remove-") + QString::number(i));
        remove->setSize(tokens.space.controlSmall());
        remove->setOnPressed([this, rule] { report(CliDraftSteps::removeRule(draft_, rule)); });
        rowLayout->addWidget(remove, 0);
        layout->addWidget(row);
    }

    auto* field = new QmTextField(true, false, section);
    field->setObjectName(QStringLiteral("relay-rule-pattern"));
    field->setController(pattern_);
    field->setHint(QStringLiteral("systemctl status *"));
    field->setMaxLines(1);
    field->setSmall(true);
    // Adding a rule can rebuild the editor and retire this field while it is still handling the
    // Enter key. The zero timer lets the field finish first, and with the editor as context object
    // the call is dropped if the editor is destroyed before it runs.
    field->setOnSubmitted([this](const QString&) { QTimer::singleShot(0, this, [this] { addRule(); }); });
    QList<QmMenuItem<RelayCommandMatch>> matchItems;
    for (const RelayCommandMatch match : kMatches) {
        matchItems.append({match, QmMenuEntry{cliMatchLabel(l10n, match)}});
    }
    auto* matchSelect = new QmSelect<RelayCommandMatch>(match_, matchItems, [this](const RelayCommandMatch& m) {
        setRuleMatch(m);
    }, true, section);
    matchSelect->setObjectName(QStringLiteral("relay-rule-match"));
    matchSelect->setFixedWidth(150);
    auto* add = new QmButton(l10n.cliAddRule(), QmButtonVariant::secondary, section);
    add->setObjectName(QStringLiteral("relay-rule-add"));
    add->setSmall(true);
    add->setOnPressed([this] { addRule(); });
    layout->addWidget(new QmActionRow(field, {matchSelect, add}, 440, Qt::AlignVCenter, section));
    layout->addWidget(mutedSmall(l10n.cliCommandsHint(), section));

    // The returned task is not awaited. The coroutine starts at once and runs on by itself, which
    // is why it guards its own access to the editor.
    auto* any = new QmSwitch(policy.allowAnyCommand, [this](bool on) { setAllowAny(on); }, l10n.cliAllowAnyLabel(),
                             l10n.cliAllowAnyHint(), section);
    any->setObjectName(QStringLiteral("relay-allow-any"));
    layout->addWidget(any);

    layout->addWidget(new QmSectionTitle(l10n.cliMaxDuration(), false, nullptr, section));
    QList<QmMenuItem<int>> durations;
    // The list includes the current limit even when it is not one of the usual steps, so the
    // select can show it.
    for (const int seconds : cliDurationChoices(policy.maxTimeoutSeconds)) {
        durations.append({seconds, QmMenuEntry{cliDurationLabel(l10n, seconds)}});
    }
    auto* duration = new QmSelect<int>(policy.maxTimeoutSeconds, durations, [this](const int& s) { setMaxDuration(s); },
                                       false, section);
    duration->setObjectName(QStringLiteral("relay-max-duration"));
    duration->setFixedWidth(200);
    layout->addWidget(duration);
    auto* destructive = mutedSmall(l10n.cliDestructiveHint(), section);
    destructive->setObjectName(QStringLiteral("cli-destructive-hint"));
    layout->addWidget(destructive);
    return section;
}

// ---- CliVaultLockedNote -------------------------------------------------------------------------

CliVaultLockedNote::CliVaultLockedNote(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("relay-vault-locked"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QmWrappedLabel(l10n.cliVaultLocked(), [](const Qm& t) { return t.type.body(); }, this));
    auto* open = new QmButton(l10n.cliUnlockVault(), QmButtonVariant::secondary, this);
    open->setObjectName(QStringLiteral("relay-unlock-vault"));
    open->setIcon(VaultIcons::lockOpen());
    open->setSmall(true);
    // The note keeps no member for the container; the button's callback carries the pointer. The
    // container must therefore outlive the note.
    providers::ProviderContainer* ref = &container;
    open->setOnPressed([this, ref] {
        // Closing may take this note and the button away: the container is held apart.
        providers::ProviderContainer* const container = ref;
        // The note does not close anything itself. Its owner answers this signal, and only after
        // that does the navigation move to the vault.
        Q_EMIT closeRequested();
        container->notifier(navProvider).openVault();
    });
    auto* row = new QHBoxLayout();
    row->addWidget(open);
    row->addStretch(1);
    layout->addLayout(row);
}

// ---- CliScopeDialog -----------------------------------------------------------------------------

namespace {

// A column that scrolls above a dialog's button row, as tall as its content up to `cap`.
class CappedScroll : public QScrollArea {
public:
    CappedScroll(int cap, QWidget* parent) : QScrollArea(parent), cap_(cap)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }
    QSize sizeHint() const override
    {
        // Follows the content, so a short dialog stays short. With a cap of 560, content of 300
        // asks for 300 and content of 900 asks for 560 and scrolls. Without a widget the height is
        // 0.
        const int h = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), std::min(cap_, h)};
    }
    // The least height equals the wanted height, which keeps a layout from squeezing the column
    // while it could still be shown whole. The width may shrink freely.
    QSize minimumSizeHint() const override { return {0, std::min(cap_, sizeHint().height())}; }

private:
    int cap_;
};

} // namespace

CliScopeDialog::CliScopeDialog(providers::ProviderContainer& container, RelayMachine machine, QWidget* parent)
    : QWidget(parent), container_(container), machine_(std::move(machine))
{
    setObjectName(QStringLiteral("relay-rules-dialog"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* scrolled = new QWidget;
    scrolled->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(scrolled);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(new QmWrappedLabel(l10n.cliScopeDialogTitle(cliPlainName(machine_.name)), [](const Qm& t) { return t.type.title(); }, scrolled));
    // An empty slot that rebuild() fills with the locked note, the missing-key text or the editor.
    // It must be added to the column before the first rebuild(), which finds the parent for the
    // new content through this layout.
    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_);
    widen_ = new QmWrappedLabel(l10n.cliWidenHint(), [](const Qm& t) { return t.type.small(); }, scrolled);
    widen_->setObjectName(QStringLiteral("cli-widen-hint"));
    column->addWidget(widen_);
    QmTextStyle errorStyle = tokens.type.small();
    errorStyle.color = tokens.colors.danger;
    errorLabel_ = makeWrappedLabel(QString(), errorStyle, scrolled);
    errorLabel_->setObjectName(QStringLiteral("cli-scope-error"));
    column->addWidget(errorLabel_);
    // Leaves 200 of the window's height for what lies outside the scrolling column, then keeps the
    // cap between 200 and 560. A window of 700 gives 500, one of 1000 gives 560 and one of 300
    // gives 200. Without a parent the window counts as 800, which gives 560.
    const int room = (parent != nullptr && parent->window() != nullptr ? parent->window()->height() : 800) - 200;
    auto* area = new CappedScroll(std::max(200, std::min(560, room)), this);
    area->setWidget(scrolled);
    layout->addWidget(area, 1);

    layout->addWidget(makeDivider(this));
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 12, 24, 16);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    cancel_->setObjectName(QStringLiteral("relay-rules-cancel"));
    saveButton_ = new QmButton(l10n.actionSave(), QmButtonVariant::primary, this);
    saveButton_->setObjectName(QStringLiteral("relay-rules-save"));
    // Kept for the dialog's life: rebuild() greys them out while saving or without a draft.
    cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
    saveButton_->setOnPressed([this] { save(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    // Unlocking the vault while the dialog is open swaps the note for the editor through this,
    // with no need to open the dialog again.
    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(vaultStatusProvider, again));
    subscriptions_.push_back(container_.listen(vaultRevisionProvider, again));
    rebuild();
}

// Fills the draft once and never overwrites it, so edits survive later redraws and even a lock and
// unlock of the vault. Scopes and access come from the machine record, the rules from policyOf().
// When no policy comes back the draft stays empty, and the next rebuild() tries again.
void CliScopeDialog::ensureDraft()
{
    if (draft_ || container_.read(vaultStatusProvider) != VaultStatus::unlocked) {
        return;
    }
    auto actions = container_.read(relayMachineActionsProvider);
    if (!actions) {
        return;
    }
    if (const auto policy = actions->policyOf(machine_.id)) {
        draft_ = CliScopeDraft{machine_.scopes, machine_.access, *policy};
    }
}

void CliScopeDialog::setDraft(CliScopeDraft draft)
{
    draft_ = std::move(draft);
    // The message belonged to the previous attempt to save; any edit clears it.
    error_.reset();
    rebuild();
}

void CliScopeDialog::rebuild()
{
    ensureDraft();
    const bool unlocked = container_.read(vaultStatusProvider) == VaultStatus::unlocked;
    // 0: locked note, 1: key missing, 2: editor.
    const int kind = !unlocked ? 0 : draft_ ? 2 : 1;
    // The kind is kept as a property on the widget itself, so it cannot get out of step with what
    // is shown. Before the first content it is -1, which matches no kind.
    const int shownKind = bodyContent_ == nullptr ? -1 : bodyContent_->property("qmKind").toInt();
    // The content is replaced only when its kind changes. While the editor stays, it keeps its
    // typed text and scroll box and is just given the new draft below.
    if (kind != shownKind) {
        retireCliView(bodyContent_);
        // The editor was the retired content or there was none. Clearing the pointer keeps the
        // later branch from reaching a widget that is going away.
        editor_ = nullptr;
        QWidget* host = body_->parentWidget();
        const AppLocalizations& l10n = kitL10n(this);
        if (kind == 0) {
            auto* note = new CliVaultLockedNote(container_, host);
            connect(note, &CliVaultLockedNote::closeRequested, this, [this] { QmRoute::popFrom(this); });
            bodyContent_ = note;
        } else if (kind == 1) {
            auto* missing = new QmWrappedLabel(l10n.cliKeyMissing(), [](const Qm& t) { return t.type.body(); }, host);
            missing->setObjectName(QStringLiteral("cli-key-missing"));
            bodyContent_ = missing;
        } else {
            // Starts from the stored draft and not from the machine, so an editor made anew after
            // a lock and unlock shows the edits made before.
            editor_ = new RelayPolicyEditor(container_, *draft_, host);
            connect(editor_, &RelayPolicyEditor::draftChanged, this, [this](const CliScopeDraft& next) { setDraft(next); });
            bodyContent_ = editor_;
        }
        bodyContent_->setProperty("qmKind", kind);
        body_->addWidget(bodyContent_);
    } else if (editor_ && draft_) {
        editor_->setDraft(*draft_);
    }
    // Compares the draft with the machine as it was when the dialog opened. save() makes the same
    // comparison, so the hint appears exactly when saving will ask for the second factor.
    const bool widens = draft_ && cliScopeWidens(machine_.access, machine_.scopes, draft_->access, draft_->scopes);
    widen_->setVisible(widens);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    cancel_->setSurfaceEnabled(!busy_);
    saveButton_->setBusy(busy_);
    saveButton_->setSurfaceEnabled(draft_.has_value());
    refitRoute(this);
}

QCoro::Task<> CliScopeDialog::save()
{
    // A second press while a save is running ends here, as does one without a draft.
    if (!draft_ || busy_) {
        co_return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    // A draft without any scope is refused before anything is sent; the dialog stays open with the
    // message.
    if (draft_->scopes.empty()) {
        error_ = l10n.cliScopeEmpty();
        rebuild();
        co_return;
    }
    // Saving can outlast the dialog, so its members are used after an await only when this pointer
    // still holds.
    QPointer<CliScopeDialog> self(this);
    const providers::ContainerHandle held(container_);
    auto actions = container_.read(relayMachineActionsProvider);
    if (!actions) {
        co_return;
    }
    // The machine and the draft are copied before the first await, so what is sent is what was on
    // screen when the user pressed save, whatever changes meanwhile.
    const RelayMachine machine = machine_;
    const CliScopeDraft draft = *draft_;
    if (cliScopeWidens(machine.access, machine.scopes, draft.access, draft.scopes)) {
        // The update runs inside the factor dialog, which calls this with the factor the user
        // gave. The captures are copies, so the action does not lean on this dialog's members.
        CliFactorAction onFactor = [actions, machine, draft](CliSecondFactor factor) -> QCoro::Task<> {
            auto update = actions->updateScope(machine, draft.access, draft.policy, draft.scopes, std::move(factor));
            co_await std::move(update);
        };
        auto asking = showCliSecondFactorDialog(this, container_, std::move(onFactor),
                                                l10n.cliWidenTitle(cliPlainName(machine.name)));
        const bool proved = co_await std::move(asking);
        // Without proof nothing more is done: the scope dialog stays open with the draft as it
        // was.
        if (!proved || !self) {
            co_return;
        }
    } else {
        busy_ = true;
        error_.reset();
        // Redrawn before the request starts, so that the buttons show the running save and cancel
        // is greyed out.
        rebuild();
        auto update = actions->updateScope(machine, draft.access, draft.policy, draft.scopes);
        // On failure the callback ends the busy state and puts the reason into the dialog, so the
        // user can try again with the same draft.
        auto awaiting = awaitValue(self, std::move(update), [this](const Failure& failure) {
            busy_ = false;
            error_ = relayErrorText(kitL10n(this), failure.error());
            rebuild();
        });
        const bool updated = co_await awaiting;
        if (!updated) {
            co_return;
        }
    }
    // Reached only after a successful update. The machine list still holds the old scopes and is
    // invalidated so that it loads anew. The container is asked for through the handle, because it
    // too may be gone after the wait.
    if (auto* container = held.get()) {
        container->invalidate(relayMachinesProvider);
    }
    if (self) {
        busy_ = false;
        // The toast is raised while the dialog is still in place to serve as its context; popping
        // the route comes last.
        QmToasts::show(this, kitL10n(this).cliScopeSaved());
        QmRoute::popFrom(this);
    }
}

QCoro::Task<> showCliScopeDialog(QWidget* context, providers::ProviderContainer& container, RelayMachine machine)
{
    // The machine is copied into the builder, the container only referenced, so the container must
    // stay alive for as long as the dialog uses it.
    std::function<QWidget*(QWidget*)> build = [&container, machine](QWidget* route) -> QWidget* {
        return new CliScopeDialog(container, machine, route);
    };
    auto shown = showCliModal(context, std::move(build), 600);
    co_await std::move(shown);
}

} // namespace qm

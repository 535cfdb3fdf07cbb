#pragma once

// The scope and command policy of a CLI machine: the draft that carries them while they are
// edited, the editor that changes the draft (it never talks to a server and keeps no copy of the
// draft), the one-line summary of a scope, and the scope dialog through which an already paired
// machine's scope and policy change.

#include <QList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/contracts/cli_policy.h"
#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "providers/provider.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace qm {

class AppLocalizations;
class QmButton;
class QmLinkButton;
class QmTextController;

struct CliScopeDraft {
    CliScopes scopes;
    CliAccess access = CliAccess::read;
    CliPolicyData policy;

    CliScopeDraft copyWith(std::optional<CliScopes> nextScopes, std::optional<CliAccess> nextAccess = std::nullopt,
                           std::optional<CliPolicyData> nextPolicy = std::nullopt) const;
    bool operator==(const CliScopeDraft&) const = default;
};

QString cliScopeLabel(const AppLocalizations& l10n, CliScope scope);
QString cliScopeHint(const AppLocalizations& l10n, CliScope scope);
// "Hosts, Snippets · Read only"; "No scope · Full" for an empty set.
QString cliScopeSummary(const AppLocalizations& l10n, const CliScopes& scopes, CliAccess access);
QString cliMatchLabel(const AppLocalizations& l10n, RelayCommandMatch match);
// 10 s … 1 h plus the current value, ascending.
QList<int> cliDurationChoices(int current);
QString cliDurationLabel(const AppLocalizations& l10n, int seconds);

// The editor's own steps, pure so that each owner gets the same result.
namespace CliDraftSteps {
CliScopeDraft toggleScope(const CliScopeDraft& draft, CliScope scope, bool ticked);
CliScopeDraft toggleHost(const CliScopeDraft& draft, const QString& hostId, bool ticked);
CliScopeDraft toggleSnippet(const CliScopeDraft& draft, const QString& snippetId, bool ticked);
// Appends the shown ids after the chosen ones, without repeats.
CliScopeDraft selectHosts(const CliScopeDraft& draft, const QStringList& shownIds);
CliScopeDraft selectNoHost(const CliScopeDraft& draft);
// None when the pattern is blank; the draft unchanged when an equal rule exists.
std::optional<CliScopeDraft> addRule(const CliScopeDraft& draft, const QString& pattern, RelayCommandMatch match);
CliScopeDraft removeRule(const CliScopeDraft& draft, const RelayCommandRule& rule);
} // namespace CliDraftSteps

// The vault's hosts sorted by label (lower case), those matching `filter` (trimmed, lower case)
// in label, address, group label or a tag.
template <typename Host, typename Group>
std::vector<std::shared_ptr<const Host>> cliShownHosts(std::vector<std::shared_ptr<const Host>> hosts,
                                                        const std::vector<std::shared_ptr<const Group>>& groups,
                                                        const QString& filter);

class RelayPolicyEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFilterFrom = 9;

    RelayPolicyEditor(providers::ProviderContainer& container, CliScopeDraft draft, QWidget* parent = nullptr);

    void setDraft(const CliScopeDraft& draft);
    const CliScopeDraft& draft() const { return draft_; }

    // What the controls do.
    void addRule();
    void selectShownHosts();
    void setRuleMatch(RelayCommandMatch match);
    void setMaxDuration(int seconds);
    QCoro::Task<> setAllowAny(bool on);
    QmTextController* patternText() const { return pattern_; }
    QmTextController* filterText() const { return filter_; }
    // The ids of the hosts the filter lets through, in shown order.
    QStringList shownHostIds() const;

Q_SIGNALS:
    // Every change the controls make, as the whole next draft; the owner sets it back.
    void draftChanged(const qm::CliScopeDraft& draft);

private:
    void rebuild();
    void rebuildHosts();
    void report(const CliScopeDraft& next);
    QWidget* buildHostsSection(QWidget* parent);
    QWidget* buildCommandsSection(QWidget* parent);

    providers::ProviderContainer& container_;
    CliScopeDraft draft_;
    QmTextController* pattern_;
    QmTextController* filter_;
    RelayCommandMatch match_ = RelayCommandMatch::glob;
    QVBoxLayout* outer_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* hostList_ = nullptr;
    QVBoxLayout* hostListLayout_ = nullptr;
    QmLinkButton* selectAll_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

// Shown by both CLI dialogs while the vault is not unlocked: closes the dialog, then shows the
// vault.
class CliVaultLockedNote : public QWidget {
    Q_OBJECT
public:
    explicit CliVaultLockedNote(providers::ProviderContainer& container, QWidget* parent = nullptr);

Q_SIGNALS:
    // Before the vault is shown: the dialog holding the note closes.
    void closeRequested();
};

class CliScopeDialog : public QWidget {
    Q_OBJECT
public:
    CliScopeDialog(providers::ProviderContainer& container, RelayMachine machine, QWidget* parent = nullptr);

    const std::optional<CliScopeDraft>& draft() const { return draft_; }
    void setDraft(CliScopeDraft draft);
    QCoro::Task<> save();

private:
    void rebuild();
    void ensureDraft();

    providers::ProviderContainer& container_;
    RelayMachine machine_;
    std::optional<CliScopeDraft> draft_;
    bool busy_ = false;
    std::optional<QString> error_;
    QVBoxLayout* body_ = nullptr;
    QWidget* bodyContent_ = nullptr;
    RelayPolicyEditor* editor_ = nullptr;
    QLabel* widen_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* saveButton_ = nullptr;
    std::optional<bool> shownUnlocked_;
    std::vector<Subscription> subscriptions_;
};

QCoro::Task<> showCliScopeDialog(QWidget* context, providers::ProviderContainer& container, RelayMachine machine);

template <typename Host, typename Group>
std::vector<std::shared_ptr<const Host>> cliShownHosts(std::vector<std::shared_ptr<const Host>> hosts,
                                                        const std::vector<std::shared_ptr<const Group>>& groups,
                                                        const QString& filter)
{
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const auto& a, const auto& b) { return a->label.toLower() < b->label.toLower(); });
    const QString needle = filter.trimmed().toLower();
    if (needle.isEmpty()) {
        return hosts;
    }
    std::vector<std::shared_ptr<const Host>> shown;
    for (const auto& host : hosts) {
        bool match = host->label.toLower().contains(needle) || host->address.toLower().contains(needle);
        if (!match && host->groupId) {
            for (const auto& group : groups) {
                if (group->id == *host->groupId && group->label.toLower().contains(needle)) {
                    match = true;
                }
            }
        }
        for (const QString& tag : host->tags) {
            match = match || tag.toLower().contains(needle);
        }
        if (match) {
            shown.push_back(host);
        }
    }
    return shown;
}

} // namespace qm

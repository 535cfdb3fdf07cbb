#pragma once

// The GitHub tab of the editor sidebar: the accounts connected with a personal access token, the
// current account's repositories with a filter, and the clone of one of them on this computer or
// on a host of the vault, opened in the editor afterwards.

#include <QWidget>

#include "core/contracts/git_clone.h"
#include "core/contracts/vault_items.h"
#include "core/contracts/github.h"
#include "core/observable.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class AppLocalizations;
class VaultRepository;
class QmInteractive;
class QmTextField;

// The GitHub client of the interface, made by the engine on an HTTP client of its own (closed
// with the provider), at the build's API base address.
extern const providers::Provider<std::shared_ptr<GithubApi>> githubApiProvider;
// The engine's clone service; none without one (a clone then fails).
extern const providers::Provider<std::shared_ptr<const GitCloneService>> gitCloneProvider;

// A failed clone's message; `target` is the machine's display name.
QString gitCloneFailureText(const AppLocalizations& l10n, const GitCloneResult& result, const QString& target);

// The vault's GitHub accounts sorted by login, ignoring case; empty while locked.
std::vector<GithubAccountItem> sortedGithubAccounts(const VaultRepository* vault);
// The account's id, "|" and a hash of its token: a replaced token gives another key.
QString githubLoadKey(const GithubAccountItem& account);
// The filter trimmed and lower-cased is empty, or is part of the full name or the description.
bool githubRepoMatches(const GithubRepo& repo, const QString& filter);

// Where a repository can be cloned: a host of the vault, or this computer (no host).
struct CloneTarget {
    std::optional<HostItem> host;
    // The name of this computer; empty for a host.
    QString machineName;

    // The host's id, or "local".
    QString key() const;
    // The host's label, or the machine name.
    QString displayName() const;
};

// This computer first (where the editor can open its folders), then the vault's hosts by label,
// ignoring case.
std::vector<CloneTarget> githubCloneTargets(providers::ProviderContainer& container);

// Asks for a token, checks it with GitHub and stores the account (an account of the same login,
// in any case, keeps its id). None when the user cancelled.
QCoro::Task<std::optional<GithubAccountItem>> showGithubConnectDialog(QWidget* context, providers::ProviderContainer& container);

// Asks where, into which folder and on which branch, clones and opens the working copy in the
// editor.
QCoro::Task<> cloneGithubRepo(QWidget* context, providers::ProviderContainer& container, GithubAccountItem account,
                              GithubRepo repo);

class GithubPanel : public QWidget {
    Q_OBJECT
public:
    explicit GithubPanel(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~GithubPanel() override;

    enum class Load { pending, failed, done };

    std::optional<QString> currentAccountId() const;
    Load load() const { return load_; }
    QmTextField* filterField() const { return filter_; }
    // Asks GitHub again for the current account's repositories.
    void reload() { request(true); }
    // The account menu, as a click on the header opens it.
    QCoro::Task<> openAccountMenu();

private:
    void rebuild();
    void request(bool force);
    QCoro::Task<> fetch(GithubAccountItem account, int generation);
    void renderArea();
    QCoro::Task<> addAccount();
    QCoro::Task<> disconnect(GithubAccountItem account);

    providers::ProviderContainer& container_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<GithubAccountItem> accounts_;
    std::optional<GithubAccountItem> current_;
    std::optional<QString> selectedId_;
    QString filterText_;
    QString loadKey_;
    int generation_ = 0;
    Load load_ = Load::pending;
    QList<GithubRepo> repos_;
    QString error_;

    QWidget* empty_ = nullptr;
    QWidget* main_ = nullptr;
    QmInteractive* header_ = nullptr;
    QmTextField* filter_ = nullptr;
    QVBoxLayout* area_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm

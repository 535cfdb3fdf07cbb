// The connect dialog (a token checked with GitHub, then stored) and the clone dialog (target,
// folder and branch, then the clone and the editor).

#include "ui/screens/editor/github_panel.h"

#include "core/contracts/vault_repository.h"
#include "core/utc_time.h"
#include "ui/kit/brand_marks.h"
#include "ui/kit/error_text.h"
#include "ui/kit/open_url.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/common/secret_key_form.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <any>
#include <stdexcept>

namespace qm {

namespace {

QWidget* brandHeader(int size, QWidget* title, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new BrandMarkIcon(BrandMark::github, size, qm(parent).colors.ink, QStringLiteral("GitHub"), header), 0,
                   Qt::AlignTop);
    row->addWidget(title, 1);
    return header;
}

QmStyleRole dangerSmall()
{
    return [](const Qm& t) {
        QmTextStyle style = t.type.small();
        style.color = t.colors.danger;
        return style;
    };
}

// ---- connect -----------------------------------------------------------------------------------

class ConnectForm : public QWidget {
public:
    ConnectForm(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container)
    {
        setObjectName(QStringLiteral("github-connect-dialog"));
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 20);
        layout->setSpacing(0);
        auto* title = new QmWrappedLabel(l.githubConnectTitle(), [](const Qm& t) { return t.type.title(); }, this);
        layout->addWidget(brandHeader(22, title, this));
        layout->addSpacing(12);
        layout->addWidget(new QmWrappedLabel(l.githubConnectBody(), [](const Qm& t) { return t.type.body(); }, this));
        SecretKeyFormSpec spec;
        spec.linkLabel = l.githubCreateToken();
        spec.linkName = QStringLiteral("github-new-token");
        spec.fieldLabel = l.githubTokenLabel();
        spec.fieldName = QStringLiteral("github-token");
        spec.hint = QStringLiteral("ghp_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
        spec.okLabel = l.githubConnect();
        spec.cancelName = QStringLiteral("github-connect-cancel");
        spec.okName = QStringLiteral("github-connect-ok");
        const SecretKeyFormParts parts = addSecretKeyForm(layout, this, spec);
        parts.link->setOnPressed([] { openExternalUrl(GithubApi::newTokenUrl()); });
        field_ = parts.field;
        cancel_ = parts.cancel;
        ok_ = parts.ok;
        // Kept for the dialog's life: refresh() greys the buttons out while the token is checked.
        field_->setOnSubmitted([this](const QString&) { submit(); });
        ok_->setOnPressed([this] { submit(); });
        cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
        field_->setOnChanged([this](const QString&) {
            if (!error_.isEmpty()) {
                error_.clear();
                field_->setError(QString());
            }
        });
        refresh();
    }

    void submit()
    {
        const QString token = field_->controller()->text().trimmed();
        if (token.isEmpty() || checking_) {
            return;
        }
        checking_ = true;
        error_.clear();
        refresh();
        check(QPointer<ConnectForm>(this), &container_, token);
    }

private:
    void refresh()
    {
        const AppLocalizations& l = kitL10n(this);
        field_->setError(error_);
        field_->setFieldEnabled(!checking_);
        ok_->setLabel(checking_ ? l.githubChecking() : l.githubConnect());
        ok_->setSurfaceEnabled(!checking_);
        cancel_->setSurfaceEnabled(!checking_);
        // An error line changes the dialog's height.
        refitRoute(this);
    }

    // Runs on when the dialog goes: a token GitHub accepted is stored all the same.
    static QCoro::Task<> check(QPointer<ConnectForm> form, providers::ProviderContainer* container, QString token)
    {
        const std::shared_ptr<GithubApi> api = container->read(githubApiProvider);
        const std::shared_ptr<VaultRepository> vault = container->read(vaultProvider);
        std::optional<GithubAccountItem> stored;
        std::exception_ptr failure;
        try {
            const GithubUser user = co_await api->viewer(token);
            GithubAccountItem item;
            for (const auto& existing : vault->allOf<GithubAccountItem>()) {
                if (existing->login.compare(user.login, Qt::CaseInsensitive) == 0) {
                    item.id = existing->id;
                    break;
                }
            }
            if (item.id.isEmpty()) {
                item.id = vault->newId();
            }
            item.updatedAt = nowUtc();
            item.login = user.login;
            item.token = token;
            item.name = user.name;
            item.avatarUrl = user.avatarUrl;
            auto saving = vault->upsert(VaultItem(item));
            co_await saving;
            stored = item;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!form) {
            co_return;
        }
        if (stored) {
            QmRoute::popFrom(form, std::any(*stored));
            co_return;
        }
        form->checking_ = false;
        form->error_ = failureText(kitL10n(form), Failure(failure));
        form->refresh();
        form->field_->focusEditor();
    }

    providers::ProviderContainer& container_;
    QmTextField* field_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* ok_ = nullptr;
    bool checking_ = false;
    QString error_;
};

// ---- clone -------------------------------------------------------------------------------------

struct CloneOutcome {
    CloneTarget target;
    QString path;
};

class CloneForm : public QWidget {
public:
    CloneForm(providers::ProviderContainer& container, GithubAccountItem account, GithubRepo repo,
              std::vector<CloneTarget> targets, QWidget* parent)
        : QWidget(parent), container_(container), account_(std::move(account)), repo_(std::move(repo)),
          targets_(std::move(targets))
    {
        setObjectName(QStringLiteral("github-clone-dialog"));
        const AppLocalizations& l = kitL10n(parent);
        branch_ = repo_.defaultBranch;
        branches_ = {repo_.defaultBranch};
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 20);
        layout->setSpacing(0);
        auto* title = new QmClampedLabel(l.githubCloneTitle(repo_.fullName), [](const Qm& t) { return t.type.title(); }, 2, this);
        title->setObjectName(QStringLiteral("github-clone-title"));
        layout->addWidget(brandHeader(20, title, this));
        layout->addSpacing(16);

        layout->addWidget(new QmWrappedLabel(l.githubCloneWhere(), [](const Qm& t) { return t.type.label(); }, this));
        layout->addSpacing(6);
        QList<QmMenuItem<QString>> items;
        for (const CloneTarget& target : targets_) {
            QmMenuEntry entry{target.host ? target.host->label : l.githubCloneThisComputer(target.machineName),
                              target.host ? EditorIcons::server() : EditorIcons::computer()};
            if (target.host) {
                entry.detail = target.host->address;
            }
            items.append(QmMenuItem<QString>{target.key(), entry});
        }
        targetSelect_ = new QmSelect<QString>(targets_.front().key(), items, [this](const QString& key) { pickTarget(key); },
                                              false, this);
        targetSelect_->setObjectName(QStringLiteral("github-clone-target"));
        targetSelect_->setSemanticLabel(l.githubCloneWhere());
        layout->addWidget(targetSelect_);
        notice_ = new QmWrappedLabel(l.githubCloneHostTokenNotice(), [](const Qm& t) { return t.type.smallMuted(); }, this);
        notice_->setObjectName(QStringLiteral("github-clone-host-notice"));
        notice_->setContentsMargins(0, 6, 0, 0);
        layout->addWidget(notice_);
        layout->addSpacing(14);

        folderText_ = new QmTextController(QStringLiteral("~/") + repo_.name, this);
        folder_ = new QmTextField(true, false, this);
        folder_->setObjectName(QStringLiteral("github-clone-folder"));
        folder_->setController(folderText_);
        folder_->setLabel(l.githubCloneFolder());
        folder_->setNote(l.githubCloneFolderHelp());
        folder_->setMaxLines(1);
        folder_->setTextCapitalization(QmTextCapitalization::none);
        folder_->editor()->setAccessibleName(l.githubCloneFolder());
        folder_->setOnSubmitted([this](const QString&) { clone(); });
        layout->addWidget(folder_);
        layout->addSpacing(14);

        layout->addWidget(new QmWrappedLabel(l.githubCloneBranch(), [](const Qm& t) { return t.type.label(); }, this));
        layout->addSpacing(6);
        branchSelect_ = new QmSelect<QString>(branch_, {}, [this](const QString& branch) {
            branch_ = branch;
            branchSelect_->setValue(branch_);
        }, false, this);
        branchSelect_->setObjectName(QStringLiteral("github-clone-branch"));
        branchSelect_->setSemanticLabel(l.githubCloneBranch());
        branchSelect_->setMono(true);
        layout->addWidget(branchSelect_);
        setBranches(branches_);

        errorLabel_ = new QmWrappedLabel(QString(), dangerSmall(), this);
        errorLabel_->setObjectName(QStringLiteral("github-clone-error"));
        errorLabel_->setContentsMargins(0, 14, 0, 0);
        layout->addWidget(errorLabel_);
        // git's last lines (at most four), each on a line of its own.
        detailLabel_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.monoStyle(11, t.colors.inkMuted); }, this);
        detailLabel_->setObjectName(QStringLiteral("github-clone-detail"));
        layout->addSpacing(4);
        layout->addWidget(detailLabel_);
        layout->addSpacing(20);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        cloning_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); }, this);
        cloning_->setObjectName(QStringLiteral("github-cloning"));
        buttons->addWidget(cloning_, 1);
        cancel_ = new QmButton(l.actionCancel(), QmButtonVariant::ghost, this);
        cancel_->setObjectName(QStringLiteral("github-clone-cancel"));
        ok_ = new QmButton(l.githubCloneAndOpen(), QmButtonVariant::primary, this);
        ok_->setObjectName(QStringLiteral("github-clone-ok"));
        // Kept for the dialog's life: refresh() greys them out while the clone runs.
        cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
        ok_->setOnPressed([this] { clone(); });
        buttons->addWidget(cancel_);
        buttons->addWidget(ok_);
        layout->addLayout(buttons);
        refresh();
        loadBranches(QPointer<CloneForm>(this), container_.read(githubApiProvider), account_.token, repo_.fullName,
                     repo_.defaultBranch);
    }

    void clone()
    {
        const QString folder = folderText_->text().trimmed();
        if (folder.isEmpty() || busy_) {
            return;
        }
        busy_ = true;
        error_.reset();
        detail_.reset();
        refresh();
        const std::optional<QString> branch =
            branch_ == repo_.defaultBranch ? std::nullopt : std::optional<QString>(branch_);
        run(QPointer<CloneForm>(this), &container_, targets_[target_], branch, folder, account_.token, repo_.cloneUrl);
    }

private:
    const CloneTarget& target() const { return targets_[target_]; }

    void pickTarget(const QString& key)
    {
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            if (targets_[i].key() == key) {
                target_ = i;
                break;
            }
        }
        targetSelect_->setValue(target().key());
        refresh();
    }

    void setBranches(const QStringList& branches)
    {
        branches_ = branches;
        QList<QmMenuItem<QString>> items;
        for (const QString& branch : branches_) {
            items.append(QmMenuItem<QString>{branch, QmMenuEntry{branch, QmIcon()}});
        }
        branchSelect_->setItems(items);
        branchSelect_->setValue(branch_);
    }

    void refresh()
    {
        const AppLocalizations& l = kitL10n(this);
        notice_->setVisible(target().host.has_value());
        targetSelect_->setSelectEnabled(!busy_);
        branchSelect_->setSelectEnabled(!busy_);
        folder_->setFieldEnabled(!busy_);
        errorLabel_->setText(error_.value_or(QString()));
        errorLabel_->setVisible(error_.has_value());
        detailLabel_->setText(detail_.value_or(QString()));
        detailLabel_->setVisible(error_ && detail_ && !detail_->isEmpty());
        cloning_->setText(busy_ ? l.githubCloning(target().displayName()) : QString());
        cancel_->setSurfaceEnabled(!busy_);
        ok_->setSurfaceEnabled(!busy_);
        ok_->setBusy(busy_);
        // An error line changes the dialog's height.
        refitRoute(this);
    }

    static QCoro::Task<> loadBranches(QPointer<CloneForm> form, std::shared_ptr<GithubApi> api, QString token,
                                      QString fullName, QString defaultBranch)
    {
        auto loading = api->branches(token, fullName, defaultBranch);
        // Without the list the default branch alone stays on offer.
        auto settling = settle(
            form, std::move(loading),
            [form](const QStringList& branches) {
                if (!branches.isEmpty()) {
                    form->setBranches(branches);
                }
            },
            [](const Failure& failure) { traceDropped("github_dialogs loadBranches", failure); });
        co_await settling;
    }

    static QCoro::Task<> run(QPointer<CloneForm> form, providers::ProviderContainer* container, CloneTarget target,
                             std::optional<QString> branch, QString folder, QString token, QString url)
    {
        GitCloneResult result = GitCloneResult::failed(GitCloneFailure::other);
        try {
            const std::shared_ptr<const GitCloneService> service = container->read(gitCloneProvider);
            if (!service) {
                throw std::logic_error("no clone service is installed");
            }
            if (!target.host) {
                result = co_await service->local(branch, folder, token, url);
            } else {
                const TerminalSessionPtr terminal = co_await terminalForHost(form, *container, *target.host);
                if (!terminal) {
                    result = GitCloneResult::failed(GitCloneFailure::notConnected);
                } else {
                    result = co_await service->remote(terminal, branch, folder, token, url);
                }
            }
        } catch (const std::exception& error) {
            const CodedException* coded = dynamic_cast<const CodedException*>(&error);
            result = GitCloneResult::failed(GitCloneFailure::other,
                                            coded ? coded->message() : QString::fromLocal8Bit(error.what()));
        } catch (...) {
            result = GitCloneResult::failed(GitCloneFailure::other);
        }
        if (!form) {
            co_return;
        }
        if (result.ok()) {
            CloneOutcome outcome;
            outcome.target = target;
            outcome.path = result.path.value_or(folder);
            QmRoute::popFrom(form, std::any(outcome));
            co_return;
        }
        form->busy_ = false;
        form->error_ = gitCloneFailureText(kitL10n(form), result, target.displayName());
        form->detail_ = result.failure == GitCloneFailure::oldGit ? std::nullopt : result.detail;
        form->refresh();
    }

    providers::ProviderContainer& container_;
    GithubAccountItem account_;
    GithubRepo repo_;
    std::vector<CloneTarget> targets_;
    std::size_t target_ = 0;
    QString branch_;
    QStringList branches_;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QString> detail_;

    QmSelect<QString>* targetSelect_ = nullptr;
    QWidget* notice_ = nullptr;
    QmTextController* folderText_ = nullptr;
    QmTextField* folder_ = nullptr;
    QmSelect<QString>* branchSelect_ = nullptr;
    QmWrappedLabel* errorLabel_ = nullptr;
    QmWrappedLabel* detailLabel_ = nullptr;
    QmElidedLabel* cloning_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* ok_ = nullptr;
};

} // namespace

QCoro::Task<std::optional<GithubAccountItem>> showGithubConnectDialog(QWidget* context, providers::ProviderContainer& container)
{
    providers::ProviderContainer* ref = &container;
    QmRouteBuilder builder = [ref](QmRoute& route) -> QWidget* { return new ConnectForm(*ref, &route); };
    QmDialogOptions options;
    options.maxWidth = 460;
    options.dismissible = true;
    std::optional<GithubAccountItem> account = co_await showQmDialog<GithubAccountItem>(context, builder, options);
    co_return account;
}

QCoro::Task<> cloneGithubRepo(QWidget* contextWidget, providers::ProviderContainer& container, GithubAccountItem account,
                              GithubRepo repo)
{
    QPointer<QWidget> context = contextWidget;
    if (!context) {
        co_return;
    }
    const AppLocalizations& l = kitL10n(context);
    std::vector<CloneTarget> targets = githubCloneTargets(container);
    if (targets.empty()) {
        co_await confirmQm(context, l.actionCancel(), l.actionDone(), l.githubCloneTitle(repo.name), l.editorNoHost(), false);
        co_return;
    }
    providers::ProviderContainer* ref = &container;
    QmRouteBuilder builder = [ref, account, repo, targets](QmRoute& route) -> QWidget* {
        return new CloneForm(*ref, account, repo, targets, &route);
    };
    QmDialogOptions options;
    options.maxWidth = 480;
    options.dismissible = false;
    const std::optional<CloneOutcome> outcome = co_await showQmDialog<CloneOutcome>(context, builder, options);
    if (!outcome || !context) {
        co_return;
    }
    if (outcome->target.host) {
        OpenHostOptions open;
        open.folder = outcome->path;
        co_await openHostInEditor(context, container, *outcome->target.host, open);
    } else {
        co_await openLocalFolderInEditor(context, container, outcome->path);
    }
}

} // namespace qm

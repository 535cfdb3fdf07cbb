/*
 * Shows a GitHub account's repositories in a sidebar panel and starts the clone of the one that is
 * tapped. Vault changes, an account pick, a new account and a disconnect go through rebuild(),
 * which chooses the current account and calls request(); that starts fetch(), and renderArea()
 * draws the outcome from load_, repos_, error_ and filterText_. loadKey_ tells whether a new
 * listing is needed, generation_ whether an arriving one is still wanted. Menus, dialogs and
 * listings are coroutines that may resume after the panel is gone, so they check a shared flag or
 * a QPointer before touching it.
 */
#include "ui/screens/editor/github_panel.h"

#include "core/contracts/vault_repository.h"
#include "ui/kit/brand_marks.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/common/github_disconnect.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/state/providers.h"

#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

QmIcon bookIcon() { return QmIcon::stroked(QStringLiteral("M5 4h11a2 2 0 0 1 2 2v14H7a2 2 0 0 1-2-2zM5 18a2 2 0 0 1 2-2h11")); }
QmIcon lockIcon() { return QmIcon::stroked(QStringLiteral("M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3")); }
QmIcon swapIcon() { return QmIcon::stroked(QStringLiteral("M4 8h14l-3-3M20 16H6l3 3")); }
QmIcon refreshIcon() { return QmIcon::stroked(QStringLiteral("M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5")); }
QmIcon addIcon() { return QmIcon::stroked(QStringLiteral("M12 5v14M5 12h14")); }
QmIcon unplugIcon() { return QmIcon::stroked(QStringLiteral("M5 19l4-4M15 9l4-4M8 12l4 4 3-3-4-4zM12 8l4 4")); }

QmTextStyle sized(QmTextStyle style, const Qm& t)
{
    style.font.setPixelSize(t.touch() ? 13 : 12);
    return style;
}

QWidget* mutedText(const QString& text, QWidget* parent, const QString& name = QString())
{
    auto* label = new QmWrappedLabel(text, [](const Qm& t) { return t.type.smallMuted(); }, parent);
    label->setObjectName(name);
    label->setContentsMargins(16, 12, 16, 12);
    return label;
}

// Builds a two-line row; the caller adds the tap. The builder runs at later paints, when repo may
// no longer exist, so icon, name and second line are copied into it, while the theme is read at
// paint time.
QmInteractive* repoRow(QWidget* parent, const GithubRepo& repo)
{
    auto* row = new QmInteractive(parent);
    row->setObjectName(QStringLiteral("github-repo-") + repo.fullName);
    row->setSemanticLabel(repo.fullName);
    row->setHoverCursor(Qt::PointingHandCursor);
    row->setFixedHeight(qm(parent).touch() ? 50 : 44);
    const QString second = repo.description && !repo.description->trimmed().isEmpty() ? *repo.description : repo.owner;
    const QmIcon icon = repo.isPrivate ? lockIcon() : bookIcon();
    const QString name = repo.name;
    row->setBuilder([row, icon, name, second](QPainter& p, const QRectF& r, const QmInteractionState& state) {
        const Qm t = qm(row);
        p.setRenderHint(QPainter::Antialiasing);
        if (state.hovered) {
            p.fillRect(r, t.colors.hover());
        }
        icon.paint(p, QRectF(16, 10, 14, 14), t.colors.inkMuted);
        const qreal textX = 16 + 14 + 8;
        // Room left after the 38 px before the text and a 16 px right margin: a 300 px row leaves
        // 246. The floor of 0 keeps a very narrow row from giving a negative width.
        const qreal width = std::max<qreal>(0, r.width() - textX - 16);
        paintElidedText(p, QRectF(textX, 8, width, r.height() / 2 - 8), sized(t.type.small(), t), t.colors.ink, name,
                        Qt::AlignLeft | Qt::AlignVCenter);
        paintElidedText(p, QRectF(textX, r.height() / 2, width, r.height() / 2 - 8), sized(t.type.smallMuted(), t),
                        t.colors.inkMuted, second, Qt::AlignLeft | Qt::AlignVCenter);
    });
    return row;
}

} // namespace

// The client comes from a factory held by the engine. An engine without one throws here, before
// the empty factory could be called.
const providers::Provider<std::shared_ptr<GithubApi>> githubApiProvider{
    "githubApi", [](providers::Ref& ref) -> std::shared_ptr<GithubApi> {
        const auto make = ref.read(engineProvider).githubApi;
        if (!make) {
            throw std::logic_error("the engine has no GitHub client");
        }
        return make();
    }};

const providers::Provider<std::shared_ptr<const GitCloneService>> gitCloneProvider{
    "gitClone", [](providers::Ref& ref) { return ref.read(engineProvider).gitClone; }};

// A result without a failure value is treated as GitCloneFailure::other, and both leave the switch
// for the general message at the end.
QString gitCloneFailureText(const AppLocalizations& l, const GitCloneResult& result, const QString& target)
{
    switch (result.failure.value_or(GitCloneFailure::other)) {
    case GitCloneFailure::noGit:
        return l.githubCloneNoGit(target);
    case GitCloneFailure::oldGit: {
        const QString version = result.detail && !result.detail->isEmpty() ? *result.detail : QStringLiteral("?");
        return l.githubCloneOldGit(version, target);
    }
    case GitCloneFailure::exists:
        return l.githubCloneExists(target);
    case GitCloneFailure::auth:
        return l.githubCloneAuth();
    case GitCloneFailure::notFound:
        return l.githubCloneNotFound();
    case GitCloneFailure::network:
        return l.githubCloneNetwork(target);
    case GitCloneFailure::notConnected:
        return l.githubCloneNotConnected(target);
    case GitCloneFailure::other:
        break;
    }
    return l.githubCloneFailed();
}

// Looks at the pointer, not at the lock state: the empty list for a locked vault comes from
// rebuild(), which then passes null. The items are copied out of the vault.
std::vector<GithubAccountItem> sortedGithubAccounts(const VaultRepository* vault)
{
    std::vector<GithubAccountItem> accounts;
    if (vault == nullptr) {
        return accounts;
    }
    for (const auto& account : vault->allOf<GithubAccountItem>()) {
        accounts.push_back(*account);
    }
    // Stable, so logins that differ only in case keep the vault's order.
    std::stable_sort(accounts.begin(), accounts.end(), [](const GithubAccountItem& a, const GithubAccountItem& b) {
        return a.login.compare(b.login, Qt::CaseInsensitive) < 0;
    });
    return accounts;
}

// request() compares this key to tell whether the listing still fits the account. The first 16 hex
// digits (64 bits) of the SHA-256 are enough to notice a changed token without keeping the token
// in loadKey_. A changed login alone leaves the key as it is.
QString githubLoadKey(const GithubAccountItem& account)
{
    const QByteArray digest = QCryptographicHash::hash(account.token.toUtf8(), QCryptographicHash::Sha256).toHex();
    return account.id + QLatin1Char('|') + QString::fromLatin1(digest.left(16));
}

// Plain substring search: " Tool " finds "acme/DevTools", and a blank filter lets everything
// through. A missing description is skipped.
bool githubRepoMatches(const GithubRepo& repo, const QString& filter)
{
    const QString needle = filter.trimmed().toLower();
    return needle.isEmpty() || repo.fullName.toLower().contains(needle)
           || (repo.description && repo.description->toLower().contains(needle));
}

QString CloneTarget::key() const
{
    return host ? host->id : QStringLiteral("local");
}

QString CloneTarget::displayName() const
{
    return host ? host->label : machineName;
}

// The list can be empty: this computer is left out where the local editor is not supported, and a
// null vault adds no hosts.
std::vector<CloneTarget> githubCloneTargets(providers::ProviderContainer& container)
{
    std::vector<CloneTarget> targets;
    if (container.read(localEditorSupportedProvider)) {
        targets.push_back(CloneTarget{std::nullopt, container.read(localMachineNameProvider)});
    }
    std::vector<HostItem> hosts;
    if (auto vault = container.read(vaultProvider)) {
        for (const auto& host : vault->allOf<HostItem>()) {
            hosts.push_back(*host);
        }
    }
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const HostItem& a, const HostItem& b) { return a.label.compare(b.label, Qt::CaseInsensitive) < 0; });
    for (HostItem& host : hosts) {
        targets.push_back(CloneTarget{std::move(host), QString()});
    }
    return targets;
}

// ---- the panel ---------------------------------------------------------------------------------

GithubPanel::GithubPanel(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("github-panel"));
    const AppLocalizations& l = kitL10n(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // No account: the invitation to connect one.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("github-empty"));
    {
        auto* layout = new QVBoxLayout(empty_);
        layout->setContentsMargins(20, 28, 20, 20);
        layout->setSpacing(10);
        auto* mark = new QmInteractive(empty_);
        mark->setFixedSize(28, 28);
        mark->setFocusable(false);
        mark->setSemanticLabel(QStringLiteral("GitHub"));
        mark->setBuilder([mark](QPainter& p, const QRectF& r, const QmInteractionState&) {
            p.setRenderHint(QPainter::Antialiasing);
            paintBrandMark(p, r, BrandMark::github, qm(mark).colors.ink);
        });
        layout->addWidget(mark);
        layout->addWidget(new QmWrappedLabel(l.githubEmptyTitle(), [](const Qm& t) { return t.type.bodyStrong(); }, empty_));
        layout->addWidget(new QmWrappedLabel(l.githubEmptyBody(), [](const Qm& t) { return t.type.smallMuted(); }, empty_));
        auto* connect = new QmButton(l.githubConnectAccount(), QmButtonVariant::primary, empty_);
        connect->setObjectName(QStringLiteral("github-connect"));
        connect->setOnPressed([this] { addAccount(); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 6, 0, 0);
        row->addWidget(connect);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addStretch(1);
    }
    column->addWidget(empty_, 1);

    // An account: its header, the filter and the repositories.
    main_ = new QWidget(this);
    {
        auto* layout = new QVBoxLayout(main_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        header_ = new QmInteractive(main_);
        header_->setObjectName(QStringLiteral("github-account"));
        header_->setHoverCursor(Qt::PointingHandCursor);
        header_->setFixedHeight(qm(this).touch() ? 44 : 36);
        header_->setBuilder([this](QPainter& p, const QRectF& r, const QmInteractionState& state) {
            const Qm t = qm(header_);
            p.setRenderHint(QPainter::Antialiasing);
            if (state.hovered) {
                p.fillRect(r, t.colors.hover());
            }
            const qreal mid = r.height() / 2;
            paintBrandMark(p, QRectF(16, mid - 7, 14, 14), BrandMark::github, t.colors.ink);
            // Read at paint time, so rebuild() only has to call update() to show another login.
            const QString login = current_ ? QStringLiteral("@") + current_->login : QString();
            const qreal textX = 16 + 14 + 8;
            // The 40 px kept free at the right hold the three dots, whose centres lie 27, 22 and
            // 17 px from the edge.
            paintElidedText(p, QRectF(textX, 0, std::max<qreal>(0, r.width() - textX - 40), r.height()),
                            sized(t.type.smallStrong(), t), t.colors.ink, login, Qt::AlignLeft | Qt::AlignVCenter);
            p.setPen(Qt::NoPen);
            p.setBrush(t.colors.inkMuted);
            for (int i = -1; i <= 1; ++i) {
                p.drawEllipse(QPointF(r.width() - 22 + i * 5, mid), 1.5, 1.5);
            }
        });
        header_->setOnTap([this] { openAccountMenu(); });
        header_->setOnSecondaryTap([this] { openAccountMenu(); });
        // Makes the Menu key act like a click. Its release is claimed as well, but does not open
        // the menu a second time.
        header_->setOnKey([this](QKeyEvent* event) {
            if (event->key() != Qt::Key_Menu) {
                return QmKeyResult::ignored;
            }
            if (event->type() == QEvent::KeyPress) {
                openAccountMenu();
            }
            return QmKeyResult::handled;
        });
        layout->addWidget(header_);

        auto* filterBox = new QWidget(main_);
        auto* filterRow = new QHBoxLayout(filterBox);
        filterRow->setContentsMargins(12, 4, 12, 8);
        filter_ = new QmTextField(false, false, filterBox);
        filter_->setObjectName(QStringLiteral("github-filter"));
        filter_->setHint(l.githubFilter());
        filter_->setSmall(true);
        filter_->setMaxLines(1);
        filter_->editor()->setAccessibleName(l.githubFilter());
        // Filters the repositories already held, without a new request. The text stays in force
        // when the account changes.
        filter_->setOnChanged([this](const QString& text) {
            filterText_ = text;
            renderArea();
        });
        filterRow->addWidget(filter_);
        layout->addWidget(filterBox);

        auto* holder = new QWidget(main_);
        area_ = new QVBoxLayout(holder);
        area_->setContentsMargins(0, 0, 0, 0);
        area_->setSpacing(0);
        layout->addWidget(holder, 1);
    }
    column->addWidget(main_, 1);

    // A changed item and a lock or unlock end in the same method. Repeating it costs no request
    // while the load key is unchanged.
    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(vaultRevisionProvider, again));
    subscriptions_.push_back(container_.listen(vaultStatusProvider, again));
    // Comes last, because it uses empty_, main_, header_ and, through renderArea(), area_.
    rebuild();
}

// Waiting coroutines hold their own copy of the shared flag, so they can still read it after the
// panel's memory is gone.
GithubPanel::~GithubPanel()
{
    *alive_ = false;
}

std::optional<QString> GithubPanel::currentAccountId() const
{
    return current_ ? std::optional<QString>(current_->id) : std::nullopt;
}

// Works out the shown account afresh from the vault and selectedId_, so it can be repeated freely.
// With no account it stops at the invitation; otherwise it updates the header and lets request()
// decide about loading.
void GithubPanel::rebuild()
{
    auto vault = container_.read(vaultProvider);
    const bool unlocked = vault && vault->status().value() == VaultStatus::unlocked;
    accounts_ = sortedGithubAccounts(unlocked ? vault.get() : nullptr);
    current_.reset();
    for (const GithubAccountItem& account : accounts_) {
        // selectedId_ is kept even when no account has that id at the moment, so the user's pick
        // comes back, for instance once the vault is unlocked again. Until then the first account
        // by login stands in, if there is one.
        if (selectedId_ && account.id == *selectedId_) {
            current_ = account;
        }
    }
    if (!current_ && !accounts_.empty()) {
        current_ = accounts_.front();
    }
    empty_->setVisible(!current_);
    main_->setVisible(current_.has_value());
    if (!current_) {
        // Clearing the key makes the next account load afresh, even if it is the same one, and
        // raising the generation drops a listing still on its way.
        loadKey_.clear();
        ++generation_;
        return;
    }
    header_->setSemanticLabel(QStringLiteral("@") + current_->login);
    header_->update();
    request(false);
}

// Starts a new listing unless the last one asked for had the same account and token; force skips
// that test.
void GithubPanel::request(bool force)
{
    if (!current_) {
        return;
    }
    const QString key = githubLoadKey(*current_);
    // loadKey_ is set when a request starts, not when it succeeds, so this also holds back a
    // repeat while one is pending or after one has failed.
    if (!force && key == loadKey_) {
        return;
    }
    loadKey_ = key;
    load_ = Load::pending;
    repos_.clear();
    error_.clear();
    renderArea();
    // The raised number becomes the current one, so an earlier fetch still waiting fails its check
    // and leaves the state alone. The task is not kept: a QCoro coroutine starts at the call and
    // carries on by itself.
    fetch(*current_, ++generation_);
}

// The account is taken by value, because rebuild() may replace current_ while the coroutine waits.
QCoro::Task<> GithubPanel::fetch(GithubAccountItem account, int generation)
{
    // Copied into the coroutine's frame: the guard below tests it first and reads generation_ only
    // if the panel still exists.
    const auto alive = alive_;
    const std::shared_ptr<GithubApi> api = container_.read(githubApiProvider);
    auto listing = api->repositories(account.token);
    // A listing that a newer one replaced is dropped.
    auto settling = settle(
        [alive, this, generation] { return *alive && generation == generation_; }, std::move(listing),
        [this](QList<GithubRepo> repos) {
            load_ = Load::done;
            error_ = QString();
            repos_ = std::move(repos);
        },
        [this](const Failure& failure) {
            load_ = Load::failed;
            error_ = failureText(kitL10n(this), failure);
            repos_.clear();
        });
    const bool shown = co_await settling;
    // When the result was dropped, the panel may be gone, so nothing of it is touched after the
    // wait.
    if (shown) {
        renderArea();
    }
}

// Throws the old rows away and builds new ones from the current state. The short messages go on to
// the stretch at the end, which keeps them at the top; the repository list returns early, as its
// scroll area takes the free height itself.
void GithubPanel::renderArea()
{
    clearEditorRows(area_);
    QWidget* holder = area_->parentWidget();
    const AppLocalizations& l = kitL10n(this);
    switch (load_) {
    case Load::pending:
        area_->addWidget(mutedText(l.githubLoading(), holder, QStringLiteral("github-loading")));
        break;
    case Load::failed: {
        auto* box = new QWidget(holder);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(8);
        auto* message = new QmWrappedLabel(error_, [](const Qm& t) { return t.type.small(); }, box);
        message->setObjectName(QStringLiteral("github-error"));
        layout->addWidget(message);
        auto* retry = new QmButton(l.actionRetry(), QmButtonVariant::secondary, box);
        retry->setObjectName(QStringLiteral("github-retry"));
        retry->setSmall(true);
        // Forced, because loadKey_ still holds the key of the failed attempt and a plain request
        // would return at once.
        retry->setOnPressed([this] { request(true); });
        auto* row = new QHBoxLayout;
        row->addWidget(retry);
        row->addStretch(1);
        layout->addLayout(row);
        area_->addWidget(box);
        break;
    }
    case Load::done: {
        QList<GithubRepo> shown;
        for (const GithubRepo& repo : repos_) {
            if (githubRepoMatches(repo, filterText_)) {
                shown.append(repo);
            }
        }
        // Covers both an account without repositories and a filter that matches none.
        if (shown.isEmpty()) {
            area_->addWidget(mutedText(l.githubNoRepo(), holder, QStringLiteral("github-no-repo")));
            break;
        }
        auto* scroll = new QScrollArea(holder);
        scroll->setObjectName(QStringLiteral("github-repos"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 16);
        rows->setSpacing(0);
        const GithubAccountItem account = *current_;
        for (const GithubRepo& repo : shown) {
            auto* row = repoRow(list, repo);
            // The tap comes long after this method has returned, so it holds copies of the account
            // and the repository and reaches the panel through a QPointer.
            QPointer<GithubPanel> self = this;
            row->setOnTap([self, account, repo] {
                if (self) {
                    cloneGithubRepo(self, self->container_, account, repo);
                }
            });
            rows->addWidget(row);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        scroll->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        area_->addWidget(scroll, 1);
        return;
    }
    }
    area_->addStretch(1);
}

QCoro::Task<> GithubPanel::openAccountMenu()
{
    if (!current_) {
        co_return;
    }
    const auto alive = alive_;
    const AppLocalizations& l = kitL10n(this);
    // Copied before the wait: a vault change may replace current_ while the menu is open, and a
    // disconnect has to act on the account the menu was opened for.
    const GithubAccountItem account = *current_;
    QmMenuItems<QString> items;
    for (const GithubAccountItem& other : accounts_) {
        if (other.id != account.id) {
            // The prefix keeps account ids apart from the fixed keys, none of which starts with
            // it: "use:a1" is cut back to "a1" by mid(4) below.
            items.append(QmMenuItem<QString>{QStringLiteral("use:") + other.id,
                                             QmMenuEntry{QStringLiteral("@") + other.login, swapIcon()}});
        }
    }
    items.append(QmMenuItem<QString>{QStringLiteral("refresh"), QmMenuEntry{l.githubRefresh(), refreshIcon()}});
    items.append(QmMenuItem<QString>{QStringLiteral("add"), QmMenuEntry{l.githubAddAccount(), addIcon()}});
    QmMenuEntry disconnectEntry{l.githubDisconnect(), unplugIcon()};
    disconnectEntry.danger = true;
    items.append(QmMenuItem<QString>{QStringLiteral("disconnect"), disconnectEntry});
    const QPoint at = header_->mapToGlobal(QPoint(header_->width() - 8, header_->height()));
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    // Tested before a member is touched, as the panel can be destroyed while the menu is open.
    if (!picked || !*alive) {
        co_return;
    }
    if (picked->startsWith(QLatin1String("use:"))) {
        selectedId_ = picked->mid(4);
        // Another account id gives another load key, so the unforced request inside rebuild()
        // loads its list.
        rebuild();
    } else if (*picked == QLatin1String("refresh")) {
        request(true);
    } else if (*picked == QLatin1String("add")) {
        co_await addAccount();
    } else if (*picked == QLatin1String("disconnect")) {
        co_await disconnect(account);
    }
}

QCoro::Task<> GithubPanel::addAccount()
{
    const auto alive = alive_;
    const std::optional<GithubAccountItem> added = co_await showGithubConnectDialog(this, container_);
    if (!added || !*alive) {
        co_return;
    }
    // Set before rebuild(), which would otherwise keep the earlier pick. If the account kept its
    // id but has a new token, the hash in the load key differs and the list is loaded again.
    selectedId_ = added->id;
    rebuild();
}

// Hides QObject::disconnect inside this class, so a signal disconnection in here needs the
// QObject:: prefix. The account is a copy that lasts through the wait.
QCoro::Task<> GithubPanel::disconnect(GithubAccountItem account)
{
    const QPointer<GithubPanel> self(this);
    const bool gone = co_await disconnectGithubAccount(self.data(), container_, std::move(account));
    if (!gone || !self) {
        co_return;
    }
    // Forgets the pick, so rebuild() falls back to the first remaining account or, with none left,
    // to the invitation.
    selectedId_.reset();
    rebuild();
}

} // namespace qm

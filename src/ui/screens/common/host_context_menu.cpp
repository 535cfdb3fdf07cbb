/*
 * Builds the context menu of a host and runs the picked entry. showHostContextMenu asks
 * hostMenuItems for the entries, shows them and hands the choice to runHostMenuAction, which
 * either calls one of the given callbacks or writes to the vault. Changed hosts are made by
 * hostWith as copies with a new update time and stored whole. The callbacks can be unset, and an
 * action without its callback does nothing.
 */
#include "ui/screens/common/host_context_menu.h"
#include "ui/kit/outside_text.h"

#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/screens/common/path_menu.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"
#include "core/group_ops.h"

#include <QPointer>
#include <QRegularExpression>

namespace qm {

QString toString(HostMenuAction action)
{
    return QStringLiteral("HostMenuAction.") + enumNameQ(action);
}

namespace {

QmMenuEntry entryOf(const QString& label, QmIcon icon, bool danger = false)
{
    QmMenuEntry e;
    e.label = label;
    e.icon = std::move(icon);
    e.danger = danger;
    return e;
}

// Letters, digits and the punctuation of user names, host names and addresses (IPv6, zones).
bool isPlainWord(const QString& word)
{
    // The hyphen stands last in the class, where it means itself. At least one character is
    // required, so an empty word is not plain and gets quoted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._@%+=:,/\\[\\]-]+$"));
    return plain.match(word).hasMatch();
}

QString shellQuoted(const QString& word)
{
    if (isPlainWord(word)) {
        return word;
    }
    // Within single quotes the shell takes everything literally except the quote itself. Each one
    // therefore closes the quoting, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

// An empty item is a separator. The two conflict entries come first and only for a conflict copy;
// linking appears only when the caller found a session to link to.
QmMenuItems<HostMenuAction> hostMenuItems(const AppLocalizations& l, const HostItem& host, bool linkable)
{
    QmMenuItems<HostMenuAction> items;
    const auto add = [&](HostMenuAction action, QmMenuEntry entry) {
        items.append(QmMenuItem<HostMenuAction>{action, std::move(entry)});
    };
    if (isConflictCopy(host)) {
        add(HostMenuAction::keepConflict, entryOf(l.conflictKeepThisVersion(), QmIcons::check()));
        add(HostMenuAction::deleteConflict, entryOf(l.conflictDeleteThisCopy(), QmIcons::bin(), true));
        items.append(std::nullopt);
    }
    QmMenuEntry connect = entryOf(l.actionConnect(), QmIcons::bolt());
    connect.shortcut = QStringLiteral("↵");
    add(HostMenuAction::connect, connect);
    if (host.hasMultiplePaths()) {
        add(HostMenuAction::connectVia, entryOf(l.actionConnectVia(), QmIcons::route()));
    }
    add(HostMenuAction::newSession, entryOf(l.actionNewSession(), QmIcons::plusBox()));
    if (linkable) {
        add(HostMenuAction::linkToSession, entryOf(l.actionLinkToSession(), QmIcons::linkPlus()));
    }
    add(HostMenuAction::edit, entryOf(l.actionEdit(), QmIcons::pencil()));
    add(HostMenuAction::duplicate, entryOf(l.actionDuplicate(), QmIcons::sheets()));
    add(HostMenuAction::moveToGroup, entryOf(l.actionMoveToGroup(), QmIcons::folderArrow()));
    add(HostMenuAction::copyCommand, entryOf(l.actionCopySshCommand(), QmIcons::prompt()));
    items.append(std::nullopt);
    add(HostMenuAction::delete_, entryOf(l.actionDelete(), QmIcons::bin(), true));
    return items;
}

// An identity's user name takes the place of the host's own even when it is empty; the target is
// then the address alone.
std::optional<QString> sshCommandFor(const HostItem& host, const IdentityItem* identity)
{
    const std::optional<QString> user = identity != nullptr ? std::optional<QString>(identity->username) : host.username;
    const QString target = user && !user->isEmpty() ? *user + u'@' + host.address : host.address;
    // Refused rather than quoted: quoting does not stop ssh from reading "-oProxyCommand=…" as an option.
    if (target.isEmpty() || target.startsWith(u'-')) {
        return std::nullopt;
    }
    // User and address are quoted together as one shell word.
    const QString quoted = shellQuoted(target);
    // 22 is ssh's default port and is left out; user ann on box with port 2222 gives "ssh -p 2222
    // ann@box". The target is filled in last, so a percent sign in it is not taken for a
    // placeholder.
    return host.port == 22 ? QStringLiteral("ssh ") + quoted
                           : QStringLiteral("ssh -p %1 %2").arg(host.port).arg(quoted);
}

// `groupId` has two levels: an empty outer optional leaves the group as it is, while a set outer
// one with an empty inner one takes the host out of its group. `id` and `label` are kept when not
// given.
HostItem hostWith(const HostItem& host, UtcTime updatedAt, std::optional<std::optional<QString>> groupId,
                  std::optional<QString> id, std::optional<QString> label)
{
    HostItem out = host;
    out.updatedAt = updatedAt;
    if (id) {
        out.id = *id;
    }
    if (label) {
        out.label = *label;
    }
    if (groupId) {
        out.groupId = *groupId;
    }
    return out;
}

QCoro::Task<void> copySshCommand(QWidget* contextWidget, const VaultRepository& vault, HostItem host)
{
    QPointer<QWidget> context = contextWidget;
    // Stays null when the host has no identity or the vault no longer holds it; the host's own
    // user name is used then.
    std::shared_ptr<const IdentityItem> identity;
    if (host.identityId) {
        identity = vault.byId<IdentityItem>(*host.identityId);
    }
    const std::optional<QString> command = sshCommandFor(host, identity.get());
    // A refused target ends here: the clipboard keeps what it had and no toast claims a copy.
    if (!command) {
        co_return;
    }
    auto write = kitClipboard()->writeText(*command);
    co_await write;
    if (context) {
        QmToasts::show(context, kitL10n(context).sshCommandCopied());
    }
}

namespace {

// The menu's values are group ids, apart from two special ones: the empty string for no group and
// "+" for a new group.
QCoro::Task<void> moveToGroup(QPointer<QWidget> context, HostMenuServices services, HostItem host, QPoint position)
{
    const AppLocalizations& l = kitL10n(context);
    const QmColors colors = qm(context).colors;
    QmMenuItems<QString> items;
    QmMenuEntry none = entryOf(l.ungrouped(), host.groupId ? QmIcon() : QmIcons::check());
    items.append(QmMenuItem<QString>{QString(), none});
    const std::vector<GroupItem> groups = GroupOps::sortedGroups(*services.vault);
    if (!groups.empty()) {
        items.append(std::nullopt);
    }
    for (const GroupItem& g : groups) {
        QmMenuEntry e = entryOf(g.label, QmIcon());
        // The check mark of the current group takes the place of its colour dot.
        if (host.groupId == g.id) {
            e.icon = QmIcons::check();
        } else if (g.color) {
            e.icon = QmIcon::dot();
            e.iconColor = groupColorOf(*g.color, colors);
        }
        items.append(QmMenuItem<QString>{g.id, e});
    }
    items.append(std::nullopt);
    items.append(QmMenuItem<QString>{QStringLiteral("+"), entryOf(l.actionNewGroupEllipsis(), QmIcons::plus())});
    std::optional<QString> chosen = co_await showQmMenu<QString>(context, items, position);
    // Closing the menu changes nothing, and neither does a pick whose widget has gone meanwhile.
    if (!chosen || !context) {
        co_return;
    }
    if (*chosen == u"+") {
        if (!services.createGroup) {
            co_return;
        }
        std::optional<QString> created = co_await services.createGroup(context);
        if (!created || !context) {
            co_return;
        }
        // From here on a new group is handled like a picked one, by its id.
        chosen = created;
    }
    const std::optional<QString> target = chosen->isEmpty() ? std::nullopt : chosen;
    // Choosing the current group again writes nothing, so the host's update time stays as it was.
    if (target == host.groupId) {
        co_return;
    }
    // An empty `target` still fills the outer optional of hostWith and so ungroups the host. A
    // bare std::nullopt in its place would leave the group unchanged.
    auto item = std::make_shared<const VaultItem>(hostWith(host, services.clock(), target));
    co_await services.vault->upsert(item);
}

} // namespace

QCoro::Task<void> runHostMenuAction(QWidget* contextWidget, HostMenuServices services, HostItem host, QPoint position,
                                    HostMenuAction action, std::function<void(const HostItem&)> onDuplicated,
                                    std::function<void(const HostItem&)> onEdit)
{
    QPointer<QWidget> context = contextWidget;
    const AppLocalizations& l = kitL10n(contextWidget);
    VaultRepository& vault = *services.vault;
    switch (action) {
    case HostMenuAction::connect:
        if (services.focusOrOpenHostSession) {
            // The last argument tells this entry from newSession below, which passes true.
            services.focusOrOpenHostSession(host.id, std::nullopt, false);
        }
        break;
    case HostMenuAction::connectVia: {
        // Stays a pair of empty paths when the caller cannot tell which are in use; the menu is
        // shown all the same.
        std::pair<std::optional<HostPath>, std::optional<HostPath>> inUse;
        if (services.sessionPaths) {
            inUse = services.sessionPaths(host.id);
        }
        const std::vector<HostPath> access = host.accessPaths();
        const QList<HostPath> paths(access.begin(), access.end());
        const std::optional<PathChoice> choice =
            co_await showPathMenu(contextWidget, inUse.first, inUse.second, paths, position);
        // A choice without a path does not connect, and neither does one made after the widget has
        // gone.
        if (choice && choice->path && context && services.focusOrOpenHostSession) {
            services.focusOrOpenHostSession(host.id, choice->path, false);
        }
        break;
    }
    case HostMenuAction::newSession:
        if (services.focusOrOpenHostSession) {
            services.focusOrOpenHostSession(host.id, std::nullopt, true);
        }
        break;
    case HostMenuAction::linkToSession:
        if (services.linkHostToCurrentSession) {
            services.linkHostToCurrentSession(host);
        }
        break;
    case HostMenuAction::edit:
        if (onEdit) {
            onEdit(host);
        }
        break;
    case HostMenuAction::duplicate: {
        // The new id makes the copy an item of its own. The group argument is a bare std::nullopt,
        // so the copy stays in the host's group.
        const HostItem copy = hostWith(host, services.clock(), std::nullopt, vault.newId(),
                                       host.label + u' ' + l.duplicateSuffix());
        auto item = std::make_shared<const VaultItem>(copy);
        co_await vault.upsert(item);
        // Called only after the store has finished, so the copy is already in the vault; if
        // storing fails, the exception skips this call.
        if (onDuplicated) {
            onDuplicated(copy);
        }
        break;
    }
    case HostMenuAction::moveToGroup: {
        auto move = moveToGroup(context, services, host, position);
        co_await move;
        break;
    }
    case HostMenuAction::copyCommand: {
        auto copy = copySshCommand(contextWidget, vault, host);
        co_await copy;
        break;
    }
    case HostMenuAction::keepConflict: {
        // Cuts off as many characters as the suffix has, then the blanks left before it: "web"
        // followed by a space and the suffix becomes "web". The maximum keeps the length from
        // going negative for a shorter label.
        QString label = host.label.left(std::max<qsizetype>(0, host.label.size() - kConflictSuffix.size()));
        while (!label.isEmpty() && label.back().isSpace()) {
            label.chop(1);
        }
        // A label that was nothing but the suffix is kept whole, so that the host does not end up
        // without a name.
        if (label.isEmpty()) {
            label = host.label;
        }
        // The id stays the same, so the copy itself is stored under the shortened name; the other
        // version is not touched here.
        auto item = std::make_shared<const VaultItem>(hostWith(host, services.clock(), std::nullopt, std::nullopt, label));
        co_await vault.upsert(item);
        break;
    }
    // Both entries remove only the item the menu was opened on, and only after the question is
    // answered with yes.
    case HostMenuAction::delete_:
    case HostMenuAction::deleteConflict: {
        auto ask = confirmQm(contextWidget, l.actionCancel(), l.actionDelete(), l.deleteConfirm(outsideLine(host.label)));
        const bool confirmed = co_await ask;
        if (confirmed) {
            co_await vault.remove(host.id);
        }
        break;
    }
    }
}

// Answers the picked action once it has finished, or none when the menu was closed or the widget
// went meanwhile; the action is not run in those cases. A failure inside the action passes on to
// the caller.
QCoro::Task<std::optional<HostMenuAction>> showHostContextMenu(QWidget* contextWidget, HostMenuServices services,
                                                               HostItem host, QPoint globalPosition,
                                                               std::function<void(const HostItem&)> onDuplicated,
                                                               std::function<void(const HostItem&)> onEdit)
{
    QPointer<QWidget> context = contextWidget;
    // Asked once, before the menu opens; an unset callback counts as no session to link to.
    const bool linkable = services.hasLinkableSession && services.hasLinkableSession();
    const QmMenuItems<HostMenuAction> items = hostMenuItems(kitL10n(contextWidget), host, linkable);
    const std::optional<HostMenuAction> picked = co_await showQmMenu<HostMenuAction>(contextWidget, items, globalPosition);
    if (!picked || !context) {
        co_return std::nullopt;
    }
    // The same position is passed on, so a second menu, of paths or of groups, opens where this
    // one was.
    auto run = runHostMenuAction(context, services, host, globalPosition, *picked, onDuplicated, onEdit);
    co_await run;
    co_return picked;
}

} // namespace qm

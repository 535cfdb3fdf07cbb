/*
 * Joins the vault's hosts with their identities, groups, terminal sessions and records from other
 * devices into rows, and shows them as a grouped, filterable list. A change in the vault or the
 * sessions leads to rebuild(), which makes a new model, while a change of filter text goes through
 * regroup() on the rows already built; both paths end in refreshList(). The selection is held in
 * the section and passed back to the list, the toolbar, the bar below the list and the inspector
 * with its editor. Markers and group menu buttons are painted rather than being widgets, so the
 * event filter finds them by repeating the geometry the painter used. Coroutines and menu
 * callbacks check a QPointer to the section after waiting, since it can be destroyed in the
 * meantime.
 */
#include "ui/screens/parc/hosts_section.h"

#include "core/contracts/vault_repository.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/parc/groups_screens.h"
#include "ui/screens/parc/host_editor.h"
#include "ui/screens/parc/parc_toolbar.h"
#include "ui/screens/common/edited_item_save.h"
#include "ui/screens/common/session_actions.h"
#include "ui/kit/shell_icons.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/screens/parc/parc_section_label.h"
#include "ui/screens/common/host_context_menu.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/signal_line.h"
#include "core/group_ops.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace qm {

// The value is a default-constructed CurrentSessionLinking unless the provider is given another
// one; contextMenu() passes a link callback on only when `link` is set.
const providers::Provider<CurrentSessionLinking> currentSessionLinkingProvider{
    "currentSessionLinking", [](providers::Ref&) { return CurrentSessionLinking(); }};

namespace {

// Id of the group regroup() makes up for hosts without one. openGroupMenu() compares against it to
// tell that header from a real group, so no stored group may use this id.
const QString kUngroupedId = QStringLiteral("__none");

QmIcon devicesIcon()
{
    // The function-local static builds the icon from its path text on first use; later calls copy
    // it, which matters because icons are asked for while painting.
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M4 6h12v9H4zM2 18h16M19 9h3v9h-3z"));
    return icon;
}
QmIcon cloudOffIcon()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M3 3l18 18M7 18h10a4 4 0 0 0 1.5-7.7A6 6 0 0 0 8.3 7.3M5.5 9.5A4 4 0 0 0 7 18"));
    return icon;
}
QmIcon pauseIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M9 6v12M15 6v12"));
    return icon;
}
QmIcon folderIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v10H3z"));
    return icon;
}
QmIcon dotsIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M6 12h.01M12 12h.01M18 12h.01"));
    return icon;
}
QmIcon addGroupIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v10H3zM12 11v5M9.5 13.5h5"));
    return icon;
}

// Names in order of first appearance, without repeats: sessions on "A", "B", "A" give "A, B". The
// linear lookup suits the short list of one host.
QString distinctDeviceNames(const std::vector<OtherDeviceSession>& sessions)
{
    QStringList names;
    for (const OtherDeviceSession& s : sessions) {
        if (!names.contains(s.item.deviceName)) {
            names.append(s.item.deviceName);
        }
    }
    return names.join(QStringLiteral(", "));
}

// Marker geometry: a badge is an icon, a gap and its count.
constexpr int kIcon = 13;
constexpr int kGap = 6;

// The colour is captured by value because the decoration is painted long after this call has
// returned.
QmListDecoration dotDecoration(QColor color)
{
    return QmListDecoration{10, [color](QPainter& p, const QRectF& r) {
                                // The painter is shared with the rest of the list, so the hint,
                                // pen and brush set here are undone by restore().
                                p.save();
                                p.setRenderHint(QPainter::Antialiasing);
                                p.setPen(Qt::NoPen);
                                p.setBrush(color);
                                p.drawEllipse(QRectF(r.left(), r.center().y() - 4, 8, 8));
                                p.restore();
                            }};
}

// The query's characters in order in the prepared, lower-cased text: what fuzzyScore accepts,
// without lower-casing every host again on each keystroke. `folded` is trimmed and lower-cased.
bool passesFolded(const QString& folded, const HostRow& row)
{
    // An empty query accepts every row. The loop also depends on this check, since it reads
    // folded[0] at once.
    if (folded.isEmpty()) {
        return true;
    }
    qsizetype next = 0;
    for (const QChar c : row.haystack()) {
        // `next` moves on only at a match, so other characters may lie between. "wb1" against
        // "web-01" matches w, skips e, matches b, skips "-0" and matches 1; `next` is then 3, the
        // query's size, and the row passes.
        if (c == folded[next] && ++next == folded.size()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Worked out on the first call and kept. The row's host and identity must be in place before that,
// as a later change to them would not show here.
const QString& HostRow::endpoint() const
{
    // With an empty filter the haystack is not needed, so a row's endpoint is first worked out
    // when its address cell is painted.
    if (!endpoint_) {
        endpoint_ = endpointOf(*host, identity.get());
    }
    return *endpoint_;
}

// Search text made of label, endpoint and tags with a space between them, kept after the first
// call. A label "Web", an endpoint "E1" and a tag "prod" give "web e1 prod", so a query can start
// in the label and end in a tag.
const QString& HostRow::haystack() const
{
    if (haystack_) {
        return *haystack_;
    }
    const QString& end = endpoint();
    // Sized once and lower-cased in place: one string, not one per piece.
    qsizetype length = host->label.size() + 1 + end.size();
    for (const QString& tag : host->tags) {
        length += 1 + tag.size();
    }
    QString text;
    text.reserve(length);
    text += host->label;
    text += u' ';
    text += end;
    for (const QString& tag : host->tags) {
        text += u' ';
        text += tag;
    }
    // std::move picks the overload of toLower() for temporaries, which can reuse the buffer
    // reserved above.
    haystack_ = std::move(text).toLower();
    return *haystack_;
}

// Folds the query just as regroup() does, so the answer for a single row agrees with what the list
// shows.
bool hostPassesFilter(const QString& query, const HostRow& row)
{
    return passesFolded(query.trimmed().toLower(), row);
}

// --- model ---

HostsModel HostsSection::buildModel(providers::ProviderContainer& ref, const QString& query, const QWidget* context)
{
    HostsModel model;
    const std::shared_ptr<VaultRepository> vault = ref.read(vaultProvider);
    model.groups = GroupOps::sortedGroups(*vault);
    // Maps a group's id to its position in model.groups. Rows store that position and regroup()
    // indexes with it, so the order of model.groups must not change while the rows are in use.
    std::unordered_map<QString, int> groupIndex;
    groupIndex.reserve(model.groups.size());
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
        groupIndex.emplace(model.groups[g].id, static_cast<int>(g));
    }
    // One pass over the items for every kind the rows need (each allOf would copy the whole table).
    const std::vector<VaultRepository::ItemPtr> items = vault->all();
    // Both containers hold pointers to the elements of `items`, which therefore has to stay
    // unchanged and in scope until the rows are built.
    std::unordered_map<QString, const VaultRepository::ItemPtr*> identities;
    std::vector<std::pair<const HostItem*, const VaultRepository::ItemPtr*>> hosts;
    hosts.reserve(items.size());
    bool liveOrPresence = false;
    for (const VaultRepository::ItemPtr& item : items) {
        // get_if accepts a null pointer, but the holds_alternative tests below dereference the
        // item.
        if (!item) {
            continue;
        }
        if (const auto* host = std::get_if<HostItem>(item.get())) {
            hosts.emplace_back(host, &item);
        } else if (const auto* identity = std::get_if<IdentityItem>(item.get())) {
            identities.emplace(identity->id, &item);
        } else if (std::holds_alternative<LiveSessionItem>(*item) || std::holds_alternative<DevicePresenceItem>(*item)) {
            liveOrPresence = true;
        }
    }
    std::unordered_map<QString, TerminalSessionPtr> lastSession;
    std::unordered_map<QString, std::vector<TerminalSessionPtr>> openSessions;
    for (const TerminalSessionPtr& session : ref.read(sessionsProvider)) {
        const std::optional<QString> hostId = session->hostId();
        // A session that belongs to no host has no row to appear in.
        if (!hostId) {
            continue;
        }
        // Later sessions overwrite earlier ones, so the last in the provider's order wins, closed
        // or not. It feeds the signal line at the row's start, while openSessions leaves out
        // closed links and feeds the count marker.
        lastSession[*hostId] = session;
        if (session->link().value().state != LinkState::closed) {
            openSessions[*hostId].push_back(session);
        }
    }
    // Other-device sessions, kept sessions and presences come from live-session and presence
    // records; without any there is nothing to work out (and no copy of every host to make).
    std::unordered_map<QString, std::vector<OtherDeviceSession>> remoteByHost;
    std::vector<std::pair<QString, std::vector<OtherDeviceSession>>> byDevice;
    std::map<QString, DevicePresenceItem> presences;
    std::map<QString, int> keptCounts;
    UtcTime now = nowUtc();
    if (liveOrPresence) {
        const HandoffSources sources = handoffSources(ref);
        // Reachability further down is judged by the same moment the sources were taken at, so it
        // can't disagree with the other results drawn from them.
        now = sources.now;
        for (OtherDeviceSession& s : otherDeviceSessions(sources)) {
            // Stale sessions are left out here, so they add nothing to the host's marker by this
            // way.
            if (!s.stale) {
                remoteByHost[s.item.hostId].push_back(std::move(s));
            }
        }
        byDevice = otherDeviceSessionsByDevice(sources);
        presences = presencesByHost(sources);
        keptCounts = keptSessionCounts(sources);
    }
    const QmColors colors = qm(context).colors;
    const AppLocalizations& l10n = kitL10n(context);

    model.rows.reserve(hosts.size());
    for (const auto& [host, item] : hosts) {
        auto built = std::make_shared<HostRow>();
        HostRow& row = *built;
        // The aliasing constructor shares ownership of the whole vault item while pointing at the
        // host inside it. Nothing is copied, and the row keeps its host alive after `items` is
        // gone.
        row.host = std::shared_ptr<const HostItem>(*item, host);
        const IdentityItem* identity = nullptr;
        if (host->identityId) {
            if (auto it = identities.find(*host->identityId); it != identities.end()) {
                identity = std::get_if<IdentityItem>(it->second->get());
                row.identity = std::shared_ptr<const IdentityItem>(*it->second, identity);
            }
            // An identityId that matches no identity in the vault leaves the cell and its sort key
            // blank instead of dropping the row.
            row.identityCell = identity != nullptr ? identity->label : QString();
            row.identitySort = row.identityCell;
        } else {
            // A host with its own user name shows a general text in the cell but sorts by the name
            // itself: "root" is the sort key, not what is displayed. An empty user name leaves the
            // cell blank.
            row.identityCell = host->username && !host->username->isEmpty() ? l10n.identityInline() : QString();
            row.identitySort = host->username.value_or(QString());
        }
        if (host->groupId) {
            // If the group is not in the vault, row.group and the colour keep their initial
            // values, and the host is still listed.
            if (auto it = groupIndex.find(*host->groupId); it != groupIndex.end()) {
                row.group = it->second;
                const GroupItem& group = model.groups[static_cast<std::size_t>(it->second)];
                if (group.color) {
                    row.groupColor = groupColorOf(*group.color, colors);
                }
            }
        }
        if (auto it = lastSession.find(host->id); it != lastSession.end()) {
            row.lastSession = it->second;
        }
        if (auto it = openSessions.find(host->id); it != openSessions.end()) {
            row.open = it->second;
        }
        if (auto it = remoteByHost.find(host->id); it != remoteByHost.end()) {
            row.remote = it->second;
        }
        // A presence ties the host to a device that reports itself, which is what the offline and
        // new-terminal markers depend on.
        if (auto it = presences.find(host->id); it != presences.end()) {
            row.presence = it->second;
            row.reachable = it->second.reachableAt(now);
            // The device's own sessions not yet listed.
            for (const auto& [deviceId, sessions] : byDevice) {
                if (deviceId != it->second.deviceId) {
                    continue;
                }
                for (const OtherDeviceSession& s : sessions) {
                    // Compared by id, because a session may already have come in through
                    // remoteByHost and would be counted twice in the marker. With a and b listed
                    // and the device reporting b and c, the row ends with a, b and c and shows 3.
                    const bool listed = std::any_of(row.remote.begin(), row.remote.end(),
                                                    [&](const OtherDeviceSession& r) { return r.item.id == s.item.id; });
                    if (!listed) {
                        row.remote.push_back(s);
                    }
                }
            }
        }
        // One relay address is enough, be it the main address or one of the further paths.
        // markerRects() needs it for the new-terminal marker.
        row.hasRelayPath = isRelayAddress(host->address);
        for (const HostPath& path : host->paths) {
            row.hasRelayPath = row.hasRelayPath || isRelayAddress(path.address);
        }
        if (auto it = keptCounts.find(host->id); it != keptCounts.end()) {
            row.kept = it->second;
        }
        // Lower-cased once here, so that sorting by name ignores case without converting both
        // sides at each comparison.
        row.nameKey = host->label.toLower();
        model.rows.push_back(std::move(built));
    }
    // The rows are complete but in no groups yet; this fills listGroups and `passing`.
    regroup(model, query, context);
    return model;
}

// Sorts the existing rows into list groups again for a query. It reads neither the vault nor the
// sessions, which keeps typing in the filter cheap, and it leaves model.rows and model.groups as
// they are.
void HostsSection::regroup(HostsModel& model, const QString& query, const QWidget* context)
{
    const QmColors colors = qm(context).colors;
    // The same model is regrouped with each change of the filter, so the earlier result has to go
    // first.
    model.passing = 0;
    model.listGroups.clear();

    // Passing rows, by group in the groups' order, then the ungrouped ones.
    std::vector<QList<HostRowPtr>> byGroup(model.groups.size());
    QList<HostRowPtr> ungrouped;
    const QString folded = query.trimmed().toLower();
    for (const HostRowPtr& row : model.rows) {
        if (!passesFolded(folded, *row)) {
            continue;
        }
        ++model.passing;
        // A negative index means no known group. Others were taken from model.groups in
        // buildModel() and so fit byGroup, which has the same size.
        if (row->group >= 0) {
            byGroup[static_cast<std::size_t>(row->group)].append(row);
        } else {
            ungrouped.append(row);
        }
    }
    model.listGroups.reserve(static_cast<qsizetype>(model.groups.size()) + 1);
    for (std::size_t k = 0; k < model.groups.size(); ++k) {
        const GroupItem& g = model.groups[k];
        // A group without passing hosts gets no header, whether it is empty or the filter has
        // hidden its hosts.
        if (byGroup[k].isEmpty()) {
            continue;
        }
        // The rows can be moved out since this slot is not read again. The trailing decoration
        // stays empty here and is set by refreshList().
        QmListGroup<HostRowPtr> group{g.id, g.label, std::move(byGroup[k]), {}, {}};
        if (g.color) {
            group.leading = dotDecoration(groupColorOf(*g.color, colors));
        }
        model.listGroups.append(std::move(group));
    }
    if (!ungrouped.isEmpty()) {
        model.listGroups.append(
            QmListGroup<HostRowPtr>{kUngroupedId, kitL10n(context).ungrouped(), std::move(ungrouped), {}, {}});
    }
}

// Columns in display order. The painters take colours and texts from the list in the cell state
// and do not capture `context`, which is needed only for the titles during this call.
QList<QmColumn<HostRowPtr>> HostsSection::columns(const QWidget* context, bool narrow)
{
    const AppLocalizations& l = kitL10n(context);
    QList<QmColumn<HostRowPtr>> out;
    QmColumn<HostRowPtr> name;
    name.id = QStringLiteral("name");
    name.title = l.colName();
    name.flex = 3;
    name.sortKey = [](const HostRowPtr& r) { return QVariant(r->nameKey); };
    out.append(name);  // its cell is set by the section, which draws the markers
    QmColumn<HostRowPtr> address;
    address.id = QStringLiteral("address");
    address.title = l.colAddress();
    address.flex = 4;
    address.cell = [](QPainter& p, const QRectF& r, const HostRowPtr& rowPtr, const QmCellState& s) {
        const HostRow& row = *rowPtr;
        paintCellText(p, r, s.list, row.endpoint(), true, false);
    };
    // Sorts by the bare address, although the cell shows the whole endpoint; a user name in the
    // endpoint thus has no effect on the order.
    address.sortKey = [](const HostRowPtr& r) { return QVariant(r->host->address); };
    out.append(address);
    // A narrow list ends here with name and address. The columns after this point also carry a
    // minimum list width of their own.
    if (narrow) {
        return out;
    }
    QmColumn<HostRowPtr> identity;
    identity.id = QStringLiteral("identity");
    identity.title = l.colIdentity();
    identity.flex = 2;
    identity.cell = [](QPainter& p, const QRectF& r, const HostRowPtr& rowPtr, const QmCellState& s) {
        const HostRow& row = *rowPtr;
        paintCellText(p, r, s.list, row.identityCell, false, true);
    };
    identity.sortKey = [](const HostRowPtr& r) { return QVariant(r->identitySort); };
    identity.minListWidth = identityMinWidth;
    out.append(identity);
    QmColumn<HostRowPtr> tags;
    tags.id = QStringLiteral("tags");
    tags.title = l.colTags();
    tags.flex = 3;
    tags.cell = [](QPainter& p, const QRectF& r, const HostRowPtr& rowPtr, const QmCellState& s) {
        const HostRow& row = *rowPtr;
        TagsCell::paint(p, r, qm(s.list), row.host->tags, 3);
    };
    tags.minListWidth = tagsMinWidth;
    out.append(tags);
    QmColumn<HostRowPtr> last;
    last.id = QStringLiteral("last");
    last.title = l.colLastSession();
    last.width = 120;
    last.cell = [](QPainter& p, const QRectF& r, const HostRowPtr& rowPtr, const QmCellState& s) {
        const HostRow& row = *rowPtr;
        paintCellText(p, r, s.list, relativeTime(kitL10n(s.list), row.host->lastConnectedAt), false, true);
    };
    last.sortKey = [](const HostRowPtr& r) {
        // A host that has never been connected to counts as 0, the epoch, and so comes before
        // hosts with a later date in ascending order.
        return QVariant(r->host->lastConnectedAt ? toMillisSinceEpoch(*r->host->lastConnectedAt) : qint64(0));
    };
    last.minListWidth = lastMinWidth;
    out.append(last);
    return out;
}

// --- section ---

HostsSection::HostsSection(providers::ProviderContainer& ref, std::shared_ptr<InspectorHost> inspector,
                           WidthClass widthClass, QWidget* parent)
    : QWidget(parent), ref_(ref), inspector_(std::move(inspector)), widthClass_(widthClass)
{
    setObjectName(QStringLiteral("hosts-section"));
    const AppLocalizations& l = kitL10n(this);
    const bool narrow = widthClass_ == WidthClass::narrow;
    filter_ = new QmTextController(QString(), this);

    ParcToolbar::Params params;
    params.filter = filter_;
    if (narrow) {
        auto* groups = new QmIconButton(folderIcon(), l.groupsTitle());
        groups->setObjectName(QStringLiteral("groups-open"));
        // The handler is stored in the button it captures, so the pointer is valid whenever it
        // runs. The menu opens at the button's lower left corner.
        groups->setOnPressed([this, groups] {
            showGroupsShortcutMenu(this, ref_, groups->mapToGlobal(QPoint(0, groups->height())));
        });
        params.leadingActions = {groups};
    } else {
        auto* groups = new QmButton(l.groupsTitle(), QmButtonVariant::secondary);
        groups->setObjectName(QStringLiteral("groups-open"));
        groups->setIcon(folderIcon());
        groups->setSmall(true);
        groups->setOnPressed([this] { showGroupsManager(this, ref_); });
        auto* newGroup = new QmIconButton(addGroupIcon(), l.actionNewGroup());
        newGroup->setObjectName(QStringLiteral("new-group"));
        newGroup->setOnPressed([this] { showGroupEditor(this, ref_); });
        params.actions = {groups, newGroup};
    }
    auto* newHost = new QmButton(l.actionNewHost(), QmButtonVariant::primary);
    newHost->setObjectName(QStringLiteral("new-host"));
    newHost->setIcon(QmIcons::plus());
    newHost->setSmall(!qm(this).touch());
    // Without a host the editor starts as a new one.
    newHost->setOnPressed([this] { openEditor(std::nullopt); });
    params.actions.append(newHost);
    toolbar_ = new ParcToolbar(std::move(params), this);
    connect(toolbar_, &ParcToolbar::filterChanged, this, &HostsSection::setFilter);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being held.
    connect(toolbar_, &ParcToolbar::deletePressed, this, [this] { deleteSelection(); });
    connect(toolbar_, &ParcToolbar::deselectPressed, this, [this] { setSelection({}); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar_);

    auto* stackHost = new QWidget(this);
    stack_ = new QStackedLayout(stackHost);
    // Rows are known to the list by host id. Selection and focus can thus carry over a rebuild,
    // which replaces all row objects.
    list_ = new QmDenseList<HostRowPtr>([](const HostRowPtr& r) { return r->host->id; }, stackHost);
    list_->setObjectName(QStringLiteral("hosts-list"));
    list_->setAccessibleName(sectionLabel(l, ParcSection::hosts));
    // columns() puts the name column first, and the painter set on cols[0] below relies on that.
    QList<QmColumn<HostRowPtr>> cols = columns(this, narrow);
    cols[0].cell = [this](QPainter& p, const QRectF& r, const HostRowPtr& rowPtr, const QmCellState& s) {
        const HostRow& row = *rowPtr;
        const Qm t = qm(s.list);
        qreal x = r.left();
        if (row.groupColor) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(*row.groupColor);
            p.drawEllipse(QRectF(x, r.center().y() - 3.5, 7, 7));
            p.restore();
            // The dot is 7 wide, which leaves 6 before the label, the same distance as kGap.
            x += 13;
        }
        // The hit test in eventFilter() calls the same function, so what is painted here and what
        // reacts to a click have the same layout.
        const QList<HostMarkerRect> markers = markerRects(row, r);
        qreal end = r.right();
        for (const HostMarkerRect& m : markers) {
            // The label stops one gap before the leftmost marker. In a cell ending at 200, a
            // marker starting at 176 puts the end at 170.
            end = std::min(end, m.rect.left() - kGap);
        }
        // When the markers take up the whole cell, the width is held at 0 instead of turning
        // negative.
        paintCellText(p, QRectF(x, r.top(), std::max<qreal>(0, end - x), r.height()), s.list, row.host->label, false,
                      false);
        const QmTextStyle small = t.type.smallMuted();
        for (const HostMarkerRect& m : markers) {
            const QRectF icon(m.rect.left(), m.rect.center().y() - kIcon / 2.0, kIcon, kIcon);
            QString text;
            QColor color = t.colors.inkMuted;
            QmIcon glyph;
            switch (m.kind) {
            case HostMarker::open:
                glyph = ShellIcons::terminal(false);
                text = QString::number(row.open.size());
                color = t.colors.success;
                break;
            case HostMarker::remote:
                glyph = devicesIcon();
                text = QString::number(row.remote.size());
                color = t.colors.accent;
                break;
            case HostMarker::offline:
                glyph = cloudOffIcon();
                text = kitL10n(s.list).deviceOffline();
                break;
            case HostMarker::newTerminal:
                glyph = QmIcons::plusBox();
                color = t.colors.ink;
                break;
            case HostMarker::kept:
                glyph = pauseIcon();
                text = QString::number(row.kept);
                break;
            }
            glyph.paint(p, icon, color);
            // The text starts 3 after the icon, the same 3 that markerRects() adds to the width.
            // If the two differ, the counts are elided or stand apart from their rect.
            if (!text.isEmpty()) {
                paintElidedText(p, QRectF(icon.right() + 3, m.rect.top(), m.rect.right() - icon.right() - 3, m.rect.height()),
                                small, m.kind == HostMarker::offline ? small.color : color, text,
                                Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
    };
    list_->setColumns(cols);
    list_->setLeading([](QPainter& p, const QRectF& r, const HostRowPtr& rowPtr, const QmCellState& s) {
        const HostRow& row = *rowPtr;
        if (!row.lastSession) {
            return;
        }
        const QmColors c = qm(s.list).colors;
        SignalPaint paint;
        paint.state = row.lastSession->link().value().state;
        // The line is drawn as a still picture of the link state at the time of painting, with no
        // animation in the list.
        paint.t = 1;
        paint.reducedMotion = true;
        paint.success = c.success;
        paint.warning = c.warning;
        paint.danger = c.danger;
        paint.muted = c.inkMuted;
        paintSignalLine(p, QRectF(r.left(), r.center().y() - 1, std::min<qreal>(r.width(), 14), 2), paint);
    });
    list_->setSemanticLabelOf([](const HostRowPtr& row) { return row->host->label + QStringLiteral(", ") + row->host->address; });
    list_->setMultiSelect(!narrow);
    list_->setSort(sortColumn_, ascending_);
    // The list reports the wish and the section stores it and sets it. The stored values are the
    // ones that count.
    list_->setOnSort([this](const QString& column, bool ascending) {
        sortColumn_ = column;
        ascending_ = ascending;
        list_->setSort(sortColumn_, ascending_);
    });
    list_->setOnToggleGroup([this](const QString& id) {
        // Group ids stay in collapsed_ while a filter hides their group, so it is still marked as
        // collapsed when it comes back.
        if (collapsed_.contains(id)) {
            collapsed_.remove(id);
        } else {
            collapsed_.insert(id);
        }
        list_->setCollapsedGroups(collapsed_);
    });
    list_->setOnSelectionChanged([this](const QSet<QString>& selection) { onSelectionChanged(selection); });
    list_->setOnOpen([this](const HostRowPtr& row) { onOpen(*row); });
    const auto menu = [this](const HostRowPtr& row, QPoint pos) {
        // A menu on a row outside the selection first makes that row the selection; on a selected
        // row the selection stays as it is. setSelection() is used because it opens no editor.
        if (!selection_.contains(row->host->id)) {
            setSelection({row->host->id});
        }
        contextMenu(*row->host, pos);
    };
    list_->setOnContextMenu(menu);
    list_->setOnLongPress(menu);
    list_->setOnGroupMenu([this](const QString& groupId, QPoint pos) { openGroupMenu(groupId, pos); });
    // The filter sees mouse presses before the viewport does, so a press on a marker or a group's
    // menu button can be taken without also selecting the row or folding the group.
    list_->viewport()->installEventFilter(this);
    list_->viewport()->setMouseTracking(true);
    stack_->addWidget(list_);
    emptyBox_ = new QWidget(stackHost);
    auto* emptyLayout = new QVBoxLayout(emptyBox_);
    emptyLayout->setContentsMargins(16, 24, 16, 24);
    stack_->addWidget(emptyBox_);
    column->addWidget(stackHost, 1);

    selectionBar_ = new QWidget(this);
    selectionBar_->setObjectName(QStringLiteral("hosts-selection-bar"));
    barLayout_ = new QVBoxLayout(selectionBar_);
    barLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(selectionBar_);

    // The listeners hold a weak pointer, which expires with the section's members and does not
    // prolong their life.
    const std::weak_ptr<bool> alive = alive_;
    const auto again = [this, alive](const auto&, const auto&) {
        if (!alive.expired()) {
            rebuild();
        }
    };
    // The generic lambda fits the value types of all three providers but has no single signature,
    // so each call wraps it in the std::function that listen() is to receive. The values
    // themselves are ignored, as rebuild() reads everything anew.
    subscriptions_.push_back(ref_.listen(vaultRevisionProvider, std::function<void(const std::optional<qint64>&, const qint64&)>(again)));
    subscriptions_.push_back(ref_.listen(vaultStatusProvider, std::function<void(const std::optional<VaultStatus>&, const VaultStatus&)>(again)));
    subscriptions_.push_back(ref_.listen(
        sessionsProvider,
        std::function<void(const std::optional<std::vector<TerminalSessionPtr>>&, const std::vector<TerminalSessionPtr>&)>(again)));
    // This has to stay last: it reaches the list, the stack, the toolbar and the selection bar,
    // all of which must exist by then.
    rebuild();
}

HostsSection::~HostsSection()
{
    *alive_ = false;
    // The providers can outlive the section, so its listeners are cancelled before its members go.
    for (Subscription& s : subscriptions_) {
        s.cancel();
    }
}

// Null before the first editor is opened and after the current one has been destroyed.
HostEditor* HostsSection::editor() const
{
    return editor_.data();
}

// Replaces the whole model. A HostRow pointer taken earlier may dangle afterwards unless its owner
// is held, which is why eventFilter() works on a copy.
void HostsSection::rebuild()
{
    model_ = buildModel(ref_, query_, this);
    refreshList();
}

// Brings everything visible in line with model_, query_ and selection_. The page of the stack is
// chosen before the pending focus is tried, because a row can't take the keyboard while the list
// is hidden behind the empty page.
void HostsSection::refreshList()
{
    // The group header menus.
    const QmListDecoration menu{24, [this](QPainter& p, const QRectF& r) {
                                    dotsIcon().paint(p, QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16),
                                                     qm(this).colors.inkMuted);
                                }};
    // regroup() creates the groups without a trailing part, so it has to be added after each
    // regrouping and before setGroups().
    for (QmListGroup<HostRowPtr>& group : model_.listGroups) {
        group.trailing = menu;
    }
    // Selection first: the groups then build the rows once.
    list_->setSelected(selection_);
    list_->setGroups(model_.listGroups);

    const AppLocalizations& l = kitL10n(this);
    // The empty state is made anew each time because its texts depend on the query. deleteLater()
    // lets a call that began in its own button return before the widget goes.
    if (empty_ != nullptr) {
        empty_->hide();
        empty_->deleteLater();
        empty_ = nullptr;
    }
    // No rows at all means the vault has no hosts, and the page offers to create one. Rows of
    // which none pass means the filter is to blame, and the page names the query instead.
    if (model_.rows.empty() || model_.passing == 0) {
        QmEmptyState::Params params;
        if (model_.rows.empty()) {
            params.title = l.emptyHostsTitle();
            params.body = l.emptyHostsBody();
            params.primaryLabel = l.actionNewHost();
            params.onPrimary = [this] { openEditor(std::nullopt); };
        } else {
            params.title = l.emptyNoResult();
            params.body = l.emptySearchBody(query_);
            params.compact = true;
        }
        empty_ = new QmEmptyState(params, emptyBox_);
        empty_->setObjectName(QStringLiteral("hosts-empty"));
        emptyBox_->layout()->addWidget(empty_);
        stack_->setCurrentWidget(emptyBox_);
    } else {
        stack_->setCurrentWidget(list_);
    }
    // A waiting focus request is dropped once the user has gone elsewhere. If the row or the list
    // isn't there yet, the request stays for the next refresh.
    if (focusWanted_ && !keyboardStillHere()) {
        focusWanted_.reset();
    }
    if (focusWanted_ && list_->isVisible() && list_->focusRow(*focusWanted_)) {
        focusWanted_.reset();
    }
    refreshToolbar();
    refreshSelectionBar();
}

bool HostsSection::keyboardStillHere() const
{
    // A control the user went on to meanwhile (the command palette, another screen) keeps it.
    QWidget* focused = QApplication::focusWidget();
    // No focused widget counts as still here, as nobody would lose the keyboard. isAncestorOf()
    // covers controls within the section, but not those in another window.
    return focused == nullptr || focused == focusWhenWanted_ || isAncestorOf(focused);
}

// Gives the keyboard to a host's row, at once if it is listed, otherwise through refreshList()
// when the row arrives. A new request replaces one still waiting.
void HostsSection::focusHost(const QString& id, QWidget* focusedAtSave)
{
    // The row may come only with the rebuild the vault's change starts.
    focusWanted_.reset();
    // Has to be set before keyboardStillHere(), which compares the focused widget with it.
    focusWhenWanted_ = focusedAtSave;
    if (!keyboardStillHere()) {
        return;
    }
    if (!list_->isVisible() || !list_->focusRow(id)) {
        focusWanted_ = id;
    }
}

void HostsSection::refreshToolbar()
{
    // Counts all hosts, not just those that pass the filter.
    toolbar_->setSummary(kitL10n(this).hostsCount(static_cast<int>(model_.rows.size())));
    toolbar_->setSelection(static_cast<int>(selection_.size()), true);
}

void HostsSection::refreshSelectionBar()
{
    // takeAt() hands the layout item to the caller, so it is deleted here. The widget goes later,
    // because a press on its own connect button can start a session and thereby lead back to this
    // method.
    while (QLayoutItem* item = barLayout_->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    selectionBar_->setVisible(false);
    // The bar is for exactly one selected host and does not appear in the narrow layout.
    if (widthClass_ == WidthClass::narrow || selection_.size() != 1) {
        return;
    }
    // Looked up in the vault rather than in the rows, so the bar stays hidden if the selected host
    // has been removed.
    const auto host = ref_.read(vaultProvider)->byId<HostItem>(*selection_.begin());
    if (!host) {
        return;
    }
    const AppLocalizations& l = kitL10n(this);
    auto* bar = new QWidget(selectionBar_);
    bar->setObjectName(QStringLiteral("hosts-selection-bar-content"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(10);
    auto* label = new QmElidedLabel(host->label, [](const Qm& t) { return t.type.ui(t.type.sizeBase(), std::nullopt, std::nullopt, 600); }, bar);
    row->addWidget(label);
    row->addWidget(new QmElidedLabel(host->address + u':' + QString::number(host->port),
                                     [](const Qm& t) { return t.type.monoSmall(); }, bar));
    row->addStretch(1);
    row->addWidget(new QmKeyHint(QStringLiteral("↵"), bar));
    auto* connectButton = new QmButton(l.actionConnect(), QmButtonVariant::primary, bar);
    connectButton->setObjectName(QStringLiteral("hosts-selection-connect"));
    connectButton->setIcon(QmIcons::bolt());
    connectButton->setSmall(!qm(this).touch());
    // The handler keeps the id and not the host, so connecting uses whatever the vault holds when
    // the button is pressed.
    const QString id = host->id;
    connectButton->setOnPressed([this, id] { connectHost(id); });
    row->addWidget(connectButton);
    barLayout_->addWidget(bar);
    selectionBar_->setVisible(true);
}

void HostsSection::setFilter(const QString& text)
{
    // Setting the text can come back here through the toolbar's filterChanged; with equal text the
    // round ends.
    if (filter_->text() != text) {
        filter_->setText(text);
    }
    query_ = text.trimmed();
    regroup(model_, query_, this);
    refreshList();
}

// Sets the selection from code. Unlike onSelectionChanged() it opens no editor for a single host,
// but an empty selection clears the inspector here as well.
void HostsSection::setSelection(const QSet<QString>& selection)
{
    selection_ = selection;
    list_->setSelected(selection_);
    if (selection_.isEmpty()) {
        inspector_->showInline(nullptr);
    }
    refreshToolbar();
    refreshSelectionBar();
}

// Handles a selection made in the list. One host opens its editor, except in the medium width
// class; none clears the inspector; several leave it showing what it did.
void HostsSection::onSelectionChanged(const QSet<QString>& selection)
{
    selection_ = selection;
    list_->setSelected(selection_);
    refreshToolbar();
    refreshSelectionBar();
    if (selection_.size() == 1) {
        const auto host = ref_.read(vaultProvider)->byId<HostItem>(*selection_.begin());
        if (host && widthClass_ != WidthClass::medium) {
            openEditor(*host);
        }
    } else if (selection_.isEmpty()) {
        inspector_->showInline(nullptr);
    }
}

// In the narrow layout opening a row means editing it; in the others it connects.
void HostsSection::onOpen(const HostRow& row)
{
    if (widthClass_ == WidthClass::narrow) {
        openEditor(*row.host);
        return;
    }
    connectHost(row.host->id);
}

// With forceNew a further session is asked for even if the host has one open. The task is not
// awaited, so this returns before the session is ready.
void HostsSection::connectHost(const QString& hostId, bool forceNew)
{
    focusOrOpenHostSession(this, ref_, hostId, forceNew);
}

void HostsSection::openEditor(std::optional<HostItem> host, bool isNew)
{
    // A host passed with isNew is a draft that already has an id: (nullopt, false) and (draft,
    // true) are fresh, (host, false) is not. Besides the editor, the save callback uses this to
    // move the keyboard to a new row.
    const bool fresh = isNew || !host;
    HostEditor::Callbacks callbacks;
    // The callbacks are coroutines that may resume when the section is gone, so they get the
    // inspector, the container and the width class directly and reach the section through a
    // QPointer.
    const std::shared_ptr<InspectorHost> inspector = inspector_;
    QPointer<HostsSection> self(this);
    providers::ProviderContainer* ref = &ref_;
    const WidthClass widthClass = widthClass_;
    // The callbacks name the view, which exists only once they are given.
    const auto holder = std::make_shared<QPointer<HostEditor>>();
    callbacks.save = [ref, inspector, holder, widthClass, self, fresh](HostItem saved,
                                                                       std::optional<HostItem> editedFrom) -> QCoro::Task<> {
        auto vault = ref->read(vaultProvider);
        const QString id = saved.id;
        // Noted before the save is awaited. Afterwards it shows whether the user has moved the
        // keyboard meanwhile, in which case focusHost() leaves it alone.
        const QPointer<QWidget> focusedAtSave(QApplication::focusWidget());
        QCoro::Task<EditSaveResult> storing = saveEditedItem(self.data(), vault, saved, editedFrom);
        co_await storing;
        // In the wide layout the editor stays open after saving; in the others it is closed,
        // provided it still exists.
        if (widthClass != WidthClass::wide && *holder) {
            inspector->close(holder->data());
        }
        // A new host is what the user goes on with: the keyboard goes to its row.
        if (fresh && self) {
            self->focusHost(id, focusedAtSave);
        }
    };
    callbacks.remove = [ref, inspector, holder, self](HostItem removed) -> QCoro::Task<> {
        auto vault = ref->read(vaultProvider);
        const QString id = removed.id;
        QCoro::Task<> removing = vault->remove(id);
        co_await removing;
        if (self) {
            // Only the removed host leaves the selection, so others selected along with it stay.
            QSet<QString> next = self->selection_;
            next.remove(id);
            self->selection_ = next;
            self->list_->setSelected(next);
            self->refreshToolbar();
            self->refreshSelectionBar();
            inspector->close(holder->data());
        }
    };
    callbacks.connect = [ref, inspector, holder, self](HostItem target) -> QCoro::Task<> {
        // The editor closes before the session opens. `target` is a by-value parameter and lives
        // in the coroutine's frame, so it outlasts the editor.
        inspector->close(holder->data());
        if (self) {
            QCoro::Task<TerminalSessionPtr> opening = focusOrOpenHostSession(self, *ref, target.id);
            co_await opening;
        }
    };
    auto* editor = new HostEditor(ref_, host, fresh, std::move(callbacks), nullptr);
    editor->setObjectName(QStringLiteral("host-editor-") + (host ? host->id : QStringLiteral("new")));
    *holder = editor;
    // With the editor as context object the connection ends when the editor does, so the captured
    // pointer is not used after that.
    connect(editor, &HostEditor::closed, editor, [inspector, editor] { inspector->close(editor); });
    editor_ = editor;
    inspector_->show(this, editor);
}

// Opens the editor on a draft that has its group and a fresh id. Nothing is stored in the vault
// here; that is left to the editor's save callback.
void HostsSection::newHostInGroup(const GroupItem& group)
{
    HostItem draft;
    draft.id = ref_.read(vaultProvider)->newId();
    draft.updatedAt = nowUtc();
    // 22 is the standard SSH port.
    draft.port = 22;
    draft.groupId = group.id;
    draft.persistence = SessionPersistence::automatic;
    // The draft has an id, so without `true` openEditor() would treat it as an existing host.
    openEditor(draft, true);
}

QCoro::Task<> HostsSection::deleteSelection()
{
    // A copy, so that the number named in the question and the hosts deleted stay the same even if
    // the selection changes while the dialog is open.
    const QSet<QString> selection = selection_;
    if (selection.isEmpty()) {
        co_return;
    }
    const AppLocalizations& l = kitL10n(this);
    QPointer<HostsSection> self(this);
    const bool confirmed =
        co_await confirmQm(this, l.actionCancel(), l.actionDelete(), l.deleteManyConfirm(static_cast<int>(selection.size())));
    // The section may have been destroyed while the dialog was open, so `self` is checked before
    // any member is used.
    if (!confirmed || !self) {
        co_return;
    }
    // The loop needs just this pointer and the copied ids, both held in the coroutine, and so
    // doesn't touch the section between removals.
    const std::shared_ptr<VaultRepository> vault = ref_.read(vaultProvider);
    for (const QString& id : selection) {
        QCoro::Task<> removing = vault->remove(id);
        co_await removing;
    }
    if (self) {
        self->setSelection({});
        self->inspector_->showInline(nullptr);
    }
}

void HostsSection::contextMenu(const HostItem& host, QPoint globalPosition)
{
    HostMenuServices services;
    services.vault = ref_.read(vaultProvider);
    QPointer<HostsSection> self(this);
    providers::ProviderContainer* ref = &ref_;
    services.focusOrOpenHostSession = [self, ref](const QString& hostId, std::optional<HostPath> via, bool forceNew) {
        if (self) {
            focusOrOpenHostSession(self, *ref, hostId, forceNew, via);
        }
    };
    services.sessionPaths = [ref](const QString& hostId) {
        // Without an open session both paths stay empty.
        const TerminalSessionPtr session = openSessionForHost(*ref, hostId);
        std::pair<std::optional<HostPath>, std::optional<HostPath>> out;
        if (session) {
            // The link reports the path in use; the session's own value is the one forced.
            out.first = session->link().value().forcedPath;
            out.second = session->forcedPath().value();
        }
        return out;
    };
    // Read once when the menu is opened, so the menu works with the linking state of that moment.
    const CurrentSessionLinking linking = ref_.read(currentSessionLinkingProvider);
    services.hasLinkableSession = linking.available;
    if (linking.link) {
        services.linkHostToCurrentSession = [self, link = linking.link](const HostItem& target) {
            if (self) {
                link(self, target);
            }
        };
    }
    services.createGroup = [ref](QWidget* context) -> QCoro::Task<std::optional<QString>> {
        // A group editor closed without a result yields nullopt, otherwise the new group's id is
        // passed on.
        const std::optional<GroupItem> group = co_await showGroupEditor(context, *ref);
        co_return group ? std::optional<QString>(group->id) : std::nullopt;
    };
    showHostContextMenu(
        this, services, host, globalPosition,
        [self](const HostItem& copy) {
            // The duplicate carries its own id, hence the explicit `true`, which makes the editor
            // treat it as new.
            if (self) {
                self->setSelection({copy.id});
                self->openEditor(copy, true);
            }
        },
        [self](const HostItem& target) {
            if (self) {
                self->openEditor(target);
            }
        });
}

// With no session nothing happens, a single one is shown directly, and several are offered in a
// menu at the given position.
void HostsSection::showOpen(std::vector<TerminalSessionPtr> sessions, QPoint globalPosition)
{
    if (sessions.empty()) {
        return;
    }
    NavController& nav = ref_.notifier(navProvider);
    if (sessions.size() == 1) {
        nav.openSession(sessions.front()->id());
        return;
    }
    QmMenuItems<QString> items;
    for (const TerminalSessionPtr& s : sessions) {
        QmMenuEntry entry{s->title(), ShellIcons::terminal(false)};
        entry.detail = s->endpoint();
        items.append(QmMenuItem<QString>{s->id(), entry});
    }
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would die with this temporary lambda while the menu
    // is still open.
    [](QPointer<HostsSection> self, QmMenuItems<QString> menu, QPoint at, providers::ProviderContainer* ref) -> QCoro::Task<> {
        const std::optional<QString> picked = co_await showQmMenu<QString>(self, menu, at);
        if (picked && self) {
            // The pick is an id, not a session pointer, and a dismissed menu gives no pick at all.
            ref->notifier(navProvider).openSession(*picked);
        }
    }(this, items, globalPosition, &ref_);
}

// --- markers ---

QList<HostMarkerRect> HostsSection::markerRects(const HostRow& row, const QRectF& cell) const
{
    const Qm t = qm(this);
    const QmTextStyle small = t.type.smallMuted();
    // Filled in the order the markers appear from left to right.
    QList<HostMarker> kinds;
    if (!row.open.empty()) {
        kinds.append(HostMarker::open);
    }
    if (!row.remote.empty()) {
        kinds.append(HostMarker::remote);
    }
    // Offline and new terminal exclude each other through `reachable`, and a host without a
    // presence record gets neither.
    if (row.presence && !row.reachable) {
        kinds.append(HostMarker::offline);
    }
    if (row.presence && row.reachable && row.hasRelayPath) {
        kinds.append(HostMarker::newTerminal);
    }
    if (row.kept > 0) {
        kinds.append(HostMarker::kept);
    }
    QList<HostMarkerRect> out;
    // Markers are laid out from the right edge inwards, so the list is walked backwards and each
    // rect is put in front. In a cell ending at 200 with open "2" and kept "1", texts 7 wide, each
    // marker is 13 + 3 + 7 = 23 wide: kept takes 177 to 200 and, after the gap of 6, open takes
    // 148 to 171.
    qreal x = cell.right();
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it) {
        QString text;
        // These texts must match the ones the name cell paints, since their width is measured
        // here.
        switch (*it) {
        case HostMarker::open: text = QString::number(row.open.size()); break;
        case HostMarker::remote: text = QString::number(row.remote.size()); break;
        case HostMarker::offline: text = kitL10n(this).deviceOffline(); break;
        case HostMarker::newTerminal: break;
        case HostMarker::kept: text = QString::number(row.kept); break;
        }
        const qreal w = kIcon + (text.isEmpty() ? 0 : 3 + textWidth(small, text));
        x -= w;
        out.prepend({*it, QRectF(x, cell.top(), w, cell.height())});
        x -= kGap;
    }
    return out;
}

// Finds the row under a point and the rect of its name cell. The result is null on a group header
// or beside all entries, and `cell` is written only when a row is returned. The pointer is
// borrowed and must not be kept past a rebuild.
const HostRow* HostsSection::rowAt(QPoint viewportPos, QRectF* cell) const
{
    const auto& entries = list_->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QRect r = list_->entryRect(static_cast<int>(i));
        if (!r.contains(viewportPos)) {
            continue;
        }
        if (entries[i].isGroup) {
            return nullptr;
        }
        // Markers sit at the right end of the name cell, cells[0]. The rect made here, 12 narrower
        // than the column, has to agree with the one the name cell is painted in, or clicks would
        // miss the markers.
        const QList<QRectF> cells = list_->cellRects(list_->viewport()->width());
        if (cells.isEmpty()) {
            return nullptr;
        }
        *cell = QRectF(cells[0].left(), r.top(), std::max<qreal>(0, cells[0].width() - 12), r.height());
        return list_->itemOf(entries[i]).get();
    }
    return nullptr;
}

// Marker rects for a host by its id, empty if the list has no entry for it. Going through rowAt()
// with the row's centre yields the same cell rect the hit test uses.
QList<HostMarkerRect> HostsSection::markersOf(const QString& hostId) const
{
    const auto& entries = list_->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].isGroup || entries[i].id != hostId) {
            continue;
        }
        QRectF cell;
        if (const HostRow* row = rowAt(list_->entryRect(static_cast<int>(i)).center(), &cell)) {
            return markerRects(*row, cell);
        }
    }
    return {};
}

QString HostsSection::markerTooltip(const HostRow& row, HostMarker kind) const
{
    const AppLocalizations& l = kitL10n(this);
    switch (kind) {
    case HostMarker::open: return l.hostOpenSessions(static_cast<int>(row.open.size()));
    // Device names come from other devices: a tooltip shows them as written, never as markup.
    case HostMarker::remote: return outsideTip(l.hostRemoteSessions(distinctDeviceNames(row.remote)));
    case HostMarker::offline:
        // Without a presence record there is no time to give, so relativeTime() receives nullopt
        // rather than a read from an empty optional.
        return l.deviceOfflineSeen(relativeTime(l, row.presence ? std::optional<UtcTime>(row.presence->lastSeenAt) : std::nullopt));
    case HostMarker::newTerminal: return l.deviceNewTerminal();
    case HostMarker::kept: return l.keptSessionsCount(row.kept);
    }
    return {};
}

// Carries out a click on a marker. Offline and kept are there to inform and do nothing; new
// terminal forces a further session instead of going to one already open.
void HostsSection::runMarker(const HostRow& row, HostMarker kind, QPoint globalPos)
{
    switch (kind) {
    case HostMarker::open: showOpen(row.open, globalPos); break;
    case HostMarker::remote: takeControlOf(this, ref_, row.remote, globalPos); break;
    case HostMarker::newTerminal: connectHost(row.host->id, true); break;
    case HostMarker::offline:
    case HostMarker::kept: break;
    }
}

void HostsSection::openGroupMenu(const QString& groupId, QPoint globalPosition)
{
    // The made-up group has no entry in model_.groups, so it gets the general groups menu. An id
    // found in neither place opens nothing.
    if (groupId == kUngroupedId) {
        showGroupsShortcutMenu(this, ref_, globalPosition);
        return;
    }
    for (const GroupItem& group : model_.groups) {
        if (group.id == groupId) {
            QPointer<HostsSection> self(this);
            showGroupMenu(this, ref_, group, globalPosition, [self](const GroupItem& g) {
                if (self) {
                    self->newHostInGroup(g);
                }
            });
            return;
        }
    }
}

// Handles presses and tooltips for things that are painted on the viewport. Returning true keeps
// the event from the list, while false lets the list treat it as usual, for example to select the
// row.
bool HostsSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != list_->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const auto& entries = list_->entries();
        const int width = list_->viewport()->width();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const QRect r = list_->entryRect(static_cast<int>(i));
            if (!entries[i].isGroup || !r.contains(pos)) {
                continue;
            }
            // The group's menu button at the header's end.
            const QRect button(width - 16 - 24, r.top(), 24, r.height());
            // The button must cover what refreshList() paints: the trailing part is 24 wide and
            // ends 16 before the edge. At a width of 600 it spans 560 to 584. A press elsewhere on
            // the header leaves the loop, finds no row below and so goes to the list.
            if (!button.contains(pos)) {
                break;
            }
            openGroupMenu(entries[i].id, list_->viewport()->mapToGlobal(button.bottomLeft()));
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::ToolTip) {
        const QPoint pos = event->type() == QEvent::ToolTip ? static_cast<QHelpEvent*>(event)->pos()
                                                            : static_cast<QMouseEvent*>(event)->position().toPoint();
        QRectF cell;
        const HostRow* row = rowAt(pos, &cell);
        if (row == nullptr) {
            return false;
        }
        for (const HostMarkerRect& m : markerRects(*row, cell)) {
            // Each marker reacts 2 pixels beyond its sides. The gap between two is 6, so the
            // widened areas don't overlap and the first hit is the right one.
            if (!m.rect.adjusted(-2, 0, 2, 0).contains(pos)) {
                continue;
            }
            if (event->type() == QEvent::ToolTip) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), markerTooltip(*row, m.kind), list_->viewport());
                return true;
            }
            // Other mouse buttons, and presses on markers without an action, go on to the list as
            // a press on the row.
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton ||
                (m.kind != HostMarker::open && m.kind != HostMarker::remote && m.kind != HostMarker::newTerminal)) {
                return false;
            }
            // A copy, because the action can change the sessions and so cause a rebuild that frees
            // the row while runMarker() is still using it.
            const HostRow copy = *row;
            const QPoint below = list_->viewport()->mapToGlobal(m.rect.bottomLeft().toPoint());
            runMarker(copy, m.kind, below);
            return true;
        }
    }
    return false;
}

} // namespace qm

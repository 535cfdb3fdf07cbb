/*
 * Fills two lists of places to open a folder from: a filtered list of hosts in group sections, and
 * a flat list with local recent folders and a note on cloud storage. Both panels work the same
 * way: the constructor builds a fixed frame, subscribes to the vault's revision and status, and
 * calls rebuild, which clears the rows and makes them again from the current provider values. The
 * rows share one painter, editorSourceRow. A tap opens nothing here; it emits a signal with a copy
 * of the host or path, and whoever made the panel acts on it.
 */
#include "ui/screens/editor/editor_servers_panel.h"

#include "core/contracts/sftp_browser.h"
#include "core/group_ops.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/state/providers.h"

#include "ui/kit/qm_status.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace qm {

// Works in one pass over its own copy of the hosts: filter, sort, deal out to groups, then collect
// in group order. With groups B, A and hosts "web" in A, "db" in B and "old" in a group that is
// not listed, the result is B with "db", A with "web", then a last section without a group holding
// "old".
std::vector<EditorServerSection> editorServerSections(std::vector<HostItem> hosts,
                                                      const std::vector<GroupItem>& sortedGroups,
                                                      const QString& filter)
{
    const QString needle = filter.trimmed().toLower();
    // A filter of spaces trims to nothing and keeps all hosts.
    if (!needle.isEmpty()) {
        std::erase_if(hosts, [&needle](const HostItem& h) {
            return !h.label.toLower().contains(needle) && !h.address.toLower().contains(needle);
        });
    }
    // Sorting before the hosts are dealt out leaves each section sorted without sorting it again.
    // The stable sort keeps the incoming order of labels that differ just in case, such as "Web"
    // and "web".
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const HostItem& a, const HostItem& b) { return a.label.toLower() < b.label.toLower(); });
    std::map<QString, std::vector<HostItem>> byGroup;
    std::vector<HostItem> none;
    for (HostItem& host : hosts) {
        // A group id alone is not enough: it must be among the given groups. Otherwise the host
        // would land under a key that the loop below never visits and would vanish from the list.
        const bool known = host.groupId && std::any_of(sortedGroups.begin(), sortedGroups.end(),
                                                       [&host](const GroupItem& g) { return g.id == *host.groupId; });
        (known ? byGroup[*host.groupId] : none).push_back(std::move(host));
    }
    std::vector<EditorServerSection> sections;
    for (const GroupItem& group : sortedGroups) {
        auto it = byGroup.find(group.id);
        // Groups with no host left after the filter have no entry in the map and so get no header.
        if (it != byGroup.end() && !it->second.empty()) {
            sections.push_back({group, std::move(it->second)});
            // The hosts were moved out, so the entry is dropped. Should a group id occur twice in
            // the list, the second one makes no section.
            byGroup.erase(it);
        }
    }
    if (!none.empty()) {
        sections.push_back({std::nullopt, std::move(none)});
    }
    return sections;
}

QmIcon computerIcon()
{
    return QmIcon::stroked(QStringLiteral("M4 5h16v10H4zM9 19h6M12 15v4"));
}
QmIcon serverIcon()
{
    return QmIcon::stroked(QStringLiteral("M4 4h16v6H4zM4 14h16v6H4zM8 7h.01M8 17h.01"));
}

// Makes a row that paints itself; no child labels are created. The height is fixed here from the
// touch setting and the presence of a subtitle, and the painter places its content by that same
// choice. The caller adds the tap handlers and puts the row into a layout.
QmInteractive* editorSourceRow(QWidget* parent, const QString& key, QmIcon icon, const QString& title,
                         const QString& subtitle)
{
    auto* row = new QmInteractive(parent);
    row->setObjectName(key);
    row->setSemanticLabel(title);
    row->setHoverCursor(Qt::PointingHandCursor);
    const bool touch = qm(parent).touch();
    row->setFixedHeight(subtitle.isEmpty() ? (touch ? 36 : 32) : (touch ? 50 : 44));
    // The painter runs long after this function has returned, so icon and texts are captured by
    // value. Theme and fonts are read again at each paint through the row.
    row->setBuilder([row, icon, title, subtitle](QPainter& p, const QRectF& r, const QmInteractionState& state) {
        const Qm t = qm(row);
        p.setRenderHint(QPainter::Antialiasing);
        if (state.hovered) {
            p.fillRect(r, t.colors.hover());
        }
        const qreal size = t.touch() ? 13 : 12;
        QmTextStyle titleStyle = t.type.small();
        titleStyle.font.setPixelSize(static_cast<int>(size));
        QmTextStyle subStyle = t.type.monoSmall();
        subStyle.font.setPixelSize(static_cast<int>(size));
        // Left margin 16, icon 14 and gap 8 put the text at 38. A row 240 wide leaves 240 - 38 -
        // 16 = 186 for it, and one narrower than 54 gets 0 instead of a negative width.
        const qreal textX = 16 + 14 + 8;
        const qreal width = std::max<qreal>(0, r.width() - textX - 16);
        if (subtitle.isEmpty()) {
            // The icon is centred: in a row 32 high it spans 9 to 23.
            icon.paint(p, QRectF(16, r.height() / 2 - 7, 14, 14), t.colors.inkMuted);
            paintElidedText(p, QRectF(textX, 0, width, r.height()), titleStyle, t.colors.ink, title,
                            Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            // The two lines meet in the middle, with 8 free above and below. At height 44 the
            // title takes 8 to 22 and the subtitle 22 to 36; at 50 they take 8 to 25 and 25 to 42.
            // The icon stays beside the title.
            icon.paint(p, QRectF(16, 10, 14, 14), t.colors.inkMuted);
            paintElidedText(p, QRectF(textX, 8, width, r.height() / 2 - 8), titleStyle, t.colors.ink, title,
                            Qt::AlignLeft | Qt::AlignVCenter);
            paintElidedText(p, QRectF(textX, r.height() / 2, width, r.height() / 2 - 8), subStyle, t.colors.inkMuted,
                            subtitle, Qt::AlignLeft | Qt::AlignVCenter);
        }
    });
    return row;
}

// The layout comes first and rebuild last, because rebuild needs list_ and rows_. The filter field
// sits outside the scrolled list, so it survives a rebuild and typing is not interrupted.
EditorServersPanel::EditorServersPanel(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("editor-servers-panel"));
    const AppLocalizations& l10n = kitL10n(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* filterBox = new QWidget(this);
    auto* filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(12, 8, 12, 8);
    filter_ = new QmTextField(false, false, filterBox);
    filter_->setObjectName(QStringLiteral("editor-servers-filter"));
    filter_->setHint(l10n.filterPlaceholder());
    filter_->setSmall(true);
    filter_->setMaxLines(1);
    filter_->editor()->setAccessibleName(l10n.filterPlaceholder());
    // The text is kept in a member, so rebuilds caused by the vault apply the filter that is typed
    // in at that time.
    filter_->setOnChanged([this](const QString& text) {
        filterText_ = text;
        rebuild();
    });
    filterRow->addWidget(filter_);
    column->addWidget(filterBox);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editor-servers"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 16);
    rows_->setSpacing(0);
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);

    // A generic lambda, as the two providers hand over values of different types. The values are
    // ignored; rebuild reads what it needs itself.
    auto again = [this](const auto&, const auto&) { rebuild(); };
    // The revision covers changed items and the status covers locking and unlocking, after which
    // the hosts must appear or go.
    subscriptions_.push_back(container_.listen(vaultRevisionProvider, again));
    subscriptions_.push_back(container_.listen(vaultStatusProvider, again));
    rebuild();
}

// Makes the whole list anew on each change of the filter or the vault. The old rows are removed
// first, or they would stand above the new ones.
void EditorServersPanel::rebuild()
{
    clearEditorRows(rows_);
    const AppLocalizations& l10n = kitL10n(this);
    // This computer is not matched against the filter: its row goes away as soon as anything but
    // spaces is typed.
    if (container_.read(localEditorSupportedProvider) && filterText_.trimmed().isEmpty()) {
        auto* local = editorSourceRow(list_, QStringLiteral("editor-servers-local"), computerIcon(),
                                container_.read(localMachineNameProvider), l10n.editorThisComputer());
        local->setOnTap([this] { Q_EMIT localOpened(); });
        rows_->addWidget(local);
    }
    std::vector<HostItem> hosts;
    std::vector<GroupItem> groups;
    auto vault = container_.read(vaultProvider);
    // With no vault or a locked one both lists stay empty, so no section is made and at most the
    // local row remains.
    if (vault && vault->status().value() == VaultStatus::unlocked) {
        // The items are copied out of the vault, which leaves editorServerSections free to sort
        // and move them.
        for (const auto& host : vault->allOf<HostItem>()) {
            hosts.push_back(*host);
        }
        groups = GroupOps::sortedGroups(*vault);
    }
    for (const EditorServerSection& section : editorServerSections(std::move(hosts), groups, filterText_)) {
        auto* header = new QWidget(list_);
        // The object name carries the group's id, with "none" for the section without a group.
        header->setObjectName(QStringLiteral("editor-servers-group-") +
                              (section.group ? section.group->id : QStringLiteral("none")));
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(16, 12, 16, 4);
        headerRow->setSpacing(6);
        if (section.group && section.group->color) {
            auto* dot = new GroupDot(6, header);
            dot->setColor(section.group->color);
            headerRow->addWidget(dot);
        }
        auto* title = new QmElidedLabel(section.group ? section.group->label : l10n.groupNone(),
                                        [](const Qm& q) {
                                            QmTextStyle s = q.type.small();
                                            s.font.setPixelSize(q.touch() ? 13 : 12);
                                            s.font.setWeight(QFont::Medium);
                                            s.color = q.colors.inkMuted;
                                            return s;
                                        },
                                        header);
        headerRow->addWidget(title, 1);
        rows_->addWidget(header);
        for (const HostItem& host : section.hosts) {
            auto* row = editorSourceRow(list_, QStringLiteral("editor-server-") + host.id, serverIcon(), host.label,
                                  host.address);
            // The host is captured by value, since the sections exist just for the length of this
            // loop while the row can be tapped much later.
            row->setOnTap([this, host] { Q_EMIT hostOpened(host); });
            // Shared by the secondary tap and the Menu key, so both open the menu at the same
            // spot: the middle of the row's lower edge. For a row of 240 by 44 that is (120, 44),
            // turned into global coordinates.
            auto menu = [this, host, row] {
                Q_EMIT hostMenuAsked(host, row->mapToGlobal(QPoint(row->width() / 2, row->height())));
            };
            row->setOnSecondaryTap(menu);
            // Other keys are passed on. Of the Menu key just the press opens the menu, but the
            // release is reported as handled too, so it goes no further.
            row->setOnKey([menu](QKeyEvent* event) {
                if (event->key() != Qt::Key_Menu) {
                    return QmKeyResult::ignored;
                }
                if (event->type() == QEvent::KeyPress) {
                    menu();
                }
                return QmKeyResult::handled;
            });
            rows_->addWidget(row);
        }
    }
    // Takes up the free height below, so a short list stays at the top instead of spreading over
    // the panel.
    rows_->addStretch(1);
}

// In addition to the vault this panel follows the recent folders, so opening a local folder
// updates the list while the panel is alive.
EditorSourcesPanel::EditorSourcesPanel(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editor-sources"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 8, 0, 16);
    rows_->setSpacing(0);
    scroll->setWidget(list);
    column->addWidget(scroll);
    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(vaultRevisionProvider, again));
    subscriptions_.push_back(container_.listen(vaultStatusProvider, again));
    subscriptions_.push_back(container_.listen(editorLocalRecentsProvider, again));
    rebuild();
}

// Goes from near to far: this computer and its recent folders, then the hosts, then the cloud
// note, which is shown in any case.
void EditorSourcesPanel::rebuild()
{
    clearEditorRows(rows_);
    // The list widget is not kept in a member; the layout gives it back, as it was installed on it
    // in the constructor.
    QWidget* list = rows_->parentWidget();
    const AppLocalizations& l10n = kitL10n(this);
    // Wraps a label in a holder with margins, since the rows' layout has none at the sides. The
    // style is taken from the theme when the label is made.
    auto text = [list](const QString& t, QmStyleRole role, int top) {
        auto* holder = new QWidget(list);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(16, top, 16, 4);
        auto* label = makeWrappedLabel(t, role(qm(list)), holder);
        row->addWidget(label);
        return holder;
    };
    rows_->addWidget(text(l10n.editorSourcesTitle(), [](const Qm& q) { return q.type.smallMuted(); }, 4));
    const bool local = container_.read(localEditorSupportedProvider);
    if (local) {
        auto* row = editorSourceRow(list, QStringLiteral("editor-source-local"), computerIcon(),
                                    l10n.editorLocalPickFolder(container_.read(localMachineNameProvider)), {});
        // No folder in the signal means that one still has to be picked, while the recent rows
        // below send their path.
        row->setOnTap([this] { Q_EMIT localOpened(std::nullopt); });
        rows_->addWidget(row);
        const QStringList recents = container_.read(editorLocalRecentsProvider).paths;
        if (!recents.isEmpty()) {
            rows_->addWidget(text(l10n.editorRecentFolders(), [](const Qm& q) { return q.type.label(); }, 12));
            for (const QString& path : recents) {
                // The folder name is the title and the full path the subtitle, which tells
                // "/a/src" and "/b/src" apart.
                auto* recent = editorSourceRow(list, QStringLiteral("editor-recent-") + path,
                                               QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3z")),
                                               SftpPaths::baseName(path), path);
                recent->setOnTap([this, path] { Q_EMIT localOpened(path); });
                rows_->addWidget(recent);
            }
        }
    }
    std::vector<HostItem> hosts;
    auto vault = container_.read(vaultProvider);
    if (vault && vault->status().value() == VaultStatus::unlocked) {
        for (const auto& host : vault->allOf<HostItem>()) {
            hosts.push_back(*host);
        }
    }
    // One flat list by label, with neither groups nor a filter.
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const HostItem& a, const HostItem& b) { return a.label.toLower() < b.label.toLower(); });
    if (!hosts.empty()) {
        rows_->addWidget(text(l10n.editorSidebarServers(), [](const Qm& q) { return q.type.label(); }, 12));
        for (const HostItem& host : hosts) {
            auto* row = editorSourceRow(list, QStringLiteral("editor-source-host-") + host.id, serverIcon(), host.label,
                                        host.address);
            row->setOnTap([this, host] { Q_EMIT hostOpened(host); });
            rows_->addWidget(row);
        }
    } else if (!local) {
        // Shown when there is nothing to open at all: no hosts and no local editing. With local
        // editing available, an empty host list is left without a word.
        rows_->addWidget(text(l10n.editorNoHost(), [](const Qm& q) { return q.type.smallMuted(); }, 8));
    }
    // Plain labels with no tap handler: this part informs and cannot be opened.
    auto* cloud = new QWidget(list);
    cloud->setObjectName(QStringLiteral("editor-source-cloud"));
    auto* cloudRow = new QHBoxLayout(cloud);
    cloudRow->setContentsMargins(16, 12, 16, 0);
    cloudRow->setSpacing(8);
    cloudRow->addWidget(new QmElidedLabel(l10n.editorCloudSpace(),
                                          [](const Qm& q) {
                                              QmTextStyle s = q.type.small();
                                              s.font.setPixelSize(q.touch() ? 15 : 13);
                                              s.color = q.colors.inkMuted;
                                              return s;
                                          },
                                          cloud),
                        1);
    cloudRow->addWidget(new QmBadge(l10n.editorCloudSoon(), false, cloud));
    rows_->addWidget(cloud);
    rows_->addWidget(text(l10n.editorCloudBody(), [](const Qm& q) { return q.type.smallMuted(); }, 4));
    rows_->addStretch(1);
}

} // namespace qm

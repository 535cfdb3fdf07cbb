/*
 * Lists the vault's port forwards under their hosts and opens the editor for a chosen or new one.
 * rebuild() reads forwards and hosts from the vault, filters and groups them, and refills a list
 * that is kept between rebuilds. Selecting a single row or opening it calls open(), whose
 * callbacks write to the vault and decide whether the editor closes. The section keeps only the
 * selected ids, and rebuild() puts them back on the list.
 */
#include "ui/screens/parc/forwards_section.h"

#include "l10n/generated/app_localizations.h"
#include "ui/screens/common/edited_item_save.h"
#include "ui/screens/parc/forward_editor.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_panels.h"

namespace qm {

namespace {

using ForwardPtr = std::shared_ptr<const PortForwardItem>;

// Wraps a function from item to text into a cell painter. The function is moved into the returned
// lambda, so what it captures must be held by value to last until painting.
QmCellPainter<ForwardPtr> textCell(std::function<QString(const ForwardPtr&)> text, bool mono, bool muted)
{
    return [text = std::move(text), mono, muted](QPainter& p, const QRectF& r, const ForwardPtr& item, const QmCellState& s) {
        paintCellText(p, r, s.list, text(item), mono, muted);
    };
}

} // namespace

ForwardsSection::ForwardsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent)
    : ParcSectionView(ref, std::move(panel), parent)
{
    setObjectName(QStringLiteral("forwards-section"));
    follow();
}

void ForwardsSection::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    const auto forwards = vaultItems<PortForwardItem>(ref_);
    // Host labels by id, so the filter and the group titles need no search through the hosts for
    // each forward.
    QHash<QString, QString> hostLabels;
    for (const auto& host : vaultItems<HostItem>(ref_)) {
        hostLabels.insert(host->id, host->label);
    }
    const QString filter = filterText();
    QPointer<ForwardsSection> self(this);
    // Shared by the toolbar button and the empty state's action.
    auto newForward = [self] {
        if (self) {
            self->open(std::nullopt);
        }
    };
    // Counts all forwards in the vault, whatever the filter hides.
    const QString summary = l10n.itemsCount(static_cast<qint64>(forwards.size()));
    auto* create = new QmButton(l10n.actionNewForward(), QmButtonVariant::primary);
    create->setObjectName(QStringLiteral("forwards-new"));
    create->setIcon(QmIcons::plus());
    create->setSmall(!qm(this).touch());
    create->setOnPressed(newForward);
    applyToolbar(QString(), summary, {create});
    // Means an empty vault, not a filter without matches; the latter shows the list with no
    // groups.
    if (forwards.empty()) {
        auto* empty = new QmEmptyState({l10n.emptyForwardsTitle(), l10n.emptyForwardsBody(), l10n.actionNewForward(), newForward});
        empty->setObjectName(QStringLiteral("forwards-empty"));
        setBody(empty);
        return;
    }
    if (!list_) {
        auto* list = new QmDenseList<ForwardPtr>([](const ForwardPtr& f) { return f->id; });
        list->setObjectName(QStringLiteral("forwards-list"));
        list->setAccessibleName(l10n.sectionForwards());
        list->setOnSelectionChanged([self](const QSet<QString>& s) {
            if (self) {
                self->selectionChanged(s);
            }
        });
        list->setOnOpen([self](const ForwardPtr& f) {
            if (self) {
                self->open(*f);
            }
        });
        // Set once, at creation, because it reads the item alone. The columns are set on each
        // rebuild since they carry translated texts.
        list->setSemanticLabelOf([](const ForwardPtr& f) { return f->label; });
        list_ = list;
    }
    // The first word of each kind's label: "Dynamic (SOCKS)" is "Dynamic" in the column.
    QString kinds[3];
    // The array is indexed by the enum's numeric value, so the kinds must stay within 0 to 2.
    for (const PortForwardKind kind : {PortForwardKind::local, PortForwardKind::remote, PortForwardKind::dynamic}) {
        kinds[static_cast<int>(kind)] = forwardKindLabel(l10n, kind).section(QLatin1Char(' '), 0, 0);
    }
    const QString socks = QStringLiteral("SOCKS5");
    list_->setColumns({
        QmColumn<ForwardPtr>{QStringLiteral("name"), l10n.colName(), textCell([](const ForwardPtr& f) { return f->label; }, false, false),
                             std::nullopt, 3},
        QmColumn<ForwardPtr>{QStringLiteral("kind"), l10n.colKind(),
                             textCell([kinds](const ForwardPtr& f) { return kinds[static_cast<int>(f->kind)]; }, false, true), 96},
        QmColumn<ForwardPtr>{QStringLiteral("bind"), l10n.colBind(),
                             textCell([](const ForwardPtr& f) { return f->bindAddress + QLatin1Char(':') + QString::number(f->bindPort); }, true,
                                      false),
                             std::nullopt, 3},
        QmColumn<ForwardPtr>{QStringLiteral("dest"), l10n.colDestination(),
                             textCell(
                                 [socks](const ForwardPtr& f) {
                                     if (f->kind == PortForwardKind::dynamic) {
                                         return socks;
                                     }
                                     return f->destinationAddress.value_or(QString()) + QLatin1Char(':')
                                            + (f->destinationPort ? QString::number(*f->destinationPort) : QString());
                                 },
                                 true, true),
                             std::nullopt, 3, {}, false, 640},
    });
    QList<QmListGroup<ForwardPtr>> groups;
    // Maps a host id to its group's index in groups. For forwards of hosts A, B and A, A gets 0
    // and B gets 1, and the third forward joins group 0. Groups thus follow the order in which
    // their hosts first appear.
    QHash<QString, int> groupOf;
    for (const auto& forward : forwards) {
        const QString text = QStringList{forward->label, hostLabels.value(forward->hostId), QString::number(forward->bindPort),
                                         forward->destinationAddress.value_or(QString())}
                                 .join(QLatin1Char(' '));
        // Filtering comes before a group is created, so a host whose forwards are all hidden gets
        // no empty heading.
        if (!filter.isEmpty() && !fuzzyScore(filter, text)) {
            continue;
        }
        if (!groupOf.contains(forward->hostId)) {
            groupOf.insert(forward->hostId, static_cast<int>(groups.size()));
            // If the host is no longer in the vault, its id serves as the title and the forward
            // stays reachable.
            groups.append(QmListGroup<ForwardPtr>{forward->hostId, hostLabels.value(forward->hostId, forward->hostId), {}});
        }
        groups[groupOf.value(forward->hostId)].items.append(forward);
    }
    list_->setGroups(groups);
    list_->setSelected(selection_);
    setBody(list_);
}

void ForwardsSection::selectionChanged(const QSet<QString>& selection)
{
    selection_ = selection;
    if (list_) {
        list_->setSelected(selection_);
    }
    if (selection.size() != 1) {
        return;
    }
    // Searches the vault and not the visible rows, so the editor gets the currently stored item.
    for (const auto& forward : vaultItems<PortForwardItem>(ref_)) {
        if (forward->id == *selection.begin()) {
            open(*forward);
            return;
        }
    }
}

// Without a value the editor starts a new forward.
void ForwardsSection::open(std::optional<PortForwardItem> forward)
{
    QPointer<ForwardsSection> self(this);
    const ParcPanel panel = panel_;
    providers::ProviderContainer* ref = &ref_;
    // The callbacks can outlast this section, so they capture a guarded pointer, a copy of the
    // panel and the container's address. The container itself must outlive them.
    auto onSave = [self, panel, ref](PortForwardItem item, std::optional<PortForwardItem> editedFrom) -> QCoro::Task<> {
        QCoro::Task<EditSaveResult> saving = saveEditedItem(self.data(), ref->read(vaultProvider), item, editedFrom);
        co_await saving;
        // Closes only after the save has finished, and only in a panel that is not wide; a wide
        // one keeps the editor open.
        if (!panel.wide()) {
            panel.closeView();
        }
    };
    auto onDelete = [self, panel, ref](PortForwardItem item) -> QCoro::Task<> {
        co_await ref->read(vaultProvider)->remove(item.id);
        // The section may be gone once the removal completes.
        if (self) {
            // Drops the deleted id, or the next rebuild would hand the list a selection without a
            // row.
            self->selection_.remove(item.id);
            panel.closeView();
        }
    };
    showClosable(new ForwardEditor(ref_, std::move(forward), onSave, onDelete));
}

} // namespace qm

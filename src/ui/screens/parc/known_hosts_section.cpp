/*
 * Lists the host keys stored in the vault, shows the details of a single selected one, and removes
 * one or several after a confirmation. Selection, sort column and direction live in the section
 * and not in the list widget, and rebuild() hands them to the list each time. A change of
 * selection or sorting therefore goes into the section's fields first and reaches the screen
 * through rebuild(). Both ways of deleting, the toolbar's selection and the button in the details,
 * end in forget().
 */
#include "ui/screens/parc/known_hosts_section.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"

#include <QVBoxLayout>

namespace qm {

namespace {

using KnownPtr = std::shared_ptr<const KnownHostItem>;

// Being written for one item type and not as a template, this accepts lambdas directly, without a
// type argument at the call.
QmCellPainter<KnownPtr> textCell(std::function<QString(const KnownPtr&)> text, bool mono, bool muted)
{
    return [text = std::move(text), mono, muted](QPainter& p, const QRectF& r, const KnownPtr& item, const QmCellState& s) {
        paintCellText(p, r, s.list, text(item), mono, muted);
    };
}

} // namespace

// A host matches only when both address and port are equal. Hosts "web" and "admin" on the same
// address and port 22 give "web, admin"; a key for port 2222 on that address matches neither and
// gets an empty string.
QString knownHostLabel(const KnownHostItem& key, const std::vector<std::shared_ptr<const HostItem>>& hosts)
{
    QStringList labels;
    for (const auto& host : hosts) {
        if (host->address == key.address && host->port == key.port) {
            labels.append(host->label);
        }
    }
    return labels.join(QStringLiteral(", "));
}

// Port 22 is left out: "db" on 22 reads "db", and on 2222 it reads "db:2222".
QString knownHostAddress(const KnownHostItem& key)
{
    return key.port == 22 ? key.address : key.address + QLatin1Char(':') + QString::number(key.port);
}

KnownHostsSection::KnownHostsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent)
    : ParcSectionView(ref, std::move(panel), parent)
{
    setObjectName(QStringLiteral("known-hosts-section"));
    follow();
}

// Passes a copy of the ids, so a selection that changes while the confirmation is open does not
// alter what will be removed.
void KnownHostsSection::deleteSelection()
{
    forget(selection_.values());
}

// The rebuild is what carries the empty selection to the list and the count of 0 to the toolbar.
void KnownHostsSection::deselectAll()
{
    selection_.clear();
    rebuild();
}

void KnownHostsSection::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    const auto keys = vaultItems<KnownHostItem>(ref_);
    const auto hosts = vaultItems<HostItem>(ref_);
    const QString filter = filterText();
    QPointer<KnownHostsSection> self(this);
    // The item count covers the whole vault regardless of the filter, while the selection count
    // follows selection_.
    applyToolbar(QString(), l10n.itemsCount(static_cast<qint64>(keys.size())), {}, nullptr, static_cast<int>(selection_.size()),
                 true);
    if (keys.empty()) {
        auto* empty = new QmEmptyState({l10n.emptyKnownHostsTitle(), l10n.emptyKnownHostsBody()});
        empty->setObjectName(QStringLiteral("known-hosts-empty"));
        setBody(empty);
        return;
    }
    if (!list_) {
        auto* list = new QmDenseList<KnownPtr>([](const KnownPtr& k) { return k->id; });
        list->setObjectName(QStringLiteral("known-hosts-list"));
        list->setAccessibleName(l10n.sectionKnownHosts());
        list->setMultiSelect(true);
        list->setOnSelectionChanged([self](const QSet<QString>& s) {
            if (self) {
                self->selectionChanged(s);
            }
        });
        list->setOnOpen([self](const KnownPtr& key) {
            if (self) {
                self->open(key);
            }
        });
        // The choice is stored in the section and handed back through setSort below, so it also
        // holds for a list widget created later.
        list->setOnSort([self](const QString& column, bool ascending) {
            if (self) {
                self->sortColumn_ = column;
                self->ascending_ = ascending;
                self->rebuild();
            }
        });
        list->setSemanticLabelOf([](const KnownPtr& k) { return knownHostAddress(*k); });
        list_ = list;
    }
    // One table serves both the text and the sort value of the host column. The lambdas capture it
    // by value because they are used after this call has returned.
    QHash<QString, QString> labels;
    for (const auto& key : keys) {
        labels.insert(key->id, knownHostLabel(*key, hosts));
    }
    // Some columns sort by something other than what they show. First seen uses the raw time
    // count, so the order is by time and not by the date's text, and the address column sorts by
    // address without the port. The fingerprint column is given no sort value.
    list_->setColumns({
        QmColumn<KnownPtr>{QStringLiteral("address"), l10n.colAddress(),
                           textCell([](const KnownPtr& k) { return knownHostAddress(*k); }, true, false), std::nullopt, 3,
                           [](const KnownPtr& k) { return QVariant(k->address); }},
        QmColumn<KnownPtr>{QStringLiteral("host"), l10n.colHost(), textCell([labels](const KnownPtr& k) { return labels.value(k->id); }, false, true),
                           std::nullopt, 2, [labels](const KnownPtr& k) { return QVariant(labels.value(k->id)); }, false, 700},
        QmColumn<KnownPtr>{QStringLiteral("type"), l10n.colKeyType(), textCell([](const KnownPtr& k) { return k->keyType; }, true, true), 150,
                           1, [](const KnownPtr& k) { return QVariant(k->keyType); }, false, 560},
        QmColumn<KnownPtr>{QStringLiteral("fp"), l10n.colFingerprint(),
                           textCell([](const KnownPtr& k) { return k->fingerprintSha256; }, true, true), std::nullopt, 5, {}, false, 900},
        QmColumn<KnownPtr>{QStringLiteral("seen"), l10n.colFirstSeen(),
                           textCell([](const KnownPtr& k) { return shortDate(k->firstSeenAt); }, true, true), 96, 1,
                           [](const KnownPtr& k) { return QVariant(static_cast<qlonglong>(k->firstSeenAt.time_since_epoch().count())); }},
    });
    QList<KnownPtr> shown;
    for (const auto& key : keys) {
        // Only address, key type and fingerprint are searched; the port and the host labels shown
        // in the row are not.
        if (filter.isEmpty() || fuzzyScore(filter, key->address + QLatin1Char(' ') + key->keyType + QLatin1Char(' ') + key->fingerprintSha256)) {
            shown.append(key);
        }
    }
    list_->setSort(sortColumn_, ascending_);
    list_->setGroups({QmListGroup<KnownPtr>{QStringLiteral("all"), QString(), shown}});
    list_->setSelected(selection_);
    setBody(list_);
}

// Rebuilds first so that the toolbar's count follows the selection, then opens the details if
// exactly one key is selected. With none, several, or an id no longer in the vault, it reaches the
// end and closes the side view.
void KnownHostsSection::selectionChanged(const QSet<QString>& selection)
{
    selection_ = selection;
    rebuild();
    if (selection.size() == 1) {
        for (const auto& key : vaultItems<KnownHostItem>(ref_)) {
            if (key->id == *selection.begin()) {
                open(key);
                return;
            }
        }
    }
    panel_.closeView();
}

void KnownHostsSection::open(std::shared_ptr<const KnownHostItem> key)
{
    const AppLocalizations& l10n = kitL10n(this);
    QPointer<KnownHostsSection> self(this);
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new QmKeyValue(l10n.fieldAddress(), key->address, true, false, body));
    column->addWidget(new QmKeyValue(l10n.fieldPort(), QString::number(key->port), true, false, body));
    column->addWidget(new QmKeyValue(l10n.colKeyType(), key->keyType, true, false, body));
    column->addWidget(new QmKeyValue(l10n.fieldFingerprint(), key->fingerprintSha256, true, true, body));
    column->addWidget(new QmKeyValue(l10n.colFirstSeen(),
                                     shortDate(key->firstSeenAt) + QStringLiteral(" · ") + relativeTime(l10n, key->firstSeenAt),
                                     true, false, body));
    column->addWidget(new QmSectionTitle(l10n.sectionKnownHosts(), false, nullptr, body));
    column->addWidget(new QmWrappedLabel(l10n.emptyKnownHostsBody(), [](const Qm& t) { return t.type.bodyMuted(); }, body));
    column->addStretch(1);
    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    auto* forgetButton = new QmButton(l10n.knownHostForget(), QmButtonVariant::danger, footer);
    forgetButton->setObjectName(QStringLiteral("known-host-forget"));
    forgetButton->setSmall(!qm(this).touch());
    // The button keeps only the id, and passes it as a list of one. It removes the key shown here,
    // whatever is selected in the list by then.
    const QString id = key->id;
    forgetButton->setOnPressed([self, id] {
        if (self) {
            self->forget({id});
        }
    });
    row->addWidget(forgetButton);
    row->addStretch(1);
    const ParcPanel panel = panel_;
    auto* inspector = new QmInspector(knownHostAddress(*key), key->keyType, body, panel.close, {}, footer);
    inspector->setObjectName(QStringLiteral("known-host-inspector-") + key->id);
    panel_.showView(inspector);
}

// Asks once for the whole batch, then removes the keys one after another. The ids are taken by
// value so that they last across the waits, and after the first wait the section is reached only
// through self.
QCoro::Task<> KnownHostsSection::forget(QList<QString> ids)
{
    const AppLocalizations& l10n = kitL10n(this);
    QPointer<KnownHostsSection> self(this);
    const ParcPanel panel = panel_;
    // Fetched before the first wait, so the removals do not need the section to be alive.
    const auto vault = ref_.read(vaultProvider);
    const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.knownHostForget(), l10n.knownHostForget(),
                                              l10n.knownHostForgetConfirm());
    if (!confirmed) {
        co_return;
    }
    for (const QString& id : ids) {
        QCoro::Task<> removing = vault->remove(id);
        const bool removed = co_await runReportingFailure(self, std::move(removing));
        // The first failure ends the batch. With a, b and c, a failure on b leaves a removed and b
        // and c in place, and the selection and the view are not touched.
        if (!removed) {
            co_return;
        }
    }
    // Clears the entire selection, including when a single key was removed from its details view.
    if (self) {
        self->selection_.clear();
        self->rebuild();
        panel.closeView();
    }
}

} // namespace qm

#pragma once

// The library's hosts: grouped by host group, one row per host with markers for sessions open
// here, sessions open on the user's other devices, device presence and kept sessions; a filter,
// sortable columns, single and multiple selection, a context menu and bulk delete.

#include <QPointer>
#include <QSet>
#include <QWidget>

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/screens/parc/inspector_host.h"
#include "ui/screens/common/handoff.h"
#include "ui/kit/qm_dense_list.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QStackedLayout;
class QVBoxLayout;

namespace qm {

class HostEditor;
class ParcToolbar;
class QmEmptyState;
class QmTextController;

// Linking a host into the current session, which the session screens carry out: whether there is
// a current session to link to, and linking. Empty functions leave the host menu's entry out.
struct CurrentSessionLinking {
    std::function<bool()> available;
    std::function<void(QWidget* context, const HostItem& host)> link;
};
extern const providers::Provider<CurrentSessionLinking> currentSessionLinkingProvider;

// One host as the list shows it, with what its row needs worked out once per build.
struct HostRow {
    std::shared_ptr<const HostItem> host;
    std::shared_ptr<const IdentityItem> identity;  // the host's identity when it exists
    QString identityCell;                  // the identity column's text
    QString identitySort;
    int group = -1;                        // index into the model's groups; -1: none or gone
    std::optional<QColor> groupColor;      // the group exists and has a colour
    TerminalSessionPtr lastSession;        // the last listed session of the host, any state
    std::vector<TerminalSessionPtr> open;  // link not closed, in list order
    std::vector<OtherDeviceSession> remote;
    std::optional<DevicePresenceItem> presence;
    bool reachable = false;
    bool hasRelayPath = false;
    int kept = 0;
    QString nameKey;   // the label, lower-cased: the name column's sort key

    // Worked out on first use and kept: only drawn rows need the endpoint, and only a filter
    // needs the haystack (with 10,000 hosts, building them all up front is most of a first paint).
    // endpointOf the host and its identity.
    const QString& endpoint() const;
    // Label, endpoint and tags, lower-cased: what the filter searches.
    const QString& haystack() const;

private:
    mutable std::optional<QString> endpoint_;
    mutable std::optional<QString> haystack_;
};
using HostRowPtr = std::shared_ptr<const HostRow>;

// The markers of a row's name cell, right to left from the cell's end, and where they stand.
enum class HostMarker { open, remote, offline, newTerminal, kept };
struct HostMarkerRect {
    HostMarker kind;
    QRectF rect;
};

// What the section's list and rows are made of, for one build: also used by the benchmark.
struct HostsModel {
    std::vector<HostRowPtr> rows;       // every host, vault order
    std::vector<GroupItem> groups;      // sortedGroups order
    QList<QmListGroup<HostRowPtr>> listGroups;  // the passing rows, grouped
    int passing = 0;
};

// Whether the host passes the filter text (trimmed; blank passes everything): the query's
// characters in order, case-insensitive, in label, endpoint and tags.
bool hostPassesFilter(const QString& query, const HostRow& row);

class HostsSection : public QWidget {
    Q_OBJECT
public:
    HostsSection(providers::ProviderContainer& ref, std::shared_ptr<InspectorHost> inspector, WidthClass widthClass,
                 QWidget* parent = nullptr);
    ~HostsSection() override;

    // The operations of the section.
    void openEditor(std::optional<HostItem> host, bool isNew = false);
    void newHostInGroup(const GroupItem& group);
    QCoro::Task<> deleteSelection();
    void contextMenu(const HostItem& host, QPoint globalPosition);
    void showOpen(std::vector<TerminalSessionPtr> sessions, QPoint globalPosition);
    // The menu of a list group's header: the group's menu, or the groups shortcut menu for Ungrouped.
    void openGroupMenu(const QString& groupId, QPoint globalPosition);

    // View state.
    void setFilter(const QString& text);
    void setSelection(const QSet<QString>& selection);
    QString query() const { return query_; }
    const QSet<QString>& selection() const { return selection_; }

    QmDenseList<HostRowPtr>* list() const { return list_; }
    ParcToolbar* toolbar() const { return toolbar_; }
    QWidget* selectionBar() const { return selectionBar_; }
    QmEmptyState* emptyState() const { return empty_; }
    const HostsModel& model() const { return model_; }
    // The editor opened last, while it exists.
    HostEditor* editor() const;
    // The markers of a host's row as drawn now, in the list viewport's coordinates.
    QList<HostMarkerRect> markersOf(const QString& hostId) const;

    // Builds everything a list needs from the vault and the sessions (the section's own build).
    static HostsModel buildModel(providers::ProviderContainer& ref, const QString& query, const QWidget* context);
    // Groups the model's rows that pass `query` again (a keystroke in the filter).
    static void regroup(HostsModel& model, const QString& query, const QWidget* context);
    static QList<QmColumn<HostRowPtr>> columns(const QWidget* context, bool narrow);

    static constexpr int identityMinWidth = 820;
    static constexpr int tagsMinWidth = 760;
    static constexpr int lastMinWidth = 560;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // Shows the model's groups again (after a rebuild or a new filter).
    void refreshList();
    void refreshToolbar();
    void refreshSelectionBar();
    void onSelectionChanged(const QSet<QString>& selection);
    void onOpen(const HostRow& row);
    // Puts the keyboard on the host's row, now or once the list shows it, unless it has gone on
    // from where it was when the save started (`focusedAtSave`).
    void focusHost(const QString& id, QWidget* focusedAtSave);
    bool keyboardStillHere() const;
    void connectHost(const QString& hostId, bool forceNew = false);
    QList<HostMarkerRect> markerRects(const HostRow& row, const QRectF& cell) const;
    const HostRow* rowAt(QPoint viewportPos, QRectF* cell) const;
    void runMarker(const HostRow& row, HostMarker kind, QPoint globalPos);
    QString markerTooltip(const HostRow& row, HostMarker kind) const;

    providers::ProviderContainer& ref_;
    std::shared_ptr<InspectorHost> inspector_;
    WidthClass widthClass_;
    QmTextController* filter_ = nullptr;
    QString query_;
    QString sortColumn_ = QStringLiteral("name");
    bool ascending_ = true;
    QSet<QString> selection_;
    QSet<QString> collapsed_;
    std::optional<QString> focusWanted_;
    QPointer<QWidget> focusWhenWanted_;

    HostsModel model_;
    ParcToolbar* toolbar_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QmDenseList<HostRowPtr>* list_ = nullptr;
    QmEmptyState* empty_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    QWidget* selectionBar_ = nullptr;
    QVBoxLayout* barLayout_ = nullptr;
    QPointer<HostEditor> editor_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

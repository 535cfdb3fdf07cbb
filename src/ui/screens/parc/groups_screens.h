#pragma once

// Host groups: the groups manager (counts, reorder by drag, a menu per row), the group editor
// (name and marker), the delete confirmation, the group header menu, the groups shortcut menu
// and the marker picker. Every change goes through GroupOps.

#include "core/contracts/vault_items.h"
#include "core/enum_names.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/kit/qm_route.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class QmTextField;

enum class GroupMenuAction { rename, color, newHost, manage, delete_ };

// The editor's result: the trimmed label and the chosen marker.
struct GroupDraft {
    QString label;
    std::optional<GroupColor> color;
};

// Nine swatches: none, then the colours in picker order. Keeps no state of its own.
class GroupColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit GroupColorPicker(std::optional<GroupColor> selected, QWidget* parent = nullptr);
    void setSelected(std::optional<GroupColor> selected);
    std::optional<GroupColor> selected() const { return selected_; }

Q_SIGNALS:
    // A tapped swatch; the owner decides whether it becomes the selected one.
    void picked(std::optional<GroupColor> color);

private:
    std::optional<GroupColor> selected_;
};

// The name field, the marker picker, Cancel and Save. Pops a GroupDraft from its route on Save.
class GroupEditor : public QWidget {
    Q_OBJECT
public:
    explicit GroupEditor(std::optional<GroupItem> group, QWidget* parent = nullptr);

    QmTextField* nameField() const { return name_; }
    GroupColorPicker* picker() const { return picker_; }
    // Validates and closes with a draft; stays open with the error on a blank name.
    void save();

private:
    QmTextField* name_ = nullptr;
    GroupColorPicker* picker_ = nullptr;
    std::optional<GroupColor> color_;
};

class GroupsManager : public QWidget {
    Q_OBJECT
public:
    explicit GroupsManager(providers::ProviderContainer& ref, QWidget* parent = nullptr);
    ~GroupsManager() override;

    // The groups as shown: the pending order while one is being stored, else the vault's order.
    std::vector<GroupItem> shownGroups() const;
    // Moves the group at `from` to `to` (counted after removal) and stores the new order.
    QCoro::Task<> reorder(int from, int to);

Q_SIGNALS:
    // The header's close button.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();

    int dragFrom_ = -1;
    providers::ProviderContainer& ref_;
    std::optional<std::vector<GroupItem>> pending_;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    Subscription subscription_;
};

// The manager: a 440-wide sheet in a window at least 600 wide, else a full page.
QCoro::Task<> showGroupsManager(QWidget* context, providers::ProviderContainer& ref);
QmRoute* openGroupsManager(QWidget* context, providers::ProviderContainer& ref);
// Creates (no group) or edits a group; the resulting group, or none when cancelled.
QCoro::Task<std::optional<GroupItem>> showGroupEditor(QWidget* context, providers::ProviderContainer& ref,
                                                      std::optional<GroupItem> group = std::nullopt);
// Asks, then moves the group's hosts to Ungrouped and deletes the group; true when deleted.
QCoro::Task<bool> confirmDeleteGroup(QWidget* context, providers::ProviderContainer& ref, GroupItem group);
// The menu of a host group's header.
QCoro::Task<> showGroupMenu(QWidget* context, providers::ProviderContainer& ref, GroupItem group, QPoint globalPosition,
                            std::function<void(const GroupItem&)> newHost);
// "New group…" and "Manage groups…".
QCoro::Task<> showGroupsShortcutMenu(QWidget* context, providers::ProviderContainer& ref, QPoint globalPosition);

} // namespace qm

QM_ENUM_NAMES(qm::GroupMenuAction, {qm::GroupMenuAction::rename, "rename"}, {qm::GroupMenuAction::color, "color"},
              {qm::GroupMenuAction::newHost, "newHost"}, {qm::GroupMenuAction::manage, "manage"},
              {qm::GroupMenuAction::delete_, "delete"});

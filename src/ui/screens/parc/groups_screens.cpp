/*
 * Draws and drives the screens on which host groups are listed, created, edited, reordered and
 * deleted. GroupEditor does not write to the vault: it pops a GroupDraft from its route, and
 * showGroupEditor() compares that draft with the group it was given and calls GroupOps.
 * GroupsManager keeps no list besides a pending order; it reads groups and hosts from the vault
 * and rebuilds its content when the vault revision changes. A drag goes from a row's handle
 * through eventFilter() to reorder(). Menus and dialogs are awaited, so functions that use their
 * widget after the wait hold it in a QPointer and test it first.
 */
#include "ui/screens/parc/groups_screens.h"

#include "l10n/generated/app_localizations.h"
#include "ui/screens/common/edited_item_save.h"
#include "ui/state/providers.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "core/group_ops.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// The order of the swatches on screen. GroupColorPicker puts "no colour" in front of these eight,
// so a colour missing from this table cannot be picked.
constexpr GroupColor kPickerOrder[] = {GroupColor::slate, GroupColor::blue,   GroupColor::teal,  GroupColor::violet,
                                       GroupColor::rose,  GroupColor::orange, GroupColor::brown, GroupColor::graphite};

// Copies the hosts out of the vault, so the list stays valid across a co_await even if the vault
// changes meanwhile. Without a vault the result is empty, not an error.
std::vector<HostItem> vaultHosts(providers::ProviderContainer& ref)
{
    std::vector<HostItem> hosts;
    if (const auto vault = ref.read(vaultProvider)) {
        for (const auto& host : vault->allOf<HostItem>()) {
            hosts.push_back(*host);
        }
    }
    return hosts;
}

QmIcon dragIcon()
{
    // Built on first use and then shared by the rows. The path is six strokes of almost no length,
    // two columns of three, which show as the dots of a drag grip.
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01"));
    return icon;
}

QmIcon dotsIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M6 12h.01M12 12h.01M18 12h.01"));
    return icon;
}

// A group's dot, or a hollow ring of the same size for a group without colour.
class MarkerDot : public QWidget {
public:
    MarkerDot(std::optional<GroupColor> color, int size, QWidget* parent) : QWidget(parent), color_(color)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QmColors c = qm(this).colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 keeps the 1.4 wide pen of the hollow ring inside the widget, since half
        // the pen, 0.7, falls outside the ellipse. A dot of size 10 is thus drawn 8 across, filled
        // or hollow.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (color_) {
            p.setPen(Qt::NoPen);
            p.setBrush(groupColorOf(*color_, c));
        } else {
            p.setPen(QPen(c.inkMuted, 1.4));
            p.setBrush(Qt::NoBrush);
        }
        p.drawEllipse(r);
    }

private:
    std::optional<GroupColor> color_;
};

// A row with a line along its top edge.
class TopRuled : public QWidget {
public:
    explicit TopRuled(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(0, 0, width(), 1), qm(this).colors.line); }
};

// One round choice of the marker picker, announced as a radio button because one of the row is
// chosen at a time. It does not select itself on a tap: GroupColorPicker reports the tap and
// setSelected() comes back from the owner.
class Swatch : public QmInteractive {
public:
    Swatch(std::optional<GroupColor> color, bool selected, QWidget* parent) : QmInteractive(parent), color_(color)
    {
        setFixedSize(30, 30);
        setSelected(selected);
        // Half of the fixed size of 30, which makes the interactive outline a full circle. Change
        // both together.
        setBorderRadius(15);
        setIsButton(true);
        setAnnouncedRole(QAccessible::RadioButton);
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const QmColors c = qm(this).colors;
        p.setRenderHint(QPainter::Antialiasing);
        // Painted from back to front: hover disc, selection ring, then the dot. The disc and ring
        // use an inset of 2 and are 26 across; the dot uses 8 and is 14 across, so the ring leaves
        // a gap around it and neither state hides the colour.
        const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (state.hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover());
            p.drawEllipse(outer);
        }
        if (isSelected()) {
            p.setPen(QPen(c.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(outer);
        }
        const QRectF dot = QRectF(rect()).adjusted(8, 8, -8, -8);
        if (color_) {
            p.setPen(Qt::NoPen);
            p.setBrush(groupColorOf(*color_, c));
        } else {
            p.setPen(QPen(c.inkMuted, 1.4));
            p.setBrush(Qt::NoBrush);
        }
        p.drawEllipse(dot);
    }

private:
    std::optional<GroupColor> color_;
};

} // namespace

// The part of a manager row that GroupsManager::eventFilter() knows about: a row that can be drawn
// as lifted while its handle is held. It has no Q_OBJECT macro, so the filter reaches it with
// dynamic_cast and not qobject_cast.
class GroupRowBase : public QmInteractive {
public:
    using QmInteractive::QmInteractive;
    void setRaised(bool raised)
    {
        raised_ = raised;
        update();
    }

protected:
    bool raised_ = false;
};

namespace {

// A row of the manager: handle, dot, label, host count and menu button.
class GroupRow : public GroupRowBase {
public:
    GroupRow(const GroupItem& group, int hostCount, QWidget* parent) : GroupRowBase(parent)
    {
        const AppLocalizations& l10n = kitL10n(parent);
        setObjectName(QStringLiteral("group-row-") + group.id);
        // Gives the row one spoken name made of the label and the host count, since the two are
        // separate labels on screen.
        setSemanticLabel(group.label + QStringLiteral(", ") + l10n.hostsCount(hostCount));
        // The height is fixed because the drop position in eventFilter() is worked out by dividing
        // by one row's height; rows of differing heights would break that sum.
        setFixedHeight(qm(parent).touch() ? 52 : 40);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 0, 6, 0);
        row->setSpacing(8);
        handle_ = new QmIconButton(dragIcon(), l10n.groupReorder(), this);
        handle_->setObjectName(QStringLiteral("group-handle-") + group.id);
        handle_->setCursor(Qt::OpenHandCursor);
        row->addWidget(handle_);
        row->addWidget(new MarkerDot(group.color, 10, this));
        row->addWidget(new QmElidedLabel(group.label, [](const Qm& t) { return t.type.body(); }, this), 1);
        row->addWidget(new QmElidedLabel(l10n.hostsCount(hostCount), [](const Qm& t) { return t.type.smallMuted(); }, this));
        menu_ = new QmIconButton(dotsIcon(), l10n.groupOptions(), this);
        menu_->setObjectName(QStringLiteral("group-row-menu-") + group.id);
        row->addWidget(menu_);
    }

    QmIconButton* handle() const { return handle_; }
    QmIconButton* menuButton() const { return menu_; }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const QmColors c = qm(this).colors;
        // The lifted look wins over hover and press, because the pointer is over the row during a
        // drag and would otherwise tint it. The inset of 0.5 centres the 1 wide border on a pixel
        // row, which keeps it sharp.
        if (raised_) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(c.line, 1));
            p.setBrush(c.raised);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        } else if (state.pressed || state.hovered) {
            p.fillRect(rect(), state.pressed ? c.pressed() : c.hover());
        }
    }

private:
    QmIconButton* handle_ = nullptr;
    QmIconButton* menu_ = nullptr;
};

// The manager as a full page on narrow windows: the whole window, no barrier showing.
class GroupsPageRoute : public QmRoute {
public:
    GroupsPageRoute(QWidget* window, const QmRouteBuilder& builder)
        : QmRoute(window, true, qm(window).colors.background, qm(window).motion.duration(180))
    {
        // The builder receives this route, so it is called in the constructor body, when the
        // QmRoute base is complete and can serve as the parent of the content.
        open(new QmRouteSurface(builder(*this), 0, Qt::Edges(), false, this));
    }

protected:
    QRect surfaceGeometry(double t) const override
    {
        // Slides the page up into place as t goes from 0 to 1: at 0 it sits 24 below its final
        // position, at 0.5 it sits 12 below, and at 1 it fills the window.
        return rect().translated(0, static_cast<int>((1.0 - t) * 24));
    }
};

// The "change colour" entry, shared by the group header's menu and the menu of a manager row. Its
// dot shows the group's present colour, or muted ink when the group has none.
QmMenuEntry markerEntry(const AppLocalizations& l10n, const GroupItem& group, const QWidget* context)
{
    QmMenuEntry entry{l10n.actionChangeGroupColor(), QmIcon::dot()};
    entry.iconColor = group.color ? groupColorOf(*group.color, qm(context).colors) : qm(context).colors.inkMuted;
    return entry;
}

} // namespace

// --- picker ---

GroupColorPicker::GroupColorPicker(std::optional<GroupColor> selected, QWidget* parent)
    : QWidget(parent), selected_(selected)
{
    // The texts are looked up through the parent when there is one; a picker built without a
    // parent falls back to itself.
    const AppLocalizations& l10n = kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    std::vector<std::optional<GroupColor>> colors{std::nullopt};
    colors.insert(colors.end(), std::begin(kPickerOrder), std::end(kPickerOrder));
    for (const auto& color : colors) {
        auto* swatch = new Swatch(color, color == selected, this);
        // The object name is also the key by which setSelected() finds the swatch again, so the
        // two places must build it in the same way, including "none" for the missing colour.
        swatch->setObjectName(QStringLiteral("group-color-")
                              + (color ? QString::fromLatin1(enumName(*color)) : QStringLiteral("none")));
        swatch->setSemanticLabel(groupColorLabel(l10n, color));
        swatch->setTooltip(groupColorLabel(l10n, color));
        // A tap just emits picked(). The ring does not move until somebody calls setSelected(),
        // which GroupEditor does in its own handler.
        swatch->setOnTap([this, color] { Q_EMIT picked(color); });
        row->addWidget(swatch);
    }
    row->addStretch(1);
}

void GroupColorPicker::setSelected(std::optional<GroupColor> selected)
{
    // Goes over the swatches and compares names, so the old choice is cleared in the same pass
    // that marks the new one. An empty optional selects the "none" swatch.
    selected_ = selected;
    for (auto* swatch : findChildren<Swatch*>()) {
        const QString name = selected ? QString::fromLatin1(enumName(*selected)) : QStringLiteral("none");
        swatch->setSelected(swatch->objectName() == QStringLiteral("group-color-") + name);
    }
}

// --- editor ---

GroupEditor::GroupEditor(std::optional<GroupItem> group, QWidget* parent) : QWidget(parent)
{
    // color_ is the choice that save() will hand over. It starts from the edited group, so saving
    // without touching the picker keeps the group's colour.
    color_ = group ? group->color : std::nullopt;
    const AppLocalizations& l10n = kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : this);
    setObjectName(QStringLiteral("group-editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    column->addWidget(new QmElidedLabel(group ? l10n.groupEditTitle() : l10n.actionNewGroup(),
                                        [](const Qm& t) { return t.type.title(); }, this));
    name_ = new QmTextField(false, true, this);
    name_->setObjectName(QStringLiteral("group-label"));
    name_->setLabel(l10n.fieldName());
    name_->setMaxLines(1);
    if (group) {
        name_->controller()->setText(group->label);
    }
    // Typing removes the "name required" error that save() may have set; the field is not checked
    // again until the next save.
    name_->setOnChanged([this](const QString&) { name_->setError(QString()); });
    name_->setOnSubmitted([this](const QString&) { save(); });
    column->addWidget(name_);
    column->addWidget(new QmElidedLabel(l10n.fieldGroupColor(), [](const Qm& t) { return t.type.label(); }, this));
    picker_ = new GroupColorPicker(color_, this);
    connect(picker_, &GroupColorPicker::picked, this, [this](std::optional<GroupColor> color) {
        // Both steps are needed: color_ is what gets saved, and setSelected() is what moves the
        // ring, as the picker leaves that to its owner.
        color_ = color;
        picker_->setSelected(color);
    });
    column->addWidget(picker_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    cancel->setObjectName(QStringLiteral("group-cancel"));
    // Pops without a value, so showGroupEditor() receives no draft and writes nothing.
    cancel->setOnPressed([this] { QmRoute::popFrom(this); });
    auto* saveButton = new QmButton(l10n.actionSave(), QmButtonVariant::primary, this);
    saveButton->setObjectName(QStringLiteral("group-save"));
    saveButton->setOnPressed([this] { save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
}

void GroupEditor::save()
{
    // The label is trimmed before the test, so "  Web " is saved as "Web", and a name of spaces
    // counts as blank and leaves the editor open with its error.
    const QString label = name_->text().trimmed();
    if (label.isEmpty()) {
        name_->setError(kitL10n(this).groupNameRequired());
        return;
    }
    QmRoute::popFrom(this, GroupDraft{label, color_});
}

QCoro::Task<std::optional<GroupItem>> showGroupEditor(QWidget* context, providers::ProviderContainer& ref,
                                                      std::optional<GroupItem> group)
{
    // The context may be destroyed while the editor is open or the vault is being written. The
    // group is a by-value parameter and lives in the coroutine, but ref is a reference and must
    // outlive the whole call.
    QPointer<QWidget> view(context);
    QmRouteBuilder builder = [group](QmRoute& route) -> QWidget* { return new GroupEditor(group, &route); };
    std::optional<GroupDraft> draft;
    // The same builder serves both forms: a sheet from the bottom edge on touch, a dialog at most
    // 380 wide otherwise. Either way the result is the draft that GroupEditor popped.
    if (qm(context).touch()) {
        QmSheetOptions options;
        options.side = QmSheetSide::bottom;
        draft = co_await showQmSheet<GroupDraft>(context, builder, options);
    } else {
        QmDialogOptions options;
        options.maxWidth = 380;
        draft = co_await showQmDialog<GroupDraft>(context, builder, options);
    }
    if (!draft) {
        co_return std::nullopt;
    }
    // Read after the editor has closed, so the change goes to the vault as it is now and not to
    // one fetched before a long wait.
    const auto vault = ref.read(vaultProvider);
    GroupItem result;
    EditSaveResult found;
    if (!group) {
        result = co_await GroupOps::createGroup(*vault, draft->label, draft->color);
    } else if (draft->label != group->label || draft->color != group->color) {
        // Reached when the label or the colour differs from the group passed in. If both are the
        // same, the branch below returns that group and the vault is not written, so opening the
        // editor and pressing Save makes no new revision.
        QCoro::Task<GroupEdit> editing = GroupOps::editGroup(*vault, *group, draft->label, draft->color);
        const GroupEdit edit = co_await editing;
        result = edit.group;
        found = edit.found;
    } else {
        result = *group;
    }
    // The message needs a living widget, the result does not: callers get the group even if the
    // context has gone. found is filled in by an edit alone; when that edit kept another version,
    // its own notice takes the place of the plain toast with the label.
    if (view) {
        if (found.keptOtherVersion()) {
            tellKeptVersion(view, found);
        } else {
            QmToasts::show(view, result.label);
        }
    }
    co_return result;
}

QCoro::Task<bool> confirmDeleteGroup(QWidget* context, providers::ProviderContainer& ref, GroupItem group)
{
    const AppLocalizations& l10n = kitL10n(context);
    const auto hosts = vaultHosts(ref);
    // The number shown in the question is taken before asking. With five hosts of which two carry
    // this group's id, the text is built for 2; hosts moved while the dialog is open do not change
    // it.
    const auto count = std::count_if(hosts.begin(), hosts.end(), [&](const HostItem& h) { return h.groupId == group.id; });
    const bool confirmed = co_await confirmQm(context, l10n.actionCancel(), l10n.actionDelete(),
                                              l10n.groupDeleteTitle(group.label), l10n.groupDeleteBody(count));
    if (!confirmed) {
        co_return false;
    }
    // The vault is read again after the answer. The context is not used past this point, which is
    // why this function needs no QPointer for it.
    co_await GroupOps::deleteGroup(*ref.read(vaultProvider), group.id);
    co_return true;
}

// --- menus ---

QCoro::Task<> showGroupMenu(QWidget* context, providers::ProviderContainer& ref, GroupItem group, QPoint globalPosition,
                            std::function<void(const GroupItem&)> newHost)
{
    QPointer<QWidget> view(context);
    const AppLocalizations& l10n = kitL10n(context);
    QmMenuItems<GroupMenuAction> items{
        QmMenuItem<GroupMenuAction>{GroupMenuAction::rename, {l10n.actionRenameGroup(), QmIcons::pencil()}},
        QmMenuItem<GroupMenuAction>{GroupMenuAction::color, markerEntry(l10n, group, context)},
        QmMenuItem<GroupMenuAction>{GroupMenuAction::newHost, {l10n.actionNewHostInGroup(), QmIcons::plus()}},
        QmMenuItem<GroupMenuAction>{GroupMenuAction::manage, {l10n.actionManageGroupsEllipsis(), QmIcons::sheets()}},
        std::nullopt,
    };
    QmMenuEntry del{l10n.actionDeleteGroup(), QmIcons::bin()};
    // Marks the entry as destructive. It is appended after the others because the flag has to be
    // set on the entry first.
    del.danger = true;
    items.append(QmMenuItem<GroupMenuAction>{GroupMenuAction::delete_, del});
    const std::optional<GroupMenuAction> picked = co_await showQmMenu<GroupMenuAction>(context, items, globalPosition);
    // Either the menu was dismissed, or the widget it belonged to was destroyed while it was open;
    // in both cases there is nothing to act on.
    if (!picked || !view) {
        co_return;
    }
    switch (*picked) {
    // Both choices open the same editor, since it holds the name and the marker together.
    case GroupMenuAction::rename:
    case GroupMenuAction::color: co_await showGroupEditor(view, ref, group); break;
    case GroupMenuAction::newHost:
        // The callback is optional. With an empty std::function the choice does nothing, where
        // calling it would throw std::bad_function_call.
        if (newHost) {
            newHost(group);
        }
        break;
    case GroupMenuAction::manage: co_await showGroupsManager(view, ref); break;
    case GroupMenuAction::delete_: co_await confirmDeleteGroup(view, ref, group); break;
    }
}

QCoro::Task<> showGroupsShortcutMenu(QWidget* context, providers::ProviderContainer& ref, QPoint globalPosition)
{
    QPointer<QWidget> view(context);
    const AppLocalizations& l10n = kitL10n(context);
    QmMenuItems<QString> items{
        QmMenuItem<QString>{QStringLiteral("new"), {l10n.actionNewGroupEllipsis(), QmIcons::plus()}},
        QmMenuItem<QString>{QStringLiteral("manage"), {l10n.actionManageGroupsEllipsis(), QmIcons::sheets()}},
    };
    const std::optional<QString> picked = co_await showQmMenu<QString>(context, items, globalPosition);
    if (!picked || !view) {
        co_return;
    }
    // The menu has two entries, so whatever is not "new" means "manage". Without a group argument
    // the editor creates one.
    if (*picked == QStringLiteral("new")) {
        co_await showGroupEditor(view, ref);
    } else {
        co_await showGroupsManager(view, ref);
    }
}

// --- manager ---

GroupsManager::GroupsManager(providers::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("groups-manager"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // rebuild() empties and refills the layout inside content_, while content_ itself stays in the
    // outer column for the life of the manager.
    content_ = new QWidget(this);
    body_ = new QVBoxLayout(content_);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addWidget(content_, 1);
    // A change of the vault, from here or elsewhere, arrives as a new revision and redraws the
    // list. The direct rebuild() below provides the first content without waiting for one.
    subscription_ = ref_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

GroupsManager::~GroupsManager() = default;

bool GroupsManager::eventFilter(QObject* watched, QEvent* event)
{
    auto* handle = qobject_cast<QWidget*>(watched);
    // The "groupIndex" property marks the drag handles and holds the row's position in the shown
    // order; rebuild() sets it. Events of other objects go to the base class.
    if (handle == nullptr || !handle->property("groupIndex").isValid()) {
        return QWidget::eventFilter(watched, event);
    }
    auto* row = qobject_cast<QmInteractive*>(handle->parentWidget());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The handle drags at once, no long press.
            dragFrom_ = handle->property("groupIndex").toInt();
            if (auto* r = dynamic_cast<GroupRowBase*>(row)) {
                r->setRaised(true);
            }
            // Returning true keeps the press from the icon button, so holding the handle starts a
            // drag and not a button press.
            return true;
        }
        break;
    case QEvent::MouseMove:
        // Swallows moves while a drag is on. The row does not follow the pointer; the target is
        // worked out once, on release.
        return dragFrom_ >= 0;
    case QEvent::MouseButtonRelease:
        if (dragFrom_ >= 0 && row != nullptr) {
            const int from = dragFrom_;
            // Cleared before reorder(), which rebuilds the list at once. The drag has to be over
            // by the time new handles with new indexes exist.
            dragFrom_ = -1;
            if (auto* r = dynamic_cast<GroupRowBase*>(row)) {
                r->setRaised(false);
            }
            // The handle keeps receiving the mouse after the pointer has left it, so the point is
            // taken in global coordinates and mapped to the list that holds the rows.
            const QPoint inList = row->parentWidget()->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            const int count = static_cast<int>(shownGroups().size());
            const int rowHeight = std::max(1, row->height());
            // Rows lie without gaps below the top margin, so the index is a plain division. With a
            // margin of 4 and rows 40 high, a release at y = 130 gives (130 - 4) / 40 = 3.
            // Releases above or below the list are clamped to the first or last row.
            const int over = std::clamp((inList.y() - row->parentWidget()->contentsMargins().top()) / rowHeight, 0, count - 1);
            if (over != from) {
                // Runs up to its first wait before returning here, so the rows, including the
                // handle whose event this is, have been replaced already. They are still alive
                // because rebuild() uses deleteLater().
                reorder(from, over);
            }
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<GroupItem> GroupsManager::shownGroups() const
{
    // While a new order is being stored, this makes a rebuild show that order; otherwise a
    // revision arriving midway could make the moved row jump back.
    if (pending_) {
        return *pending_;
    }
    const auto vault = ref_.read(vaultProvider);
    return vault ? GroupOps::sortedGroups(*vault) : std::vector<GroupItem>{};
}

QCoro::Task<> GroupsManager::reorder(int from, int to)
{
    std::vector<GroupItem> groups = shownGroups();
    if (from < 0 || from >= static_cast<int>(groups.size())) {
        co_return;
    }
    GroupItem moved = groups[static_cast<size_t>(from)];
    groups.erase(groups.begin() + from);
    // Clamped after the removal, so `to` is the final index and the size means "at the end". For
    // A, B, C, D, reorder(0, 2) first leaves B, C, D and then gives B, C, A, D.
    to = std::clamp(to, 0, static_cast<int>(groups.size()));
    groups.insert(groups.begin() + to, moved);
    pending_ = groups;
    // Shows the new order before the vault has stored it, so the row lands where it was dropped
    // without waiting for the write.
    rebuild();
    QPointer<GroupsManager> self(this);
    const auto vault = ref_.read(vaultProvider);
    co_await GroupOps::reorderGroups(*vault, groups);
    // The manager may have been closed during the write. If it is still there, the pending order
    // is dropped and the list is drawn from the vault again.
    if (self) {
        self->pending_.reset();
        self->rebuild();
    }
}

void GroupsManager::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    while (QLayoutItem* item = body_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is put off because rebuild() can be running inside an event of one of these
            // widgets, such as a released handle. Hiding them keeps the old rows from showing
            // until the event loop deletes them.
            w->deleteLater();
            w->hide();
        }
        // takeAt() hands over the layout item; deleting it does not delete the widget, which is
        // dealt with above.
        delete item;
    }
    const std::vector<GroupItem> groups = shownGroups();
    const auto hosts = vaultHosts(ref_);
    QSet<QString> shownIds;
    for (const auto& g : groups) {
        shownIds.insert(g.id);
    }
    int ungrouped = 0;
    std::map<QString, int> counts;
    for (const HostItem& host : hosts) {
        // A host whose group id matches no shown group is counted as ungrouped, so the counts on
        // the page add up to the number of hosts.
        if (host.groupId && shownIds.contains(*host.groupId)) {
            ++counts[*host.groupId];
        } else {
            ++ungrouped;
        }
    }
    QPointer<GroupsManager> self(this);
    // Shared by the header button, the empty state and the bottom button. They can call it later,
    // so it goes through the QPointer.
    auto newGroup = [self] {
        if (self) {
            showGroupEditor(self, self->ref_);
        }
    };
    auto* add = new QmIconButton(QmIcons::plus(), l10n.actionNewGroup(), content_);
    add->setObjectName(QStringLiteral("groups-new"));
    add->setOnPressed(newGroup);
    body_->addWidget(new QmSheetHeader(l10n.groupsTitle(), l10n.groupsCount(static_cast<qint64>(groups.size())),
                                       [this] { Q_EMIT closed(); }, {add}, content_));
    if (groups.empty()) {
        body_->addWidget(new QmEmptyState({l10n.groupsEmptyTitle(), l10n.groupsEmptyBody(), l10n.actionNewGroup(), newGroup},
                                          content_), 1);
    } else {
        auto* scroll = new QScrollArea(content_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        list->setObjectName(QStringLiteral("groups-list"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(8, 4, 8, 4);
        rows->setSpacing(0);
        for (size_t i = 0; i < groups.size(); ++i) {
            const GroupItem group = groups[i];
            // Indexing the map yields 0 for a group without hosts, since such an id was not
            // entered while counting.
            auto* row = new GroupRow(group, counts[group.id], list);
            // The group is captured by value, as it was when this row was built. A new vault
            // revision rebuilds the rows and so renews the copy.
            row->setOnTap([self, group] {
                if (self) {
                    showGroupEditor(self, self->ref_, group);
                }
            });
            QmIconButton* menu = row->menuButton();
            menu->setOnPressed([self, group, menu] {
                if (!self) {
                    return;
                }
                const AppLocalizations& words = kitL10n(self);
                QmMenuItems<QString> items{
                    QmMenuItem<QString>{QStringLiteral("rename"), {words.actionRenameGroup(), QmIcons::pencil()}},
                    QmMenuItem<QString>{QStringLiteral("color"), markerEntry(words, group, self)},
                    std::nullopt,
                };
                QmMenuEntry del{words.actionDeleteGroup(), QmIcons::bin()};
                del.danger = true;
                items.append(QmMenuItem<QString>{QStringLiteral("delete"), del});
                // The lambda takes what it needs as parameters and captures nothing: parameters
                // are copied into the coroutine, while captures would be lost with the temporary
                // lambda at the first wait. The menu position is worked out beforehand for the
                // same call, from the button's bottom left corner.
                [](QPointer<GroupsManager> manager, QmMenuItems<QString> menuItems, QPoint at, GroupItem target) -> QCoro::Task<> {
                    const std::optional<QString> picked = co_await showQmMenu<QString>(manager, menuItems, at);
                    if (!picked || !manager) {
                        co_return;
                    }
                    if (*picked == QStringLiteral("delete")) {
                        co_await confirmDeleteGroup(manager, manager->ref_, target);
                    } else {
                        co_await showGroupEditor(manager, manager->ref_, target);
                    }
                }(self, items, menu->mapToGlobal(menu->rect().bottomLeft()), group);
            });
            // The filter and the property belong together: without the property, eventFilter()
            // passes the handle's events on and no drag starts.
            row->handle()->installEventFilter(this);
            row->handle()->setProperty("groupIndex", static_cast<int>(i));
            rows->addWidget(row);
        }
        // Takes up the spare height, so few rows stay packed at the top and the division in
        // eventFilter() still finds the right one.
        rows->addStretch(1);
        scroll->setWidget(list);
        body_->addWidget(scroll, 1);
    }
    // Placed outside the scroll area, so it stays in view below a long list, and it is shown even
    // when there are no groups.
    auto* ungroupedRow = new TopRuled(content_);
    ungroupedRow->setObjectName(QStringLiteral("groups-ungrouped"));
    auto* u = new QHBoxLayout(ungroupedRow);
    u->setContentsMargins(18, 10, 18, 10);
    u->setSpacing(8);
    u->addWidget(new MarkerDot(std::nullopt, 10, ungroupedRow));
    u->addWidget(new QmElidedLabel(l10n.ungrouped(), [](const Qm& t) { return t.type.bodyMuted(); }, ungroupedRow), 1);
    u->addWidget(new QmElidedLabel(l10n.hostsCount(ungrouped), [](const Qm& t) { return t.type.smallMuted(); }, ungroupedRow));
    body_->addWidget(ungroupedRow);
    auto* bottom = new QWidget(content_);
    auto* b = new QVBoxLayout(bottom);
    b->setContentsMargins(16, 8, 16, 16);
    auto* create = new QmButton(l10n.actionNewGroup(), QmButtonVariant::primary, bottom);
    create->setIcon(QmIcons::plus());
    create->setObjectName(QStringLiteral("groups-new-bottom"));
    create->setOnPressed(newGroup);
    b->addWidget(create);
    body_->addWidget(bottom);
}

QmRoute* openGroupsManager(QWidget* context, providers::ProviderContainer& ref)
{
    if (context == nullptr || context->window() == nullptr) {
        return nullptr;
    }
    QWidget* window = context->window();
    QmRouteBuilder builder = [&ref](QmRoute& route) -> QWidget* {
        auto* manager = new GroupsManager(ref, &route);
        // The route is the receiver as well as the target, so the connection ends with it and
        // pop() is not called on a destroyed route.
        QObject::connect(manager, &GroupsManager::closed, &route, [&route] { route.pop(); });
        return manager;
    };
    // The width of the whole window decides, not that of the context: 600 opens the sheet, 599 the
    // page.
    if (window->width() >= 600) {
        QmSheetOptions options;
        options.width = 440;
        return openQmSheet(context, builder, options);
    }
    return new GroupsPageRoute(window, builder);
}

QCoro::Task<> showGroupsManager(QWidget* context, providers::ProviderContainer& ref)
{
    QmRoute* route = openGroupsManager(context, ref);
    if (route == nullptr) {
        co_return;
    }
    // Ends when the route is finished, so callers can go on once the manager has closed.
    co_await route->awaiter();
}

} // namespace qm

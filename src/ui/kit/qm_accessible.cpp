#include "ui/kit/qm_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace qm {
namespace {

QmAccessibleItemSource* sourceOf(QWidget* w)
{
    return dynamic_cast<QmAccessibleItemSource*>(w);
}

class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(QWidget* owner, int index) : owner_(owner), index_(index) {}

    bool isValid() const override
    {
        return owner_ && index_ < sourceOf(owner_)->accessibleItemCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return owner_ ? QAccessible::queryAccessibleInterface(owner_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) {
            return {};
        }
        const QmAccessibleItem item = sourceOf(owner_)->accessibleItem(index_);
        switch (t) {
        case QAccessible::Name:
            return item.name;
        case QAccessible::Description:
            return item.description;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect r = sourceOf(owner_)->accessibleItem(index_).rect;
        return QRect(owner_->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override
    {
        return isValid() ? sourceOf(owner_)->accessibleItem(index_).role : QAccessible::NoRole;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QmAccessibleItem item = sourceOf(owner_)->accessibleItem(index_);
        s.selectable = item.selectable;
        s.selected = item.selected;
        s.focusable = item.pressable;
        s.focused = item.focused && owner_->hasFocus();
        s.invisible = !owner_->isVisible() || !item.rect.intersects(owner_->rect());
        s.offscreen = s.invisible;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && sourceOf(owner_)->accessibleItem(index_).pressable ? QStringList{pressAction()}
                                                                                 : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid()) {
            sourceOf(owner_)->pressAccessibleItem(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> owner_;
    int index_;
};

class SourceAccessible : public QAccessibleWidget {
public:
    explicit SourceAccessible(QWidget* w) : QAccessibleWidget(w, sourceOf(w)->accessibleRole()) {}

    ~SourceAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(children_)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return source()->accessibleItemCount(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        auto it = children_.find(index);
        if (it == children_.end()) {
            auto* item = new ItemAccessible(widget(), index);
            it = children_.insert(index, QAccessible::registerAccessibleInterface(item));
        }
        return QAccessible::accessibleInterface(*it);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = children_.cbegin(); it != children_.cend(); ++it) {
            if (QAccessible::accessibleInterface(*it) == child) {
                return it.key();
            }
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (source()->accessibleItem(i).rect.contains(local)) {
                return child(i);
            }
        }
        return nullptr;
    }

private:
    QmAccessibleItemSource* source() const { return sourceOf(widget()); }

    mutable QHash<int, QAccessible::Id> children_;
};

QAccessibleInterface* itemsFactory(const QString&, QObject* object)
{
    if (auto* w = qobject_cast<QWidget*>(object); w != nullptr && sourceOf(w) != nullptr) {
        return new SourceAccessible(w);
    }
    return nullptr;
}

} // namespace

void installAccessibleItemsFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(itemsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace qm

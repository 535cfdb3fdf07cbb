#pragma once

// Assistive technology's view of controls that draw many items themselves (menu entries, list
// rows): each item becomes an accessible child that can be read and pressed.

#include <QAccessible>
#include <QRect>
#include <QString>

namespace qm {

struct QmAccessibleItem {
    QAccessible::Role role = QAccessible::ListItem;
    QString name;
    QString description;
    QRect rect;  // in the widget's coordinates
    bool selectable = false;
    bool selected = false;
    bool focused = false;
    bool pressable = true;
};

// Implemented by a widget that draws items itself; the widget must also be a QWidget.
class QmAccessibleItemSource {
public:
    virtual ~QmAccessibleItemSource() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    virtual int accessibleItemCount() const = 0;
    virtual QmAccessibleItem accessibleItem(int index) const = 0;
    // The item's primary action: pick the menu entry, select the row.
    virtual void pressAccessibleItem(int index) = 0;
};

// Makes assistive technology ask item sources for their children. Idempotent.
void installAccessibleItemsFactory();

} // namespace qm

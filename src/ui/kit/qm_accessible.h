#pragma once

// Assistive technology's view of controls that draw many items themselves (menu entries, list
// rows): each item becomes an accessible child that can be read and pressed.

#include <QAccessible>
#include <QAccessibleEvent>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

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
    // Has a menu of its own (a group header's "…"), opened by the show-menu action.
    bool hasMenu = false;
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
    // Opens the item's own menu (only asked of items with `hasMenu`).
    virtual void showAccessibleItemMenu(int) {}
    // Real widgets inside the source that are read after its items (a list's column headers).
    virtual QList<QWidget*> accessibleWidgetChildren() const { return {}; }
};

// Makes assistive technology ask item sources for their children, and read the kit's drawn
// labels and the widgets given a role below. Idempotent.
void installAccessibleItemsFactory();

// Announces a plain widget under `role` (a dialog's card, an alert, a list of drawn rows)
// instead of as a blank panel. Its name is its accessible name; a dialog without one is named by
// the first text inside it, a label by its text.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// A tree item that opens and closes (read as expandable, and expanded or collapsed): whether it
// is open now; none for an item with nothing under it.
void setAccessibleExpanded(QWidget* widget, std::optional<bool> expanded);
std::optional<bool> accessibleExpanded(const QWidget* widget);

// The keyboard moved to item `index` of an item source: the item becomes the active descendant
// and, while `focusHolder` (the source itself unless given: a search field steering a list)
// holds focus, takes the focus event.
void notifyAccessibleItemFocus(QWidget* source, int index, const QWidget* focusHolder = nullptr);
// The selection of an item source changed; `index` is the item now selected (or -1).
void notifyAccessibleSelection(QWidget* source, int index);
// The role of a message read out as it appears (an error under a field, a toast): screen readers
// speak a notification as it shows, where they pass over an alert.
inline constexpr QAccessible::Role kAnnouncedRole = QAccessible::Notification;
// An alert appeared or its text changed: read it out.
void announceAccessibleAlert(QWidget* alert);
// The same, once the window has settled after the change the message follows (a page replaced,
// the focus handed back to a button): a screen reader breaks off what it says for a new focus,
// so a message sent in that burst is never heard. The alert takes `kAnnouncedRole` then, so that
// its showing is not heard before; a newer call for the same alert replaces the waiting one.
void announceAccessibleAlertWhenSettled(QWidget* alert);
// How long the focus must stay put before a settled announcement goes, and the longest wait.
inline constexpr int kAnnounceQuietMs = 250;
inline constexpr int kAnnounceLongestMs = 2000;

// Sends an event of the kit to assistive technology, and to the watcher when one is set (tests
// see the events there where no accessibility bridge runs, as on the offscreen platform).
void sendAccessibleEvent(QAccessibleEvent& event);
using QmAccessibleEventWatcher = void (*)(QAccessibleEvent* event);
void setAccessibleEventWatcher(QmAccessibleEventWatcher watcher);
// Whether anyone listens: a bridge or a watcher.
bool accessibleEventsHeard();

} // namespace qm

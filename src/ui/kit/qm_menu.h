#pragma once

#include "ui/kit/qm_accessible.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_route.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

namespace qm {

// What a menu entry shows. Entries have no disabled state: every entry shown can be picked.
struct QmMenuEntry {
    QString label;
    QmIcon icon;
    // Colours the icon and draws it as a small mark (10 instead of 16): group colour dots.
    std::optional<QColor> iconColor;
    // Destructive: label and icon in `danger`.
    bool danger = false;
    // Secondary text at the right of the label (an address, a URL).
    std::optional<QString> detail;
    // Shortcut hint at the right end.
    std::optional<QString> shortcut;
};

// One menu entry with the value the menu returns when it is picked.
template <typename T>
struct QmMenuItem {
    T value;
    QmMenuEntry entry;
};

// A menu's list: entries, with none drawn as a separator.
template <typename T>
using QmMenuItems = QList<std::optional<QmMenuItem<T>>>;

// The drawn list of a menu; arrows move the highlight, Enter or a click picks.
class QmMenuList : public QWidget, public QmAccessibleItemSource {
    Q_OBJECT
public:
    QmMenuList(QList<std::optional<QmMenuEntry>> entries, QWidget* parent = nullptr);

    int highlighted() const { return highlighted_; }
    // The rectangle of entry `index` (separators count), in the list's coordinates.
    QRect entryRect(int index) const;
    int entryHeight() const;
    static constexpr int separatorHeight = 9;
    static constexpr int verticalPadding = 8;

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PopupMenu; }
    int accessibleItemCount() const override { return static_cast<int>(entries_.size()); }
    QmAccessibleItem accessibleItem(int index) const override;
    void pressAccessibleItem(int index) override;

Q_SIGNALS:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int entryAt(const QPoint& pos) const;
    void moveHighlight(int step);

    QList<std::optional<QmMenuEntry>> entries_;
    int highlighted_ = -1;
};

class QmMenuRoute : public QmRoute {
    Q_OBJECT
public:
    // `bounds` (window coordinates) is the panel the menu should stay inside when it fits there;
    // empty: the window. A drop-down gives its `box` (global): the menu then opens from the box's
    // start, below it or, without room there, above it.
    QmMenuRoute(QWidget* window, QList<std::optional<QmMenuEntry>> entries, QPoint globalPosition,
                QRect bounds = {}, QRect box = {});

    static constexpr int transitionMs = 120;
    QmMenuList* list() const { return list_; }

protected:
    QRect surfaceGeometry(double t) const override;

private:
    QPoint anchor_;
    QRect bounds_;
    QRect box_;
    QmMenuList* list_ = nullptr;
};

// The global rectangle of the side panel (an inspector, a sheet) holding `widget`, or of its
// window when it sits in none: what a menu opened from it stays inside.
QRect qmPanelGlobalRect(const QWidget* widget);

// Opens a menu at `globalPosition`, inside the panel of `context` where it fits; it closes with
// the index of the picked entry. None without a window.
QmMenuRoute* openQmMenu(QWidget* context, QList<std::optional<QmMenuEntry>> entries, QPoint globalPosition,
                        QRect box = {});

// The value of the picked entry, or none when the menu closed without a pick. With T itself an
// optional, an entry whose value is none gives a present result holding none.
template <typename T>
QCoro::Task<std::optional<T>> showQmMenu(QWidget* context, QmMenuItems<T> items, QPoint globalPosition,
                                         QRect box = {})
{
    QList<std::optional<QmMenuEntry>> entries;
    for (const auto& item : items) {
        entries.append(item ? std::optional<QmMenuEntry>(item->entry) : std::nullopt);
    }
    QmRoute* route = openQmMenu(context, entries, globalPosition, box);
    if (route == nullptr) {
        co_return std::nullopt;
    }
    const std::optional<int> index = routeValue<int>(co_await route->awaiter());
    if (!index || *index < 0 || *index >= items.size() || !items[*index]) {
        co_return std::nullopt;
    }
    co_return items[*index]->value;
}

// The drop-down box of forms: shows the current choice and opens the menu below itself. It never
// holds the value: the caller sets it and receives each pick through onChanged.
class QmSelectBase : public QmInteractive {
    Q_OBJECT
public:
    explicit QmSelectBase(bool small, QWidget* parent = nullptr);

    void setPlaceholder(const QString& placeholder);
    // What the dropdown chooses ("Group", "Key"): its name for assistive technology, which reads
    // the current entry as its value.
    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setSelectEnabled(bool enabled);
    void setMono(bool mono);
    void setSmall(bool small);

    // The text shown: the current entry's label, else the placeholder, else nothing.
    QString shownText() const;
    QColor textColor() const;
    int currentIndex() const { return current_; }
    bool isSelectEnabled() const { return enabled_; }

    QSize sizeHint() const override;

protected:
    void setEntries(QList<QmMenuEntry> entries, int current);
    virtual void open() = 0;
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    void refresh();

    QList<QmMenuEntry> entries_;
    int current_ = -1;
    QString placeholder_;
    QString label_;
    bool enabled_ = true;
    bool small_;
    bool mono_ = false;
};

template <typename T>
class QmSelect : public QmSelectBase {
public:
    QmSelect(std::optional<T> value, QList<QmMenuItem<T>> items, std::function<void(const T&)> onChanged,
             bool small, QWidget* parent = nullptr)
        : QmSelectBase(small, parent), items_(std::move(items)), onChanged_(std::move(onChanged))
    {
        setValue(std::move(value));
    }

    void setValue(std::optional<T> value)
    {
        value_ = std::move(value);
        rebuild();
    }
    void setItems(QList<QmMenuItem<T>> items)
    {
        items_ = std::move(items);
        rebuild();
    }
    void setOnChanged(std::function<void(const T&)> onChanged) { onChanged_ = std::move(onChanged); }

protected:
    void open() override { pick(QPointer<QmSelectBase>(this), items_, onChanged_); }

private:
    void rebuild()
    {
        QList<QmMenuEntry> entries;
        int current = -1;
        for (int i = 0; i < items_.size(); ++i) {
            entries.append(items_[i].entry);
            if (current < 0 && value_ && items_[i].value == *value_) {
                current = i;
            }
        }
        setEntries(entries, current);
    }

    static QCoro::Task<void> pick(QPointer<QmSelectBase> self, QList<QmMenuItem<T>> items,
                                  std::function<void(const T&)> onChanged)
    {
        QmMenuItems<T> menu;
        for (const auto& item : items) {
            menu.append(item);
        }
        const QPoint below = self->mapToGlobal(QPoint(0, self->height() + 2));
        // An optional around the value tells a picked entry whose value is none from no pick.
        const QRect box(self->mapToGlobal(QPoint(0, 0)), self->size());
        const std::optional<T> picked = co_await showQmMenu<T>(self, menu, below, box);
        if (picked && self && self->isVisible() && onChanged) {
            onChanged(*picked);
        }
    }

    std::optional<T> value_;
    QList<QmMenuItem<T>> items_;
    std::function<void(const T&)> onChanged_;
};

} // namespace qm

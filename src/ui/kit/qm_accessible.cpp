#include "ui/kit/qm_accessible.h"

#include "ui/kit/qm_kit.h"
#include "ui/kit/widget_of.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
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
        QStringList names;
        if (!isValid()) {
            return names;
        }
        const QmAccessibleItem item = sourceOf(owner_)->accessibleItem(index_);
        if (item.pressable) {
            names << pressAction();
        }
        if (item.hasMenu) {
            names << showMenuAction();
        }
        return names;
    }
    void doAction(const QString& name) override
    {
        if (!isValid()) {
            return;
        }
        if (name == pressAction()) {
            sourceOf(owner_)->pressAccessibleItem(index_);
        } else if (name == showMenuAction() && sourceOf(owner_)->accessibleItem(index_).hasMenu) {
            sourceOf(owner_)->showAccessibleItemMenu(index_);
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

    // The drawn items first, so that an item's index is its child index; then the real widgets.
    int childCount() const override
    {
        return source()->accessibleItemCount() + static_cast<int>(source()->accessibleWidgetChildren().size());
    }

    QAccessibleInterface* child(int index) const override
    {
        const int items = source()->accessibleItemCount();
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        if (index >= items) {
            return QAccessible::queryAccessibleInterface(source()->accessibleWidgetChildren().at(index - items));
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
        if (child != nullptr && child->object() != nullptr) {
            const QList<QWidget*> widgets = source()->accessibleWidgetChildren();
            for (int k = 0; k < widgets.size(); ++k) {
                if (widgets[k] == child->object()) {
                    return source()->accessibleItemCount() + k;
                }
            }
        }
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
        const QList<QWidget*> widgets = source()->accessibleWidgetChildren();
        for (QWidget* w : widgets) {
            if (w->isVisible() && QRect(w->mapTo(widget(), QPoint(0, 0)), w->size()).contains(local)) {
                return QAccessible::queryAccessibleInterface(w);
            }
        }
        for (int i = 0; i < source()->accessibleItemCount(); ++i) {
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

constexpr const char* roleProperty = "qmAccessibleRole";
constexpr const char* expandedProperty = "qmAccessibleExpanded";

// The text a drawn or plain label shows, or nothing for any other widget.
QString shownText(const QWidget* w)
{
    if (const auto* elided = qobject_cast<const QmElidedLabel*>(w)) {
        return elided->text();
    }
    if (const auto* clamped = qobject_cast<const QmClampedLabel*>(w)) {
        return clamped->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    return {};
}

// True for a plain QWidget or a direct subclass of it (no control with a view of its own).
bool isPlainWidget(const QWidget* w)
{
    const QMetaObject* mo = w->metaObject();
    return mo == &QWidget::staticMetaObject || mo->superClass() == &QWidget::staticMetaObject;
}

// A plain widget: a frame while it is a top-level window, a blank panel inside one.
class PlainAccessible : public QAccessibleWidget {
public:
    explicit PlainAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

// A widget announced under the role it was given, or a kit label announced as text.
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !s.isEmpty()) {
            return s;
        }
        s = shownText(widget());
        if (s.isEmpty() && role() == QAccessible::Dialog) {
            // A dialog is named by its title, the first text it shows.
            const auto inside = widget()->findChildren<QWidget*>();
            for (const QWidget* child : inside) {
                if (!child->isHidden()) {
                    s = shownText(child);
                    if (!s.isEmpty()) {
                        break;
                    }
                }
            }
        }
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::Dialog) {
            s.modal = true;
        }
        return s;
    }
};

QAccessibleInterface* itemsFactory(const QString& key, QObject* object)
{
    QWidget* w = widgetOf(object);
    if (w == nullptr) {
        return nullptr;
    }
    if (sourceOf(w) != nullptr) {
        return new SourceAccessible(w);
    }
    if (const QVariant role = w->property(roleProperty); role.isValid()) {
        return new RoleAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
    }
    // The program's own top-level windows are frames, not blank panels.
    if (w->isWindow() && isPlainWidget(w)) {
        return new PlainAccessible(w);
    }
    // The kit's drawn labels are text, not blank panels (only for the class itself: a subclass
    // may be something else).
    if (key == QLatin1String("qm::QmElidedLabel") || key == QLatin1String("qm::QmClampedLabel")) {
        return new RoleAccessible(w, QAccessible::StaticText);
    }
    return nullptr;
}

QmAccessibleEventWatcher& watcher()
{
    static QmAccessibleEventWatcher w = nullptr;
    return w;
}

// The mask a hidden secret shows on screen, as long as `text`: what a reader may say of it.
QString maskOf(const QLineEdit* edit, const QString& text)
{
    const QChar bullet(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
    return QString(text.size(), bullet);
}

// The line edit behind an event when it hides what it holds.
const QLineEdit* hidingEdit(QAccessibleEvent* event)
{
    // Every object's events pass here, Qt WebEngine's too: take widgets only (see widgetOf).
    const auto* edit = qobject_cast<const QLineEdit*>(widgetOf(event->object()));
    return edit != nullptr && edit->echoMode() != QLineEdit::Normal ? edit : nullptr;
}

// Qt's line edit puts the typed characters into its text events even while it shows bullets, and
// screen readers speak them. The events of a hiding edit leave with the mask instead.
void deliverEvent(QAccessibleEvent* event);
QAccessible::UpdateHandler& forwardHandler()
{
    static QAccessible::UpdateHandler h = nullptr;
    return h;
}

void maskingHandler(QAccessibleEvent* event)
{
    // Readers fail on the description changes Qt's bridge sends (a field's error, the palette's
    // row); the description is read again with the focus, and messages are announced instead.
    if (event->type() == QAccessible::DescriptionChanged) {
        return;
    }
    const QLineEdit* edit = hidingEdit(event);
    if (edit == nullptr) {
        deliverEvent(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent masked(event->object(), e->changePosition(), maskOf(edit, e->textInserted()));
        deliverEvent(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent masked(event->object(), e->changePosition(), maskOf(edit, e->textRemoved()));
        deliverEvent(&masked);
        return;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent masked(event->object(), e->changePosition(), maskOf(edit, e->textRemoved()),
                                          maskOf(edit, e->textInserted()));
        deliverEvent(&masked);
        return;
    }
    case QAccessible::ValueChanged: {
        auto* e = static_cast<QAccessibleValueChangeEvent*>(event);
        QAccessibleValueChangeEvent masked(event->object(), maskOf(edit, e->value().toString()));
        deliverEvent(&masked);
        return;
    }
    default:
        deliverEvent(event);
        return;
    }
}

// To the watcher, then on to the bridge: Qt hands an event to the platform only while no
// handler is installed, so ours steps aside for the moment of the call.
void deliverEvent(QAccessibleEvent* event)
{
    if (QmAccessibleEventWatcher w = watcher()) {
        w(event);
    }
    if (QAccessible::UpdateHandler next = forwardHandler()) {
        next(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    if (event->type() == QAccessible::TableModelChanged) {
        // Qt has already applied the change to the table's interface before calling us; a second
        // pass would shift its cached rows twice. The bridge hears the change as data changed.
        auto* e = static_cast<QAccessibleTableModelChangeEvent*>(event);
        QAccessibleTableModelChangeEvent again(e->accessibleInterface(), QAccessibleTableModelChangeEvent::DataChanged);
        again.setFirstRow(e->firstRow());
        again.setLastRow(e->lastRow());
        again.setFirstColumn(e->firstColumn());
        again.setLastColumn(e->lastColumn());
        QAccessible::updateAccessibility(&again);
    } else {
        QAccessible::updateAccessibility(event);
    }
    QAccessible::installUpdateHandler(maskingHandler);
}

void sendItemEvent(QWidget* source, int index, QAccessible::Event type)
{
    QAccessibleEvent event(source, type);
    event.setChild(index);
    sendAccessibleEvent(event);
}

} // namespace

void installAccessibleItemsFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(itemsFactory);
        forwardHandler() = QAccessible::installUpdateHandler(maskingHandler);
        return true;
    }();
    Q_UNUSED(installed);
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    installAccessibleItemsFactory();
    if (widget->property(roleProperty).toInt() == static_cast<int>(role)) {
        return;
    }
    widget->setProperty(roleProperty, static_cast<int>(role));
    // An interface made before keeps the old role: make it again.
    if (const QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget))) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

void setAccessibleExpanded(QWidget* widget, std::optional<bool> expanded)
{
    widget->setProperty(expandedProperty, expanded ? QVariant(*expanded) : QVariant());
}

std::optional<bool> accessibleExpanded(const QWidget* widget)
{
    const QVariant expanded = widget->property(expandedProperty);
    return expanded.isValid() ? std::optional<bool>(expanded.toBool()) : std::nullopt;
}

void notifyAccessibleItemFocus(QWidget* source, int index, const QWidget* focusHolder)
{
    if (source == nullptr || index < 0 || !accessibleEventsHeard()) {
        return;
    }
    sendItemEvent(source, index, QAccessible::ActiveDescendantChanged);
    if ((focusHolder != nullptr ? focusHolder : source)->hasFocus()) {
        sendItemEvent(source, index, QAccessible::Focus);
    }
}

void notifyAccessibleSelection(QWidget* source, int index)
{
    if (source == nullptr || !accessibleEventsHeard()) {
        return;
    }
    if (index < 0) {
        QAccessibleEvent event(source, QAccessible::SelectionWithin);
        sendAccessibleEvent(event);
        return;
    }
    sendItemEvent(source, index, QAccessible::Selection);
}

void announceAccessibleAlert(QWidget* alert)
{
    if (alert == nullptr || !accessibleEventsHeard() || !alert->isVisible()) {
        return;
    }
    QAccessibleEvent name(alert, QAccessible::NameChanged);
    sendAccessibleEvent(name);
    // Screen readers read an alert as it shows.
    QAccessibleEvent shown(alert, QAccessible::ObjectShow);
    sendAccessibleEvent(shown);
    QAccessibleEvent event(alert, QAccessible::Alert);
    sendAccessibleEvent(event);
}

namespace {

// Waits on its alert until the focus has stayed put for a moment, then announces it and goes.
class SettledAnnouncement : public QObject {
public:
    explicit SettledAnnouncement(QWidget* alert) : QObject(alert), alert_(alert)
    {
        setObjectName(QStringLiteral("qm-settled-announcement"));
        quiet_.setSingleShot(true);
        quiet_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&quiet_, &QTimer::timeout, this, [this] { fire(); });
        QObject::connect(qApp, &QApplication::focusChanged, this, [this] {
            if (waited_.elapsed() < kAnnounceLongestMs) {
                quiet_.start(kAnnounceQuietMs);
            }
        });
    }

    void restart()
    {
        waited_.start();
        quiet_.start(kAnnounceQuietMs);
    }

private:
    void fire()
    {
        QWidget* alert = alert_;
        // A call after this one waits anew.
        setObjectName(QString());
        deleteLater();
        setAccessibleRole(alert, kAnnouncedRole);
        announceAccessibleAlert(alert);
    }

    QWidget* alert_;
    QTimer quiet_;
    QElapsedTimer waited_;
};

} // namespace

void announceAccessibleAlertWhenSettled(QWidget* alert)
{
    if (alert == nullptr || !accessibleEventsHeard()) {
        return;
    }
    auto* waiting = alert->findChild<SettledAnnouncement*>(QStringLiteral("qm-settled-announcement"),
                                                           Qt::FindDirectChildrenOnly);
    if (waiting == nullptr) {
        waiting = new SettledAnnouncement(alert);
    }
    waiting->restart();
}

void sendAccessibleEvent(QAccessibleEvent& event)
{
    // While a bridge listens, every event reaches the watcher through the masking handler.
    if (QAccessible::isActive()) {
        QAccessible::updateAccessibility(&event);
        return;
    }
    if (QmAccessibleEventWatcher w = watcher()) {
        w(&event);
    }
}

void setAccessibleEventWatcher(QmAccessibleEventWatcher w)
{
    watcher() = w;
}

bool accessibleEventsHeard()
{
    return watcher() != nullptr || QAccessible::isActive();
}

} // namespace qm

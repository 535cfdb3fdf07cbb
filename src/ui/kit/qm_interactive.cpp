/*
 * Base widget for tappable controls: it turns mouse, key and focus events into hovered, focused
 * and pressed flags and runs the tap callbacks. Flag changes pass through setFlags(), which
 * repaints and emits stateChanged on a real difference. Changes to what the control can do pass
 * through refreshEnabled(), which settles focus policy, cursor and any press in progress. A mouse
 * or key tap needs a press and its matching release, with buttonDown_, keyDown_ and
 * longPressFired_ carrying the state between the two. A child widget draws the focus ring, and an
 * accessible interface reads the control's state on request.
 */
#include "ui/kit/qm_interactive.h"

#include "ui/kit/qm_accessible.h"
#include "ui/kit/widget_of.h"

#include "ui/kit/qm.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace qm {

// Drawn in front of the control and of any child widgets inside it.
class QmInteractive::FocusRing : public QWidget {
public:
    // The ring covers the whole control, so it must let the mouse through and refuse focus, or it
    // would take clicks and tab stops from its owner.
    explicit FocusRing(QmInteractive* owner) : QWidget(owner), owner_(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The ring is not hidden when unused, it just draws nothing; a change of focus therefore
        // needs only an update().
        if (!owner_->showFocusRing_ || !owner_->state_.focused) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QmColors& c = qm(owner_).colors;
        // A pen is centred on its path, so half its width is the inset that keeps the line inside
        // the widget. With a ring 2 wide and a radius of 6, the accent line is inset by 1 with
        // radius 5 and the inner line by 3 with radius 3.
        const qreal half = focusRingWidth / 2.0;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.accent, focusRingWidth));
        const qreal r = std::max<qreal>(0.0, owner_->focusRingRadius() - half);
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), r, r);
        // A line of the page's own colour inside the accent: the ring stays visible on a
        // control filled with the accent (primary buttons, ticked boxes).
        const qreal inner = focusRingWidth + half;
        p.setPen(QPen(c.background, focusRingWidth));
        const qreal ri = std::max<qreal>(0.0, owner_->focusRingRadius() - inner);
        p.drawRoundedRect(QRectF(rect()).adjusted(inner, inner, -inner, -inner), ri, ri);
    }

private:
    QmInteractive* owner_;
};

namespace {

// What assistive technology is told: a button (or a plain surface, or the role the control
// announces), enabled or not, selected or not, under its semantic label; its press action is the
// primary activation.
class InteractiveAccessible : public QAccessibleWidget {
public:
    explicit InteractiveAccessible(QmInteractive* w) : QAccessibleWidget(w, w->announcedRole()) {}

    // Asks the control each time instead of keeping the role given at construction, so a role set
    // later is still reported.
    QAccessible::Role role() const override { return static_cast<QmInteractive*>(widget())->announcedRole(); }

    QString text(QAccessible::Text t) const override
    {
        auto* w = static_cast<QmInteractive*>(widget());
        if (t == QAccessible::Value) {
            return w->announcedValue();
        }
        QString s = QAccessibleWidget::text(t);
        // A combo box is read as its label and then its value.
        if (t == QAccessible::Description && s.isEmpty()) {
            s = w->announcedValue();
        }
        return s;
    }

    QAccessible::State state() const override
    {
        auto* w = static_cast<QmInteractive*>(widget());
        QAccessible::State s = QAccessibleWidget::state();
        // Replaces the base class's answer, because a control is switched off through its own flag
        // and not through QWidget::setEnabled().
        s.disabled = !w->isSurfaceEnabled();
        // The same isSelected() is reported as checked for boxes and radio buttons and as selected
        // for the other roles that carry it.
        switch (role()) {
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
            s.checkable = true;
            s.checked = w->isSelected();
            break;
        case QAccessible::PageTab:
            s.selectable = true;
            s.selected = w->isSelected();
            break;
        case QAccessible::ComboBox:
            s.hasPopup = true;
            break;
        case QAccessible::TreeItem:
            s.selectable = true;
            s.selected = w->isSelected();
            // An item with no expansion state reports neither expanded nor collapsed.
            if (const std::optional<bool> expanded = accessibleExpanded(w)) {
                s.expandable = true;
                s.expanded = *expanded;
                s.collapsed = !*expanded;
            }
            break;
        default:
            // Selectable is set only while selected, so an ordinary button is not presented as
            // something to select.
            s.selectable = w->isSelected();
            s.selected = w->isSelected();
            break;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        auto* w = static_cast<QmInteractive*>(widget());
        // Offered on the same condition that activate() tests, so a listed action has something to
        // run.
        return w->hasOnTap() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            static_cast<QmInteractive*>(widget())->activate();
        }
    }
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* interactiveAccessibleFactory(const QString&, QObject* object)
{
    if (auto* w = qobject_cast<QmInteractive*>(widgetOf(object))) {
        return new InteractiveAccessible(w);
    }
    return nullptr;
}

} // namespace

QmInteractive::QmInteractive(QWidget* parent) : QWidget(parent)
{
    // The static runs this once per process, when the first control is built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(interactiveAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    ring_ = new FocusRing(this);
    setMouseTracking(true);
    longPress_.setSingleShot(true);
    longPress_.setInterval(longPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        // The timer can fire after the handler was removed or the control switched off, so the
        // conditions are checked again here.
        if (buttonDown_ != Qt::LeftButton || !onLongPress_ || !switchedOn_) {
            return;
        }
        // A recognised long press ends the tap.
        longPressFired_ = true;
        setFlags({state_.hovered, state_.focused, false});
        // The handler may replace onLongPress_, which would destroy the function while it runs, so
        // a copy is called. The tap callbacks below do the same, and they too come last, after the
        // flags are settled.
        const Callback callback = onLongPress_;
        callback();
    });
    refreshEnabled();
}

QmInteractive::~QmInteractive() = default;

void QmInteractive::setOnTap(Callback onTap)
{
    onTap_ = std::move(onTap);
    refreshEnabled();
}

void QmInteractive::setOnSecondaryTap(Callback onSecondaryTap)
{
    onSecondaryTap_ = std::move(onSecondaryTap);
    refreshEnabled();
}

void QmInteractive::setOnLongPress(Callback onLongPress)
{
    onLongPress_ = std::move(onLongPress);
    refreshEnabled();
}

void QmInteractive::setBuilder(Builder builder)
{
    builder_ = std::move(builder);
    update();
}

void QmInteractive::setFocusable(bool focusable)
{
    focusable_ = focusable;
    refreshEnabled();
}

void QmInteractive::setSurfaceEnabled(bool enabled)
{
    if (switchedOn_ == enabled) {
        return;
    }
    switchedOn_ = enabled;
    refreshEnabled();
}

void QmInteractive::setBorderRadius(std::optional<qreal> radius)
{
    borderRadius_ = radius;
    ring_->update();
}

void QmInteractive::setShowFocusRing(bool show)
{
    showFocusRing_ = show;
    ring_->update();
}

void QmInteractive::setSemanticLabel(const QString& label)
{
    // Qt sends a name change on every call, even with the same name: controls relabelled as a
    // field is typed in would be heard on each key.
    if (accessibleName() != label) {
        setAccessibleName(label);
    }
}

void QmInteractive::setSelected(bool selected)
{
    if (selected_ == selected) {
        return;
    }
    // Stored before the event goes out, so a client that queries the control in response reads the
    // new state.
    selected_ = selected;
    update();
    if (accessibleEventsHeard()) {
        QAccessible::State changed;
        // These bits say which states changed, not their new values. Both are set because state()
        // reports the selection as checked or as selected depending on the role.
        changed.checked = true;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        sendAccessibleEvent(event);
    }
}

void QmInteractive::setAnnouncedValue(const QString& value)
{
    if (announcedValue_ == value) {
        return;
    }
    announcedValue_ = value;
    if (accessibleEventsHeard()) {
        QAccessibleValueChangeEvent event(this, value);
        sendAccessibleEvent(event);
    }
}

// An explicitly set role wins; otherwise isButton_ decides between a button and a plain surface.
QAccessible::Role QmInteractive::announcedRole() const
{
    if (announcedRole_) {
        return *announcedRole_;
    }
    return isButton_ ? QAccessible::Button : QAccessible::Client;
}

void QmInteractive::setHoverCursor(Qt::CursorShape shape)
{
    hoverCursor_ = shape;
    refreshEnabled();
}

// Runs the tap directly, without a press or release, for assistive technology. It does nothing
// when there is no tap to run.
void QmInteractive::activate()
{
    if (hasOnTap()) {
        const Callback callback = onTap_;
        callback();
    }
}

// Brings whatever depends on being enabled into line after a change of handler, cursor,
// focusability or switch. The accessibility event is sent only when the enabled state flips, while
// the policy, cursor and repaint are redone on each call.
void QmInteractive::refreshEnabled()
{
    const bool enabled = isSurfaceEnabled();
    if (enabled != announcedEnabled_) {
        announcedEnabled_ = enabled;
        // A screen reader keeps the states it was told; a control greyed out under it must say so.
        if (accessibleEventsHeard()) {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(this, changed);
            sendAccessibleEvent(event);
        }
    }
    // Keyboard focus only: a click runs the action without taking focus from a text being edited.
    setFocusPolicy(enabled && focusable_ ? Qt::TabFocus : Qt::NoFocus);
    // Changing the policy does not take away focus already held, and a disabled control would go
    // on receiving keys.
    if (focusPolicy() == Qt::NoFocus && hasFocus()) {
        clearFocus();
    }
    if (enabled) {
        setCursor(hoverCursor_);
    } else {
        // The cursor of whatever lies beneath.
        unsetCursor();
        // Drops a press in progress, so that enabling the control again before the release does
        // not produce a tap. Hover is kept, as the pointer has not moved.
        buttonDown_ = Qt::NoButton;
        keyDown_.reset();
        longPress_.stop();
        setFlags({state_.hovered, state_.focused, false});
    }
    update();
}

// The comparison stops a repaint and a signal on each mouse move that changes nothing. The new
// state is stored first, so interactionChanged() and the listeners see it.
void QmInteractive::setFlags(QmInteractionState next)
{
    if (next == state_) {
        return;
    }
    state_ = next;
    interactionChanged();
    update();
    ring_->update();
    Q_EMIT stateChanged(state_);
}

// Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad.
bool QmInteractive::isActivationKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

void QmInteractive::paintContent(QPainter& painter, const QmInteractionState& state)
{
    if (builder_) {
        builder_(painter, QRectF(rect()), state);
    }
}

void QmInteractive::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintContent(painter, state_);
}

void QmInteractive::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The ring is in no layout, so it has to follow the control's size by hand.
    ring_->setGeometry(rect());
}

void QmInteractive::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ring_->setGeometry(rect());
    ring_->raise();
    // Focus is taken once, so a control hidden and shown again does not pull it back. If it cannot
    // take focus at the first show, the request stays open for the next.
    if (autofocus_ && !autofocused_ && focusPolicy() != Qt::NoFocus) {
        autofocused_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void QmInteractive::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // Keeps the ring above widgets added later. The null test matters during construction: Qt
    // reports the ring itself as a new child before ring_ has been assigned.
    if (event->added() && ring_ != nullptr && event->child() != ring_ && event->child()->isWidgetType()) {
        ring_->raise();
    }
}

void QmInteractive::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Hover is tracked on a disabled control too, so it is already right when the control is
    // enabled under the pointer.
    setFlags({true, state_.focused, state_.pressed});
}

void QmInteractive::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leaving also ends a press.
    if (buttonDown_ != Qt::NoButton) {
        buttonDown_ = Qt::NoButton;
        longPress_.stop();
    }
    setFlags({false, state_.focused, false});
}

void QmInteractive::mousePressEvent(QMouseEvent* event)
{
    // Accepted before the enabled test, so a click on a disabled control stops here instead of
    // reaching the parent.
    event->accept();
    if (!isSurfaceEnabled()) {
        return;
    }
    if (event->button() == Qt::LeftButton) {
        buttonDown_ = Qt::LeftButton;
        longPressFired_ = false;
        if (onLongPress_) {
            longPress_.start();
        }
        setFlags({true, state_.focused, true});
    } else if (event->button() == Qt::RightButton) {
        // A right press is remembered for the release but does not show the control as pressed.
        buttonDown_ = Qt::RightButton;
    }
}

void QmInteractive::mouseDoubleClickEvent(QMouseEvent* event)
{
    // No double-tap handling: the second click is a tap of its own.
    mousePressEvent(event);
}

void QmInteractive::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Qt keeps sending moves to the widget that took the press, even from beyond its edges, so
    // leaving has to be detected by position.
    const bool inside = rect().contains(event->position().toPoint());
    if (buttonDown_ != Qt::NoButton && !inside) {
        // The pointer left while held: the tap is cancelled.
        buttonDown_ = Qt::NoButton;
        longPress_.stop();
        setFlags({false, state_.focused, false});
        return;
    }
    setFlags({inside, state_.focused, state_.pressed});
}

void QmInteractive::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Taken and cleared first, so the gesture is already over when a handler runs.
    const Qt::MouseButton down = buttonDown_;
    buttonDown_ = Qt::NoButton;
    longPress_.stop();
    // After the pointer was dragged out, down is Qt::NoButton, so the release ends here even if it
    // happens back inside.
    if (down != event->button()) {
        return;
    }
    setFlags({state_.hovered, state_.focused, false});
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    // Tested after setFlags() because a stateChanged listener may have just switched the control
    // off.
    if (!switchedOn_) {
        return;
    }
    if (down == Qt::LeftButton && !longPressFired_ && onTap_) {
        const Callback callback = onTap_;
        callback();
    } else if (down == Qt::RightButton && onSecondaryTap_) {
        const Callback callback = onSecondaryTap_;
        callback();
    }
}

void QmInteractive::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    setFlags({state_.hovered, true, state_.pressed});
}

void QmInteractive::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // A key press ends with the focus, since its release will go elsewhere. A mouse press
    // continues, because clicking does not depend on focus.
    const bool keyPress = keyDown_.has_value();
    keyDown_.reset();
    setFlags({state_.hovered, false, keyPress ? false : state_.pressed});
}

void QmInteractive::keyPressEvent(QKeyEvent* event)
{
    // The key handler comes before the built-in activation: handled consumes the event,
    // skipRemainingHandlers leaves it to the parent widget, and any other result falls through.
    if (onKey_) {
        const QmKeyResult result = onKey_(event);
        if (result == QmKeyResult::handled) {
            event->accept();
            return;
        }
        if (result == QmKeyResult::skipRemainingHandlers) {
            event->ignore();
            return;
        }
    }
    if (!hasOnTap() || !isActivationKey(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Activation waits for the release, so holding the key gives one tap and repeats have nothing
    // to do.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    // The latest key wins: with Space held and then Enter pressed, releasing Space is ignored and
    // releasing Enter activates.
    keyDown_ = event->key();
    setFlags({state_.hovered, state_.focused, true});
    event->accept();
}

void QmInteractive::keyReleaseEvent(QKeyEvent* event)
{
    // The same handler sees presses and releases, so it must look at the event type if the
    // difference matters.
    if (onKey_) {
        const QmKeyResult result = onKey_(event);
        if (result == QmKeyResult::handled) {
            event->accept();
            return;
        }
        if (result == QmKeyResult::skipRemainingHandlers) {
            event->ignore();
            return;
        }
    }
    if (!hasOnTap() || !isActivationKey(event->key()) || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Only the release of a press this surface saw activates it: a key held while focus arrived
    // (a dialog opened by that very key) must not confirm the new surface.
    if (keyDown_ != event->key()) {
        event->ignore();
        return;
    }
    keyDown_.reset();
    setFlags({state_.hovered, state_.focused, false});
    event->accept();
    const Callback callback = onTap_;
    callback();
}

bool isApplePlatform()
{
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS)
    return true;
#else
    return false;
#endif
}

QString primaryModifierLabel()
{
    // On macOS Qt reports the Command key as Qt::ControlModifier by default, so both labels name
    // the same modifier in code.
    return isApplePlatform() ? QStringLiteral("Cmd") : QStringLiteral("Ctrl");
}

} // namespace qm

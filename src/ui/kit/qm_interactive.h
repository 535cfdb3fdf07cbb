#pragma once

#include <QAccessible>
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace qm {

// The three flags a control draws itself from.
struct QmInteractionState {
    bool hovered = false;
    bool focused = false;
    bool pressed = false;

    bool operator==(const QmInteractionState&) const = default;
};

// What a surface's own key handler made of a key event.
enum class QmKeyResult {
    handled,                 // consumed: nothing else sees it
    ignored,                 // the surface handles it as usual
    skipRemainingHandlers,   // neither the surface nor its own handling sees it; it goes up
};

// The interactive surface under every clickable control: tracks hover, keyboard focus and press,
// turns clicks and the activation keys into callbacks, and draws the focus ring in front of the
// control. Controls subclass it and paint in paintContent, or place child widgets inside and
// restyle them on stateChanged.
//
// A surface is enabled while it has at least one of the three callbacks and has not been switched
// off; only an enabled surface takes focus, clicks and activation keys. Hover is tracked either way.
class QmInteractive : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    using KeyHandler = std::function<QmKeyResult(QKeyEvent*)>;
    using Builder = std::function<void(QPainter&, const QRectF&, const QmInteractionState&)>;

    explicit QmInteractive(QWidget* parent = nullptr);
    ~QmInteractive() override;

    void setOnTap(Callback onTap);
    void setOnSecondaryTap(Callback onSecondaryTap);
    void setOnLongPress(Callback onLongPress);
    void setOnKey(KeyHandler onKey) { onKey_ = std::move(onKey); }
    // Draws the control when no subclass paints it.
    void setBuilder(Builder builder);
    void setAutofocus(bool autofocus) { autofocus_ = autofocus; }
    void setFocusable(bool focusable);
    // Switches the surface off (or on again) while it keeps its callbacks: a screen greys out a
    // control whose action is unavailable for now without reinstalling the action each time.
    void setSurfaceEnabled(bool enabled);
    // Corner radius of the focus ring; 6 unless set.
    void setBorderRadius(std::optional<qreal> radius);
    void setShowFocusRing(bool show);
    void setSemanticLabel(const QString& label);
    void setIsButton(bool isButton) { isButton_ = isButton; }
    // What assistive technology is told the surface is, in place of a button: a check box or a
    // radio button (checked while selected), a page tab, a combo box (read with its value).
    void setAnnouncedRole(std::optional<QAccessible::Role> role) { announcedRole_ = role; }
    // The current value a combo box is read with.
    void setAnnouncedValue(const QString& value);
    void setSelected(bool selected);
    void setTooltip(const QString& tooltip) { setToolTip(tooltip); }
    void setHoverCursor(Qt::CursorShape shape);

    // Whether a tap runs an action now: one is set and the surface is not switched off.
    bool hasOnTap() const { return switchedOn_ && static_cast<bool>(onTap_); }
    bool isSurfaceEnabled() const { return switchedOn_ && (onTap_ || onSecondaryTap_ || onLongPress_); }
    // False only after setSurfaceEnabled(false): the callbacks are kept but do not run.
    bool isSurfaceSwitchedOn() const { return switchedOn_; }
    bool isButton() const { return isButton_; }
    bool isSelected() const { return selected_; }
    QAccessible::Role announcedRole() const;
    QString announcedValue() const { return announcedValue_; }
    QString semanticLabel() const { return accessibleName(); }
    QmInteractionState interactionState() const { return state_; }
    qreal focusRingRadius() const { return borderRadius_.value_or(6.0); }
    // Runs the primary action as a tap would (assistive technology's press).
    void activate();

    static constexpr int longPressMs = 500;
    static constexpr int focusRingWidth = 2;

Q_SIGNALS:
    void stateChanged(qm::QmInteractionState state);

protected:
    // Draws the control for the given flags; the default runs the builder.
    virtual void paintContent(QPainter& painter, const QmInteractionState& state);
    // Called after a flag changed, before the repaint.
    virtual void interactionChanged() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    class FocusRing;

    void setFlags(QmInteractionState next);
    void refreshEnabled();
    static bool isActivationKey(int key);

    Callback onTap_;
    Callback onSecondaryTap_;
    Callback onLongPress_;
    KeyHandler onKey_;
    Builder builder_;
    bool autofocus_ = false;
    bool autofocused_ = false;
    bool focusable_ = true;
    bool switchedOn_ = true;
    // The enabled state assistive technology was last told of.
    bool announcedEnabled_ = false;
    std::optional<qreal> borderRadius_;
    bool showFocusRing_ = true;
    bool isButton_ = true;
    bool selected_ = false;
    std::optional<QAccessible::Role> announcedRole_;
    QString announcedValue_;
    Qt::CursorShape hoverCursor_ = Qt::PointingHandCursor;
    QmInteractionState state_;
    // The activation key whose press this surface saw; its release activates.
    std::optional<int> keyDown_;
    Qt::MouseButton buttonDown_ = Qt::NoButton;
    bool longPressFired_ = false;
    QTimer longPress_;
    FocusRing* ring_ = nullptr;
};

// True where the primary modifier is Command (macOS and iOS builds).
bool isApplePlatform();
// "Cmd" on Apple platforms, else "Ctrl".
QString primaryModifierLabel();

} // namespace qm

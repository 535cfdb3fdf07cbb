/*
 * Shows a short message as a card near the bottom centre of a window, at most one at a time for
 * the whole process. Showing a toast first dismisses the previous one, then puts a layer over the
 * window and starts a single-shot timer that dismisses it in turn. The layer sizes and places the
 * card; the card measures and paints the text. Layer and timer are held in one shared, unlocked
 * state, so calls belong on the GUI thread.
 */
#include "ui/kit/qm_toasts.h"

#include "ui/kit/qm_accessible.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace qm {
namespace {

constexpr int maxCardWidth = 520;
constexpr int padX = 16;
constexpr int padY = 10;
constexpr int bottomGap = 16;

class ToastCard : public QWidget {
public:
    ToastCard(const QString& message, QWidget* parent) : QWidget(parent), message_(message)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Read out wherever the keyboard is, once what it follows has settled (it becomes a
        // notification then): its showing within a page change would be cut off by the focus.
        setAccessibleRole(this, QAccessible::StaticText);
        setAccessibleName(message);
        // Read once, so the shadow keeps this theme's strength for the card's life, while
        // paintEvent looks the colours up again on each paint.
        const QmColors c = qm(parent).colors;
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(withAlpha(Qt::black, c.isDark() ? 0.35 : 0.12));
        shadow->setOffset(0, 6);
        shadow->setBlurRadius(16);
        setGraphicsEffect(shadow);
    }

    // The card's size when it may be at most `maxWidth` wide.
    QSize sizeFor(int maxWidth) const
    {
        const QmTextStyle style = qm(this).type.body();
        const QFontMetricsF m(style.font);
        // The lower bound of 33 leaves at least one pixel for text in a very narrow window. With
        // maxWidth 1000 the card is capped at 520 and the text wraps at 488.
        const int cardMax = std::max(2 * padX + 1, std::min(maxCardWidth, maxWidth));
        const int textMax = cardMax - 2 * padX;
        const QRectF bounds = m.boundingRect(QRectF(0, 0, textMax, 1e6), Qt::TextWordWrap, message_);
        // Rounded up so that a fraction of a pixel can't force an extra wrap when painting: a text
        // 100.2 wide gives 101, and a card 133 wide.
        const int textW = std::min(textMax, static_cast<int>(std::ceil(bounds.width())));
        return {textW + 2 * padX, static_cast<int>(std::ceil(bounds.height())) + 2 * padY};
    }

    QString message() const { return message_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.colors.line, 1));
        p.setBrush(t.colors.raised);
        // The half-pixel inset centres the 1-pixel pen inside the widget's edge, so the border
        // isn't clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
        const QmTextStyle style = t.type.body();
        p.setFont(style.font);
        p.setPen(style.color);
        p.drawText(QRectF(rect()).adjusted(padX, padY, -padX, -padY), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
                   message_);
    }

private:
    QString message_;
};

// Spans the whole window and lets every pointer event through.
class ToastLayer : public QmOverlayLayer {
public:
    ToastLayer(QWidget* window, const QString& message) : QmOverlayLayer(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("qm-toast"));
        setAccessibleName(message);
        card_ = new ToastCard(message, this);
        // Needs card_ to be set: layoutLayer does nothing before that.
        layoutLayer();
        show();
        raise();
        announceAccessibleAlertWhenSettled(card_);
    }

protected:
    void layoutLayer() override
    {
        if (card_ == nullptr) {
            return;
        }
        const QSize s = card_->sizeFor(width());
        // In an 800 by 600 layer, a 133 by 40 card lands at x 333, y 544.
        card_->setGeometry((width() - s.width()) / 2, height() - bottomGap - s.height(), s.width(), s.height());
    }

private:
    ToastCard* card_ = nullptr;
};

// Both pointers clear themselves if their object is destroyed elsewhere, so dismiss never touches
// a dead layer or timer.
struct ToastState {
    QPointer<QWidget> current;
    QPointer<QTimer> timer;
};

ToastState& state()
{
    static ToastState s;
    return s;
}

} // namespace

void QmToasts::show(QWidget* context, const QString& message)
{
    QWidget* window = context != nullptr ? context->window() : nullptr;
    if (window == nullptr) {
        return;
    }
    // Stops the earlier toast's timer too, which would otherwise close the new toast early.
    dismiss();
    ToastState& s = state();
    s.current = new ToastLayer(window, message);
    auto* timer = new QTimer(qApp);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, qApp, [] { dismiss(); });
    timer->start(durationMs);
    s.timer = timer;
}

void QmToasts::dismiss()
{
    ToastState& s = state();
    if (s.timer) {
        s.timer->stop();
        // Deferred because dismiss also runs from this timer's own timeout signal, where deleting
        // it at once would destroy the sender mid-emission.
        s.timer->deleteLater();
    }
    s.timer = nullptr;
    if (s.current) {
        // Hidden at once, since the deletion waits for the event loop.
        s.current->hide();
        s.current->deleteLater();
    }
    s.current = nullptr;
}

// Null when no toast is up.
QWidget* QmToasts::current()
{
    return state().current;
}

} // namespace qm

/*
 * Fades a widget from its old look to its new one by animating two opacities against each other.
 * The caller takes a snapshot before changing the content and hands it back afterwards; the
 * picture then lies over the target as a sibling widget. The ghost owns the animation, so deleting
 * the ghost stops the fade, and its destruction restores the target's opacity.
 */
#include "ui/screens/data/db_cross_fade.h"

#include "ui/kit/qm.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace qm {

namespace {

// A later fade finds running ghosts among the parent's direct children by this name.
const char* const kGhostName = "data-fade-out";

class FadeGhost final : public QWidget {
public:
    FadeGhost(QPixmap picture, QWidget* target)
        : QWidget(target->parentWidget()), picture_(std::move(picture)), target_(target)
    {
        setObjectName(QLatin1String(kGhostName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->geometry());
        // Over the target wherever the layout moves it during the fade.
        target->installEventFilter(this);
    }
    QWidget* target() const { return target_; }
    void setOpacity(double opacity)
    {
        opacity_ = opacity;
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == target_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            // The event is only observed: the base call below lets the target handle it too.
            setGeometry(target_->geometry());
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        // Drawing into the whole rectangle stretches the picture when the target is resized during
        // the fade.
        painter.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
    QPointer<QWidget> target_;
    double opacity_ = 1.0;
};

} // namespace

QPixmap dbFadeSnapshot(QWidget* target, int ms)
{
    if (target == nullptr || target->parentWidget() == nullptr || !target->isVisible() || qm(target).motion.duration(ms) <= 0) {
        return QPixmap();
    }
    return target->grab();
}

void dbCrossFadeFrom(QWidget* target, const QPixmap& before, int ms)
{
    if (target == nullptr || before.isNull() || target->parentWidget() == nullptr) {
        return;
    }
    const int duration = qm(target).motion.duration(ms);
    if (duration <= 0) {
        return;
    }
    // One fade at a time: a new change starts from what is shown now.
    for (FadeGhost* old : target->parentWidget()->findChildren<FadeGhost*>(QLatin1String(kGhostName), Qt::FindDirectChildrenOnly)) {
        // Siblings may be fading as well, so the target is compared. Deleting at once runs the
        // destroyed handler now, which takes a lent effect off before the lookup below could
        // mistake it for the view's own.
        if (old->target() == target) {
            delete old;
        }
    }
    auto* ghost = new FadeGhost(before, target);
    ghost->raise();
    ghost->show();
    // A view that keeps an opacity effect of its own fades through it; otherwise one is lent for
    // the fade.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target->graphicsEffect());
    const bool lent = effect == nullptr;
    if (lent) {
        effect = new QGraphicsOpacityEffect(target);
        target->setGraphicsEffect(effect);
    }
    effect->setOpacity(0);
    auto* animation = new QVariantAnimation(ghost);
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    const QPointer<QGraphicsOpacityEffect> faded(effect);
    QObject::connect(animation, &QVariantAnimation::valueChanged, ghost, [ghost, faded](const QVariant& value) {
        const double t = value.toDouble();
        // At t = 0.25 the ghost is at 0.75 and the target at 0.25.
        ghost->setOpacity(1.0 - t);
        if (faded) {
            faded->setOpacity(t);
        }
    });
    // Ends with the ghost: when the fade finishes, or when a newer one replaces it.
    QObject::connect(ghost, &QObject::destroyed, target, [target = QPointer<QWidget>(target), faded, lent] {
        if (!target || !faded) {
            return;
        }
        faded->setOpacity(1.0);
        // An effect that has since been replaced is left alone.
        if (lent && target->graphicsEffect() == faded) {
            target->setGraphicsEffect(nullptr);
        }
    });
    // Deletion is deferred because the ghost owns the animation that is still emitting this
    // signal.
    QObject::connect(animation, &QVariantAnimation::finished, ghost, &QObject::deleteLater);
    animation->start();
}

} // namespace qm

/*
 * Draws and drives three widgets: an underlined tab strip, a framed row of equal segments and a
 * stack that cross-fades views. The first two build their parts as QmInteractive children whose
 * paint builders read the owner's current fields, so a state change needs new sizes, flags and a
 * repaint but no new widgets unless the number of parts changes or the tab list is replaced. A tap
 * or arrow key only reports a choice; the selection moves when the caller sets it. The view stack
 * keeps one layer for each view in motion, and an animation step finds its layer by the view.
 */
#include "ui/kit/qm_tabs.h"

#include "ui/kit/qm_accessible.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace qm {

namespace {
// A segment's label keeps this much space from the segment's sides.
constexpr int segmentPadding = 8;
} // namespace

// --- tabs ---

QmTabs::QmTabs(QList<QmTab> tabs, int index, QWidget* parent) : QWidget(parent), model_(std::move(tabs)), index_(index)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // With Maximum the size hint is the upper limit, so the strip stays as wide as its tabs
    // together and does not stretch across a row.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::PageTabList);
    rebuild();
}

// The index is left as it is. If it lies beyond the new list, no tab is drawn as chosen until
// setIndex is called.
void QmTabs::setTabs(QList<QmTab> tabs)
{
    model_ = std::move(tabs);
    rebuild();
}

void QmTabs::setIndex(int index)
{
    // This path does not call onChanged_, so a caller can set the index from inside its own
    // callback without starting a loop.
    index_ = index;
    refresh();
    // Focus inside the strip follows the chosen tab, so that its ring never marks another one.
    QmInteractive* chosen = tabs_.value(index);
    auto* focused = qobject_cast<QmInteractive*>(QApplication::focusWidget());
    if (chosen != nullptr && focused != nullptr && focused != chosen && tabs_.contains(focused)) {
        chosen->setFocus(Qt::OtherFocusReason);
    }
}

void QmTabs::setOnChanged(std::function<void(int)> onChanged)
{
    onChanged_ = std::move(onChanged);
}

void QmTabs::setCompact(bool compact)
{
    compact_ = compact;
    refresh();
}

// The chosen tab is set in weight 600 and the others in 500, which changes the width of a label.
// That is why refresh measures every tab again after a change of index.
QmTextStyle QmTabs::textStyle(int i) const
{
    const Qm t = qm(this);
    const int size = t.touch() ? (compact_ ? 13 : 15) : (compact_ ? 12 : 13);
    return t.type.ui(size, std::nullopt, std::nullopt, i == index_ ? 600 : 500);
}

QColor QmTabs::textColor(int i, bool hovered) const
{
    const QmColors c = qm(this).colors;
    return i == index_ || hovered ? c.ink : c.inkMuted;
}

// Deletes the old tab widgets at once and builds one for each entry of model_. Each handler
// captures its position i, so a tab's place in tabs_ and its entry in model_ must stay in step.
void QmTabs::rebuild()
{
    qDeleteAll(tabs_);
    tabs_.clear();
    for (int i = 0; i < model_.size(); ++i) {
        auto* tab = new QmInteractive(this);
        tab->setAnnouncedRole(QAccessible::PageTab);
        tab->setBorderRadius(0);
        tab->setOnTap([this, i] {
            if (onChanged_) {
                // The callback runs from a copy, because it may call setOnChanged and so replace
                // the function that is still running.
                const auto callback = onChanged_;
                callback(i);
            }
        });
        tab->setOnKey([this, i](QKeyEvent* event) {
            if (event->type() != QEvent::KeyPress) {
                return QmKeyResult::ignored;
            }
            // Left and Right choose the neighbour without wrapping round. Of three tabs, Right on
            // tab 2 gives 3 and Left on tab 0 gives -1; both are out of range, so the key is
            // reported as ignored. Another key gives -1 as well.
            const int next = event->key() == Qt::Key_Right ? i + 1 : event->key() == Qt::Key_Left ? i - 1 : -1;
            if ((event->key() != Qt::Key_Right && event->key() != Qt::Key_Left) || next < 0 ||
                next >= tabs_.size()) {
                return QmKeyResult::ignored;
            }
            if (onChanged_) {
                const auto callback = onChanged_;
                callback(next);
            }
            // Focus moves to the neighbour even when the callback leaves the index alone, so arrow
            // keys can walk along the strip. The target is looked up after the callback has run.
            if (QmInteractive* target = tabs_.value(next)) {
                target->setFocus(event->key() == Qt::Key_Right ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            }
            return QmKeyResult::handled;
        });
        // Runs at each paint and reads index_, compact_ and model_ afresh, which is why refresh
        // needs no more than update() to show a new state.
        tab->setBuilder([this, i, tab](QPainter& p, const QRectF& r, const QmInteractionState& s) {
            const Qm t = qm(tab);
            const QColor color = textColor(i, s.hovered);
            if (i == index_) {
                p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 2), t.colors.ink);
            }
            const int pad = compact_ ? 8 : 12;
            const QmTab& model = model_[i];
            // An icon replaces the text altogether: it is drawn 16 by 16 in the middle, and the
            // label is left to the tooltip and the semantic label.
            if (!model.icon.isNull()) {
                const qreal side = 16;
                model.icon.paint(p, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), color);
                return;
            }
            paintElidedText(p, r.adjusted(pad, 0, -pad, 0), textStyle(i), color, model.label, Qt::AlignCenter);
        });
        layout()->addWidget(tab);
        tabs_.append(tab);
    }
    refresh();
}

// Brings the existing tabs in line with model_, index_ and compact_. The padding must match the
// one in the paint builder, or labels would be cut or stand off centre.
void QmTabs::refresh()
{
    const Qm t = qm(this);
    const int pad = compact_ ? 8 : 12;
    for (int i = 0; i < tabs_.size(); ++i) {
        QmInteractive* tab = tabs_[i];
        const QmTab& model = model_[i];
        tab->setSemanticLabel(model.label);
        tab->setTooltip(model.icon.isNull() ? QString() : model.label);
        tab->setSelected(i == index_);
        // A label 40 wide with the normal padding of 12 gives a tab 64 wide; an icon tab is 16 +
        // 24 = 40 wide.
        const int contentW = model.icon.isNull() ? textWidth(textStyle(i), model.label) : 16;
        tab->setFixedSize(contentW + 2 * pad, t.space.topBar());
        tab->update();
    }
    updateGeometry();
}

// Adds up the fixed widths that refresh gave the tabs, so refresh has to run before the hint is
// right; it calls updateGeometry at its end for that reason.
QSize QmTabs::sizeHint() const
{
    int w = 0;
    for (const QmInteractive* tab : tabs_) {
        w += tab->width();
    }
    return {w, qm(this).space.topBar()};
}

// --- segmented ---

QmSegmentedBase::QmSegmentedBase(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One choice among a few: a group of radio buttons.
    setAccessibleRole(this, QAccessible::Grouping);
}

// A flag missing from enabled_ counts as true, so an empty list enables every segment. A control
// that is not interactive enables none.
bool QmSegmentedBase::isSegmentEnabled(int i) const
{
    return interactive_ && enabled_.value(i, true);
}

void QmSegmentedBase::setSegments(QStringList labels, int selected, QList<bool> enabled, QStringList tooltips,
                                  bool interactive)
{
    // The count is compared before labels_ is replaced. With an equal count the segment widgets
    // stay, and with them their focus and hover; their builders look up the new labels by index.
    const bool sameCount = labels.size() == segments_.size();
    labels_ = std::move(labels);
    enabled_ = std::move(enabled);
    selected_ = selected;
    interactive_ = interactive;
    if (!sameCount) {
        qDeleteAll(segments_);
        segments_.clear();
        for (int i = 0; i < labels_.size(); ++i) {
            auto* segment = new QmInteractive(this);
            segment->setAnnouncedRole(QAccessible::RadioButton);
            segment->setBorderRadius(4);
            segment->setBuilder([this, i](QPainter& p, const QRectF& r, const QmInteractionState& s) {
                const Qm t = qm(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(fill(i, s.hovered));
                p.drawRoundedRect(r, 4, 4);
                const QmTextStyle style = t.type.smallStrong();
                const QString label = labels_.value(i);
                const QRectF inside = r.adjusted(segmentPadding, 0, -segmentPadding, 0);
                const QFontMetricsF metrics(style.font);
                // Wrapped where the control was given the height for it; cut on one line where not.
                if (metrics.horizontalAdvance(label) <= inside.width() || inside.height() < 2 * metrics.lineSpacing()) {
                    paintElidedText(p, inside, style, labelColor(i), label, Qt::AlignCenter);
                } else {
                    p.setFont(style.font);
                    p.setPen(labelColor(i));
                    p.drawText(inside, Qt::AlignCenter | Qt::TextWordWrap, label);
                }
            });
            // No layout manages the segments, and a child created under a parent that is already
            // visible stays hidden until it is shown.
            segment->show();
            segments_.append(segment);
        }
    }
    for (int i = 0; i < segments_.size(); ++i) {
        QmInteractive* segment = segments_[i];
        // A disabled segment gets an empty callback in place of choose. This is set on every call,
        // because the flags can change while the widgets stay.
        segment->setOnTap(isSegmentEnabled(i) ? QmInteractive::Callback([this, i] { choose(i); })
                                              : QmInteractive::Callback{});
        segment->setSelected(i == selected_);
        segment->setSemanticLabel(labels_.value(i));
        segment->setTooltip(tooltips.value(i));
        segment->update();
    }
    layoutSegments();
    updateGeometry();
}

// The selected segment keeps its accent fill when it cannot be chosen, thinned to 40 percent, so a
// read-only control still shows its value. Hover tints only segments that can be chosen.
QColor QmSegmentedBase::fill(int i, bool hovered) const
{
    const QmColors c = qm(this).colors;
    if (i == selected_) {
        return isSegmentEnabled(i) ? c.accent : withAlpha(c.accent, 0.40);
    }
    return hovered && isSegmentEnabled(i) ? c.hover() : QColor(Qt::transparent);
}

QColor QmSegmentedBase::labelColor(int i) const
{
    const QmColors c = qm(this).colors;
    if (i == selected_) {
        return c.onAccent;
    }
    return isSegmentEnabled(i) ? c.ink : c.inkDisabled();
}

// Each segment is as wide as the widest label plus 16, the padding of both sides. The extra 4 is
// the 2 px left free at each edge for the frame: three labels of at most 40 give 4 + 3 * 56 = 172.
QSize QmSegmentedBase::sizeHint() const
{
    const Qm t = qm(this);
    int widest = 0;
    for (const QString& label : labels_) {
        widest = std::max(widest, textWidth(t.type.smallStrong(), label) + 16);
    }
    return {4 + widest * static_cast<int>(labels_.size()), t.space.controlSmall() + 4};
}

int QmSegmentedBase::heightForWidth(int width) const
{
    const Qm t = qm(this);
    const int oneLine = t.space.controlSmall() + 4;
    if (labels_.isEmpty()) {
        return oneLine;
    }
    const QFontMetricsF metrics(t.type.smallStrong().font);
    // One label's room: the inner width split evenly, less the padding on both sides. A width of
    // 304 with three labels gives 300 / 3 - 16 = 84. The lower bound of 1 keeps the wrapping
    // rectangle valid in a very narrow control.
    const qreal share = std::max(1.0, (width - 4.0) / labels_.size() - 2 * segmentPadding);
    qreal tallest = 0;
    for (const QString& label : labels_) {
        if (metrics.horizontalAdvance(label) > share) {
            // The rectangle is made practically endless downwards, so that only the width limits
            // the text and the result is its full wrapped height.
            tallest = std::max(tallest, metrics.boundingRect(QRectF(0, 0, share, 1e6), Qt::TextWordWrap, label).height());
        }
    }
    // The wrapped lines keep the one-line control's space above and below the text.
    const int wrapped = static_cast<int>(std::ceil(tallest)) + oneLine - static_cast<int>(std::ceil(metrics.height()));
    return std::max(oneLine, wrapped);
}

QSize QmSegmentedBase::minimumSizeHint() const
{
    return {4 + 24 * static_cast<int>(labels_.size()), qm(this).space.controlSmall() + 4};
}

// Both edges of a segment are rounded from the whole width, not from a rounded segment width, so
// neighbours meet without gaps and the last one ends exactly at the inner edge. A width of 104
// with three segments has edges at 2, 35, 69 and 102, so the widths are 33, 34 and 33.
void QmSegmentedBase::layoutSegments()
{
    const int n = static_cast<int>(segments_.size());
    if (n == 0) {
        return;
    }
    const qreal inner = std::max(0, width() - 4);
    for (int i = 0; i < n; ++i) {
        const int left = 2 + static_cast<int>(std::round(inner * i / n));
        const int right = 2 + static_cast<int>(std::round(inner * (i + 1) / n));
        segments_[i]->setGeometry(left, 2, right - left, std::max(0, height() - 4));
    }
}

void QmSegmentedBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

void QmSegmentedBase::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(qm(this).colors.lineStrong(), 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 px wide is centred on its path, so the half-pixel inset puts the line on whole
    // pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
}

// --- view switcher ---

QmViewSwitcher::QmViewSwitcher(QWidget* parent) : QWidget(parent) {}

int QmViewSwitcher::switchDurationMs() const
{
    return qm(this).motion.duration(durationMs);
}

QList<QWidget*> QmViewSwitcher::leaving() const
{
    QList<QWidget*> out;
    for (const Layer& layer : layers_) {
        if (!layer.incoming && layer.view) {
            out.append(layer.view);
        }
    }
    return out;
}

// Here t is the opacity and also how far the view has arrived: 1 is in place, 0 is fully away.
// With sliding on, a view 1000 high stands 8 px low at t = 0 and 4 px low at t = 0.5. A leaving
// view runs t down to 0 and so sinks as it fades.
void QmViewSwitcher::place(Layer& layer, double t)
{
    if (!layer.view) {
        return;
    }
    const bool slide = slide_ && !qm(this).motion.reduced;
    const int dy = slide ? static_cast<int>(std::round(height() * 0.008 * (1.0 - t))) : 0;
    layer.view->setGeometry(rect().translated(0, dy));
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(layer.view->graphicsEffect())) {
        effect->setOpacity(t);
    }
}

// Ends the layer of this view: an arrived view loses its opacity effect and stays, a departed one
// is hidden and deleted. The layer is taken out of the list first, and the animation is deleted
// later because its own finished signal is what leads here.
void QmViewSwitcher::finish(QWidget* view)
{
    for (int i = 0; i < layers_.size(); ++i) {
        if (layers_[i].view != view) {
            continue;
        }
        Layer layer = layers_.takeAt(i);
        if (layer.animation != nullptr) {
            layer.animation->deleteLater();
        }
        if (!layer.view) {
            return;
        }
        if (layer.incoming) {
            layer.view->setGraphicsEffect(nullptr);
            layer.view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        } else {
            layer.view->hide();
            layer.view->deleteLater();
        }
        return;
    }
}

namespace {

// Qt cannot nest opacity effects (the inner one paints while the outer one's painter is active and
// prints painter warnings): a view that fades parts of its own (a terminal pane's overlay) is
// switched without a fade.
bool holdsEffects(const QWidget* view)
{
    const QList<QWidget*> inside = view->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(), [](const QWidget* w) { return w->graphicsEffect() != nullptr; });
}

} // namespace

// Turns every view on show into a leaving layer, then brings in the new child. The switcher
// becomes the child's parent and deletes it after a later switch; passing null only fades out what
// is there.
void QmViewSwitcher::setChild(QWidget* child)
{
    if (child == current_) {
        return;
    }
    const int duration = switchDurationMs();
    const QEasingCurve curve(QEasingCurve::OutCubic);
    // Whatever was shown or coming in starts leaving from where it stands.
    for (Layer& layer : layers_) {
        layer.incoming = false;
    }
    // A view that has finished fading in has no layer any more, so it gets one here to leave with.
    if (current_ && std::none_of(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.view == current_; })) {
        layers_.append({current_, nullptr, false});
    }
    // Runs backwards because takeAt shifts the entries behind the one removed. With a duration of
    // 0 it is skipped, as the block for reduced motion removes the layers itself.
    for (qsizetype i = layers_.size() - 1; i >= 0 && duration > 0; --i) {
        if (layers_[i].view && holdsEffects(layers_[i].view)) {
            // Goes at once, as with reduced motion.
            const Layer layer = layers_.takeAt(i);
            if (layer.animation != nullptr) {
                layer.animation->stop();
                layer.animation->deleteLater();
            }
            layer.view->hide();
            layer.view->deleteLater();
        }
    }
    for (Layer& layer : layers_) {
        if (!layer.view) {
            continue;
        }
        // A leaving view takes neither pointer events nor focus.
        layer.view->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        if (layer.view->isAncestorOf(QApplication::focusWidget())) {
            QApplication::focusWidget()->clearFocus();
        }
        if (duration == 0) {
            continue;
        }
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(layer.view->graphicsEffect());
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(layer.view);
            effect->setOpacity(1.0);
            layer.view->setGraphicsEffect(effect);
        }
        // A view caught halfway through its fade-in at 0.6 fades from 0.6 to 0, without a jump to
        // full opacity. The old animation is stopped first so that two do not drive the same
        // effect.
        const double from = effect->opacity();
        if (layer.animation != nullptr) {
            layer.animation->stop();
            layer.animation->deleteLater();
        }
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(from);
        animation->setEndValue(0.0);
        animation->setDuration(duration);
        animation->setEasingCurve(curve);
        QPointer<QWidget> view = layer.view;
        // The step searches for its layer by view, since layers_ grows and shrinks while
        // animations run and a reference kept from here could dangle.
        connect(animation, &QVariantAnimation::valueChanged, this, [this, view](const QVariant& v) {
            for (Layer& l : layers_) {
                if (l.view == view) {
                    place(l, v.toDouble());
                }
            }
        });
        connect(animation, &QVariantAnimation::finished, this, [this, view] { finish(view); });
        layer.animation = animation;
        animation->start();
    }
    if (duration == 0) {
        // Reduced motion: the old views go at once.
        const QList<Layer> old = std::exchange(layers_, {});
        for (const Layer& layer : old) {
            if (layer.animation != nullptr) {
                layer.animation->stop();
                layer.animation->deleteLater();
            }
            if (layer.view) {
                layer.view->hide();
                layer.view->deleteLater();
            }
        }
    }
    current_ = child;
    if (child == nullptr) {
        return;
    }
    // Changing the parent hides a widget, so show has to come after it. raise then puts the new
    // view above the ones still leaving.
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
    child->raise();
    // A child shown without a fade gets no layer; the next call gives it one when it has to leave.
    if (duration == 0 || holdsEffects(child)) {
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(child);
    effect->setOpacity(0.0);
    child->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(duration);
    animation->setEasingCurve(curve);
    Layer layer{child, animation, true};
    layers_.append(layer);
    // Works on the entry in the list, not on the local copy, and sets the starting offset before
    // the first animation step arrives.
    place(layers_.last(), 0.0);
    QPointer<QWidget> view = child;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, view](const QVariant& v) {
        for (Layer& l : layers_) {
            if (l.view == view) {
                place(l, v.toDouble());
            }
        }
    });
    connect(animation, &QVariantAnimation::finished, this, [this, view] {
        finish(view);
        if (view) {
            view->setGeometry(rect());
        }
    });
    animation->start();
}

void QmViewSwitcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (current_ && std::none_of(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.view == current_; })) {
        current_->setGeometry(rect());
    }
    // Views in motion are set to the full rectangle too. A sliding view drops its offset for a
    // moment and gets it back with the next step.
    for (Layer& layer : layers_) {
        if (layer.view) {
            layer.view->setGeometry(rect());
        }
    }
}

} // namespace qm

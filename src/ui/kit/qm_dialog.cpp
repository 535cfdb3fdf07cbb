/*
 * Modal surfaces over a window: a centred dialog, a sheet at the right or bottom edge, an
 * awaitable yes/no question and the header row for sheets. Each route's constructor runs the
 * caller's builder, wraps the widget it returns in a surface and passes that to open(). From then
 * on surfaceGeometry(t) turns transition progress into a rectangle, which reaches its resting
 * place at t = 1. confirmQm builds its content on the dialog, then suspends until the route yields
 * a value. The header takes fonts and colours from the theme around it, so it restyles itself
 * whenever it is shown.
 */
#include "ui/kit/qm_dialog.h"

#include "ui/kit/qm_accessible.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

QString toString(QmSheetSide side)
{
    return QStringLiteral("QmSheetSide.") + enumNameQ(side);
}

namespace {

// Evaluated among the base-class constructor's arguments, before the route is a usable widget, so
// the theme has to be reached through the window.
int transition(const QWidget* window, int ms)
{
    return qm(window).motion.duration(ms);
}

// Works in floating point and rounds once at the end. A 400 x 200 rectangle at (100, 100) scaled
// by 0.98 becomes 392 x 196 at (104, 102), with the same centre.
QRect scaledAround(const QRect& r, double scale)
{
    const QPointF c = QRectF(r).center();
    const QSizeF s = QSizeF(r.size()) * scale;
    return QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()).toRect();
}

} // namespace

// --- dialog ---

QmDialogRoute::QmDialogRoute(QWidget* window, const QmRouteBuilder& builder, QmDialogOptions options)
    : QmRoute(window, options.dismissible, QmThemedBarrier{0.60, 0.40}, transition(window, transitionMs)),
      options_(options)
{
    setAccessibleName(kitL10n(this).actionClose());
    // The builder runs before the surface is created: content may keep the route reference for
    // later handlers, but has no surface to use while it is being built.
    auto* surface = new QmRouteSurface(builder(*this), 10, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge,
                                       true, this);
    setAccessibleRole(surface, QAccessible::Dialog);
    open(surface);
}

// In an 800 x 600 window, a card with maxWidth 420 whose content needs 200 pixels of height rests
// at (190, 200). During the transition it grows about its centre from 98% of that size.
QRect QmDialogRoute::surfaceGeometry(double t) const
{
    const QRect area = rect().adjusted(16, 16, -16, -16);
    const int w = std::max(0, std::min(options_.maxWidth, area.width()));
    // height() - 48 is tighter than the area's own height() - 32, so a tall card keeps 24 pixels
    // above and below. The outer max stops a tiny window from giving a negative size.
    const int h = std::max(0, std::min({surface()->heightForWidth(w), height() - 48, area.height()}));
    const QRect place(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
    return t >= 1.0 ? place : scaledAround(place, 0.98 + 0.02 * t);
}

QmDialogRoute* openQmDialog(QWidget* context, const QmRouteBuilder& builder, QmDialogOptions options)
{
    if (context == nullptr || context->window() == nullptr) {
        return nullptr;
    }
    return new QmDialogRoute(context->window(), builder, options);
}

// --- sheet ---

QmSheetRoute::QmSheetRoute(QWidget* window, const QmRouteBuilder& builder, QmSheetOptions options)
    : QmRoute(window, options.dismissible, QmThemedBarrier{0.55, 0.35}, transition(window, transitionMs)),
      options_(options)
{
    setAccessibleName(kitL10n(this).actionClose());
    QWidget* content = builder(*this);
    // The edge handed over is the one that faces the rest of the window.
    auto* surface = options.side == QmSheetSide::right
                        ? new QmRouteSurface(content, 0, Qt::LeftEdge, false, this)
                        : new QmRouteSurface(content, 10, Qt::TopEdge, false, this);
    setAccessibleRole(surface, QAccessible::Dialog);
    open(surface);
}

// The minimum of 280 is applied first and the window limit last, so the limit wins: 200 in a
// 1000-pixel window gives 280, 400 in a 300-pixel window gives 276.
int QmSheetRoute::rightSheetWidth(int width, int windowWidth)
{
    // A window narrower than 304 gets a sheet that still leaves the 24-pixel margin.
    return std::max(0, std::min(std::max(width, 280), windowWidth - 24));
}

// The sheet slides in over 6% of its own size: one 400 pixels wide starts 24 pixels to the right
// of its place and is 12 away at t = 0.5.
QRect QmSheetRoute::surfaceGeometry(double t) const
{
    QRect place;
    if (options_.side == QmSheetSide::right) {
        const int w = rightSheetWidth(options_.width, width());
        place = QRect(width() - w, 0, w, height());
        place.translate(static_cast<int>(std::round(0.06 * w * (1.0 - t))), 0);
    } else {
        // A bottom sheet takes its width from the content's size hint, so options_.width has no
        // effect on it. Its height stops at 92% of the window, 920 pixels of 1000.
        const int w = std::min(surface()->sizeHint().width(), width());
        const int h = std::min(surface()->heightForWidth(w), static_cast<int>(height() * 0.92));
        place = QRect((width() - w) / 2, height() - h, w, h);
        place.translate(0, static_cast<int>(std::round(0.06 * h * (1.0 - t))));
    }
    return place;
}

QmSheetRoute* openQmSheet(QWidget* context, const QmRouteBuilder& builder, QmSheetOptions options)
{
    if (context == nullptr || context->window() == nullptr) {
        return nullptr;
    }
    return new QmSheetRoute(context->window(), builder, options);
}

// --- confirmation ---

QCoro::Task<bool> confirmQm(QWidget* context, QString cancelLabel, QString confirmLabel, QString title,
                            std::optional<QString> body, bool danger)
{
    // Capturing by reference works because the route's constructor calls the builder before
    // openQmDialog returns. The button handlers run later, so they hold the route pointer by
    // value.
    QmRoute* route = openQmDialog(
        context,
        [&](QmRoute& r) {
            const Qm t = qm(context);
            auto* content = new QWidget();
            content->setObjectName(QStringLiteral("confirm-dialog"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(0);
            column->addWidget(makeWrappedLabel(title, t.type.title()));
            if (body) {
                column->addSpacing(12);
                column->addWidget(makeWrappedLabel(*body, t.type.body()));
            }
            column->addSpacing(24);
            auto* footer = new QWidget();
            auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
            auto* cancel = new QmButton(cancelLabel, QmButtonVariant::ghost);
            cancel->setObjectName(QStringLiteral("confirm-cancel"));
            cancel->setOnPressed([route = &r] { route->pop(false); });
            auto* confirm = new QmButton(confirmLabel, danger ? QmButtonVariant::danger : QmButtonVariant::primary);
            confirm->setObjectName(QStringLiteral("confirm-ok"));
            // Focus is requested for the confirming button even when danger is set.
            confirm->setAutofocus(true);
            confirm->setOnPressed([route = &r] { route->pop(true); });
            buttons->addWidget(cancel);
            buttons->addWidget(confirm);
            column->addWidget(footer);
            return content;
        },
        {.dismissible = true, .maxWidth = 420});
    if (route == nullptr) {
        // With no window to ask in, the answer is no.
        co_return false;
    }
    // Read as its title and its question.
    route->surface()->setAccessibleName(title);
    route->surface()->setAccessibleDescription(body.value_or(QString()));
    co_return routeValue<bool>(co_await route->awaiter()).value_or(false);
}

// --- sheet header ---

QmSheetHeader::QmSheetHeader(const QString& title, const std::optional<QString>& subtitle,
                             std::function<void()> onClose, const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the row clear of the line drawn by paintEvent.
    row->setContentsMargins(16, 0, 8, 1);
    row->setSpacing(0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    // Together with the stretch after the labels this centres the text vertically, with or without
    // a subtitle.
    texts->addStretch();
    // The empty style is a placeholder until restyle() runs at the end of the constructor.
    title_ = new QmElidedLabel(title, QmTextStyle{});
    texts->addWidget(title_);
    if (subtitle) {
        subtitle_ = new QmElidedLabel(*subtitle, QmTextStyle{});
        texts->addWidget(subtitle_);
    }
    texts->addStretch();
    row->addLayout(texts, 1);
    for (QWidget* action : actions) {
        row->addWidget(action);
    }
    // Without a callback there is no button, and closeButton() returns null.
    if (onClose) {
        close_ = new QmIconButton(QmIcons::close(), QString());
        close_->setObjectName(QStringLiteral("sheet-close"));
        close_->setOnPressed(std::move(onClose));
        row->addWidget(close_);
    }
    restyle();
}

// Runs from the constructor, when the header may not have its final parent yet, and again on each
// show. It only overwrites properties, so repeating it adds nothing up.
void QmSheetHeader::restyle()
{
    // Theme and catalogue are those of the view the header sits in.
    const Qm t = qm(this);
    setFixedHeight(t.space.topBar() + 4);
    QmTextStyle titleStyle = t.type.bodyStrong();
    titleStyle.font.setWeight(QFont::Weight(600));
    title_->setTextStyle(titleStyle);
    if (subtitle_ != nullptr) {
        QmTextStyle sub = t.type.monoSmall();
        sub.color = t.colors.inkMuted;
        subtitle_->setTextStyle(sub);
    }
    if (close_ != nullptr) {
        close_->setIconTooltip(kitL10n(this).actionClose());
    }
}

void QmSheetHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restyle();
}

void QmSheetHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
}

} // namespace qm

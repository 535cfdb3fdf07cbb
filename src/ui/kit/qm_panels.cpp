/*
 * Builds the kit's composed widgets: side panel, empty state, form rows and section breaks, cell
 * text, brand mark and checkbox. The panel-like ones are assembled once in their constructors from
 * labels, buttons and layouts, and the layouts take over the widgets handed in. The hand-painted
 * ones look up theme colours while painting, so a repaint is enough to show new ones. Cell text as
 * a widget and cell text painted directly share one style function. The checkbox keeps no toggle
 * of its own: a tap reports the opposite value, and the box changes when its owner sets it.
 */
#include "ui/kit/qm_panels.h"

#include "ui/kit/qm_text_field.h"

#include "ui/kit/qm_menu.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qm {
namespace {

// A box filled with a colour role and edged with `line` on some sides.
class EdgedBox : public QWidget {
public:
    // Both uses below pass `fill` as false, so the inspector's own surface shows behind header and
    // footer.
    EdgedBox(Qt::Edges edges, bool fill, QWidget* parent = nullptr) : QWidget(parent), edges_(edges), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QmColors c = qm(this).colors;
        if (fill_) {
            p.fillRect(rect(), c.surface);
        }
        if (edges_ & Qt::TopEdge) {
            p.fillRect(QRect(0, 0, width(), 1), c.line);
        }
        if (edges_ & Qt::BottomEdge) {
            // Painted inside the box, on its last pixel row; the content margins of the header
            // leave that row free.
            p.fillRect(QRect(0, height() - 1, width(), 1), c.line);
        }
    }

private:
    Qt::Edges edges_;
    bool fill_;
};

QmTextStyle strongTitle(const Qm& t)
{
    return t.type.ui(t.type.sizeBase(), std::nullopt, std::nullopt, 600);
}

QmTextStyle monoSmallMuted(const Qm& t)
{
    return t.type.monoStyle(t.type.sizeSm(), t.colors.inkMuted);
}

// Has no parent when returned; the layout it is added to gives it one.
QWidget* gap(int height)
{
    auto* w = new QWidget();
    w->setFixedHeight(height);
    return w;
}

} // namespace

// --- shared ---

void centerInArea(QVBoxLayout* outer, QWidget* content)
{
    // Through a row with stretches rather than an alignment flag, so the content's height still
    // follows its width (an aligned item gets only its preferred size).
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    // The side stretches have factor 0, so the content grows first, up to its maximum width, and
    // they share what is left. In a row 600 wide, content limited to 380 gets 110 on each side.
    row->addWidget(content, 100);
    row->addStretch();
    outer->addStretch();
    outer->addLayout(row);
    outer->addStretch();
}

// --- SignalMark ---

SignalMark::SignalMark(int width, int thickness, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), width_(width), thickness_(thickness), color_(color)
{
    setFixedSize(width_, thickness_);
}

// Leaves `color_` empty: the role alone decides until setColor replaces it.
SignalMark::SignalMark(int width, int thickness, std::function<QColor(const QmColors&)> colorRole, QWidget* parent)
    : QWidget(parent), width_(width), thickness_(thickness), colorRole_(std::move(colorRole))
{
    setFixedSize(width_, thickness_);
}

void SignalMark::setColor(std::optional<QColor> color)
{
    color_ = color;
    // shownColor prefers the role, so a role left in place would hide the new colour. Passing none
    // thus gives `success`, not the earlier role.
    colorRole_ = nullptr;
    update();
}

QColor SignalMark::shownColor() const
{
    const QmColors c = qm(this).colors;
    return colorRole_ ? colorRole_(c) : color_.value_or(c.success);
}

QSize SignalMark::sizeHint() const
{
    return {width_, thickness_};
}

void SignalMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPen pen(shownColor(), 2);
    // Qt's default square cap would lengthen each segment by half the pen, 1 pixel. At width 48
    // the gap runs from 27.84 to 31.68; it would shrink from 3.84 to 1.84.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // With a height of 2 the line lies at y = 1, so the 2-pixel stroke fills the mark exactly.
    const qreal y = height() / 2.0;
    const qreal w = width();
    p.drawLine(QPointF(0, y), QPointF(0.58 * w, y));
    p.drawLine(QPointF(0.66 * w, y), QPointF(w, y));
}

// --- QmInspector ---

QmInspector::QmInspector(const QString& title, std::optional<QString> subtitle, QWidget* body,
                         std::function<void()> onClose, QList<QWidget*> actions, QWidget* footer, QWidget* parent)
    : QWidget(parent)
{
    const Qm t = qm(this);
    setFixedWidth(panelWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    // The 1-pixel border on the left edge.
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);

    header_ = new EdgedBox(Qt::BottomEdge, false, this);
    header_->setObjectName(QStringLiteral("inspector-header"));
    header_->setFixedHeight(t.space.topBar());
    auto* row = new QHBoxLayout(header_);
    // The bottom margin of 1 keeps titles and buttons off the line the header box paints there.
    row->setContentsMargins(16, 0, 8, 1);
    row->setSpacing(0);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    // Together with the stretch after the labels, this centres the title vertically, with or
    // without a subtitle.
    titles->addStretch();
    auto* titleLabel = new QmElidedLabel(title, QmStyleRole(strongTitle));
    // Ignoring the preferred width lets a long title be cut to the room beside the buttons instead
    // of pushing them out of the fixed-width panel.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    titles->addWidget(titleLabel);
    if (subtitle) {
        auto* sub = new QmElidedLabel(*subtitle, QmStyleRole(monoSmallMuted));
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        titles->addWidget(sub);
    }
    titles->addStretch();
    row->addLayout(titles, 1);
    for (QWidget* action : actions) {
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
    close_ = new QmIconButton(QmIcons::close(), kitL10n(parent).actionClose());
    close_->setObjectName(QStringLiteral("inspector-close"));
    close_->setSize(t.space.controlSmall() + 4);
    close_->setOnPressed(std::move(onClose));
    row->addWidget(close_, 0, Qt::AlignVCenter);
    column->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, which it needs because the horizontal bar is off;
    // only its height scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* padded = new QWidget();
    padded->setAutoFillBackground(false);
    auto* bodyLayout = new QVBoxLayout(padded);
    bodyLayout->setContentsMargins(16, 16, 16, 24);
    bodyLayout->addWidget(body);
    // Keeps a short body at the top instead of stretching it over the viewport.
    bodyLayout->addStretch();
    // QScrollArea::setWidget turns the widget's background fill on, so the fill has to be switched
    // off after this call; doing it only before would cover the panel's surface.
    scroll_->setWidget(padded);
    // The panel's own fill shows through.
    padded->setAutoFillBackground(false);
    // The only stretch in the column: the body takes the height that header and footer leave,
    // which holds the footer at the bottom.
    column->addWidget(scroll_, 1);

    if (footer != nullptr) {
        // Without a footer no box is made, and footerBar() returns null.
        footerBox_ = new EdgedBox(Qt::TopEdge, false, this);
        auto* f = new QVBoxLayout(footerBox_);
        // 13 at the top is the 12 of the bottom plus 1 for the painted edge line.
        f->setContentsMargins(16, 13, 16, 12);
        f->addWidget(footer);
        column->addWidget(footerBox_);
    }
}

void QmInspector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmColors c = qm(this).colors;
    p.fillRect(rect(), c.surface);
    // Drawn after the fill, which would otherwise cover it; the column's left margin of 1 keeps
    // the children off it.
    p.fillRect(QRect(0, 0, 1, height()), c.line);
}

// --- QmEmptyState ---

QmEmptyState::QmEmptyState(Params params, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    content_ = new QWidget(this);
    // centerInArea relies on this limit: without it the content would take the whole row and not
    // look centred.
    content_->setMaximumWidth(maxWidth);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SignalMark(48, 2, [](const QmColors& c) { return c.inkMuted; }), 0, Qt::AlignLeft);
    column->addWidget(gap(16));
    // Copied so that the label's style function holds its own flag; `params` ends with this
    // constructor.
    const bool compact = params.compact;
    column->addWidget(new QmWrappedLabel(
        params.title, [compact](const Qm& t) { return compact ? t.type.bodyStrong() : t.type.title(); }));
    if (params.body) {
        column->addWidget(gap(8));
        column->addWidget(new QmWrappedLabel(*params.body, [](const Qm& t) { return t.type.bodyMuted(); }));
    }
    if (params.primaryLabel || params.secondaryLabel) {
        column->addWidget(gap(16));
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(0);
        // The label decides whether a button exists. A callback without a label is ignored, and
        // primaryButton() then stays null.
        if (params.primaryLabel) {
            primary_ = new QmButton(*params.primaryLabel, QmButtonVariant::primary);
            primary_->setOnPressed(params.onPrimary);
            buttons->addWidget(primary_);
        }
        if (params.primaryLabel && params.secondaryLabel) {
            buttons->addSpacing(8);
        }
        if (params.secondaryLabel) {
            secondary_ = new QmButton(*params.secondaryLabel, QmButtonVariant::secondary);
            secondary_->setOnPressed(params.onSecondary);
            buttons->addWidget(secondary_);
        }
        buttons->addStretch();
        column->addLayout(buttons);
    }
    centerInArea(outer, content_);
}

// --- QmSectionTitle ---

QmSectionTitle::QmSectionTitle(const QString& title, bool first, QWidget* trailing, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // The first section needs no distance from anything above it; later ones keep 24.
    row->setContentsMargins(0, first ? 0 : 24, 0, 10);
    row->setSpacing(0);
    auto* label = new QmElidedLabel(title, QmStyleRole(strongTitle));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(label, 1);
    if (trailing != nullptr) {
        row->addWidget(trailing);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// --- QmField ---

QmField::QmField(const QString& label, QWidget* child, std::optional<QString> hint, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // The space below is part of the row, so stacked fields stand 12 apart without spacing from
    // their form.
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    column->addWidget(new QmElidedLabel(label, [](const Qm& t) { return t.type.label(); }));
    column->addWidget(gap(6));
    column->addWidget(child);
    // The control is read by the row's label.
    if (auto* select = qobject_cast<QmSelectBase*>(child)) {
        // Tested before the general case, since a select announces its label and its current entry
        // separately.
        select->setLabel(label);
    } else if (auto* field = qobject_cast<QmTextField*>(child)) {
        field->setSpokenLabel(label);
    } else if (child != nullptr && child->accessibleName().isEmpty() && child->focusPolicy() != Qt::NoFocus) {
        // Reached for other controls only if they can take focus and have no name yet, so a name
        // given by the caller is kept.
        child->setAccessibleName(label);
    }
    if (hint) {
        column->addWidget(gap(4));
        column->addWidget(new QmWrappedLabel(*hint, [](const Qm& t) { return t.type.smallMuted(); }));
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// --- QmCellText ---

QmTextStyle cellTextStyle(const Qm& t, bool mono, bool muted)
{
    if (mono) {
        return t.type.monoStyle(t.type.sizeSm(), muted ? t.colors.inkMuted : t.colors.ink);
    }
    return muted ? t.type.bodyMuted() : t.type.body();
}

void paintCellText(QPainter& painter, const QRectF& rect, const QWidget* context, const QString& text, bool mono,
                   bool muted, bool alignEnd)
{
    // Resolved from `context` on each call, so painted cells follow the theme of the widget they
    // are drawn in.
    const QmTextStyle style = cellTextStyle(qm(context), mono, muted);
    paintElidedText(painter, rect, style, style.color, text,
                    (alignEnd ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

QmCellText::QmCellText(const QString& text, bool mono, bool muted, QWidget* parent)
    : QmElidedLabel(text, [mono, muted](const Qm& t) { return cellTextStyle(t, mono, muted); }, parent)
{
}

// --- QmCheckbox ---

QmCheckbox::QmCheckbox(bool value, std::function<void(bool)> onChanged, std::optional<QString> label, QWidget* parent)
    : QmInteractive(parent), value_(value), onChanged_(std::move(onChanged))
{
    setAnnouncedRole(QAccessible::CheckBox);
    setBorderRadius(4);
    if (label) {
        label_ = new QmWrappedLabel(*label, [](const Qm& t) { return t.type.body(); }, this);
        // Lets clicks on the text reach the checkbox, so the label toggles it too.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSemanticLabel(*label);
    }
    // A wrapping label needs the height it asks for at the width it gets.
    QSizePolicy policy(QSizePolicy::Maximum, label ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refresh();
}

void QmCheckbox::setValue(bool value)
{
    // Does not call `onChanged_`, so an owner can set the value from inside that callback without
    // a loop.
    value_ = value;
    refresh();
}

void QmCheckbox::setOnChanged(std::function<void(bool)> onChanged)
{
    onChanged_ = std::move(onChanged);
    refresh();
}

void QmCheckbox::refresh()
{
    setSelected(value_);
    // The tap leaves `value_` alone: with true shown, the callback gets false, and the box stays
    // checked until setValue(false). Without a callback an empty tap handler makes it read-only.
    setOnTap(onChanged_ ? Callback([this] {
        // Called through a copy because the callback may itself call setOnChanged, which would
        // replace the function while it runs.
        const auto callback = onChanged_;
        callback(!value_);
    })
                        : Callback{});
    // Looks the same whether or not it can be toggled.
    setHoverCursor(Qt::PointingHandCursor);
    update();
}

int QmCheckbox::boxSide() const
{
    return qm(this).touch() ? 20 : 16;
}

int QmCheckbox::padY() const
{
    return label_ != nullptr ? 4 : 0;
}

QRectF QmCheckbox::boxRect() const
{
    // Starts 1 pixel below the padding: y = 5 with a label, y = 1 without. The heights below count
    // this pixel as `boxSide() + 1`.
    return {0, static_cast<qreal>(padY() + 1), static_cast<qreal>(boxSide()), static_cast<qreal>(boxSide())};
}

int QmCheckbox::heightForWidth(int width) const
{
    const int box = boxSide() + 1;
    if (label_ == nullptr) {
        return box;
    }
    // Room left after the box and a gap of 10, at least 1 so the label is never asked about a zero
    // or negative width. At width 200 with a 16 box the label gets 174; if it needs 40 there, the
    // result is 8 + 40 = 48.
    const int labelW = std::max(1, width - boxSide() - 10);
    return 2 * padY() + std::max(box, label_->heightForWidth(labelW));
}

QSize QmCheckbox::sizeHint() const
{
    if (label_ == nullptr) {
        return {boxSide(), boxSide() + 1};
    }
    const QSize l = label_->sizeHint();
    const int w = boxSide() + 10 + l.width();
    return {w, heightForWidth(w)};
}

bool QmCheckbox::event(QEvent* event)
{
    // The label restyled for its window asks for room again.
    if (event->type() == QEvent::LayoutRequest) {
        // The label is in no layout, so it is placed by hand here and on resize; updateGeometry
        // then has the parent layout ask for the size again.
        placeLabel();
        updateGeometry();
    }
    return QmInteractive::event(event);
}

void QmCheckbox::resizeEvent(QResizeEvent* event)
{
    QmInteractive::resizeEvent(event);
    placeLabel();
}

void QmCheckbox::placeLabel()
{
    if (label_ != nullptr) {
        // Must match the offset used in heightForWidth and sizeHint, or the text would wrap at
        // another width than the one measured.
        const int x = boxSide() + 10;
        label_->setGeometry(x, padY(), std::max(0, width() - x), std::max(0, height() - 2 * padY()));
    }
}

void QmCheckbox::paintContent(QPainter& p, const QmInteractionState&)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    if (value_) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.colors.accent);
        p.drawRoundedRect(box, 4, 4);
        QmIcons::check().paint(p, box.adjusted(2, 2, -2, -2), t.colors.onAccent);
    } else {
        p.setPen(QPen(t.colors.lineStrong(), 1.5));
        p.setBrush(Qt::NoBrush);
        // The 1.5 pen is centred on its path, so insetting by half of it, 0.75, keeps the outline
        // within the box. The radius shrinks alike, from 4 to 3.25, and the outer corners match
        // the checked state.
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3.25, 3.25);
    }
}

} // namespace qm

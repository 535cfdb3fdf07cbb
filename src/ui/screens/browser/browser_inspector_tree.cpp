/*
 * Shows a page's DOM as a scrolling tree with a breadcrumb bar below it, and carries out edits,
 * moves and copies through the page's inspector. Child lists are fetched on demand and cached by
 * parent id. The expanded part of that cache is flattened into rows, and line widgets exist only
 * for the rows near the viewport. Changes of the inspector's revision or selection start a new
 * fetch or redraw, while lines report taps, keys, hovers and drags back to the tree. Fetches and
 * edits are coroutines that can resume after the tree is destroyed, so each must check its copy of
 * the shared alive flag before it touches the tree again.
 */
#include "ui/screens/browser/browser_inspector.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_dialogs.h"
#include "ui/screens/browser/browser_icons.h"

#include <QApplication>
#include <QDrag>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace qm {

namespace {

// The payload under this format is the page id, a newline and the node id, written in startDrag
// and taken apart in draggedId. Both ends must change together.
const QString dragFormat = QStringLiteral("application/x-quillmere-dom-node");

QmIcon stroke(const char* data)
{
    return QmIcon::stroked(QLatin1String(data));
}
QmIcon textFieldsIcon()
{
    static const QmIcon i = stroke("M4 7V5h10v2M9 5v14M7 19h4M14 12v-1h6v1M17 11v8M16 19h2");
    return i;
}
QmIcon centreIcon()
{
    static const QmIcon i = stroke("M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4");
    return i;
}
QmIcon linkIcon()
{
    static const QmIcon i = stroke("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1");
    return i;
}

// A piece of a line's label.
struct Piece {
    QString text;
    QColor color;
    bool italic = false;
    int weight = 400;
    // Blank space in pixels before the piece. Painting and width sums add it, while lineText turns
    // a positive gap into one space.
    double gapBefore = 0;
};

// The ellipsis comes on top of the limit, so a 50 character text cut to 40 gives 41 characters.
QString cut(const QString& text, int length)
{
    return text.size() > length ? text.left(length) + QStringLiteral("…") : text;
}

// The three structural elements stay where they are. Text and comment nodes can be dragged, and
// these elements can still take a drop.
bool undraggable(const DomNode& node)
{
    return node.isElement()
           && (node.tag == QLatin1String("html") || node.tag == QLatin1String("body") || node.tag == QLatin1String("head"));
}

// Builds the label once for painting, for the drag chip and for lineText, so the three cannot
// drift apart. A collapsed div with id main and three children reads <div id="main"> …</div>;
// expanded, the closing part goes away because the children follow on their own lines.
QList<Piece> labelPieces(const DomNode& node, bool expanded, bool selected, const QmColors& c)
{
    // Hidden nodes take the disabled ink throughout, since the attribute and value colours fall
    // back to it too.
    const QColor tag = node.hidden ? c.inkDisabled() : c.ink;
    const QColor attr = node.hidden ? c.inkDisabled() : c.inkMuted;
    QColor value = tag;
    value.setAlphaF(value.alphaF() * 0.8f);
    QList<Piece> out;
    if (!node.isElement()) {
        const QString text = node.isText() ? QStringLiteral("\"%1\"").arg(node.text)
                                           : QStringLiteral("<!-- %1 -->").arg(node.text);
        out.append({text, attr, true});
        return out;
    }
    out.append({QStringLiteral("<") + node.tag, tag, false, selected ? 500 : 400});
    for (int i = 0; i < node.attrs.size() && i < 4; ++i) {
        const auto& [name, v] = node.attrs[i];
        out.append({QStringLiteral(" ") + name, attr});
        // An attribute without a value shows as its bare name, such as disabled. An empty class or
        // id keeps its ="", in line with editAttribute, which writes these two empty instead of
        // removing them.
        if (!v.isEmpty() || name == QLatin1String("class") || name == QLatin1String("id")) {
            out.append({QStringLiteral("=\"%1\"").arg(cut(v, 40)), value});
        }
    }
    // Four attributes are spelled out and one ellipsis stands for the rest, however many there
    // are.
    if (node.attrs.size() > 4) {
        out.append({QStringLiteral(" …"), attr});
    }
    out.append({QStringLiteral(">"), tag});
    if (!node.text.isEmpty()) {
        out.append({node.text, attr, true, 400, 4});
    }
    if (node.children > 0 && !expanded) {
        out.append({QStringLiteral(" …</%1>").arg(node.tag), attr});
    }
    return out;
}

// Draws the pieces from `x` on one line, cutting the piece that reaches `right` with an ellipsis.
void paintPieces(QPainter& p, const QList<Piece>& pieces, const QmTextStyle& style, double x, double right,
                 const QRectF& line)
{
    for (const Piece& piece : pieces) {
        x += piece.gapBefore;
        // The font is set per piece because slant and weight change the advance. Measuring with
        // the piece's own font keeps the next piece from overlapping it.
        QFont font = fontWithFeatures(style);
        font.setItalic(piece.italic);
        font.setWeight(static_cast<QFont::Weight>(piece.weight));
        const QFontMetricsF fm(font);
        const double w = fm.horizontalAdvance(piece.text);
        p.setFont(font);
        p.setPen(piece.color);
        // The first piece that does not fit ends the line, and later pieces are dropped even if
        // they are short. The width is held at zero when the gap has already carried x past the
        // right edge.
        if (x + w > right) {
            const QString shown = fm.elidedText(piece.text, Qt::ElideRight, std::max(0.0, right - x));
            p.drawText(QRectF(x, line.top(), std::max(0.0, right - x), line.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
            return;
        }
        p.drawText(QRectF(x, line.top(), w + 1, line.height()), Qt::AlignVCenter | Qt::AlignLeft, piece.text);
        x += w;
    }
}

} // namespace

DropPlace domDropPlace(const DomNode& node, double y, double height)
{
    if (!node.isElement()) {
        return y < height / 2 ? DropPlace::before : DropPlace::after;
    }
    // Both limits count as inside, also where the products are not exact in binary.
    constexpr double slack = 1e-9;
    if (y < 0.3 * height - slack) {
        return DropPlace::before;
    }
    if (y > 0.7 * height + slack) {
        return DropPlace::after;
    }
    return DropPlace::inside;
}

// The label as plain text, free of theme and selection: the default colours passed here never
// reach the result.
QString DomTreeView::lineText(const DomNode& node, bool expanded)
{
    QString out;
    for (const Piece& piece : labelPieces(node, expanded, false, QmColors{})) {
        out += (piece.gapBefore > 0 ? QStringLiteral(" ") : QString()) + piece.text;
    }
    return out;
}

// One line of the tree: indentation guides, the expander, the label; a tap selects, the
// expander toggles, a secondary tap or a long press opens the node menu; lines drag and drop.
class DomTreeLine : public QmInteractive {
public:
    // The tree owns the behaviour and the line only forwards to it, so the line keeps a plain
    // pointer back. Lines are children of the tree's canvas and go away with it.
    DomTreeLine(DomTreeView* tree, QWidget* parent) : QmInteractive(parent), tree_(tree)
    {
        setAcceptDrops(true);
        setBorderRadius(0);
        setHoverCursor(Qt::ArrowCursor);
        setOnTap([this] { tapped(); });
        setOnSecondaryTap([this] { tree_->openMenu(node_, menuPoint()); });
        touchDrag_.setSingleShot(true);
        touchDrag_.setInterval(touchDragMs);
        // Press position and held button are checked again when the timer fires, since a key press
        // or a drag that has already started clears the position in the meantime.
        connect(&touchDrag_, &QTimer::timeout, this, [this] {
            if (pressAt_ && held_) {
                startDrag();
            }
        });
        setOnKey([this](QKeyEvent* e) { return key(e); });
        turn_.setDuration(160);
        turn_.setEasingCurve(QEasingCurve::OutCubic);
        connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            angle_ = v.toDouble();
            update();
        });
    }

    // At touch density a press held this long drags the line.
    static constexpr int touchDragMs = 350;

    // Called on every placement, also for a line that is kept, so it must cope with unchanged
    // data. The comparison with the old node and expansion state has to come before both are
    // overwritten.
    void setModel(const DomNode& node, int depth, bool expanded, bool selected, std::optional<DropPlace> drop)
    {
        // A new line still has an empty node id, so it takes its chevron angle at once. Only a
        // line that already showed this node turns.
        const bool turned = node_.id == node.id && expanded_ != expanded;
        node_ = node;
        depth_ = depth;
        selected_ = selected;
        drop_ = drop;
        setObjectName(QStringLiteral("dom-") + node.id);
        setSemanticLabel(node.label());
        setSelected(selected);
        const double target = expanded ? 90 : 0;
        if (turned && !qm(this).motion.reduced) {
            turn_.stop();
            turn_.setStartValue(angle_);
            turn_.setEndValue(target);
            turn_.start();
        } else if (turn_.state() != QAbstractAnimation::Running) {
            angle_ = target;
        }
        expanded_ = expanded;
        // A long press opens the menu, except on a line that a held press drags at touch density.
        if (qm(this).touch() && !undraggable(node_)) {
            setOnLongPress({});
        } else {
            setOnLongPress([this] { tree_->openMenu(node_, menuPoint()); });
        }
        update();
    }
    const DomNode& node() const { return node_; }

    void enterEvent(QEnterEvent* event) override
    {
        QmInteractive::enterEvent(event);
        tree_->hover(node_.id);
    }
    void leaveEvent(QEvent* event) override
    {
        QmInteractive::leaveEvent(event);
        tree_->hover(std::nullopt);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // tapped and startDrag both need to know where the press began, so the position is kept
        // until one of them or a key consumes it.
        pressAt_ = event->position();
        held_ = event->button() == Qt::LeftButton;
        QmInteractive::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && qm(this).touch() && !undraggable(node_)) {
            touchDrag_.start();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        touchDrag_.stop();
        held_ = false;
        QmInteractive::mouseReleaseEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        QmInteractive::mouseMoveEvent(event);
        if (!(event->buttons() & Qt::LeftButton) || !pressAt_ || undraggable(node_)) {
            return;
        }
        // With a pointer, only a mostly vertical move starts a drag. A move of 12 across and 5
        // down does not, whatever the platform's drag distance.
        const QPointF moved = event->position() - *pressAt_;
        if (qm(this).touch()) {
            // A press that moves before the hold is a scroll, not a drag.
            if (moved.manhattanLength() >= QApplication::startDragDistance()) {
                touchDrag_.stop();
            }
            return;
        }
        if (std::abs(moved.y()) >= QApplication::startDragDistance() && std::abs(moved.y()) > std::abs(moved.x())) {
            startDrag();
        }
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // A proposal is accepted only when the payload decodes to another node of the same page,
        // so foreign data and the dragged line itself are refused.
        if (draggedId(event->mimeData())) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (!draggedId(event->mimeData())) {
            event->ignore();
            return;
        }
        // The zone is worked out again on every move, as crossing one line can pass through
        // before, inside and after. The tree keeps the hint, which lets it survive when lines are
        // placed again.
        tree_->dragHover(node_.id, domDropPlace(node_, event->position().y(), height()));
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { tree_->dragLeave(node_.id); }
    void dropEvent(QDropEvent* event) override
    {
        const std::optional<QString> id = draggedId(event->mimeData());
        if (!id) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        tree_->dropped(*id, node_, domDropPlace(node_, event->position().y(), height()));
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const Qm t = qm(this);
        const QmColors& c = t.colors;
        const QRectF r = rect();
        if (selected_) {
            p.fillRect(r, c.selection());
        } else if (state.hovered || drop_ == DropPlace::inside) {
            p.fillRect(r, c.hover());
        }
        // One guide per ancestor level at multiples of 14 pixels, so depth 3 draws them at x = 14,
        // 28 and 42 and a top-level line has none.
        for (int level = 1; level <= depth_; ++level) {
            QColor guide = c.line;
            guide.setAlphaF(guide.alphaF() * ((state.hovered || selected_) ? 0.9f : 0.5f));
            p.fillRect(QRectF(14 * level, 0, 1, r.height()), guide);
        }
        if (selected_) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(c.accent);
            p.drawRoundedRect(QRectF(0, 3, 2, r.height() - 6), 1, 1);
            p.restore();
        }
        const double x = chevronLeft();
        if (node_.children > 0) {
            p.save();
            // The painter's origin moves to the centre of the 14 pixel icon so that the rotation
            // turns it in place: 0 degrees points right, 90 points down.
            const QPointF centre(x + 7, r.center().y());
            p.translate(centre);
            p.rotate(angle_);
            QmIcons::chevronRight().paint(p, QRectF(-7, -7, 14, 14), c.inkMuted);
            p.restore();
        }
        // The label ends 8 pixels before the edge. The hidden mark takes 12 pixels plus a gap of 4
        // from that space, so the label is cut earlier and does not run beneath it.
        double right = r.width() - 8;
        if (node_.hidden) {
            QmIcons::eyeOff().paint(p, QRectF(right - 12, r.center().y() - 6, 12, 12), c.inkDisabled());
            right -= 16;
        }
        paintPieces(p, labelPieces(node_, expanded_, selected_, c), t.type.monoSmall(), x + 16, right, r);
        if (drop_ == DropPlace::before) {
            p.fillRect(QRectF(0, 0, r.width(), 2), c.accent);
        } else if (drop_ == DropPlace::after) {
            p.fillRect(QRectF(0, r.height() - 2, r.width(), 2), c.accent);
        } else if (drop_ == DropPlace::inside) {
            p.setPen(QPen(c.accent, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    // The chevron's left edge, shared by painting, hit testing and the drag's hot spot. The label
    // starts 16 pixels after it: at depth 2 the chevron is at 36 and the label at 52.
    double chevronLeft() const { return 14.0 * depth_ + 8; }
    QPoint menuPoint() const { return mapToGlobal(QPoint(width() / 3, height())); }

    // The tap itself carries no position, so the stored press decides between toggling and
    // selecting. At depth 1 the chevron starts at 22 and presses from x = 20 to 38 toggle. Without
    // a stored press, or on a node without children, the node is selected.
    void tapped()
    {
        const std::optional<QPointF> at = pressAt_;
        pressAt_.reset();
        if (at && node_.children > 0 && at->x() >= chevronLeft() - 2 && at->x() <= chevronLeft() + 16) {
            tree_->toggle(node_);
            return;
        }
        tree_->page_->inspector().select(node_.id);
    }

    QmKeyResult key(QKeyEvent* e)
    {
        // Clears an older pointer position, so that a tap set off by the keyboard selects the node
        // and is not mistaken for a press on the chevron.
        pressAt_.reset();
        switch (e->key()) {
        // The neighbouring index may lie outside the rows; focusRow ignores it, which leaves the
        // focus on the first or last line.
        case Qt::Key_Up: tree_->focusRow(indexInTree() - 1); return QmKeyResult::handled;
        case Qt::Key_Down: tree_->focusRow(indexInTree() + 1); return QmKeyResult::handled;
        case Qt::Key_Right:
            if (node_.children > 0 && !expanded_) {
                tree_->toggle(node_);
            }
            return QmKeyResult::handled;
        case Qt::Key_Left:
            if (expanded_) {
                tree_->toggle(node_);
            }
            return QmKeyResult::handled;
        case Qt::Key_Menu: tree_->openMenu(node_, menuPoint()); return QmKeyResult::handled;
        case Qt::Key_F10:
            if (e->modifiers() & Qt::ShiftModifier) {
                tree_->openMenu(node_, menuPoint());
                return QmKeyResult::handled;
            }
            break;
        default: break;
        }
        return QmKeyResult::ignored;
    }

    // Looks the row up by id instead of storing an index, because expanding or reloading shifts
    // the rows while the line lives on. Gives -1 when the node is no longer shown.
    int indexInTree() const
    {
        for (size_t i = 0; i < tree_->rows_.size(); ++i) {
            if (tree_->rows_[i].node.id == node_.id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Decodes a payload, or gives nothing if this line may not take it. Enter, move and drop all
    // go through here, so the three agree on what is accepted.
    std::optional<QString> draggedId(const QMimeData* mime) const
    {
        if (mime == nullptr || !mime->hasFormat(dragFormat)) {
            return std::nullopt;
        }
        const QStringList parts = QString::fromUtf8(mime->data(dragFormat)).split(QLatin1Char('\n'));
        // Only nodes of this page; a line refuses its own node.
        if (parts.size() != 2 || parts[0] != tree_->page_->id() || parts[1] == node_.id) {
            return std::nullopt;
        }
        return parts[1];
    }

    // Runs the whole drag before it returns. It is reached from the hold timer at touch density
    // and from a pointer move otherwise; the position is cleared first, so events during the drag
    // can neither start a second one nor count as a tap on the chevron.
    void startDrag()
    {
        touchDrag_.stop();
        if (!pressAt_) {
            return;
        }
        const QPointF at = *pressAt_;
        pressAt_.reset();
        const Qm t = qm(this);
        const QList<Piece> pieces = labelPieces(node_, expanded_, false, t.colors);
        const QmTextStyle style = t.type.monoSmall();
        // The chip has 8 pixels of margin on each side, hence the start at 16. It grows with the
        // label up to 360 pixels, beyond which paintPieces cuts the text.
        double w = 16;
        for (const Piece& piece : pieces) {
            w += piece.gapBefore + QFontMetricsF(fontWithFeatures(style)).horizontalAdvance(piece.text);
        }
        const QSize size(static_cast<int>(std::min(w, 360.0)), height());
        // The pixmap is allocated in device pixels and then given the ratio, so drawing continues
        // in logical coordinates and stays sharp: at ratio 2, a 100 by 24 chip has 200 by 48
        // pixels.
        const qreal dpr = devicePixelRatioF();
        QPixmap chip(size * dpr);
        chip.setDevicePixelRatio(dpr);
        chip.fill(Qt::transparent);
        {
            QPainter p(&chip);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(t.colors.accent, 1));
            p.setBrush(t.colors.raised);
            p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
            paintPieces(p, pieces, style, 8, size.width() - 8, QRectF(0, 0, size.width(), size.height()));
        }
        auto* mime = new QMimeData;
        mime->setData(dragFormat, (tree_->page_->id() + QLatin1Char('\n') + node_.id).toUtf8());
        // exec runs a nested event loop in which the tree may drop this line, for example after
        // scrolling or a reload. The guarded pointer tells whether members may still be used
        // afterwards.
        QPointer<DomTreeLine> self(this);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(chip);
        // Keeps the grabbed character under the pointer, since the label starts at 8 in the chip
        // and at chevronLeft() + 16 in the line. At depth 2, a press at x = 100 gives 100 - 52 + 8
        // = 56. The clamp covers presses left of the label and labels longer than the chip.
        const double offset = at.x() - (chevronLeft() + 16) + 8;
        drag->setHotSpot(QPoint(static_cast<int>(std::clamp(offset, 0.0, double(size.width() - 1))), static_cast<int>(at.y())));
        drag->exec(Qt::MoveAction);
        if (self) {
            // The drag took the release: end the press without a tap.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            // Calls the base handler by name, past this class's own override, because only the
            // base still holds a press that has to be ended.
            self->QmInteractive::mouseReleaseEvent(&release);
        }
    }

    DomTreeView* tree_;
    DomNode node_;
    int depth_ = 0;
    bool expanded_ = false;
    bool selected_ = false;
    std::optional<DropPlace> drop_;
    // Where the current press began, in line coordinates. Empty once a tap, a drag or a key has
    // used it.
    std::optional<QPointF> pressAt_;
    QVariantAnimation turn_;
    double angle_ = 0;
    QTimer touchDrag_;
    bool held_ = false;
};

namespace {

// The breadcrumb bar: raised, with a rule on its top edge.
class CrumbBar : public QWidget {
public:
    explicit CrumbBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QmColors c = qm(this).colors;
        p.fillRect(rect(), c.raised);
        p.fillRect(QRect(0, 0, width(), 1), c.line);
    }
};

// Spelled without the colon, as setPseudo takes them. The menu lists them in this order and adds
// the colon for display.
const char* const pseudoStates[] = {"hover", "active", "focus", "focus-within", "visited"};

} // namespace

// The drawing comes before the first fetch: rebuild shows the empty state straight away and reload
// fills the tree when the answers arrive. The subscriptions capture this, so the tree must own
// them and let them go with itself.
DomTreeView::DomTreeView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("devtools-dom"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("devtools-dom-tree"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    canvas_ = new QWidget(scroll_);
    scroll_->setWidget(canvas_);
    canvas_->setAutoFillBackground(false); // setWidget turns the fill on

    // The canvas is as tall as all rows together, but only rows near the viewport have widgets.
    // Both scrolling and a change of the viewport's size therefore have to place lines again.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeLines(); });
    column->addWidget(scroll_, 1);
    auto* emptyText = new QmWrappedLabel(kitL10n(parent != nullptr ? static_cast<QObject*>(parent) : this).devOutlineEmpty(),
                                         [](const Qm& t) { return t.type.bodyMuted(); }, this);
    emptyText->setObjectName(QStringLiteral("devtools-dom-empty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setContentsMargins(16, 16, 16, 16);
    empty_ = emptyText;
    column->addWidget(empty_, 1);

    auto* bar = new CrumbBar(this);
    auto* barRow = new QHBoxLayout(bar);
    // The top pixel stays free of the scroll area, which would otherwise cover the rule the bar
    // paints there.
    barRow->setContentsMargins(0, 1, 0, 0);
    crumbScroll_ = new QScrollArea(bar);
    crumbScroll_->setFrameShape(QFrame::NoFrame);
    crumbScroll_->setWidgetResizable(true);
    crumbScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll_->viewport()->setAutoFillBackground(false);
    crumbScroll_->setFixedHeight(28);
    crumbs_ = new QWidget(crumbScroll_);
    crumbs_->setObjectName(QStringLiteral("devtools-breadcrumb"));
    auto* crumbRow = new QHBoxLayout(crumbs_);
    crumbRow->setContentsMargins(6, 2, 6, 2);
    crumbRow->setSpacing(2);
    crumbScroll_->setWidget(crumbs_);
    crumbs_->setAutoFillBackground(false);
    QScrollBar* crumbBar = crumbScroll_->horizontalScrollBar();
    // The row's width changes after layout, not while the crumbs are added, so the jump to the end
    // waits for the new range. It keeps the selected node, the last crumb, in view.
    connect(crumbBar, &QScrollBar::rangeChanged, crumbBar, [crumbBar](int, int max) { crumbBar->setValue(max); });
    barRow->addWidget(crumbScroll_);
    column->addWidget(bar);

    WebInspector& inspector = page_->inspector();
    subs_.push_back(inspector.revision.subscribe([this](const int&) { reload(); }));
    subs_.push_back(inspector.selectedId.subscribe([this](const std::optional<QString>&) {
        rebuild();
        reveal();
    }));
    rebuild();
    reload();
}

// The flag is cleared first. Coroutines still waiting on the page hold their own copy of it and
// return on resuming without touching the destroyed tree.
DomTreeView::~DomTreeView()
{
    *alive_ = false;
    // A line under the pointer gets no leave event when the tree goes away with it.
    hover(std::nullopt);
}

void DomTreeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    hover(std::nullopt);
}

// Passes the hovered node on as the page highlight. Clearing is sent only if this tree had set a
// highlight, so hiding an untouched tree does not wipe one set elsewhere. A disposed page is left
// alone, yet the hovering state is still updated.
void DomTreeView::hover(std::optional<QString> id)
{
    if (!id && !hovering_) {
        return;
    }
    hovering_ = id.has_value();
    if (!page_->disposed()) {
        page_->inspector().highlight(std::move(id));
    }
}

int DomTreeView::lineHeight() const
{
    return qm(this).touch() ? 32 : 24;
}

// Walks the cache depth first and goes below a node only if it is expanded. An expanded node whose
// children have not arrived adds just its own row. The empty id stands for the page's top level.
std::vector<DomTreeView::Row> DomTreeView::rows() const
{
    std::vector<Row> out;
    std::function<void(const QString&, int)> walk = [&](const QString& parent, int depth) {
        const auto it = children_.find(parent);
        if (it == children_.end()) {
            return;
        }
        for (const DomNode& child : it->second) {
            out.push_back(Row{child, depth});
            if (expandedSet_.contains(child.id)) {
                walk(child.id, depth + 1);
            }
        }
    };
    walk(QString(), 0);
    return out;
}

// Null for a row outside the placed range, even when the node is part of the tree.
QmInteractive* DomTreeView::lineOf(const QString& id) const
{
    const auto it = lines_.find(id);
    return it == lines_.end() ? nullptr : it->second;
}

// Keeps two records of the same ids: the set for quick lookups while drawing, and the list for the
// order of expansion, in which reload fetches them. Both must change together, as they do here and
// in toggle.
void DomTreeView::expand(const QString& id)
{
    if (!expandedSet_.contains(id)) {
        expandedSet_.insert(id);
        expanded_.append(id);
    }
}

// Collapsing removes only this id. Cached children and expanded descendants remain, so opening the
// node again restores the same subtree without a fetch. The first expansion draws the open state
// at once and adds the children when they arrive.
void DomTreeView::toggle(const DomNode& node)
{
    if (expandedSet_.contains(node.id)) {
        expandedSet_.remove(node.id);
        expanded_.removeAll(node.id);
        rebuild();
        return;
    }
    expand(node.id);
    rebuild();
    if (children_.find(node.id) == children_.end()) {
        load(node.id);
    }
}

// Fetches one child list into the cache and redraws; without an id it fetches the top level,
// stored under the empty key. A second call for a key still in flight returns at once. The page is
// held locally so that its inspector outlives the wait.
QCoro::Task<> DomTreeView::load(std::optional<QString> id)
{
    const QString key = id.value_or(QString());
    if (loading_.contains(key)) {
        co_return;
    }
    loading_.insert(key);
    ++fetches_;
    const auto alive = alive_;
    const WebPagePtr page = page_;
    std::vector<DomNode> list = co_await page->inspector().children(id);
    if (!*alive) {
        co_return;
    }
    loading_.remove(key);
    // Top-level nodes get no parent entry. That absence is what ends the upward walks in reveal
    // and rebuildCrumbs.
    if (id) {
        for (const DomNode& child : list) {
            parent_[child.id] = key;
        }
    }
    children_[key] = std::move(list);
    rebuild();
}

// Fetches the tree again after a page change while keeping what was open. If the revision is the
// one already loaded and the cache has content, nothing happens.
QCoro::Task<> DomTreeView::reload()
{
    const int revision = page_->inspector().revision.value();
    if (revision == lastRevision_ && !children_.empty()) {
        co_return;
    }
    lastRevision_ = revision;
    // A copy, because the user can expand or collapse nodes while the loop below is suspended,
    // which changes the original list.
    const QStringList open = expanded_;
    children_.clear();
    const auto alive = alive_;
    co_await load(std::nullopt);
    if (!*alive) {
        co_return;
    }
    if (!open.isEmpty()) {
        for (const QString& id : open) {
            co_await load(id);
            if (!*alive) {
                co_return;
            }
        }
    } else {
        // Copied for the same reason: each awaited load writes to the cache, and a reload in
        // between may clear it under the loop.
        const std::vector<DomNode> roots = children_[QString()];
        for (const DomNode& root : roots) {
            // With nothing open yet, html and body are unfolded so that the page's content shows.
            // For a comment followed by html, the comment is skipped and html opened; a root that
            // stands alone is opened whatever its tag.
            if (root.tag != QLatin1String("html") && root.tag != QLatin1String("body") && roots.size() != 1) {
                continue;
            }
            expand(root.id);
            co_await load(root.id);
            if (!*alive) {
                co_return;
            }
            const std::vector<DomNode> inner = children_[root.id];
            for (const DomNode& child : inner) {
                if (child.tag == QLatin1String("body")) {
                    expand(child.id);
                    co_await load(child.id);
                    if (!*alive) {
                        co_return;
                    }
                }
            }
        }
        rebuild();
    }
    if (page_->inspector().selectedId.value()) {
        co_await reveal();
    }
}

// Opens the ancestors of the selected node so that its row exists. If its parent is already known,
// the cached links suffice and no request is made; otherwise the inspector supplies the path and
// missing child lists are loaded along it.
QCoro::Task<> DomTreeView::reveal()
{
    const std::optional<QString> selected = page_->inspector().selectedId.value();
    if (!selected) {
        co_return;
    }
    if (parent_.find(*selected) != parent_.end()) {
        bool added = false;
        QString at = parent_[*selected];
        QSet<QString> seen;
        // Climbs until an id has no recorded parent. The set of visited ids ends the loop even if
        // stale links, kept across reloads, form a circle.
        while (!at.isEmpty() && !seen.contains(at)) {
            seen.insert(at);
            if (!expandedSet_.contains(at)) {
                expand(at);
                added = true;
            }
            const auto up = parent_.find(at);
            at = up == parent_.end() ? QString() : up->second;
        }
        if (added) {
            rebuild();
        }
        co_return;
    }
    const auto alive = alive_;
    const WebPagePtr page = page_;
    const QStringList path = co_await page->inspector().pathTo(*selected);
    if (!*alive) {
        co_return;
    }
    for (const QString& id : path) {
        expand(id);
        if (children_.find(id) == children_.end()) {
            co_await load(id);
            if (!*alive) {
                co_return;
            }
        }
    }
    // Still needed after the loads, since an id whose children were already cached is expanded
    // above without any redraw.
    rebuild();
}

// The single way from changed state to the screen. The rows must be replaced first: setting the
// canvas height can move the scroll bar, whose signal places lines from these rows right away.
void DomTreeView::rebuild()
{
    rows_ = rows();
    const bool none = rows_.empty();
    scroll_->setVisible(!none);
    empty_->setVisible(none);
    canvas_->setFixedHeight(static_cast<int>(rows_.size()) * lineHeight());
    placeLines();
    rebuildCrumbs();
}

// Makes widgets for the visible rows plus a margin of about two on either side. With 24 pixel
// lines, a scroll offset of 240 and a viewport of 480, first is 10 - 2 = 8 and last is 30 + 2 =
// 32, so 25 widgets serve a tree of any size.
void DomTreeView::placeLines()
{
    const int h = lineHeight();
    const int top = scroll_->verticalScrollBar()->value();
    const int viewport = std::max(scroll_->viewport()->height(), h);
    const int n = static_cast<int>(rows_.size());
    const int first = std::max(0, top / h - 2);
    const int last = std::min(n - 1, (top + viewport) / h + 2);
    const std::optional<QString> selected = page_->inspector().selectedId.value();
    std::map<QString, DomTreeLine*> kept;
    for (int i = first; i <= last; ++i) {
        const Row& row = rows_[static_cast<size_t>(i)];
        DomTreeLine* line = nullptr;
        // Lines are reused by node id, not by position. Focus, hover and a running chevron turn
        // thus stay with their node when rows are inserted above it. Erasing the entry leaves only
        // unused lines in the old map.
        if (auto it = lines_.find(row.node.id); it != lines_.end()) {
            line = it->second;
            lines_.erase(it);
        } else {
            line = new DomTreeLine(this, canvas_);
        }
        std::optional<DropPlace> drop;
        if (dropHint_ && dropHint_->first == row.node.id) {
            drop = dropHint_->second;
        }
        line->setModel(row.node, row.depth, expandedSet_.contains(row.node.id), selected == row.node.id, drop);
        line->setGeometry(0, i * h, canvas_->width(), h);
        line->show();
        kept[row.node.id] = line;
    }
    // What is left has moved out of range or out of the tree. Deletion is deferred because this
    // can run inside such a line's own key or drag handler; hiding takes it off the screen until
    // then.
    for (auto& [id, line] : lines_) {
        line->hide();
        line->deleteLater();
    }
    lines_ = std::move(kept);
}

bool DomTreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        // The filter sees the resize before the scroll area has given the canvas its new width.
        // Queuing the call lets the lines take the final width.
        QMetaObject::invokeMethod(this, [this] { placeLines(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void DomTreeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLines();
}

// Brings a row into view and gives it the keyboard focus. Indexes outside the rows are ignored,
// which makes the ends of the tree stop the arrow keys.
void DomTreeView::focusRow(int index)
{
    if (index < 0 || index >= static_cast<int>(rows_.size())) {
        return;
    }
    const int h = lineHeight();
    // Aims at the row's centre with one line height of margin. For row 10 at 24 pixels this keeps
    // 228 to 276 visible, the row itself being 240 to 264, so half a neighbour shows on each side.
    scroll_->ensureVisible(0, index * h + h / 2, 0, h);
    // The target may have had no widget until now, and setFocus needs one.
    placeLines();
    if (QmInteractive* line = lineOf(rows_[static_cast<size_t>(index)].node.id)) {
        line->setFocus(Qt::TabFocusReason);
    }
}

// Searches every cached child list, so the cost grows with the number of loaded nodes. It is used
// for breadcrumb labels, one lookup per crumb.
std::optional<DomNode> DomTreeView::nodeOf(const QString& id) const
{
    for (const auto& [parent, list] : children_) {
        for (const DomNode& node : list) {
            if (node.id == id) {
                return node;
            }
        }
    }
    return std::nullopt;
}

QString DomTreeView::labelOf(const QString& id) const
{
    const std::optional<DomNode> node = nodeOf(id);
    // An ancestor may be known from the parent links while its own entry is not in the cache; its
    // id then serves as the label.
    return node ? node->label() : id;
}

// Rebuilds the bar from the parent links, topmost known ancestor first. With no selection it stays
// empty, and a selected node without a recorded parent appears alone.
void DomTreeView::rebuildCrumbs()
{
    auto* row = static_cast<QHBoxLayout*>(crumbs_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->hide();
            // Deferred because a tap on a crumb changes the selection, which can lead back here
            // while that crumb is still handling the tap.
            item->widget()->deleteLater();
        }
        delete item;
    }
    const std::optional<QString> selected = page_->inspector().selectedId.value();
    QStringList path;
    if (selected) {
        QString at = *selected;
        QSet<QString> seen;
        while (!at.isEmpty() && !seen.contains(at)) {
            seen.insert(at);
            path.prepend(at);
            const auto up = parent_.find(at);
            at = up == parent_.end() ? QString() : up->second;
        }
    }
    for (int i = 0; i < path.size(); ++i) {
        if (i > 0) {
            auto* chevron = new QmInteractive(crumbs_);
            chevron->setObjectName(QStringLiteral("devtools-crumb-separator"));
            chevron->setFocusable(false);
            chevron->setFixedSize(12, 24);
            chevron->setBuilder([chevron](QPainter& p, const QRectF& r, const QmInteractionState&) {
                QmIcons::chevronRight().paint(p, QRectF(r.left(), r.center().y() - 6, 12, 12), qm(chevron).colors.inkMuted);
            });
            row->addWidget(chevron);
        }
        const QString id = path[i];
        const QString label = labelOf(id);
        const bool current = id == selected;
        auto* crumb = new QmInteractive(crumbs_);
        crumb->setObjectName(QStringLiteral("devtools-crumb-") + id);
        crumb->setSemanticLabel(label);
        crumb->setBorderRadius(4);
        crumb->setFixedHeight(24);
        crumb->setFixedWidth(textWidth(qm(this).type.monoSmall(), label) + 12);
        crumb->setBuilder([crumb, label, current](QPainter& p, const QRectF& r, const QmInteractionState& s) {
            const Qm t = qm(crumb);
            if (s.hovered) {
                p.fillRect(r, t.colors.hover());
            }
            QmTextStyle style = t.type.monoSmall();
            if (current) {
                style.font.setWeight(QFont::Medium);
            }
            paintElidedText(p, r.adjusted(6, 0, -6, 0), style, current ? t.colors.ink : t.colors.inkMuted, label,
                            Qt::AlignVCenter | Qt::AlignLeft);
        });
        const WebPagePtr page = page_;
        // Captures the page and the id instead of the tree, so the handler depends on neither the
        // tree's state nor the path list it was built from.
        crumb->setOnTap([page, id] { page->inspector().select(id); });
        row->addWidget(crumb);
    }
    // Takes up the spare width so that a short path stays at the left. Like the crumbs, it is
    // removed at the next rebuild.
    row->addStretch(1);
}

void DomTreeView::dragHover(const QString& id, DropPlace place)
{
    // Drag moves arrive far more often than the zone changes, so an unchanged hint skips placing
    // the lines again.
    if (dropHint_ && dropHint_->first == id && dropHint_->second == place) {
        return;
    }
    dropHint_ = std::make_pair(id, place);
    placeLines();
}

void DomTreeView::dragLeave(const QString& id)
{
    // Only the line that holds the hint may clear it. A leave from any other line must not remove
    // the marker of the line now under the pointer.
    if (dropHint_ && dropHint_->first == id) {
        dropHint_.reset();
        placeLines();
    }
}

// Takes its arguments by value, since the line that passed its own node may be deleted during the
// wait. The marker is cleared before the request, so it vanishes on release however long the move
// takes.
QCoro::Task<> DomTreeView::dropped(QString draggedId, DomNode target, DropPlace place)
{
    dropHint_.reset();
    rebuild();
    if (draggedId == target.id) {
        co_return;
    }
    const auto alive = alive_;
    const WebPagePtr page = page_;
    const bool moved = co_await page->inspector().move(draggedId, target.id, place);
    if (!*alive) {
        co_return;
    }
    if (!moved) {
        QmToasts::show(this, kitL10n(this).devMoveFailed());
        co_return;
    }
    // A node dropped inside a collapsed target would be out of sight, so the target is opened and
    // its child list fetched again even if one was cached.
    if (place == DropPlace::inside) {
        expand(target.id);
        co_await load(target.id);
    }
}

// Offers what fits the node: text and comment nodes get text editing, copying and deletion,
// elements the rest as well. Choices travel as strings that runMenuAction must recognise, so a new
// item needs a branch there. The node is a copy and stays valid while the menu is open.
QCoro::Task<> DomTreeView::openMenu(DomNode node, QPoint globalPosition)
{
    const AppLocalizations& l = kitL10n(this);
    const std::optional<ElementDetails>& details = page_->inspector().details.value();
    const bool isSelected = page_->inspector().selectedId.value() == node.id;
    QmMenuItems<QString> items;
    if (node.isElement()) {
        items.append(browserMenuItem(QStringLiteral("html"), l.devEditHtml(), BrowserIcons::code()));
    }
    items.append(browserMenuItem(QStringLiteral("text"), l.devEditText(), textFieldsIcon()));
    if (node.isElement()) {
        items.append(browserMenuItem(QStringLiteral("attr"), l.devAddAttribute(), QmIcons::plus()));
        for (int i = 0; i < node.attrs.size() && i < 6; ++i) {
            const auto& [name, value] = node.attrs[i];
            // The attribute name rides behind the prefix, as in attr:href. The colon keeps these
            // apart from the plain attr item, which adds a new attribute.
            items.append(browserMenuItem(QStringLiteral("attr:") + name, l.devEditAttributeNamed(name), QmIcons::pencil(), cut(value, 30)));
        }
    }
    items.append(std::nullopt);
    if (node.isElement()) {
        items.append(browserMenuItem(QStringLiteral("duplicate"), l.devDuplicateNode(), QmIcons::copy()));
        // Both captions share one value. The action flips the node's hidden state, so it needs no
        // separate command for showing.
        items.append(node.hidden ? browserMenuItem(QStringLiteral("hide"), l.devShowNode(), QmIcons::eye())
                                 : browserMenuItem(QStringLiteral("hide"), l.devHideNode(), QmIcons::eyeOff()));
        items.append(browserMenuItem(QStringLiteral("scroll"), l.devScrollIntoView(), centreIcon()));
    }
    items.append(std::nullopt);
    if (node.isElement()) {
        for (const char* state : pseudoStates) {
            const QString s = QLatin1String(state);
            // Forced states are known only from the details of the selected node. For any other
            // node the boxes appear unchecked.
            const bool forced = isSelected && details && details->pseudo.contains(s);
            items.append(browserMenuItem(QStringLiteral("pseudo:") + s, QStringLiteral(":") + s,
                               forced ? BrowserIcons::checkOn() : BrowserIcons::checkOff(), l.devPseudoClasses()));
        }
        items.append(std::nullopt);
    }
    items.append(browserMenuItem(QStringLiteral("copy_sel"), l.devCopySelector(), linkIcon()));
    items.append(browserMenuItem(QStringLiteral("copy_xpath"), l.devCopyXpath(), QmIcons::route()));
    items.append(browserMenuItem(QStringLiteral("copy_html"), l.devCopyHtml(), QmIcons::copy()));
    items.append(std::nullopt);
    items.append(browserMenuItem(QStringLiteral("delete"), l.devDeleteNode(), QmIcons::bin(), std::nullopt, true));
    const auto alive = alive_;
    const std::optional<QString> value = co_await showQmMenu<QString>(this, items, globalPosition);
    if (!*alive || !value) {
        co_return;
    }
    co_await runMenuAction(node, *value);
}

// Carries out one menu choice. Every branch that uses the tree after a wait checks the flag first,
// while the inspector reference stays valid because the page is held in this frame.
QCoro::Task<> DomTreeView::runMenuAction(DomNode node, QString value)
{
    const auto alive = alive_;
    const WebPagePtr page = page_;
    WebInspector& inspector = page->inspector();
    const AppLocalizations& l = kitL10n(this);
    QWidget* context = window();
    // The node's details, selecting it first when it is not the selected one.
    auto detailsOf = [page, node]() -> QCoro::Task<std::optional<ElementDetails>> {
        WebInspector& in = page->inspector();
        if (in.selectedId.value() == node.id) {
            std::optional<ElementDetails> now = in.details.value();
            co_return now;
        }
        std::optional<ElementDetails> picked = co_await in.select(node.id);
        co_return picked;
    };
    if (value.startsWith(QLatin1String("attr:"))) {
        // Skips the five characters of the prefix, so attr:href gives href. The pseudo branch
        // skips seven in the same way.
        const QString name = value.mid(5);
        co_await editAttribute(node, name, node.attr(name));
    } else if (value.startsWith(QLatin1String("pseudo:"))) {
        const QString state = value.mid(7);
        const auto& details = inspector.details.value();
        // Decided from the current details, not from the menu's check mark, as the selection may
        // have changed while the menu was open. For a node that is not selected this is false, so
        // the choice turns the state on.
        const bool forced = inspector.selectedId.value() == node.id && details && details->pseudo.contains(state);
        co_await inspector.setPseudo(node.id, state, !forced);
    } else if (value == QLatin1String("html")) {
        auto pending = detailsOf();
        const std::optional<ElementDetails> details = co_await std::move(pending);
        if (!*alive) {
            co_return;
        }
        // The whole outer HTML: the details carry it cut short, and saving a cut text would drop the rest.
        std::optional<QString> whole = co_await inspector.fullHtml(node.id);
        if (!*alive) {
            co_return;
        }
        const QString initial = whole ? *whole : (details ? details->html : QString());
        const std::optional<QString> edited =
            co_await showTextDialog(context, QStringLiteral("devtools-html"), initial, l.devEditHtml(), true);
        if (!*alive || !edited) {
            co_return;
        }
        co_await inspector.setOuterHtml(node.id, *edited);
    } else if (value == QLatin1String("text")) {
        QString initial;
        // For a node with children the dialog opens empty. Otherwise it starts from the node's own
        // text.
        if (node.children == 0) {
            // The tree holds at most 120 characters of the text: open the whole of it.
            std::optional<QString> whole;
            if (node.isElement()) {
                whole = co_await inspector.fullText(node.id);
                if (!*alive) {
                    co_return;
                }
            }
            initial = whole ? *whole : node.text;
        }
        const std::optional<QString> edited =
            co_await showTextDialog(context, QStringLiteral("devtools-nodetext"), initial, l.devEditText(), false);
        if (!*alive || !edited) {
            co_return;
        }
        co_await inspector.setText(node.id, *edited);
    } else if (value == QLatin1String("attr")) {
        NameValueRequest request;
        request.keyPrefix = QStringLiteral("devtools-attr");
        request.nameLabel = l.devAttributeName();
        request.valueLabel = l.devAttributeValue();
        const std::optional<NameValue> answer = co_await showNameValueDialog(context, request);
        if (!*alive || !answer) {
            co_return;
        }
        co_await inspector.setAttribute(node.id, answer->name, answer->value);
    } else if (value == QLatin1String("duplicate")) {
        const std::optional<QString> copy = co_await inspector.duplicate(node.id);
        // The copy becomes the selection, so further edits go to it and not to the source node.
        // Nothing is selected when no copy was made.
        if (*alive && copy) {
            co_await inspector.select(*copy);
        }
    } else if (value == QLatin1String("hide")) {
        co_await inspector.setHidden(node.id, !node.hidden);
    } else if (value == QLatin1String("scroll")) {
        co_await inspector.scrollTo(node.id);
    } else if (value == QLatin1String("copy_sel") || value == QLatin1String("copy_xpath")
               || value == QLatin1String("copy_html")) {
        auto pending = detailsOf();
        const std::optional<ElementDetails> details = co_await std::move(pending);
        if (!*alive) {
            co_return;
        }
        QString text;
        if (value == QLatin1String("copy_sel")) {
            // Without details the label stands in for the selector. For the XPath there is no such
            // substitute, and the copied text is empty.
            text = details ? details->selector : node.label();
        } else if (value == QLatin1String("copy_xpath")) {
            text = details ? details->xpath : QString();
        } else if (details) {
            const std::optional<QString> whole = co_await inspector.fullHtml(node.id);
            if (!*alive) {
                co_return;
            }
            text = whole ? *whole : details->html;
        } else {
            text = node.text;
        }
        co_await devtoolsCopy(this, text);
    } else if (value == QLatin1String("delete")) {
        co_await inspector.remove(node.id);
    }
}

// Edits an existing attribute, starting from the value held in the tree.
QCoro::Task<> DomTreeView::editAttribute(DomNode node, QString name, QString current)
{
    const auto alive = alive_;
    const WebPagePtr page = page_;
    const AppLocalizations& l = kitL10n(this);
    NameValueRequest request;
    request.keyPrefix = QStringLiteral("devtools-attr");
    request.name = name;
    request.value = current;
    request.nameLabel = l.devAttributeName();
    request.valueLabel = l.devAttributeValue();
    const std::optional<NameValue> answer = co_await showNameValueDialog(window(), request);
    if (!*alive || !answer) {
        co_return;
    }
    // An emptied field means removal, so clearing href drops the attribute. Class and id are
    // written as empty instead and stay visible in the tree as class="" and id="".
    if (!answer->value.isEmpty() || name == QLatin1String("class") || name == QLatin1String("id")) {
        co_await page->inspector().setAttribute(node.id, name, answer->value);
    } else {
        co_await page->inspector().removeAttribute(node.id, name);
    }
}

} // namespace qm

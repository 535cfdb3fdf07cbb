/*
 * Draws a host's access paths as a column of editable rows and turns the user's dragging, typing
 * and clicking into signals for the owner of the draft list. PathsSection builds one PathRow per
 * draft and throws all rows away on each rebuild; typed text and errors survive because they live
 * in the shared drafts, not in the widgets. A drag or an arrow key on a DragHandle ends in
 * PathsSection::dropAt, which works out the new position and emits a request without touching the
 * list. The owner then changes the list and calls rebuild, which puts the new order on screen.
 */
#include "ui/screens/parc/access_paths_editor.h"

#include "ui/kit/tab_order.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

// Counts up from 1 for the life of the process, so a removed draft's key is not handed out again.
int nextDraftKey()
{
    static int key = 0;
    return ++key;
}

QmIcon dragIndicator()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01"));
    return icon;
}

// Space a field's label takes above its box: rows with labels put the handle, badge and remove
// button this much lower.
constexpr int kLabelDrop = 22;

// The drag handle: dragged with the pointer, or moved with the arrow keys while focused.
class DragHandle : public QmInteractive {
public:
    DragHandle(PathRow* row, PathsSection* section, QWidget* parent)
        : QmInteractive(parent), row_(row), section_(section)
    {
        const Qm t = qm(parent);
        // The width is the 18 pixel icon plus 3 pixels on each side, and the height matches a
        // field's box so that the handle lines up with it.
        setFixedSize(18 + 6, t.space.control());
        setSemanticLabel(kitL10n(parent).pathReorderHandle());
        setToolTip(kitL10n(parent).pathReorderHandle());
        setHoverCursor(Qt::OpenHandCursor);
        // A press starts a drag; the surface needs a callback to take focus and keys.
        setOnTap([] {});
        setIsButton(false);
        setOnKey([this](QKeyEvent* e) {
            if (e->type() != QEvent::KeyPress || (e->key() != Qt::Key_Up && e->key() != Qt::Key_Down)) {
                return QmKeyResult::ignored;
            }
            // A row already replaced by a rebuild (its deletion is pending) moves nothing.
            if (!section_->rows().contains(row_)) {
                // Up and Down are consumed here, and at either end of the list too, so they don't
                // fall through to other key handling.
                return QmKeyResult::handled;
            }
            const int from = row_->index();
            const int to = from + (e->key() == Qt::Key_Up ? -1 : 1);
            const int count = section_->rows().size();
            if (to >= 0 && to < count) {
                // Lands just above (or below) the neighbouring row's centre.
                const QRect target = section_->rows()[to]->geometry();
                // The one pixel step decides the outcome in dropAt, which counts centres strictly
                // above y. With centres at 20, 60 and 100, moving row 0 down gives y = 61, so row
                // 1 counts and the result is 1; moving row 2 up gives y = 59, so row 0 alone
                // counts and the result is again 1.
                const int y = row_->parentWidget()->mapTo(section_, target.center()).y() + (to < from ? -1 : 1);
                // dropAt emits a signal whose receiver may rebuild the rows or destroy the
                // section. From there on the code uses just this guarded pointer and the local
                // `to`.
                QPointer<PathsSection> section(section_);
                section_->dropAt(from, y);
                if (section && to < section->rows().size()) {
                    // After a rebuild this is the new handle of the moved path, so pressing the
                    // key again carries the same path further.
                    section->rows()[to]->handle()->setFocus(Qt::TabFocusReason);
                }
            }
            return QmKeyResult::handled;
        });
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const QmColors c = qm(this).colors;
        const QRectF icon((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18);
        dragIndicator().paint(p, icon, state.hovered || dragging_ ? c.ink : c.inkMuted);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            dragging_ = true;
            // Kept in global coordinates because the handle moves along with its row; a position
            // local to the handle would shift under the pointer during the drag.
            start_ = e->globalPosition().toPoint();
            origin_ = row_->pos();
            row_->setDragged(true);
            // Brings the row above its siblings, which it overlaps while it is dragged.
            row_->raise();
            e->accept();
            return;
        }
        QmInteractive::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (dragging_) {
            const int dy = e->globalPosition().toPoint().y() - start_.y();
            // The row follows the pointer vertically and keeps its x. This bypasses the layout, so
            // a rebuild is what puts the rows back in line.
            row_->move(origin_.x(), origin_.y() + dy);
            return;
        }
        QmInteractive::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (dragging_ && e->button() == Qt::LeftButton) {
            dragging_ = false;
            row_->setDragged(false);
            // dropAt expects the section's coordinates. The pointer's position decides the drop,
            // not the centre of the dragged row.
            const QPoint drop = mapTo(section_, e->position().toPoint());
            section_->dropAt(row_->index(), drop.y());
            return;
        }
        QmInteractive::mouseReleaseEvent(e);
    }

private:
    PathRow* row_;
    PathsSection* section_;
    bool dragging_ = false;
    QPoint start_;
    QPoint origin_;
};

// A widget of a fixed height at the top of a cell, moved down by `drop`.
QWidget* dropped(QWidget* child, int drop, int boxHeight, QWidget* parent)
{
    // An inner box as tall as a field holds the child centred, with `drop` pixels of margin above
    // it and a stretch below. With a drop of 22 the child lines up with the field's box under its
    // label instead of with the label. The layout reparents the child into the inner box.
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, drop, 0, 0);
    v->setSpacing(0);
    auto* inner = new QWidget(box);
    inner->setFixedHeight(boxHeight);
    auto* h = new QHBoxLayout(inner);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(child, 0, Qt::AlignVCenter);
    v->addWidget(inner);
    v->addStretch(1);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return box;
}

} // namespace

// --- PathDraft ---

PathDraft::PathDraft()
    : key(nextDraftKey()), label(std::make_unique<QmTextController>()), address(std::make_unique<QmTextController>()),
      port(std::make_unique<QmTextController>(QStringLiteral("22")))
{
}

// Copies the stored path into text controllers, the port as decimal text. Each call takes a new
// key, even for a path that was edited before, and starts without errors.
PathDraft::PathDraft(const HostPath& path)
    : key(nextDraftKey()), label(std::make_unique<QmTextController>(path.label)),
      address(std::make_unique<QmTextController>(path.address)),
      port(std::make_unique<QmTextController>(QString::number(path.port)))
{
}

// Defined here because the header just forward-declares QmTextController, and unique_ptr needs the
// complete type to delete it.
PathDraft::~PathDraft() = default;

// --- PathsSection ---

PathsSection::PathsSection(const PathDrafts* drafts, QWidget* parent)
    : QWidget(parent), drafts_(drafts)
{
    setObjectName(QStringLiteral("host-paths-section"));
    const AppLocalizations& l10n = kitL10n(this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    heading_ = new QWidget(this);
    auto* h = new QVBoxLayout(heading_);
    h->setContentsMargins(0, 0, 0, 8);
    h->setSpacing(4);
    h->addWidget(new QmElidedLabel(l10n.sectionAccessPaths(), [](const Qm& t) { return t.type.label(); }, heading_));
    h->addWidget(new QmWrappedLabel(l10n.pathsHelp(), [](const Qm& t) { return t.type.smallMuted(); }, heading_));
    layout_->addWidget(heading_);

    rowsBox_ = new QWidget(this);
    rowsBox_->setObjectName(QStringLiteral("host-paths"));
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(rowsBox_);
    layout_->addSpacing(4);

    add_ = new QmButton(l10n.actionAddPath(), QmButtonVariant::ghost, this);
    add_->setObjectName(QStringLiteral("host-add-path"));
    add_->setIcon(QmIcons::plus());
    add_->setSmall(true);
    add_->setOnPressed([this] { Q_EMIT addRequested(); });
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    layout_->addLayout(addRow);
    // The first rows are built for the wide layout; resizeEvent rebuilds them once the real width
    // proves narrow.
    rebuild();
}

// Replaces every row with a new one made from the current drafts. Pointers to rows or their fields
// taken before the call must not be used after it.
void PathsSection::rebuild()
{
    const bool several = isSeveral();
    heading_->setVisible(several);
    rowsLayout_->setSpacing(several ? 8 : 0);
    // Keeps focus where it was when a field of a kept draft had it.
    for (PathRow* row : rows_) {
        row->hide();
        // Deletion waits for the event loop because a rebuild can start inside a handler of one of
        // these rows, such as the release of its drag handle. Hiding the row first takes it out of
        // the layout at once.
        row->deleteLater();
    }
    rows_.clear();
    for (std::size_t i = 0; i < drafts_->size(); ++i) {
        auto* row = new PathRow(this, static_cast<int>(i), (*drafts_)[i], several, narrow_, rowsBox_);
        connect(row, &PathRow::changed, this, &PathsSection::changed);
        connect(row, &PathRow::removePressed, this, &PathsSection::removeRequested);
        rowsLayout_->addWidget(row);
        rows_.append(row);
    }
    QList<QWidget*> controls;
    for (PathRow* row : rows_) {
        controls += row->controlsInReadingOrder();
    }
    // Rows made by a later rebuild are newer than the add button, and Qt's default Tab order
    // follows creation, so the order is set explicitly.
    placeInTabOrder(rowsBox_, controls);
}

// Updates the existing rows in place, so the field being typed in keeps its focus and cursor.
void PathsSection::refreshErrors()
{
    for (PathRow* row : rows_) {
        row->refreshErrors();
    }
}

void PathsSection::dropAt(int from, int y)
{
    // The dragged path lands before the first other row whose centre lies below the drop point.
    int to = 0;
    for (PathRow* row : rows_) {
        // The dragged row's geometry follows the pointer, so it says nothing about the order.
        // Skipping it makes `to` an index into the list without that path, which is also where the
        // path ends up. With centres at 20, 60, 100 and 140, row 0 dropped at 110 passes rows 1
        // and 2 and gets 2.
        if (row->index() == from) {
            continue;
        }
        // Row geometry is relative to rowsBox_, while y is in this block's coordinates.
        const QRect r(rowsBox_->mapTo(this, row->geometry().topLeft()), row->size());
        if (r.center().y() < y) {
            ++to;
        }
    }
    // Also reached by a plain click on the handle, as the pointer is then still between the
    // neighbours' centres.
    if (to == from) {
        rebuild();  // back into its place
        return;
    }
    Q_EMIT reorderRequested(from, to);
}

void PathsSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool narrow = width() < narrowBelow;
    // Rebuilds just when the width crosses the limit, so ordinary resizing leaves the rows and
    // their focus alone. A width of 439 is narrow, 440 is wide.
    if (narrow != narrow_) {
        narrow_ = narrow;
        rebuild();
    }
}

// --- PathRow ---

PathRow::PathRow(PathsSection* section, int index, std::shared_ptr<PathDraft> draft, bool several, bool narrow,
                 QWidget* parent)
    : QWidget(parent), section_(section), index_(index), draft_(std::move(draft))
{
    setObjectName(QStringLiteral("host-path-%1").arg(index));
    const AppLocalizations& l10n = kitL10n(parent);
    const Qm t = qm(parent);
    const bool first = index == 0;
    // In the wide layout the first row's labels serve as column headings for the rows under it.
    const bool labelled = first && !narrow;
    const int field = t.space.control();

    address_ = new QmTextField(true, false, this);
    address_->setObjectName(QStringLiteral("host-path-address-%1").arg(index));
    // The field edits the draft's own controller, so a row rebuilt later shows what was typed. The
    // pointer is borrowed; the row's share in the draft keeps the controller alive.
    address_->setController(draft_->address.get());
    address_->editor()->setAccessibleName(l10n.fieldAddress());
    address_->setOnChanged([this](const QString&) { Q_EMIT changed(); });
    port_ = new QmTextField(true, false, this);
    port_->setObjectName(QStringLiteral("host-path-port-%1").arg(index));
    port_->setController(draft_->port.get());
    port_->setKeyboardType(QmKeyboardType::number);
    port_->setInputFormatters(digitsOnly());
    port_->editor()->setAccessibleName(l10n.fieldPort());
    port_->setOnChanged([this](const QString&) { Q_EMIT changed(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // A lone path shows just address and port. The early return leaves label_, handle_, remove_
    // and badge_ null, so their accessors return null for such a row.
    if (!several) {
        address_->setLabel(l10n.fieldAddress());
        port_->setLabel(l10n.fieldPort());
        port_->setFixedWidth(88);
        row->addWidget(address_, 1, Qt::AlignTop);
        row->addSpacing(8);
        row->addWidget(port_, 0, Qt::AlignTop);
        refreshErrors();
        return;
    }

    label_ = new QmTextField(false, false, this);
    label_->setObjectName(QStringLiteral("host-path-label-%1").arg(index));
    label_->setController(draft_->label.get());
    label_->setHint(l10n.pathLabelPlaceholder());
    label_->editor()->setAccessibleName(l10n.fieldPathLabel());
    label_->setOnChanged([this](const QString&) { Q_EMIT changed(); });
    if (labelled) {
        label_->setLabel(l10n.fieldPathLabel());
        address_->setLabel(l10n.fieldAddress());
        port_->setLabel(l10n.fieldPort());
    } else {
        address_->setHint(l10n.fieldAddress());
    }
    port_->setFixedWidth(80);
    const int drop = labelled ? kLabelDrop : 0;

    handle_ = new DragHandle(this, section, this);
    handle_->setObjectName(QStringLiteral("host-path-handle-%1").arg(index));
    row->addWidget(dropped(handle_, drop, field, this));

    // The badge belongs to the first position, not to a draft: after a reorder, the path that is
    // now first gets it.
    if (first) {
        auto* badge = new QmBadge(l10n.pathPrimary(), false, this);
        badge->setObjectName(QStringLiteral("host-path-primary"));
        badge_ = badge;
    }

    if (!narrow) {
        row->addWidget(label_, 3, Qt::AlignTop);
        if (badge_ != nullptr) {
            row->addSpacing(4);
            row->addWidget(dropped(badge_, drop, field, this));
        }
        row->addSpacing(8);
        row->addWidget(address_, 4, Qt::AlignTop);
        row->addSpacing(8);
        row->addWidget(port_, 0, Qt::AlignTop);
    } else {
        // Narrow rows stack label and badge over address and port, with the handle and remove
        // button on either side. No row has labels here, so drop is 0.
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(4);
        top->addWidget(label_, 1);
        if (badge_ != nullptr) {
            top->addWidget(badge_, 0, Qt::AlignVCenter);
        }
        column->addLayout(top);
        auto* bottom = new QHBoxLayout;
        bottom->setSpacing(8);
        bottom->addWidget(address_, 1, Qt::AlignTop);
        bottom->addWidget(port_, 0, Qt::AlignTop);
        column->addLayout(bottom);
        row->addLayout(column, 1);
    }

    remove_ = new QmIconButton(QmIcons::close(), l10n.actionRemovePath(), this);
    remove_->setObjectName(QStringLiteral("host-path-remove-%1").arg(index));
    remove_->setSize(t.touch() ? 36 : 24);
    remove_->setIconSize(14);
    if (several) {
        // Passes the draft rather than the index, so the receiver can find it whatever its
        // position. The reference stays valid even if a slot rebuilds the rows, because this row
        // is deleted later.
        remove_->setOnPressed([this] { Q_EMIT removePressed(draft_); });
    }
    row->addSpacing(4);
    row->addWidget(dropped(remove_, drop, field, this));
    refreshErrors();
}

QList<QWidget*> PathRow::controlsInReadingOrder() const
{
    // With a single path the handle, label and remove entries are null.
    return {handle_, label_, address_, port_, remove_};
}

void PathRow::refreshErrors()
{
    address_->setError(draft_->addressError.value_or(QString()));
    port_->setError(draft_->portError.value_or(QString()));
}

void PathRow::setDragged(bool dragged)
{
    dragged_ = dragged;
    if (liftAnimation_) {
        liftAnimation_->stop();
    }
    // Stopping an animation started with DeleteWhenStopped schedules its deletion, so the guarded
    // pointer is tested again before use.
    if (liftAnimation_) {
        liftAnimation_->deleteLater();
    }
    const int duration = qm(this).motion.duration(kLiftMs);
    // The end of a drag drops the background at once, without a fade; a zero duration skips the
    // fade on the way in as well.
    if (!dragged || duration == 0) {
        lift_ = dragged ? 1.0 : 0.0;
        update();
        return;
    }
    // The row lifts off the list: its background comes in as the drag starts.
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(lift_);
    animation->setEndValue(1.0);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        lift_ = value.toDouble();
        update();
    });
    liftAnimation_ = animation;
    // The animation deletes itself when it ends, which clears the QPointer in liftAnimation_.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PathRow::paintEvent(QPaintEvent*)
{
    // At rest the row paints no background of its own. Halfway through the fade, at a lift of 0.5,
    // the raised colour is drawn at half opacity.
    if (dragged_ && lift_ > 0) {
        QPainter p(this);
        QColor background = qm(this).colors.raised;
        background.setAlphaF(lift_);
        p.fillRect(rect(), background);
    }
}

} // namespace qm

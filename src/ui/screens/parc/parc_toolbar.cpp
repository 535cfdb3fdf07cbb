/*
 * Builds the strip above a library list and draws the tag cell of list rows. The toolbar keeps one
 * horizontal row and refills it in relayout, which compares the current width with fullWidth to
 * pick the full or the compact form. Changes to the summary, the selection or the size lead back
 * to that comparison, so what fullWidth counts must match what relayout shows in the full row. The
 * search field reports typing and clearing through one signal, which the toolbar passes on.
 * TagsCell does its drawing in a static function, so a list column can paint tags without creating
 * a widget.
 */
#include "ui/screens/parc/parc_toolbar.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace qm {

namespace {

QmIcon filterIcon()
{
    // Built on the first call and shared by later ones.
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M4 6h16M7 12h10M10 18h4"));
    return icon;
}

// Space the toolbar keeps for its own padding and gaps.
constexpr int kReserved = 92;
constexpr int kPadX = 12;
constexpr int kActionGap = 6;

} // namespace

// --- ParcSearchField ---

ParcSearchField::ParcSearchField(QmTextController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    field_ = new QmTextField(false, false, this);
    field_->setObjectName(QStringLiteral("parc-filter"));
    if (controller != nullptr) {
        field_->setController(controller);
    }
    field_->setSmall(true);
    field_->setHint(kitL10n(this).filterPlaceholder());
    // A glyph in the filter box; clicks go through to the field.
    auto* glyph = new QmIconView(filterIcon(), 14, nullptr, qmTint(&QmColors::inkMuted));
    // Without this the icon would take the click, and pressing on it would not reach the field.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    field_->setPrefix(glyph);
    clear_ = new QmIconButton(QmIcons::close(), kitL10n(this).actionClear(), nullptr);
    clear_->setObjectName(QStringLiteral("parc-filter-clear"));
    clear_->setSize(20);
    clear_->setIconSize(12);
    clear_->setOnPressed([this] { clear(); });
    field_->setSuffix(clear_);
    field_->editor()->setAccessibleName(kitL10n(this).filterPlaceholder());
    field_->setOnChanged([this](const QString& text) {
        refresh();
        Q_EMIT changed(text);
    });
    layout->addWidget(field_);
    // The text can change without typing, and the clear button has to follow then too; only the
    // button is updated here, no signal is sent.
    if (controller != nullptr) {
        // Follows changes made by the section as well (a cleared filter on a new section).
        connect(controller, &QmTextController::changed, this, [this] { refresh(); });
    }
    // Sets the clear button for the text the controller starts with, since no change has been
    // reported yet.
    refresh();
}

void ParcSearchField::clear()
{
    // The pointer is a QPointer, so a controller its section has already destroyed reads as null
    // and is skipped.
    if (controller_) {
        controller_->setText(QString());
    }
    refresh();
    Q_EMIT changed(QString());
}

void ParcSearchField::refresh()
{
    clear_->setVisible(!field_->text().isEmpty());
}

// --- ParcToolbar ---

ParcToolbar::ParcToolbar(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params))
{
    setObjectName(QStringLiteral("parc-toolbar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(kPadX, 8, kPadX, 9);
    row_->setSpacing(8);

    leading_ = params_.leading;
    if (leading_ != nullptr) {
        leading_->setParent(this);
    }
    search_ = new ParcSearchField(params_.filter, this);
    connect(search_, &ParcSearchField::changed, this, &ParcToolbar::filterChanged);
    summary_ = new QmElidedLabel(params_.summary, [](const Qm& t) { return t.type.smallMuted(); }, this);
    summary_->setObjectName(QStringLiteral("parc-summary"));
    // Ignored keeps a long summary from forcing the row wider; fullWidth asks for its size hint
    // separately to decide whether it fits.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    actionsBox_ = new QWidget(this);
    auto* actionsRow = new QHBoxLayout(actionsBox_);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(kActionGap);
    leadingActions_ = params_.leadingActions;
    actions_ = params_.actions;
    for (QWidget* w : leadingActions_) {
        actionsRow->addWidget(w);
    }
    for (QWidget* w : actions_) {
        actionsRow->addWidget(w);
    }
    // From here on the members hold these widgets. params_ keeps only the values that are read
    // again later: the summary, the selection count and the delete flag.
    params_.actions.clear();
    params_.leadingActions.clear();
    params_.leading = nullptr;
    // The group has to exist before relayout, which measures it and places it in the row.
    rebuildSelection();
    relayout();
}

void ParcToolbar::setSummary(const QString& summary)
{
    params_.summary = summary;
    summary_->setText(summary);
    // The summary's length counts towards the full width, so a new text can flip the form. The row
    // is rebuilt only when it does.
    if ((width() < fullWidth()) != compact_) {
        relayout();
    }
}

void ParcToolbar::setSelection(int count, bool canDelete)
{
    // The shape is whether a group exists and whether it has a Delete button. Going from 2 to 3
    // items keeps it; going from 3 to 1, or a change of canDelete, does not.
    const bool sameShape = (count > 1) == (params_.selectionCount > 1) && canDelete == params_.canDelete;
    params_.selectionCount = count;
    params_.canDelete = canDelete;
    // From 0 to 1 the shape is also the same, but there is no group to update, so the code falls
    // through to the rebuild, which then creates none.
    if (sameShape && selection_ != nullptr) {
        // Only the count changed: keep the buttons (and the focus on them).
        if (auto* label = selection_->findChild<QmElidedLabel*>(QStringLiteral("parc-selection-count"))) {
            label->setText(kitL10n(this).selectionCount(count));
        }
        return;
    }
    rebuildSelection();
    relayout();
}

void ParcToolbar::rebuildSelection()
{
    if (selection_ != nullptr) {
        // Deletion waits for the event loop because a press on one of these buttons can lead back
        // here while the button is still handling it. Hiding it at once keeps the old group from
        // showing next to the new one, and the cleared pointers keep the getters and fullWidth off
        // it.
        selection_->hide();
        selection_->deleteLater();
        selection_ = nullptr;
        delete_ = nullptr;
        deselect_ = nullptr;
    }
    if (params_.selectionCount <= 1) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    const bool compactButtons = !qm(this).touch();
    selection_ = new QWidget(this);
    selection_->setObjectName(QStringLiteral("parc-selection"));
    auto* row = new QHBoxLayout(selection_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* count = new QmElidedLabel(l10n.selectionCount(params_.selectionCount),
                                    [](const Qm& t) { return t.type.small(); }, selection_);
    count->setObjectName(QStringLiteral("parc-selection-count"));
    row->addWidget(count);
    if (params_.canDelete) {
        delete_ = new QmButton(l10n.actionDelete(), QmButtonVariant::danger, selection_);
        delete_->setObjectName(QStringLiteral("parc-selection-delete"));
        delete_->setSmall(compactButtons);
        delete_->setOnPressed([this] { Q_EMIT deletePressed(); });
        row->addWidget(delete_);
    }
    deselect_ = new QmButton(l10n.actionDeselect(), QmButtonVariant::ghost, selection_);
    deselect_->setObjectName(QStringLiteral("parc-selection-deselect"));
    deselect_->setSmall(compactButtons);
    deselect_->setOnPressed([this] { Q_EMIT deselectPressed(); });
    row->addWidget(deselect_);
}

// Adds up the parts of the full row, with one gap before each part after the filter. With no
// leading widget, selection or summary and two actions 80 and 100 wide: 2 * 12 + 240 = 264, then 8
// + 180 + 6 for the actions, 458 in all. Actions are counted even while compact hides them, so the
// result does not depend on the current form.
int ParcToolbar::fullWidth() const
{
    const int gap = row_->spacing();
    int needed = 2 * kPadX + searchWidth;
    if (leading_ != nullptr) {
        needed += leading_->sizeHint().width() + gap;
    }
    if (selection_ != nullptr) {
        needed += selection_->sizeHint().width() + gap;
    } else if (!params_.summary.isEmpty()) {
        // The summary reads whole in the full row or is left out with the compact one, never cut.
        needed += summary_->sizeHint().width() + gap;
    }
    int actions = 0;
    int shown = 0;
    for (const QList<QWidget*>* list : {&leadingActions_, &actions_}) {
        for (const QWidget* w : *list) {
            actions += w->sizeHint().width();
            ++shown;
        }
    }
    if (shown > 0) {
        needed += gap + actions + (shown - 1) * kActionGap;
    }
    return needed;
}

void ParcToolbar::relayout()
{
    // Decided first, as the steps below read it.
    compact_ = width() < fullWidth();
    while (row_->count() > 0) {
        // Deletes only the layout items; the widgets stay children of the toolbar and are added
        // again below.
        delete row_->takeAt(0);
    }
    if (leading_ != nullptr) {
        // Whole, as the actions: the filter is what gives way.
        leading_->setMinimumWidth(leading_->sizeHint().width());
        row_->addWidget(leading_);
    }
    if (compact_) {
        // setFixedWidth in the full form sets both the minimum and the maximum, so both must be
        // undone before the field can stretch.
        search_->setMinimumWidth(0);
        search_->setMaximumWidth(QWIDGETSIZE_MAX);
        search_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row_->addWidget(search_, 1);
    } else {
        search_->setFixedWidth(searchWidth);
        row_->addWidget(search_);
    }
    if (selection_ != nullptr) {
        row_->addWidget(selection_);
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        selection_->show();
    }
    const bool showSummary = !compact_ && selection_ == nullptr;
    summary_->setVisible(showSummary);
    if (showSummary) {
        row_->addWidget(summary_, 1);
    } else if (!compact_) {
        // With a selection there is no summary to take the spare width, so a stretch keeps the
        // actions at the right end.
        row_->addStretch(1);
    }
    // Compact: the leading actions and only the last action, each whole; the filter gives way.
    int actionsWidth = 0;
    int shown = 0;
    for (QWidget* w : leadingActions_) {
        actionsWidth += w->sizeHint().width();
        ++shown;
    }
    for (int i = 0; i < actions_.size(); ++i) {
        const bool visible = !compact_ || i == actions_.size() - 1;
        actions_[i]->setVisible(visible);
        if (visible) {
            actionsWidth += actions_[i]->sizeHint().width();
            ++shown;
        }
    }
    // In the compact form, one leading action 60 wide and a last action 100 wide give 160 + 6 =
    // 166. The max keeps the gap count at zero when there are no actions.
    actionsBox_->setMinimumWidth(actionsWidth + std::max(0, shown - 1) * kActionGap);
    actionsBox_->setMaximumWidth(QWIDGETSIZE_MAX);
    row_->addWidget(actionsBox_);
}

QSize ParcToolbar::sizeHint() const
{
    return {searchWidth + kReserved + 200, qm(this).space.control() + 4 + 17};
}

QSize ParcToolbar::minimumSizeHint() const
{
    // A zero width lets the parent narrow the toolbar below its full row, which is what brings on
    // the compact form. The default would report the layout's own minimum.
    return {0, sizeHint().height()};
}

void ParcToolbar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
}

void ParcToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = width() < fullWidth();
    // A full row without a leading widget needs no new arrangement. In the other cases each resize
    // runs relayout, so widths are measured again from the current size hints.
    if (compact != compact_ || leading_ != nullptr || compact) {
        relayout();
    }
}

// --- TagsCell ---

TagsCell::TagsCell(QStringList tags, int maxShown, QWidget* parent)
    : QWidget(parent), tags_(std::move(tags)), maxShown_(maxShown)
{
    // Names every tag, including those that are only counted in the overflow text.
    setAccessibleName(tags_.join(QStringLiteral(", ")));
}

QStringList TagsCell::shownTags(const QStringList& tags, int maxShown)
{
    // mid() takes a negative length as "up to the end", so without the clamp a negative limit
    // would show all tags instead of none.
    return tags.mid(0, std::max(0, maxShown));
}

QString TagsCell::overflowText(const QStringList& tags, int maxShown)
{
    // Five tags with a limit of 2 give "+3"; two tags leave 0 and so an empty text. The clamp
    // matches shownTags, so chips and count add up to the whole list.
    const int rest = static_cast<int>(tags.size()) - std::max(0, maxShown);
    return rest > 0 ? QStringLiteral("+%1").arg(rest) : QString();
}

void TagsCell::paint(QPainter& painter, const QRectF& rect, const Qm& tokens, const QStringList& tags, int maxShown)
{
    // The clip must not leak into the next cells, which a list paints with the same painter.
    painter.save();
    painter.setClipRect(rect);
    qreal x = rect.left();
    for (const QString& tag : shownTags(tags, maxShown)) {
        // Chips past the right edge would be clipped away entirely, so measuring them is
        // pointless.
        if (x >= rect.right()) {
            break;
        }
        const int w = qmTagChipWidth(tokens, tag);
        paintQmTagChip(painter, QRectF(x, rect.top(), w, rect.height()), tokens, tag);
        x += w + 4;
    }
    const QString more = overflowText(tags, maxShown);
    // The count gets whatever width the chips left, elided if too narrow, and is dropped when they
    // filled the cell.
    if (!more.isEmpty() && x < rect.right()) {
        const QmTextStyle style = tokens.type.smallMuted();
        paintElidedText(painter, QRectF(x, rect.top(), rect.right() - x, rect.height()), style, style.color, more,
                        Qt::AlignLeft | Qt::AlignVCenter);
    }
    painter.restore();
}

QSize TagsCell::sizeHint() const
{
    const Qm t = qm(this);
    // Adds the widths the way paint advances: chips of 30 and 40 give 34 + 44 = 78, then the
    // overflow text if there is one.
    int w = 0;
    for (const QString& tag : shownTags(tags_, maxShown_)) {
        w += qmTagChipWidth(t, tag) + 4;
    }
    const QString more = overflowText(tags_, maxShown_);
    if (!more.isEmpty()) {
        w += textWidth(t.type.smallMuted(), more);
    }
    return {w, qmTagChipHeight(t)};
}

void TagsCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), qm(this), tags_, maxShown_);
}

} // namespace qm

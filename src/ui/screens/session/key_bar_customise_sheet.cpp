/*
 * Builds the sheet that edits which keys the bar shows and in what order. Chips, remove buttons,
 * dragging and arrow keys all end in add(), remove() or move(), which derive a complete new id
 * list from the stored one and write it through the notifier of deviceSettingsProvider. The sheet
 * listens to that provider and to keyBarKeysProvider, and a change in either runs refresh(), which
 * replaces the favourite rows and updates the chips. A row's index therefore stays fixed for its
 * life: a new order arrives as new rows.
 */
#include "ui/screens/session/key_bar_customise_sheet.h"

#include "ui/state/device_settings.h"
#include "ui/screens/session/key_bar_keycap.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qm {

// With a, b, c, d, moving 0 to 2 first leaves b, c, d and then gives b, c, a, d. A `from` outside
// the list returns it unchanged.
QStringList keyBarMoved(QStringList ids, int from, int to)
{
    if (from < 0 || from >= ids.size()) {
        return ids;
    }
    const QString id = ids.takeAt(from);
    // Clamped against the list already shortened by one, so a `to` equal to its size appends and
    // larger values do the same.
    ids.insert(std::clamp(to, 0, static_cast<int>(ids.size())), id);
    return ids;
}

namespace {

constexpr int kSheetWidth = 420;
constexpr int kHandleWidth = 40;
constexpr int kSidePad = 16;

QString familyTitle(const AppLocalizations& l10n, KeyBarFamily family)
{
    switch (family) {
    case KeyBarFamily::control: return l10n.keyBarFamilyControl();
    case KeyBarFamily::navigation: return l10n.keyBarFamilyNavigation();
    case KeyBarFamily::function: return l10n.keyBarFamilyFunction();
    case KeyBarFamily::symbols: return l10n.keyBarFamilySymbols();
    // Leaves the switch for the return below it, which also gives the function a result on every
    // path.
    case KeyBarFamily::shortcuts: break;
    }
    return l10n.keyBarFamilyShortcuts();
}

// The drag handle: an icon in a full-height strip, focusable so that the arrow keys move the row.
class DragHandle : public QmInteractive {
public:
    using QmInteractive::QmInteractive;
    QSize sizeHint() const override { return {kHandleWidth, 36}; }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const Qm q = qm(this);
        if (state.hovered || state.pressed) {
            p.fillRect(rect(), state.pressed ? q.colors.pressed() : q.colors.hover());
        }
        const int side = 20;
        KeyBarIcons::dragHandle().paint(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                                        q.colors.inkMuted);
    }
};

} // namespace

// ---- Favourite rows --------------------------------------------------------------------------

KeyBarFavoriteRow::KeyBarFavoriteRow(int index, KeyBarKey key, QWidget* parent)
    : QWidget(parent), index_(index), key_(std::move(key))
{
    setObjectName(QStringLiteral("keybar-fav-") + key_.id);
    const AppLocalizations& l10n = kitL10n(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, kSidePad - 6, 0);
    row->setSpacing(8);

    handle_ = new DragHandle(this);
    handle_->setObjectName(QStringLiteral("keybar-handle-") + key_.id);
    handle_->setSemanticLabel(keyBarLabel(l10n, key_) + QStringLiteral(" · ") + l10n.keyBarCustomizeHint());
    handle_->setHoverCursor(Qt::OpenHandCursor);
    // Enabled (focusable) through a long press that does nothing: dragging starts at the press.
    handle_->setOnLongPress([] {});
    handle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(handle_);

    auto* cap = new KeyBarKeyCap(key_, KeyBarKeyCap::Look::plain, this);
    cap->setObjectName(QStringLiteral("keybar-fav-cap-") + key_.id);
    // The cap is only a picture here: it takes neither mouse nor focus, leaving the handle and the
    // remove button as the row's controls.
    cap->setAttribute(Qt::WA_TransparentForMouseEvents);
    cap->setFocusable(false);
    row->addWidget(cap, 0, Qt::AlignVCenter);

    name_ = new QmElidedLabel(nameText(), [](const Qm& q) { return q.type.body(); }, this);
    // The ignored width hint keeps a long name from widening the row. The stretch gives the label
    // all remaining space, so even an empty name pushes the remove button to the right edge.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name_, 1);

    remove_ = new QmIconButton(QmIcons::close(), l10n.actionRemove(), this);
    remove_->setObjectName(QStringLiteral("keybar-remove-") + key_.id);
    remove_->setSize(36);
    remove_->setOnPressed([this] { Q_EMIT removePressed(); });
    row->addWidget(remove_);
}

QString KeyBarFavoriteRow::nameText() const
{
    // Only a key with both a hint and an icon gets a name beside its cap.
    if (key_.hint.isEmpty() || keyBarIcon(key_).isNull()) {
        return {};
    }
    return keyBarLabel(kitL10n(this), key_);
}

// Fades the raised background in or out, creating the animation on first use. Each run starts at
// the current liftT_, so a row released at 0.6 fades from 0.6 to 0 instead of jumping to 1 first.
void KeyBarFavoriteRow::setLifted(bool lifted)
{
    if (lifted_ == lifted) {
        return;
    }
    lifted_ = lifted;
    if (lift_ == nullptr) {
        lift_ = new QVariantAnimation(this);
        lift_->setEasingCurve(QEasingCurve::OutCubic);
        connect(lift_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            liftT_ = value.toDouble();
            update();
        });
    }
    lift_->stop();
    lift_->setDuration(qm(this).motion.duration(liftMs));
    lift_->setStartValue(liftT_);
    lift_->setEndValue(lifted ? 1.0 : 0.0);
    // A duration of zero means no animation, so the end state is set directly.
    if (lift_->duration() == 0) {
        liftT_ = lifted ? 1.0 : 0.0;
        update();
        return;
    }
    lift_->start();
}

void KeyBarFavoriteRow::paintEvent(QPaintEvent*)
{
    if (liftT_ <= 0.0) {
        return;
    }
    // Lifted onto an opaque surface while dragged, so that the rows it passes do not show through.
    const Qm q = qm(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity covers only this background; the child widgets paint themselves at full strength
    // above it.
    p.setOpacity(liftT_);
    p.setPen(QPen(q.colors.lineStrong(), 1));
    p.setBrush(q.colors.raised);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---- Favourites list -------------------------------------------------------------------------

KeyBarFavoritesList::KeyBarFavoritesList(std::vector<KeyBarKey> keys, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("keybar-favorites"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        const KeyBarKey key = keys[static_cast<size_t>(i)];
        auto* row = new KeyBarFavoriteRow(i, key, this);
        // The key is captured by value, so the connection does not depend on the constructor's
        // `keys`.
        connect(row, &KeyBarFavoriteRow::removePressed, this, [this, key] { Q_EMIT removeRequested(key.id); });
        // The handles' events are handled in the list, which knows all rows and whose coordinates
        // stay put while a row moves.
        row->handle()->installEventFilter(this);
        rows_.append(row);
    }
    place();
}

KeyBarFavoriteRow* KeyBarFavoritesList::row(const QString& id) const
{
    for (KeyBarFavoriteRow* r : rows_) {
        if (r->key().id == id) {
            return r;
        }
    }
    return nullptr;
}

int KeyBarFavoritesList::rowHeight() const
{
    return KeyBarFavoriteRow::rowHeight(qm(this).touch());
}

QSize KeyBarFavoritesList::sizeHint() const
{
    // Five rows take 180 px at a row height of 36 and 260 px at the touch height of 52. The fixed
    // vertical policy makes this the actual height.
    return {360, rowHeight() * static_cast<int>(rows_.size())};
}

void KeyBarFavoritesList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Puts each row in the slot of its index, except the dragged one, which follows the pointer. The
// other rows do not make room during a drag; the order changes only after the drop.
void KeyBarFavoritesList::place()
{
    const int h = rowHeight();
    for (int i = 0; i < rows_.size(); ++i) {
        KeyBarFavoriteRow* r = rows_[i];
        if (r == dragged_) {
            // The row's top is the pointer less the grab offset, kept inside the list. The inner
            // max() keeps the upper bound from going negative while the list is lower than one
            // row, since std::clamp needs ordered bounds.
            r->setGeometry(0, std::clamp(dragY_ - grabOffset_, 0, std::max(0, height() - h)), width(), h);
        } else {
            r->setGeometry(0, i * h, width(), h);
        }
    }
    // Raised last, so that the dragged row covers the ones it passes.
    if (dragged_) {
        dragged_->raise();
    }
}

// Rounds the dragged row's top to the nearest slot: at a height of 36, a top of 50 gives 1 and a
// top of 60 gives 2. The top is not limited to the list here, so the clamp maps a pointer far
// above or below to the first or last position.
int KeyBarFavoritesList::dropIndex() const
{
    const int h = rowHeight();
    const int top = dragY_ - grabOffset_;
    // Positions in the list without the dragged row.
    const int last = static_cast<int>(rows_.size()) - 1;
    // With no rows `last` is -1; max() keeps the clamp's bounds in order.
    return std::clamp(static_cast<int>(std::lround(static_cast<double>(top) / h)), 0, std::max(0, last));
}

void KeyBarFavoritesList::dragStart(KeyBarFavoriteRow* row, QPoint position)
{
    dragged_ = row;
    // Measured before place() moves anything, so the grabbed point stays under the pointer: a
    // press at y 80 on a row at 72 gives 8, and moving to 100 puts the top at 92.
    grabOffset_ = position.y() - row->y();
    dragY_ = position.y();
    row->setLifted(true);
    place();
}

void KeyBarFavoritesList::dragMove(QPoint position)
{
    if (!dragged_) {
        return;
    }
    dragY_ = position.y();
    place();
}

// Ends a drag and asks for the move if the slot changed. Without a drag it does nothing, so
// callers need not check first.
void KeyBarFavoritesList::dragEnd()
{
    if (!dragged_) {
        return;
    }
    KeyBarFavoriteRow* row = dragged_;
    const int from = row->index();
    const int to = dropIndex();
    // Cleared before place(), which then returns the row to its old slot. The new order appears
    // once the stored list has changed and the sheet has rebuilt the rows.
    dragged_ = nullptr;
    row->setLifted(false);
    place();
    if (from != to) {
        // Emitted last, with plain numbers, because the receiver may replace this list and its
        // rows.
        Q_EMIT moveRequested(from, to);
    }
}

bool KeyBarFavoritesList::eventFilter(QObject* watched, QEvent* event)
{
    auto* handle = qobject_cast<QWidget*>(watched);
    // A handle's parent is its row; other watched objects have no owner here and go to the base
    // class.
    KeyBarFavoriteRow* owner = handle ? qobject_cast<KeyBarFavoriteRow*>(handle->parentWidget()) : nullptr;
    if (owner == nullptr) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Mapped through global coordinates because the handle moves along with its row, which
            // would shift positions measured in the handle itself.
            dragStart(owner, mapFromGlobal(mouse->globalPosition().toPoint()));
        }
        // Mouse events are not consumed: they also reach the handle, which draws its own hovered
        // and pressed look.
        break;
    }
    case QEvent::MouseMove:
        if (dragged_) {
            dragMove(mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()));
        }
        break;
    case QEvent::MouseButtonRelease:
        dragEnd();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int from = owner->index();
        // `to` counts without the moved key, so one step is from - 1 or from + 1: Down on index 2
        // takes the key out and puts it back at 3, behind its former neighbour. The event is
        // consumed when a move is requested; at either end of the list it passes on.
        if (key == Qt::Key_Up && from > 0) {
            Q_EMIT moveRequested(from, from - 1);
            return true;
        }
        if (key == Qt::Key_Down && from + 1 < rows_.size()) {
            Q_EMIT moveRequested(from, from + 1);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Sheet -----------------------------------------------------------------------------------

KeyBarCustomizeSheet::KeyBarCustomizeSheet(providers::ProviderContainer& container, bool fitHeight, QWidget* parent)
    : QWidget(parent), container_(container), fitHeight_(fitHeight)
{
    setObjectName(QStringLiteral("keybar-customize"));
    const AppLocalizations& l10n = kitL10n(this);
    // The column lives in an inner widget: a layout of the sheet's own would answer for its
    // height, and the scroll area in it knows no height for a width.
    inner_ = new QWidget(this);
    auto* column = new QVBoxLayout(inner_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QmSheetHeader(l10n.keyBarCustomize(), l10n.keyBarCustomizeHint(), [this] { Q_EMIT closeRequested(); }, {},
                                inner_);
    column->addWidget(header_);

    scroll_ = new QScrollArea(inner_);
    scroll_->setObjectName(QStringLiteral("keybar-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body follows the viewport's width, so the chips wrap anew when the sheet is resized.
    scroll_->setWidgetResizable(true);
    body_ = new QWidget();
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(kSidePad, 4, kSidePad, 16);
    body->setSpacing(0);

    body->addWidget(new QmSectionTitle(l10n.keyBarFavorites(), true, nullptr, body_));
    // A fixed place in the column where refresh() exchanges the rows for the empty hint and back
    // without disturbing what lies around it.
    auto* slot = new QWidget(body_);
    favoritesSlot_ = new QVBoxLayout(slot);
    favoritesSlot_->setContentsMargins(0, 0, 0, 0);
    favoritesSlot_->setSpacing(0);
    body->addWidget(slot);

    restore_ = new QmLinkButton(l10n.keyBarRestoreDefault(), body_);
    restore_->setObjectName(QStringLiteral("keybar-restore"));
    // Kept for the sheet's life, like the chips' taps below: refresh() greys out what does not apply.
    restore_->setOnPressed([this] { restore(); });
    auto* restoreRow = new QHBoxLayout();
    restoreRow->setContentsMargins(0, 10, 0, 0);
    restoreRow->addWidget(restore_);
    restoreRow->addStretch(1);
    body->addLayout(restoreRow);

    body->addWidget(new QmSectionTitle(l10n.keyBarAddKeys(), false, nullptr, body_));
    for (KeyBarFamily family : {KeyBarFamily::control, KeyBarFamily::navigation, KeyBarFamily::function,
                                KeyBarFamily::symbols, KeyBarFamily::shortcuts}) {
        auto* title = new QmElidedLabel(familyTitle(l10n, family), [](const Qm& q) { return q.type.smallMuted(); }, body_);
        title->setContentsMargins(0, 6, 0, 6);
        body->addWidget(title);
        auto* flow = new QWidget(body_);
        auto* wrap = new QmWrapLayout(flow, 6, Qt::AlignLeft | Qt::AlignVCenter);
        // Chips are created once for every key of the family, shown or not; later only their state
        // changes.
        for (const KeyBarKey& key : KeyBarKeys::family(family)) {
            auto* chip = new KeyBarKeyCap(key, KeyBarKeyCap::Look::chip, flow);
            chip->setObjectName(QStringLiteral("keybar-add-") + key.id);
            chip->setOnTap([this, id = key.id] { add(id); });
            wrap->addWidget(chip);
            chips_.append(chip);
        }
        body->addWidget(flow);
        body->addSpacing(6);
    }
    scroll_->setWidget(body_);
    // Must follow setWidget(), which turns on the body's background fill. With both fills off, the
    // surface painted by the sheet shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    // Both sources matter: the rows and chips depend on the keys shown, the restore button on
    // whether the settings hold a list of the user's own. refresh() reads everything anew, so
    // running it twice for one change gives the same result.
    const auto changed = [this](const auto&, const auto&) { refresh(); };
    subs_.push_back(container_.listen(keyBarKeysProvider, changed));
    subs_.push_back(container_.listen(deviceSettingsProvider, changed));
    refresh();
}

// Read from the provider rather than from the rows, so each edit starts from the current state.
QStringList KeyBarCustomizeSheet::shownIds() const
{
    QStringList ids;
    for (const KeyBarKey& key : container_.read(keyBarKeysProvider)) {
        ids.append(key.id);
    }
    return ids;
}

KeyBarKeyCap* KeyBarCustomizeSheet::chip(const QString& id) const
{
    for (KeyBarKeyCap* c : chips_) {
        if (c->key().id == id) {
            return c;
        }
    }
    return nullptr;
}

// Brings the whole sheet in line with the providers. The favourites are rebuilt from scratch,
// while chips and restore button are kept and updated.
void KeyBarCustomizeSheet::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    const std::vector<KeyBarKey> keys = container_.read(keyBarKeysProvider);
    const QStringList ids = shownIds();

    // Keep the focus on the same kind of control when a row it sat in is rebuilt.
    QString focusName;
    // Noted before the old rows go. Object names contain the key's id, so the focus follows the
    // key and not the position: pressing Down repeatedly on a handle keeps moving the same key.
    if (QWidget* focused = QApplication::focusWidget(); focused && favorites_ && favorites_->isAncestorOf(focused)) {
        focusName = focused->objectName();
    }
    // Both pointers are cleared whichever view comes next, so that favorites() and emptyHint()
    // give null for the one not shown.
    retireView(favorites_);
    favorites_ = nullptr;
    retireView(emptyHint_);
    emptyHint_ = nullptr;
    if (keys.empty()) {
        auto* hint = new QmElidedLabel(l10n.keyBarEmptyHint(), [](const Qm& q) { return q.type.smallMuted(); });
        hint->setObjectName(QStringLiteral("keybar-empty"));
        hint->setContentsMargins(kSidePad, 4, 0, 4);
        emptyHint_ = hint;
        favoritesSlot_->addWidget(emptyHint_);
    } else {
        // Created without a parent; adding it to the slot's layout gives it one.
        favorites_ = new KeyBarFavoritesList(keys);
        connect(favorites_, &KeyBarFavoritesList::removeRequested, this, [this](const QString& id) { remove(id); });
        connect(favorites_, &KeyBarFavoritesList::moveRequested, this, [this](int from, int to) { move(from, to); });
        favoritesSlot_->addWidget(favorites_);
        if (!focusName.isEmpty()) {
            // Finds nothing when the key was just removed; the focus is then not set here.
            if (auto* again = favorites_->findChild<QWidget*>(focusName)) {
                again->setFocus(Qt::OtherFocusReason);
            }
        }
    }

    // Tests for presence, not content: a stored list that is empty is also a choice, so the
    // default can be restored from an empty bar.
    const bool ownChoice = container_.read(deviceSettingsProvider).keyBarKeyIds.has_value();
    restore_->setSurfaceEnabled(ownChoice);

    for (KeyBarKeyCap* c : chips_) {
        const bool inBar = ids.contains(c->key().id);
        c->setMuted(inBar);
        c->setSelected(inBar);
        // add() appends without looking for duplicates, so the chip of a key already in the bar is
        // disabled.
        c->setSurfaceEnabled(!inBar);
    }
    // The number of rows may have changed, so the body takes its new size and the parent is told
    // to ask for the sheet's size again.
    body_->adjustSize();
    updateGeometry();
}

// Appends the key at the end of the bar. The id is taken by value so that the coroutine holds its
// own copy; the view changes only through the listeners.
QCoro::Task<> KeyBarCustomizeSheet::add(QString id)
{
    QStringList ids = shownIds();
    ids.append(id);
    co_await container_.notifier(deviceSettingsProvider).setKeyBarKeys(ids);
}

QCoro::Task<> KeyBarCustomizeSheet::remove(QString id)
{
    QStringList ids = shownIds();
    // An id that is not in the list leaves it as it was, and it is still written.
    ids.removeAll(id);
    co_await container_.notifier(deviceSettingsProvider).setKeyBarKeys(ids);
}

// Both positions refer to the order shown, with `to` counted as keyBarMoved() expects.
QCoro::Task<> KeyBarCustomizeSheet::move(int from, int to)
{
    const QStringList ids = keyBarMoved(shownIds(), from, to);
    co_await container_.notifier(deviceSettingsProvider).setKeyBarKeys(ids);
}

QCoro::Task<> KeyBarCustomizeSheet::restore()
{
    co_await container_.notifier(deviceSettingsProvider).resetKeyBarKeys();
}

// Adds the header's height to that of the full body, asking the body's layout directly because the
// scroll area would not answer for its content. The chips wrap, so a narrower width gives a taller
// result.
int KeyBarCustomizeSheet::heightForWidth(int width) const
{
    QLayout* layout = body_->layout();
    const int bodyHeight = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const int headerHeight = header_->sizeHint().height();
    return headerHeight + bodyHeight;
}

QSize KeyBarCustomizeSheet::sizeHint() const
{
    // A bottom sheet spans the screen; its list takes only the height it needs.
    const int width = fitHeight_ ? 4096 : kSheetWidth;
    // The bottom sheet's height is worked out for a width of 400, not for the 4096 it asks for: at
    // that width the chips would need fewer lines and the height would come out too small.
    return {width, heightForWidth(fitHeight_ ? 400 : kSheetWidth)};
}

void KeyBarCustomizeSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Set by hand, as the sheet has no layout of its own.
    inner_->setGeometry(rect());
}

void KeyBarCustomizeSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qm(this).colors.surface);
}

QCoro::Task<> showKeyBarCustomizeSheet(QWidget* context, providers::ProviderContainer& container)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a window there is nothing to open over, and the task completes at once.
    if (window == nullptr) {
        co_return;
    }
    // One test decides both side and height: at 599 px the sheet comes from the bottom and fits
    // its content, at 600 px it stands at the right with its fixed width.
    const bool wide = window->width() >= 600;
    QmSheetOptions options;
    options.side = wide ? QmSheetSide::right : QmSheetSide::bottom;
    options.width = kSheetWidth;
    // The builder holds a pointer to the caller's container, which must exist for as long as the
    // sheet is open.
    providers::ProviderContainer* ref = &container;
    QmRouteBuilder builder = [ref, wide](QmRoute& route) -> QWidget* {
        auto* sheet = new KeyBarCustomizeSheet(*ref, !wide);
        // The route is the connection's context, so the captured reference is not used after the
        // route is destroyed.
        QObject::connect(sheet, &KeyBarCustomizeSheet::closeRequested, &route, [&route] { route.pop(); });
        return sheet;
    };
    co_await showQmSheet<bool>(context, builder, options);
}

} // namespace qm

/*
 * Builds the editor's left column: a tab bar, the body of the chosen tab and, unless the column
 * fills the width, a strip that resizes it. Tab, width and pins are held in providers rather than
 * in the widgets. A click or drag goes to a notifier, and the listeners set up in the constructors
 * then redraw what changed. Above the explorer sits the pin list, whose rows report a drop by
 * position and are made anew after it. Opening a pin and making files or folders leave the sidebar
 * as signals for its owner to act on.
 */
#include "ui/screens/editor/editor_sidebar.h"

#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/kit/brand_marks.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/common/dialog_card.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

QmIcon newFileIcon()
{
    return QmIcon::stroked(QStringLiteral("M14 3H6v18h12V7zM14 3v4h4M12 11v6M9 14h6"));
}
QmIcon newFolderIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3zM12 11v5M9.5 13.5h5"));
}

// The 6 px strip right of the sidebar that changes its width.
class SidebarHandle final : public QWidget {
public:
    SidebarHandle(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container)
    {
        setObjectName(QStringLiteral("editor-sidebar-handle"));
        setFixedWidth(6);
        setCursor(Qt::SizeHorCursor);
        // The strip paints nothing itself, so what lies behind it shows through.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // Global coordinates are needed because the strip moves along with the width it changes; a
    // position local to it would shift under the pointer.
    void mousePressEvent(QMouseEvent* event) override { lastX_ = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const double x = event->globalPosition().x();
        // Passes on the step since the last event, not the whole distance: from 300 to 307 it
        // sends 7, and lastX_ becomes 307 so that the next move starts from there.
        container_.notifier(editorSidebarWidthProvider).dragBy(x - lastX_);
        lastX_ = x;
    }
    // While dragging, the width goes through dragBy(); commit() comes once, on release.
    void mouseReleaseEvent(QMouseEvent*) override { container_.notifier(editorSidebarWidthProvider).commit(); }

private:
    providers::ProviderContainer& container_;
    double lastX_ = 0;
};

// A pin's row: tapped to open it, or dragged from anywhere on it to another place in the list.
class PinRow final : public QmInteractive {
public:
    // `index` is the row's place when the list was built. It is never renumbered, so the rows have
    // to be built anew after a reorder.
    PinRow(int index, std::function<void(int, int)> dropped, QWidget* parent)
        : QmInteractive(parent), index_(index), dropped_(std::move(dropped))
    {
    }

    int index() const { return index_; }

protected:
    // The base class gets the press as well, since it may still turn out to be a tap.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            pressing_ = true;
            pressAt_ = e->globalPosition().toPoint();
            // How far below the row's top it was grabbed. topUnder() takes it off again, so the
            // row doesn't jump to the pointer when the drag begins.
            grabY_ = static_cast<int>(e->position().y());
        }
        QmInteractive::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Until the pointer has gone the platform's drag distance, the moves belong to the base
        // class and the press can still end as a tap.
        if (pressing_ && !dragging_ &&
            (e->globalPosition().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            // The rows are siblings, and without this the later ones would be painted over the
            // dragged one.
            raise();
        }
        if (!dragging_) {
            QmInteractive::mouseMoveEvent(e);
            return;
        }
        // Moves the row by hand, outside the layout, and only up or down. The other rows stay put
        // until the drop.
        move(x(), topUnder(e->globalPosition()));
        // Past the list's cap the rows scroll along with the dragged one.
        for (QWidget* w = parentWidget()->parentWidget(); w != nullptr; w = w->parentWidget()) {
            // Stops at the nearest scroll area above the list; the zero margins make it scroll
            // just far enough to show the row.
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(this, 0, 0);
                break;
            }
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Read before the flags are cleared below. They are cleared before the callback because a
        // drop can rebuild the list this row is in.
        const bool dropping = dragging_ && e->button() == Qt::LeftButton;
        pressing_ = false;
        dragging_ = false;
        if (!dropping) {
            QmInteractive::mouseReleaseEvent(e);
            return;
        }
        // No tap after a drag; the list is built anew by the drop.
        // Let go past either end, it goes to that end.
        dropped_(index_, topUnder(e->globalPosition(), false) + height() / 2);
    }

private:
    // Where the row's top follows the pointer in the list; kept inside the list where it is shown.
    int topUnder(const QPointF& global, bool inside = true) const
    {
        const QWidget* list = parentWidget();
        // With the pointer 100 px down the list and the row grabbed 12 px below its top, the top
        // belongs at 88.
        const int y = list->mapFromGlobal(global).toPoint().y() - grabY_;
        // A list of 210 px with rows of 42 keeps the top within 0 to 168. The inner max keeps the
        // upper bound from falling below 0, which std::clamp does not allow.
        return inside ? std::clamp(y, 0, std::max(0, list->height() - height())) : y;
    }

    int index_;
    std::function<void(int, int)> dropped_;
    bool pressing_ = false;
    bool dragging_ = false;
    QPoint pressAt_;
    int grabY_ = 0;
};

} // namespace

EditorFavoritesPanel::EditorFavoritesPanel(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("editor-favorites"));
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    subscriptions_.push_back(container_.listen(editorFavoritesProvider, [this](const auto&, const auto&) { rebuild(); }));
    rebuild();
}

// Makes the whole panel anew from the current pins; no row is updated in place. It runs at the
// start, when the pins change, and after a drop that changes nothing.
void EditorFavoritesPanel::rebuild()
{
    // Has to be read before the rows are cleared, as the old scroll area goes with them.
    const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
    // Stays null when there are no pins, so the next rebuild starts from the top instead of
    // reading a removed widget.
    scroll_ = nullptr;
    clearEditorRows(rows_);
    const std::vector<EditorPin> pins = container_.read(editorFavoritesProvider);
    setVisible(!pins.empty());
    if (pins.empty()) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 16, 4);
    headerRow->addWidget(new QmElidedLabel(l10n.editorFavorites(), [](const Qm& q) { return q.type.label(); }, header));
    rows_->addWidget(header);
    auto* list = new QWidget();
    auto* listRows = new QVBoxLayout(list);
    listRows->setContentsMargins(0, 0, 0, 0);
    listRows->setSpacing(0);
    const int rowHeight = qm(this).touch() ? 50 : 42;
    auto vault = container_.read(vaultProvider);
    for (int index = 0; index < static_cast<int>(pins.size()); ++index) {
        // A copy, because the handlers below keep the pin after `pins` has gone out of scope.
        const EditorPin pin = pins[static_cast<size_t>(index)];
        std::optional<QString> hostLabel;
        if (pin.hostId && vault) {
            if (auto host = vault->byId<HostItem>(*pin.hostId)) {
                hostLabel = host->label;
            }
        }
        // True for a pin whose host can't be found, also when there is no vault to look in. Such a
        // row is muted, shows "? · /srv" instead of "web · /srv" and can't be tapped, but can
        // still be unpinned.
        const bool hostGone = pin.hostId && !hostLabel;
        const QString detail = pin.hostId ? hostLabel.value_or(QStringLiteral("?")) + QStringLiteral(" \u00b7 ") + pin.path
                                          : pin.path;
        auto* row = new PinRow(index, [this](int from, int y) { dropped(from, y); }, list);
        row->setObjectName(QStringLiteral("editor-pin-") + pin.key());
        row->setSemanticLabel(pin.name());
        row->setFixedHeight(rowHeight);
        row->setBuilder([row, pin, detail, hostGone](QPainter& p, const QRectF& r, const QmInteractionState& state) {
            const Qm t = qm(row);
            if (state.hovered) {
                p.fillRect(r, t.colors.hover());
            }
            QmTextStyle name = t.type.small();
            name.font.setPixelSize(t.touch() ? 15 : 13);
            // 38 px: the left margin of 16, the glyph's 14 and a gap of 8. The glyph painted below
            // uses the same 16 and 14.
            const qreal x = 16 + 14 + 8;
            const qreal w = std::max<qreal>(0, r.width() - x - 12);
            paintElidedText(p, QRectF(x, 4, w, r.height() / 2 - 2), name, hostGone ? t.colors.inkMuted : t.colors.ink,
                            pin.name(), Qt::AlignLeft | Qt::AlignVCenter);
            paintElidedText(p, QRectF(x, r.height() / 2, w, r.height() / 2 - 4), t.type.monoSmall(), t.colors.inkMuted,
                            detail, Qt::AlignLeft | Qt::AlignVCenter);
            const QmIcon glyph = pin.hostId ? QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3z"))
                                            : QmIcon::stroked(QStringLiteral("M4 5h16v10H4zM9 19h6M12 15v4"));
            glyph.paint(p, QRectF(16, r.height() / 2 - 7, 14, 14), t.colors.inkMuted);
        });
        if (!hostGone) {
            row->setOnTap([this, pin] { Q_EMIT pinOpened(pin); });
        }
        row->setOnSecondaryTap([this, pin, row] {
            QmMenuItems<QString> items;
            items.append(QmMenuItem<QString>{QStringLiteral("unpin"), QmMenuEntry{kitL10n(this).editorUnpinFolder()}});
            auto& favorites = container_.notifier(editorFavoritesProvider);
            // The coroutine takes everything as parameters and captures nothing. Parameters are
            // kept in its frame, while captures would vanish with this temporary lambda at the
            // first wait.
            [](QPointer<QWidget> self, QmMenuItems<QString> items, QPoint at, EditorPin pin,
               EditorFavorites* favorites) -> QCoro::Task<> {
                const std::optional<QString> picked = co_await showQmMenu<QString>(self, items, at);
                // The row may have been removed while the menu was open; the pick is then dropped.
                if (picked && self) {
                    co_await favorites->unpin(pin);
                }
            }(row, items, row->mapToGlobal(QPoint(row->width() / 2, row->height())), pin, &favorites);
        });
        listRows->addWidget(row);
    }
    scroll_ = rowsScroller(list);
    scroll_->setParent(this);
    scroll_->setObjectName(QStringLiteral("editor-favorites-list"));
    // With rows of 42 px, five pins take 210 and fit; six would need 252, so the list stops at 220
    // and scrolls.
    scroll_->setFixedHeight(std::min(kListCap, rowHeight * static_cast<int>(pins.size())));
    rows_->addWidget(scroll_);
    scroll_->verticalScrollBar()->setValue(scrolled);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // A plain QWidget paints no background by itself; this fills it with the palette's Window
    // colour set below.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, qm(this).colors.line);
    divider->setPalette(palette);
    rows_->addWidget(divider);
}

// `y` is in the list's coordinates and may lie above or below it, which gives the first or last
// place.
void EditorFavoritesPanel::dropped(int from, int y)
{
    // The final index: the other rows whose centre lies above the dropped row's.
    int to = 0;
    // The dragged row is left out of the count, so the result is its place once taken out and put
    // back. With four rows of 42 px, row 0 dropped with its centre at 110 passes the centres at 63
    // and 105 and goes to 2.
    for (const PinRow* row : scroll_->widget()->findChildren<PinRow*>(Qt::FindDirectChildrenOnly)) {
        if (row->index() != from && row->y() + row->height() / 2 < y) {
            ++to;
        }
    }
    // The pins don't change here, so no listener would fire, yet the row still stands where the
    // drag left it.
    if (to == from) {
        rebuild(); // back into its place
        return;
    }
    // Not awaited: a QCoro task starts at once and runs on without its Task object. The new order
    // comes back through the panel's subscription.
    [[maybe_unused]] QCoro::Task<> moving = container_.notifier(editorFavoritesProvider).reorder(from, to);
}

EditorSidebar::EditorSidebar(providers::ProviderContainer& container, Content content, bool fullWidth, QWidget* parent)
    : QWidget(parent), container_(container), content_(std::move(content)), fullWidth_(fullWidth)
{
    setObjectName(QStringLiteral("editor-sidebar"));
    const AppLocalizations& l10n = kitL10n(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column_ = new QWidget(this);
    auto* column = new QVBoxLayout(column_);
    // The free pixel on the right is where paintEvent() draws the border; the column's children
    // would otherwise cover it.
    column->setContentsMargins(0, 0, fullWidth_ ? 0 : 1, 0);
    column->setSpacing(0);
    QmIcon github([](QPainter& p, const QRectF& r, const QColor& color) { paintBrandMark(p, r, BrandMark::github, color); });
    // The index is cast to EditorSidebarTab below and back in showTab(), so the order of the tabs
    // has to match the values of that enum.
    tabs_ = new QmTabs({QmTab{l10n.editorSidebarExplorer(), {}}, QmTab{l10n.editorSidebarServers(), {}},
                        QmTab{l10n.editorSidebarGithub(), github}},
                       0, column_);
    tabs_->setObjectName(QStringLiteral("editor-sidebar-tabs"));
    tabs_->setFixedHeight(qm(this).touch() ? 52 : 44);
    // Writes the choice to the provider and nothing more; the body changes when the listener below
    // calls showTab().
    tabs_->setOnChanged([this](int index) {
        container_.notifier(editorSidebarTabProvider).select(static_cast<EditorSidebarTab>(index));
    });
    column->addWidget(tabs_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_, 1);
    row->addWidget(column_, fullWidth_ ? 1 : 0);
    // At full width there is nothing to drag, and handle() returns null.
    if (!fullWidth_) {
        handle_ = new SidebarHandle(container_, this);
        row->addWidget(handle_);
        column_->setFixedWidth(static_cast<int>(container_.read(editorSidebarWidthProvider)));
        subscriptions_.push_back(container_.listen(editorSidebarWidthProvider, [this](const auto&, const double& width) {
            column_->setFixedWidth(static_cast<int>(std::lround(width)));
        }));
    }
    subscriptions_.push_back(container_.listen(editorSidebarTabProvider, [this](const auto&, const auto&) { showTab(); }));
    showTab();
}

// Clears the body and builds the current tab from scratch, so widgets of the tab left behind keep
// no state.
void EditorSidebar::showTab()
{
    clearEditorRows(body_);
    const EditorSidebarTab tab = container_.read(editorSidebarTabProvider);
    // Brings the bar in line when the tab was changed elsewhere than by a click on it.
    tabs_->setIndex(static_cast<int>(tab));
    const AppLocalizations& l10n = kitL10n(this);
    std::function<QWidget*(QWidget*)> make;
    if (tab == EditorSidebarTab::explorer) {
        auto* actions = new QWidget(column_);
        actions->setObjectName(QStringLiteral("editor-explorer-actions"));
        auto* actionsRow = new QHBoxLayout(actions);
        actionsRow->setContentsMargins(12, 8, 12, 8);
        actionsRow->setSpacing(8);
        auto* newFile = new QmButton(l10n.editorNewFile(), QmButtonVariant::secondary, actions);
        newFile->setObjectName(QStringLiteral("editor-new-file"));
        newFile->setIcon(newFileIcon());
        newFile->setExpand(true);
        newFile->setOnPressed([this] { Q_EMIT newFileAsked(); });
        auto* newFolder = new QmIconButton(newFolderIcon(), l10n.actionNewFolder(), actions);
        newFolder->setObjectName(QStringLiteral("editor-new-folder"));
        newFolder->setSize(qm(this).touch() ? 40 : 28);
        newFolder->setOnPressed([this] { Q_EMIT newFolderAsked(); });
        actionsRow->addWidget(newFile, 1);
        actionsRow->addWidget(newFolder);
        body_->addWidget(actions);
        auto* favorites = new EditorFavoritesPanel(container_, column_);
        connect(favorites, &EditorFavoritesPanel::pinOpened, this, &EditorSidebar::pinOpened);
        body_->addWidget(favorites);
        make = content_.explorer;
    } else {
        make = tab == EditorSidebarTab::servers ? content_.servers : content_.github;
    }
    // A factory may be unset or return null. The stretch then takes up the space and keeps the
    // explorer's actions and pins at the top.
    if (QWidget* shown = make ? make(column_) : nullptr) {
        body_->addWidget(shown, 1);
    } else {
        body_->addStretch(1);
    }
}

void EditorSidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmColors c = qm(this).colors;
    const QRect col = column_->geometry();
    p.fillRect(col, c.surface);
    // Has to equal the fixed height given to the tabs in the constructor, so that the line falls
    // on the bar's last pixel row.
    const int bar = qm(this).touch() ? 52 : 44;
    p.fillRect(QRect(col.left(), bar - 1, col.width(), 1), c.line);
    if (!fullWidth_) {
        // QRect::right() is the last column inside the rectangle: a column 280 px wide at 0 gets
        // its line at 279, in the margin left free for it.
        p.fillRect(QRect(col.right(), 0, 1, height()), c.line);
    }
}

} // namespace qm

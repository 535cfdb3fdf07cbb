/*
 * Shows the host's trash as a list with a restore and a delete button on its rows, and lets the
 * user empty it. load fetches the items, and showState puts the matching page on the stack: error,
 * skeleton, empty text or list. Restoring, deleting and emptying run as coroutines that call the
 * browser, say the result in a toast and load again after success. They share the alive flag,
 * which the destructor clears, and check it after a wait before they touch the view.
 */
#include "ui/screens/files/trash_view.h"
#include "ui/kit/outside_text.h"

#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/files/files_glyphs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qm {

namespace {

// A file leaves the switch by break and shares the last return, so a value outside the enum is
// drawn as a file too. With no default, compilers can warn when a kind is added and not handled.
QmIcon kindGlyph(TrashKind kind)
{
    switch (kind) {
    case TrashKind::directory: return FilesGlyphs::folder();
    case TrashKind::symlink: return FilesGlyphs::link();
    case TrashKind::file: break;
    }
    return FilesGlyphs::file();
}

// Two buttons of kButtonSide with 4 between them take 2 * 26 + 4 = 56 of this width.
constexpr int kActionsWidth = 76;
constexpr int kButtonSide = 26;

} // namespace

TrashView::TrashView(std::shared_ptr<PaneSftpBrowser> browser, QWidget* parent) : QWidget(parent), browser_(std::move(browser))
{
    setObjectName(QStringLiteral("trash-view"));
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new FilesRuledBar(this);
    header->setFixedHeight(tokens.touch() ? 52 : 44);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 12, 1);
    row->setSpacing(8);
    auto* back = new QmIconButton(FilesGlyphs::back(), l10n.sftpTitle(), header);
    back->setObjectName(QStringLiteral("trash-back"));
    back->setSize(tokens.touch() ? 40 : 28);
    back->setOnPressed([this] { Q_EMIT backPressed(); });
    row->addWidget(back);
    auto* icon = new QmIconView(QmIcons::bin(), 16, header);
    icon->setObjectName(QStringLiteral("trash-icon"));
    row->addWidget(icon);
    row->addWidget(new QmElidedLabel(l10n.trashTitle(), tokens.type.bodyStrong(), header));
    QmTextStyle countStyle = tokens.type.smallMuted();
    countStyle.font.setPixelSize(11);
    count_ = new QmElidedLabel(QString(), countStyle, header);
    count_->setObjectName(QStringLiteral("trash-count"));
    row->addWidget(count_, 1);
    emptyButton_ = new QmButton(l10n.trashEmptyAction(), QmButtonVariant::secondary, header);
    emptyButton_->setObjectName(QStringLiteral("trash-empty"));
    emptyButton_->setSmall(!tokens.touch());
    row->addWidget(emptyButton_);
    outer->addWidget(header);

    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    list_ = new QmDenseList<TrashItem>([](const TrashItem& item) { return item.id; }, body);
    list_->setObjectName(QStringLiteral("trash-list"));
    list_->setAccessibleName(l10n.trashTitle());
    list_->setMultiSelect(false);
    // The actions column has no painter: it keeps room free for the real buttons that
    // placeRowButtons lays over the rows.
    list_->setColumns({
        QmColumn<TrashItem>{
            QStringLiteral("name"), l10n.colName(),
            [](QPainter& p, const QRectF& r, const TrashItem& item, const QmCellState& s) {
                const Qm t = qm(s.list);
                kindGlyph(item.kind).paint(p, QRectF(r.left(), r.center().y() - 7.5, 15, 15), t.colors.inkMuted);
                // The text starts after 15 for the glyph and 8 for the gap. The two lines halve
                // the row: at a height of 44 the name takes 2 to 23 and the origin 23 to 44,
                // measured from the row's top.
                const QRectF text(r.left() + 23, r.top(), r.width() - 23, r.height());
                const QmTextStyle mono = t.type.monoSmall();
                p.setFont(mono.font);
                p.setPen(t.colors.ink);
                const QRectF top(text.left(), text.top() + 2, text.width(), text.height() / 2 - 1);
                p.drawText(top, Qt::AlignLeft | Qt::AlignBottom,
                           QFontMetrics(mono.font).elidedText(item.name, Qt::ElideRight, int(top.width())));
                QFont small = t.type.small().font;
                small.setPixelSize(11);
                p.setFont(small);
                p.setPen(t.colors.inkMuted);
                const QString origin = item.originalPath.value_or(kitL10n(s.list).trashUnknownOrigin());
                const QRectF bottom(text.left(), text.center().y() + 1, text.width(), text.height() / 2 - 1);
                p.drawText(bottom, Qt::AlignLeft | Qt::AlignTop,
                           QFontMetrics(small).elidedText(origin, Qt::ElideRight, int(bottom.width())));
            },
            std::nullopt, 4},
        QmColumn<TrashItem>{
            QStringLiteral("size"), l10n.sftpSize(),
            [](QPainter& p, const QRectF& r, const TrashItem& item, const QmCellState& s) {
                if (item.kind != TrashKind::file) {
                    return;
                }
                const Qm t = qm(s.list);
                p.setFont(t.type.small().font);
                p.setPen(t.colors.inkMuted);
                p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, humanSize(static_cast<qint64>(item.size)));
            },
            72, 1, {}, true},
        QmColumn<TrashItem>{
            QStringLiteral("at"), l10n.trashDeletedAt(),
            [](QPainter& p, const QRectF& r, const TrashItem& item, const QmCellState& s) {
                const Qm t = qm(s.list);
                p.setFont(t.type.small().font);
                p.setPen(t.colors.inkMuted);
                p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shortDateTime(item.trashedAt));
            },
            100, 1, {}, false, deletedColumnMinWidth},
        QmColumn<TrashItem>{QStringLiteral("actions"), QString(), {}, kActionsWidth, 1, {}, true},
    });
    // The view owns the selection: it keeps the set the list reports and hands it back. showState
    // needs that copy to drop ids that are gone after a load.
    list_->setOnSelectionChanged([this](const QSet<QString>& selected) {
        selection_ = selected;
        list_->setSelected(selection_);
    });
    list_->setOnContextMenu([this](const TrashItem& item, QPoint at) { rowMenu(item, at); });
    list_->setOnLongPress([this](const TrashItem& item, QPoint at) { rowMenu(item, at); });
    // The row buttons are children of the viewport and not part of the list's own painting, so
    // resizes, caught by the filter, and scrolling both have to move them.
    list_->viewport()->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRowButtons(); });
    stack_->addWidget(list_);
    outer->addWidget(body, 1);

    // The tasks returned here and by load are dropped; a QCoro task starts at the call and goes on
    // without its handle.
    emptyButton_->setOnPressed([this] { emptyAll(); });
    load();
}

// Coroutines still waiting hold their own copy of the pointer, so they can read the flag after the
// view's members are gone.
TrashView::~TrashView() { *alive_ = false; }

quint64 TrashView::totalSize(const std::vector<TrashItem>& items)
{
    quint64 total = 0;
    for (const TrashItem& item : items) {
        total += item.size;
    }
    return total;
}

TrashView::Body TrashView::body() const
{
    // The error comes first because items_ is unset after a failed load as well; the other way
    // round a failure would look like loading without end.
    if (error_) {
        return Body::error;
    }
    if (!items_) {
        return Body::loading;
    }
    return items_->empty() ? Body::empty : Body::list;
}

QCoro::Task<void> TrashView::load()
{
    // Kept for the call under way, even when the view goes meanwhile.
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::shared_ptr<bool> alive = alive_;
    // Clearing both first makes showState put up the skeleton, also on a retry after an error. One
    // of the two handlers then sets items_ or error_, and the second showState shows which.
    items_.reset();
    error_ = nullptr;
    showState();
    auto listing = browser->listTrash();
    auto settling = settle([alive] { return *alive; }, std::move(listing),
                           [this](std::vector<TrashItem> loaded) { items_ = std::move(loaded); },
                           [this](const Failure& failure) { error_ = failure.error(); });
    const bool shown = co_await settling;
    if (shown) {
        showState();
    }
}

void TrashView::showState()
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool filled = items_ && !items_->empty();
    emptyButton_->setSurfaceEnabled(filled);
    count_->setText(filled ? l10n.trashCount(static_cast<qint64>(items_->size())) : QString());
    if (state_) {
        stack_->removeWidget(state_);
        // deleteLater and not delete: the retry button belongs to this widget, and its press leads
        // through load to here while its handler is still running.
        state_->deleteLater();
        state_ = nullptr;
    }
    // placeRowButtons makes buttons when it finds none, so clearing them here is what gives newly
    // loaded items their buttons; the old handlers hold the old items.
    qDeleteAll(rowButtons_);
    rowButtons_.clear();
    switch (body()) {
    case Body::error:
        state_ = new QmErrorState(l10n.errorTitle(), fileFailureText(error_), l10n.actionRetry(), [this] { load(); });
        break;
    case Body::loading: state_ = new QmSkeletonRows(5, l10n.loading()); break;
    case Body::empty:
        state_ = new QmEmptyState({.title = l10n.trashEmptyTitle(), .body = l10n.trashEmptyBody()});
        break;
    case Body::list: {
        QmListGroup<TrashItem> group;
        group.id = QStringLiteral("all");
        group.items = QList<TrashItem>(items_->begin(), items_->end());
        // Ids no longer in the trash drop out of the selection: with b selected and then restored,
        // the selection becomes empty after the load.
        QSet<QString> kept;
        for (const TrashItem& item : *items_) {
            if (selection_.contains(item.id)) {
                kept.insert(item.id);
            }
        }
        selection_ = kept;
        list_->setSelected(selection_);
        list_->setGroups({group});
        stack_->setCurrentWidget(list_);
        placeRowButtons();
        // The list stays in the stack for the life of the view, so it skips the code below, which
        // adds a freshly made state page.
        return;
    }
    }
    state_->setObjectName(QStringLiteral("trash-state"));
    stack_->addWidget(state_);
    stack_->setCurrentWidget(state_);
}

// rowButtons_ is flat: a row's restore button stands at an even index and its delete button right
// after it. Group entries are skipped both when buttons are made and when they are placed, which
// keeps pairs and rows together: for the entries group, A, B, buttons 0 and 1 belong to A, 2 and 3
// to B.
void TrashView::placeRowButtons()
{
    if (body() != Body::list) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    const auto& entries = list_->entries();
    // Buttons are made for every row once per load and only moved on scroll and resize.
    if (rowButtons_.isEmpty()) {
        for (const auto& entry : entries) {
            if (entry.isGroup) {
                continue;
            }
            const TrashItem item = list_->itemOf(entry);
            auto* restore = new QmIconButton(FilesGlyphs::restore(), l10n.trashRestore(), list_->viewport());
            restore->setObjectName(QStringLiteral("trash-restore-") + item.id);
            restore->setSize(kButtonSide);
            restore->setOnPressed([this, item] { restoreItem(item); });
            auto* forever = new QmIconButton(FilesGlyphs::deleteForever(), l10n.filesDeletePermanently(), list_->viewport());
            forever->setObjectName(QStringLiteral("trash-forever-") + item.id);
            forever->setSize(kButtonSide);
            forever->setDanger(true);
            forever->setOnPressed([this, item] { deleteItem(item); });
            rowButtons_ << restore << forever;
        }
    }
    int button = 0;
    // With right at 390, the delete button takes 364 to 390 and restore 334 to 360.
    const int right = list_->viewport()->width() - QmDenseListBase::trailingSpace / 2;
    for (int i = 0; i < static_cast<int>(entries.size()) && button + 1 < rowButtons_.size(); ++i) {
        if (entries[static_cast<std::size_t>(i)].isGroup) {
            continue;
        }
        const QRect row = list_->entryRect(i);
        const int top = row.center().y() - kButtonSide / 2;
        rowButtons_[button + 1]->setGeometry(right - kButtonSide, top, kButtonSide, kButtonSide);
        rowButtons_[button]->setGeometry(right - 2 * kButtonSide - 4, top, kButtonSide, kButtonSide);
        rowButtons_[button]->show();
        rowButtons_[button + 1]->show();
        button += 2;
    }
}

bool TrashView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        placeRowButtons();
    }
    // The event is watched, not eaten: the base class's answer lets the viewport handle it too.
    return QWidget::eventFilter(watched, event);
}

// The item is taken by value because the row it came from may be gone by the time the menu closes;
// the same holds for restoreItem and deleteItem, which wait on the host.
QCoro::Task<void> TrashView::rowMenu(TrashItem item, QPoint at)
{
    const std::shared_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    QmMenuItems<QString> menu;
    menu.append(QmMenuItem<QString>{QStringLiteral("restore"), {l10n.trashRestore(), FilesGlyphs::restore()}});
    menu.append(std::nullopt);
    QmMenuEntry forever{l10n.filesDeletePermanently(), FilesGlyphs::deleteForever()};
    forever.danger = true;
    menu.append(QmMenuItem<QString>{QStringLiteral("forever"), forever});
    const std::optional<QString> chosen = co_await showQmMenu<QString>(this, menu, at);
    if (!*alive || !chosen) {
        co_return;
    }
    // Whatever is not "restore" ends in deleteItem, so a further menu entry needs its own branch
    // before the else. deleteItem asks for confirmation itself, so no question is put here.
    if (*chosen == QLatin1String("restore")) {
        co_await restoreItem(item);
    } else {
        co_await deleteItem(item);
    }
}

QCoro::Task<void> TrashView::restoreItem(TrashItem item)
{
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::shared_ptr<bool> alive = alive_;
    // Set by the success handler, since settling ends with true after a failure as well. The
    // handlers can hold this local by reference because the coroutine's frame stays while it waits
    // for them.
    bool restored = false;
    auto restoring = browser->restore(item.id);
    auto settling = settle(
        [alive] { return *alive; }, std::move(restoring),
        [this, &restored, &item](const QString& to) {
            restored = true;
            const AppLocalizations& l10n = kitL10n(this);
            // Without a recorded path the toast says that the origin is unknown instead of naming
            // where the item went.
            QmToasts::show(this, item.originalPath ? l10n.trashRestored(to) : l10n.trashUnknownOrigin());
        },
        [this](const Failure& failure) { QmToasts::show(this, fileFailureText(failure.error())); });
    const bool shown = co_await settling;
    if (!shown || !restored) {
        co_return;
    }
    Q_EMIT trashChanged();
    // What follows the signal may have taken the view away.
    if (*alive) {
        co_await load();
    }
}

QCoro::Task<void> TrashView::deleteItem(TrashItem item)
{
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::shared_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    // The host is not called before the user agrees. After the dialog the flag is checked first,
    // since the view may have closed under it.
    const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.filesDeletePermanently(),
                                              l10n.filesDeletePermanentlyConfirm(outsideLine(item.name)));
    if (!*alive || !confirmed) {
        co_return;
    }
    bool deleted = false;
    auto deleting = browser->deleteFromTrash(item.id);
    auto settling = settle(
        [alive] { return *alive; }, std::move(deleting),
        [this, &deleted, &item] {
            deleted = true;
            QmToasts::show(this, kitL10n(this).trashDeletedForever(outsideLine(item.name)));
        },
        [this](const Failure& failure) { QmToasts::show(this, fileFailureText(failure.error())); });
    const bool shown = co_await settling;
    if (shown && deleted) {
        co_await load();
    }
}

QCoro::Task<void> TrashView::emptyAll()
{
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    // Nothing happens while the trash is loading, after a failed load or when it is empty.
    if (!items_ || items_->empty()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    // Count and size are worked out before the dialog, from the items loaded at that time: sizes
    // 1000, 0 and 24 make 3 items and a total of 1024. The toast at the end gives the number the
    // browser reports, which can differ if the trash changed meanwhile.
    const auto count = static_cast<qint64>(items_->size());
    const QString size = humanSize(static_cast<qint64>(totalSize(*items_)));
    const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.trashEmptyAction(), l10n.trashEmptyAction(),
                                              l10n.trashEmptyConfirm(count, size));
    if (!*alive || !confirmed) {
        co_return;
    }
    bool emptied = false;
    auto emptying = browser->emptyTrash();
    auto settling = settle(
        [alive] { return *alive; }, std::move(emptying),
        [this, &emptied](int removed) {
            emptied = true;
            QmToasts::show(this, kitL10n(this).trashEmptied(removed));
        },
        [this](const Failure& failure) { QmToasts::show(this, fileFailureText(failure.error())); });
    const bool shown = co_await settling;
    if (!shown || !emptied) {
        co_return;
    }
    Q_EMIT trashChanged();
    // What follows the signal may have taken the view away.
    if (*alive) {
        co_await load();
    }
}

} // namespace qm

/*
 * Shows a remote or local folder as a tree of rows, fed by a browser that lists one folder at a
 * time. The model keeps listings, errors and open folders by path and flattens them into rows; the
 * view throws its row widgets away and makes them anew from those rows after a change. refresh()
 * marks a folder as pending, waits for its listing and stores the result or the error. Coroutines
 * that outlive a wait check a shared flag before they touch the tree again. A count of running
 * listings tells idle() and the restored scroll position when the tree has settled.
 */
#include "ui/screens/editor/editor_tree.h"

#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

// Goes by the ending alone, in any case: "Index.HTML" passes, "page.html.bak" does not.
bool isHtmlPath(const QString& path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QStringLiteral(".html")) || lower.endsWith(QStringLiteral(".htm"));
}

// ---- Model -------------------------------------------------------------------------------------

EditorTreeModel::EditorTreeModel(QString root) : root_(std::move(root))
{
    expanded_.insert(root_);
}

// Forgets all that was known under the old root. The filter stays, matching the text still in the
// filter field.
void EditorTreeModel::setRoot(QString root)
{
    root_ = std::move(root);
    listings_.clear();
    errors_.clear();
    expanded_.clear();
    expanded_.insert(root_);
}

// Changes the mark and leaves the listing alone, so a folder opened again can show what it held.
void EditorTreeModel::setExpanded(const QString& folder, bool expanded)
{
    if (expanded) {
        expanded_.insert(folder);
    } else {
        expanded_.remove(folder);
    }
}

// An entry without a value means asked for but not yet here, and is shown as loading. An old error
// has to go too, because addRows() looks at errors first.
void EditorTreeModel::markPending(const QString& folder)
{
    listings_[folder] = std::nullopt;
    errors_.erase(folder);
}

// Puts folders first, then sorts by name without regard to case: b.txt, Src, a.txt, lib becomes
// lib, Src, a.txt, b.txt. The stable sort leaves names that differ only in case in the order they
// came.
void EditorTreeModel::setListing(const QString& folder, std::vector<PaneSftpEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const PaneSftpEntry& a, const PaneSftpEntry& b) {
        if (a.isDirectory != b.isDirectory) {
            return a.isDirectory;
        }
        return a.name.toLower() < b.name.toLower();
    });
    listings_[folder] = std::move(entries);
    errors_.erase(folder);
}

// Drops the listing, as setListing() drops the error, so a folder never holds both.
void EditorTreeModel::setError(const QString& folder, std::exception_ptr error)
{
    listings_.erase(folder);
    errors_[folder] = std::move(error);
}

// Walks the tree depth first, so the rows come out in the order they are shown from top to bottom.
std::vector<EditorTreeModel::Row> EditorTreeModel::rows() const
{
    std::vector<Row> out;
    addRows(root_, 0, out);
    return out;
}

// Adds what is in `folder`; the folder's own row was added by the caller. The root therefore has
// no row here, and its entries stand at depth 0.
void EditorTreeModel::addRows(const QString& folder, int depth, std::vector<Row>& out) const
{
    if (errors_.count(folder) > 0) {
        out.push_back({Row::Kind::error, depth, {}, false});
        return;
    }
    auto it = listings_.find(folder);
    // A folder never asked for and one still on its way look the same: a single loading row.
    if (it == listings_.end() || !it->second) {
        out.push_back({Row::Kind::loading, depth, {}, false});
        return;
    }
    const QString filter = filter_.trimmed().toLower();
    for (const PaneSftpEntry& entry : *it->second) {
        // Hidden entries are never listed.
        if (entry.name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        // Folders pass whatever the filter says, so that matching files inside them stay
        // reachable. "main" keeps Main.cpp and the folder src but drops util.cpp; folders that are
        // closed are not searched.
        if (!filter.isEmpty() && !entry.isDirectory && !entry.name.toLower().contains(filter)) {
            continue;
        }
        const bool open = entry.isDirectory && expanded_.contains(entry.path);
        out.push_back({Row::Kind::entry, depth, entry, open});
        if (open) {
            // An open folder without a listing yields its loading or error row here, one level
            // deeper.
            addRows(entry.path, depth + 1, out);
        }
    }
    // Looks at the listing itself, not at the rows added: when the filter hides all files, no such
    // note appears.
    if (it->second->empty()) {
        out.push_back({Row::Kind::empty, depth + 1, {}, false});
    }
}

// ---- View --------------------------------------------------------------------------------------

namespace {

QmIcon folderOpenIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 7a2 2 0 0 1 2-2h4l2 2h6a2 2 0 0 1 2 2v1M3 7v10a2 2 0 0 0 2 2h12l3-8H7l-3 8"));
}
QmIcon moreIcon()
{
    return QmIcon::stroked(QStringLiteral("M5 12h.01M12 12h.01M19 12h.01"));
}
QmIcon pickFolderIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM12 11v5M9.5 13.5 12 11l2.5 2.5"));
}
QmIcon refreshIcon()
{
    return QmIcon::stroked(QStringLiteral("M20 11a8 8 0 1 0-2.3 5.7M20 5v6h-6"));
}
QmIcon filterIcon()
{
    return QmIcon::stroked(QStringLiteral("M4 5h16l-6 7v6l-4 2v-8z"));
}

// One entry of the tree: indent guides, chevron, kind glyph and name; selected and open marks.
class TreeRow final : public QmInteractive {
public:
    // Both marks are fixed for the row's lifetime; a change of selection or open files comes with
    // new rows.
    TreeRow(EditorTreeModel::Row row, bool selected, bool open, QWidget* parent)
        : QmInteractive(parent), row_(std::move(row)), selected_(selected), open_(open)
    {
        setObjectName(QStringLiteral("tree-") + row_.entry.path);
        setSemanticLabel(row_.entry.name);
        setSelected(selected);
        setHoverCursor(Qt::PointingHandCursor);
        setShowFocusRing(true);
        setBorderRadius(4);
        setFixedHeight(qm(this).touch() ? 32 : 26);
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const Qm t = qm(this);
        const QmColors& c = t.colors;
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // Selection wins over hover, so a selected row looks the same under the pointer apart from
        // its guides.
        if (selected_) {
            p.fillRect(r, c.selection());
            p.fillRect(QRectF(0, 4, 2, r.height() - 8), c.accent);
        } else if (state.hovered) {
            p.fillRect(r, c.hover());
        }
        QColor guide = c.line;
        guide.setAlphaF((state.hovered || selected_) ? 0.9 : 0.55);
        // One line for each level above: a row at depth 2 gets them at 14.5 and 30.5, under the
        // chevrons of its ancestors. The half pixel keeps a 1 px antialiased line sharp.
        for (int i = 1; i <= row_.depth; ++i) {
            const qreal x = 14.5 + 16.0 * (i - 1);
            p.setPen(QPen(guide, 1));
            p.drawLine(QPointF(x, 0), QPointF(x, r.height()));
        }
        // At depth 2 the chevron starts at 40, the glyph at 56 and the name at 77.
        qreal x = 8 + 16.0 * row_.depth;
        const qreal mid = r.height() / 2;
        if (row_.entry.isDirectory) {
            const QmIcon chevron = row_.expanded ? QmIcons::chevronDown() : QmIcons::chevronRight();
            chevron.paint(p, QRectF(x, mid - 7, 14, 14), c.inkMuted);
        }
        // Files skip the chevron's space as well, so their glyphs line up with those of the
        // folders beside them.
        x += 14 + 2;
        const FileKindInfo info = FileKinds::classify(row_.entry.isDirectory, row_.entry.isLink,
                                                     std::optional<QString>(row_.entry.modeText), row_.entry.name);
        paintFileKindGlyph(p, QRectF(x, mid - 7.5, 15, 15), info.kind, row_.expanded, false, fileKindColor(info, c));
        x += 15 + 6;
        const bool strong = selected_ || open_;
        QmTextStyle style = strong ? t.type.smallStrong() : t.type.small();
        const QColor ink = selected_ ? c.ink : style.color;
        // Leaves room for the dot below, which spans from 12 to 7 px before the right edge.
        const qreal right = open_ && !selected_ ? r.width() - 16 : r.width() - 6;
        paintElidedText(p, QRectF(x, 0, std::max<qreal>(0, right - x), r.height()), style, ink, row_.entry.name,
                        Qt::AlignLeft | Qt::AlignVCenter);
        if (open_ && !selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.accent);
            p.drawEllipse(QPointF(r.width() - 9.5, mid), 2.5, 2.5);
        }
    }

private:
    EditorTreeModel::Row row_;
    bool selected_;
    bool open_;
};

} // namespace

// Builds the header, the filter and the scrolling list, then asks for the root. The options are
// used when rows and menus are made, so they can be replaced later.
EditorTree::EditorTree(std::shared_ptr<PaneSftpBrowser> browser, QString root, Callbacks callbacks, Options options,
                       QWidget* parent)
    : QWidget(parent), browser_(std::move(browser)), callbacks_(std::move(callbacks)), options_(std::move(options)),
      model_(std::move(root))
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm t = qm(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("tree-header"));
    // paintEvent() draws the line under the header from the same two heights; change them
    // together.
    header->setFixedHeight(t.touch() ? 52 : 44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    headerRow->setSpacing(4);
    auto* rootIcon = new QmIconView(folderOpenIcon(), 16, header, qmTint(&QmColors::inkMuted));
    headerRow->addWidget(rootIcon);
    rootIcon->setObjectName(QStringLiteral("tree-root-icon"));
    rootName_ = new QmElidedLabel(SftpPaths::baseName(model_.root()), [](const Qm& q) { return q.type.smallStrong(); }, header);
    rootName_->setObjectName(QStringLiteral("tree-root"));
    rootName_->setToolTip(outsideTip(model_.root()));
    rootName_->setAccessibleName(SftpPaths::baseName(model_.root()));
    headerRow->addWidget(rootName_, 1);
    const int button = t.touch() ? 36 : 24;
    menuButton_ = new QmIconButton(moreIcon(), l10n.editorFolderMenu(), header);
    menuButton_->setObjectName(QStringLiteral("tree-root-menu"));
    menuButton_->setSize(button);
    menuButton_->setOnPressed([this] { Q_EMIT folderMenuAsked(menuButton_->mapToGlobal(QPoint(0, menuButton_->height()))); });
    auto* pick = new QmIconButton(pickFolderIcon(), l10n.editorOpenFolder(), header);
    pick->setObjectName(QStringLiteral("tree-pick-root"));
    pick->setSize(button);
    pick->setOnPressed([this] { Q_EMIT rootPickAsked(); });
    auto* refreshButton = new QmIconButton(refreshIcon(), l10n.actionRefresh(), header);
    refreshButton->setObjectName(QStringLiteral("tree-refresh"));
    refreshButton->setSize(button);
    // Without a folder this lists the root alone; open subfolders keep the listings they have.
    refreshButton->setOnPressed([this] { refresh(); });
    headerRow->addWidget(menuButton_);
    headerRow->addWidget(pick);
    headerRow->addWidget(refreshButton);
    column->addWidget(header);

    auto* filterBox = new QWidget(this);
    auto* filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(8, 8, 8, 6);
    filter_ = new QmTextField(false, false, filterBox);
    filter_->setObjectName(QStringLiteral("tree-filter"));
    filter_->setHint(l10n.filterPlaceholder());
    filter_->setSmall(true);
    filter_->setMaxLines(1);
    filter_->editor()->setAccessibleName(l10n.filterPlaceholder());
    auto* filterGlyph = new QmIconView(filterIcon(), 14, filter_, qmTint(&QmColors::inkMuted));
    filterGlyph->setObjectName(QStringLiteral("tree-filter-icon"));
    filter_->setPrefix(filterGlyph);
    // Filters the listings already held; nothing is asked of the browser.
    filter_->setOnChanged([this](const QString& text) {
        model_.setFilter(text);
        rebuild();
    });
    filterRow->addWidget(filter_);
    column->addWidget(filterBox);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("tree-list"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the view, so long names are elided instead of being scrolled
    // sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    rowsLayout_ = new QVBoxLayout(list_);
    rowsLayout_->setContentsMargins(0, 0, 0, 8);
    rowsLayout_->setSpacing(0);
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);
    // The range changes once new rows are laid out, which is when a saved position may first be
    // reachable.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { applyPendingScroll(); });

    // The model is still empty, so this shows a loading row until the listing started next
    // arrives.
    rebuild();
    refresh();
}

// Coroutines hold their own share of this flag, so they can still read it after the tree is gone.
EditorTree::~EditorTree()
{
    *alive_ = false;
}

void EditorTree::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmColors c = qm(this).colors;
    p.fillRect(rect(), c.surface);
    const int bottom = qm(this).touch() ? 52 : 44;
    p.fillRect(QRect(0, bottom - 1, width(), 1), c.line);
}

// The same root again is left alone, which keeps its listings and open folders.
void EditorTree::setRoot(const QString& root)
{
    if (root == model_.root()) {
        return;
    }
    model_.setRoot(root);
    rootName_->setText(SftpPaths::baseName(root));
    rootName_->setToolTip(outsideTip(root));
    rootName_->setAccessibleName(SftpPaths::baseName(root));
    rebuild();
    refresh();
}

// Selection, open marks and menu choices come from the options, so new rows are enough; no folder
// is listed.
void EditorTree::setOptions(Options options)
{
    options_ = std::move(options);
    rebuild();
}

// Lists one folder, or the root when none is given. The loading row replaces the folder's contents
// meanwhile. What is known of its subfolders is kept by path and shows again once the folder is
// back.
QCoro::Task<> EditorTree::refresh(std::optional<QString> folder)
{
    QString path = model_.root();
    if (folder) {
        path = *folder;
    }
    // These copies live in the coroutine's frame: the flag outlasts the tree, and the browser
    // stays alive until its listing ends.
    auto alive = alive_;
    auto browser = browser_;
    QPointer<EditorTree> self(this);
    model_.markPending(path);
    // Both handlers below lower this again, on success and on failure; a way out that missed it
    // would leave idle() waiting and the scroll position pending.
    ++running_;
    rebuild();
    auto listing = browser->list(path);
    // The handlers use `this`, so the first argument is there to tell whether the tree still
    // exists.
    auto settling = settle(
        [alive, self] { return *alive && self; }, std::move(listing),
        [this, path](std::vector<PaneSftpEntry> entries) {
            --running_;
            model_.setListing(path, std::move(entries));
        },
        [this, path](const Failure& failure) {
            --running_;
            model_.setError(path, failure.error());
        });
    const bool shown = co_await settling;
    // Without a yes the tree may be gone, so no member is touched here.
    if (shown) {
        rebuild();
    }
}

// Waits until no listing is running, letting the event loop turn between looks. The flag is tested
// first on each turn, because running_ can't be read once the tree is gone.
QCoro::Task<> EditorTree::idle()
{
    auto alive = alive_;
    QPointer<EditorTree> self(this);
    while (*alive && self && running_ > 0) {
        co_await nextTurn();
    }
}

// Goes to a restored position once the listings are in. It may be called at any time and does
// nothing without a pending position.
void EditorTree::applyPendingScroll()
{
    if (!pendingScroll_ || running_ > 0) {
        return;
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The bar cuts the value to its range. With 400 saved and a maximum of 250 it stops at 250 and
    // 400 stays pending; when the maximum grows to 600 it goes to 400 and the wait ends.
    bar->setValue(*pendingScroll_);
    // A list not yet as long as it was waits for its next growth.
    if (bar->maximum() >= *pendingScroll_) {
        pendingScroll_.reset();
    }
}

// A position still pending is preferred to the bar's, so a state taken before a restore has
// finished keeps the place that was meant.
EditorTreeViewState EditorTree::viewState() const
{
    EditorTreeViewState state;
    state.root = model_.root();
    state.expanded = model_.expanded_;
    state.scroll = pendingScroll_.value_or(scroll_->verticalScrollBar()->value());
    return state;
}

// A state saved for another root is ignored. Folders are only opened, never closed, so those
// opened since stay open.
void EditorTree::restoreViewState(const EditorTreeViewState& state)
{
    if (state.root != model_.root()) {
        return;
    }
    for (const QString& folder : state.expanded) {
        if (folder != model_.root() && !model_.isExpanded(folder)) {
            model_.setExpanded(folder, true);
            // Listings run side by side, and a subfolder's may arrive before its parent's. It is
            // stored by path and shows once the parent's row exists.
            refresh(folder);
        }
    }
    // The listings started above hold this back until the last of them has ended.
    pendingScroll_ = state.scroll;
    rebuild();
}

// Closing keeps the listing, so opening again needs no wait. A failed folder has lost its listing
// and is asked for anew.
void EditorTree::toggle(const PaneSftpEntry& folder)
{
    if (model_.isExpanded(folder.path)) {
        model_.setExpanded(folder.path, false);
        rebuild();
        return;
    }
    model_.setExpanded(folder.path, true);
    if (!model_.hasListing(folder.path)) {
        refresh(folder.path);
    } else {
        rebuild();
    }
}

// The actions for one entry, in menu order. An entry without a value carries no action and is
// handed to the menu as such.
std::vector<std::optional<TreeMenuAction>> EditorTree::menuFor(const PaneSftpEntry& entry) const
{
    std::vector<std::optional<TreeMenuAction>> items;
    if (!entry.isDirectory) {
        items.push_back(TreeMenuAction::open);
        // Offered for files ending in .html or .htm, and only when the options allow it.
        if (options_.openInBrowser && isHtmlPath(entry.path)) {
            items.push_back(TreeMenuAction::openInBrowser);
        }
    } else {
        items.push_back(TreeMenuAction::newFile);
        items.push_back(TreeMenuAction::newFolder);
        items.push_back(TreeMenuAction::setRoot);
    }
    items.push_back(TreeMenuAction::rename);
    items.push_back(TreeMenuAction::trash);
    items.push_back(std::nullopt);
    items.push_back(TreeMenuAction::copyPath);
    items.push_back(TreeMenuAction::reveal);
    return items;
}

QString EditorTree::actionText(TreeMenuAction action) const
{
    const AppLocalizations& l10n = kitL10n(this);
    switch (action) {
    case TreeMenuAction::open:
        return l10n.filesOpenInEditor();
    case TreeMenuAction::openInBrowser:
        return l10n.editorOpenInBrowser();
    case TreeMenuAction::newFile:
        return l10n.actionNewFile();
    case TreeMenuAction::newFolder:
        return l10n.actionNewFolder();
    case TreeMenuAction::setRoot:
        return l10n.editorTreeSetRoot();
    case TreeMenuAction::rename:
        return l10n.actionRename();
    case TreeMenuAction::trash:
        return l10n.filesTrash();
    case TreeMenuAction::copyPath:
        return l10n.filesCopyPath();
    case TreeMenuAction::reveal:
        // The options may bring their own wording; otherwise the general text is used.
        return options_.revealLabel.value_or(l10n.editorRevealInFiles());
    }
    // Reached by no named action. Leaving out a default case lets compilers warn when a new action
    // has no text.
    return {};
}

// Takes the entry by value, since the row it came from may be replaced while the menu is open.
QCoro::Task<> EditorTree::openMenu(PaneSftpEntry entry, QPoint globalPosition)
{
    QmMenuItems<TreeMenuAction> items;
    for (const auto& action : menuFor(entry)) {
        if (action) {
            items.append(QmMenuItem<TreeMenuAction>{*action, QmMenuEntry{actionText(*action)}});
        } else {
            items.append(std::nullopt);
        }
    }
    auto alive = alive_;
    QPointer<EditorTree> self(this);
    const std::optional<TreeMenuAction> picked = co_await showQmMenu<TreeMenuAction>(this, items, globalPosition);
    // Nothing was picked, or the tree went away while the menu was open.
    if (!picked || !*alive || !self) {
        co_return;
    }
    co_await runAction(std::move(entry), *picked);
}

// Runs the screen's handler for the action and then lists the folder it touched, so that the tree
// shows the result.
QCoro::Task<> EditorTree::runAction(PaneSftpEntry entry, TreeMenuAction picked)
{
    auto alive = alive_;
    QPointer<EditorTree> self(this);
    // A copy, so that the handler itself survives if the tree is destroyed while it runs.
    std::function<QCoro::Task<>(PaneSftpEntry, TreeMenuAction)> action = callbacks_.action;
    if (action) {
        try {
            QCoro::Task<> running = action(entry, picked);
            co_await running;
        } catch (...) {
            traceDropped("editor_tree runAction");
            // The screen's handler reports its own failures; the folder is listed again either way.
        }
    }
    // A new root needs no reload here, as setRoot() starts its own listing. In the other cases the
    // folder is listed even without a handler.
    if (!*alive || !self || picked == TreeMenuAction::setRoot) {
        co_return;
    }
    const bool intoEntry = picked == TreeMenuAction::newFile || picked == TreeMenuAction::newFolder;
    // New items land inside the entry, the other actions concern its surroundings: a new file in
    // /srv/app lists /srv/app, and so does renaming /srv/app/a.txt.
    std::optional<QString> folder = intoEntry ? entry.path : SftpPaths::parent(entry.path);
    QCoro::Task<> reload = refresh(folder);
    co_await reload;
}

// Makes all row widgets anew from the model and the options. It starts no listing, so refresh()
// can call it before and after its wait.
void EditorTree::rebuild()
{
    clearEditorRows(rowsLayout_);
    const Qm t = qm(this);
    const AppLocalizations& l10n = kitL10n(this);
    for (const EditorTreeModel::Row& row : model_.rows()) {
        if (row.kind != EditorTreeModel::Row::Kind::entry) {
            QString text = row.kind == EditorTreeModel::Row::Kind::error     ? l10n.errorTitle()
                           : row.kind == EditorTreeModel::Row::Kind::loading ? l10n.loading()
                                                                             : l10n.sftpEmpty();
            auto* holder = new QWidget(list_);
            auto* holderRow = new QHBoxLayout(holder);
            // Indents by the same 16 px a level as the entries: 44 px at depth 2.
            holderRow->setContentsMargins(12 + 16 * row.depth, 4, 8, 4);
            auto* status = new QmElidedLabel(text, [](const Qm& q) { return q.type.smallMuted(); }, holder);
            holderRow->addWidget(status);
            status->setObjectName(row.kind == EditorTreeModel::Row::Kind::error     ? QStringLiteral("tree-status-error")
                                  : row.kind == EditorTreeModel::Row::Kind::loading ? QStringLiteral("tree-status-loading")
                                                                                    : QStringLiteral("tree-status-empty"));
            if (row.kind == EditorTreeModel::Row::Kind::empty) {
                auto* effectHolder = status;
                QmTextStyle style = t.type.smallMuted();
                QColor faded = style.color;
                faded.setAlphaF(0.55);
                style.color = faded;
                effectHolder->setTextStyle(style);
            }
            rowsLayout_->addWidget(holder);
            continue;
        }
        // With no active path, no row is selected.
        const bool selected = options_.activePath && *options_.activePath == row.entry.path;
        const bool open = options_.openPaths.contains(row.entry.path);
        auto* widget = new TreeRow(row, selected, open, list_);
        // A copy, because the handlers outlive the rows this loop runs over.
        const PaneSftpEntry entry = row.entry;
        widget->setOnTap([this, entry] {
            if (entry.isDirectory) {
                toggle(entry);
            } else {
                Q_EMIT fileOpened(entry);
            }
        });
        // Shared by right click, long press and keyboard. It opens at the middle of the row's
        // lower edge, so it needs no pointer position.
        auto menuAt = [this, entry, widget] {
            openMenu(entry, widget->mapToGlobal(QPoint(widget->width() / 2, widget->height())));
        };
        widget->setOnSecondaryTap(menuAt);
        widget->setOnLongPress(menuAt);
        // Menu or Shift+F10. The menu opens on the press; other events of these keys count as
        // handled too, so they are not passed on as unused.
        widget->setOnKey([menuAt](QKeyEvent* event) {
            const bool menuKey = event->key() == Qt::Key_Menu ||
                                 (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
            if (!menuKey) {
                return QmKeyResult::ignored;
            }
            if (event->type() == QEvent::KeyPress) {
                menuAt();
            }
            return QmKeyResult::handled;
        });
        rowsLayout_->addWidget(widget);
    }
    // Takes up the space below, so that a few rows stay at the top instead of spreading out.
    rowsLayout_->addStretch(1);
    // Covers a restore with nothing left to list. It waits for the next turn of the event loop,
    // since the new rows have no layout yet; with the tree as context, the timer is dropped if the
    // tree goes first.
    if (pendingScroll_ && running_ == 0) {
        // Once the rows are laid out, the list is as long as it was.
        QTimer::singleShot(0, this, [this] { applyPendingScroll(); });
    }
}

} // namespace qm

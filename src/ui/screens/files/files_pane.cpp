#include "ui/screens/files/files_pane.h"

#include "core/coded_exception.h"
#include "ui/kit/error_text.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/ui_log.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"
#include "ui/screens/files/files_actions.h"
#include "ui/screens/files/files_drag_drop.h"
#include "ui/screens/files/files_glyphs.h"
#include "ui/screens/files/files_selection_bar.h"
#include "ui/screens/files/files_transfers.h"
#include "ui/screens/files/transfers_footer.h"
#include "ui/screens/files/trash_view.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace qm {

const providers::Provider<OpenInEditor> openInEditorProvider{"openInEditor", [](providers::Ref&) { return OpenInEditor{}; }};
const providers::Provider<OpenFolderInEditor> openFolderInEditorProvider{"openFolderInEditor",
                                                                      [](providers::Ref&) { return OpenFolderInEditor{}; }};
const providers::Provider<std::shared_ptr<FileDropSource>> filesFileDropProvider{
    "filesFileDrop", [](providers::Ref&) -> std::shared_ptr<FileDropSource> { return nullptr; }};

namespace {

// A painted glyph that takes no input.
QWidget* glyph(QmIcon icon, int side, QWidget* parent)
{
    auto* view = new QmIconView(std::move(icon), side, parent, qmTint(&QmColors::inkMuted));
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

// The number of items in the trash over the corner of its button; clicks go through it.
class CountBadge : public QWidget {
public:
    explicit CountBadge(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("files-trash-count"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setCount(int count)
    {
        text_ = QString::number(count);
        QFont f = font();
        f.setPointSize(9);
        setFont(f);
        setFixedSize(std::max(14, QFontMetrics(f).horizontalAdvance(text_) + 8), 14);
        setAccessibleName(text_);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.colors.ink);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        p.setPen(t.colors.background);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// One crumb of the path: muted and tappable, or the current folder in ink.
class Crumb : public QmInteractive {
public:
    Crumb(const QString& label, bool current, QWidget* parent) : QmInteractive(parent), label_(label), current_(current)
    {
        setSemanticLabel(label);
        setIsButton(true);
        QFont f = qm(this).type.mono().font;
        f.setPixelSize(qm(this).touch() ? 13 : 12);
        if (current) {
            f.setWeight(QFont::Medium);
        }
        font_ = f;
        setBuilder([this](QPainter& p, const QRectF& r, const QmInteractionState&) {
            const Qm t = qm(this);
            p.setFont(font_);
            p.setPen(current_ ? t.colors.ink : t.colors.inkMuted);
            p.drawText(r, Qt::AlignCenter, label_);
        });
    }
    QSize sizeHint() const override
    {
        return {QFontMetrics(font_).horizontalAdvance(label_) + 8, qm(this).touch() ? 30 : 24};
    }
    // Rows dragged onto the crumb: whether it takes them, and what a drop does.
    void setDropTarget(std::function<bool(const QStringList&)> accepts, std::function<void(const QStringList&)> onDrop)
    {
        accepts_ = std::move(accepts);
        onDrop_ = std::move(onDrop);
        setAcceptDrops(true);
    }
    bool highlighted() const { return highlighted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        const QStringList paths = filesDraggedPaths(event->mimeData());
        if (!paths.isEmpty() && accepts_ && accepts_(paths)) {
            event->acceptProposedAction();
            setHighlighted(true);
        } else {
            event->ignore();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { setHighlighted(false); }
    void dropEvent(QDropEvent* event) override
    {
        setHighlighted(false);
        const QStringList paths = filesDraggedPaths(event->mimeData());
        if (!paths.isEmpty() && accepts_ && accepts_(paths) && onDrop_) {
            event->acceptProposedAction();
            onDrop_(paths);
        }
    }
    void paintEvent(QPaintEvent* event) override
    {
        QmInteractive::paintEvent(event);
        if (highlighted_) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(qm(this).colors.ink, 1));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

private:
    void setHighlighted(bool on)
    {
        highlighted_ = on;
        update();
    }

    QString label_;
    bool current_;
    QFont font_;
    bool highlighted_ = false;
    std::function<bool(const QStringList&)> accepts_;
    std::function<void(const QStringList&)> onDrop_;
};

QVariant timeKey(UtcTime t) { return QVariant::fromValue<qint64>(t.time_since_epoch().count()); }

void paintText(QPainter& p, const QRectF& r, const QString& text, const QmCellState& s, bool end)
{
    const Qm t = qm(s.list);
    const QFont f = t.type.small().font;
    p.setFont(f);
    p.setPen(t.colors.inkMuted);
    p.drawText(r, (end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(text, Qt::ElideRight, static_cast<int>(r.width())));
}

} // namespace

QWidget* makeFilesPane(providers::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose)
{
    const auto factory = container.read(sftpFactoryProvider);
    std::unique_ptr<PaneSftpBrowser> browser;
    try {
        browser = factory ? factory->paneFor(session) : nullptr;
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
    if (!browser) {
        return nullptr;
    }
    auto* pane = new FilesPane(container, std::move(session), std::move(browser));
    if (onClose) {
        QObject::connect(pane, &FilesPane::closeRequested, pane, std::move(onClose));
    }
    return pane;
}

FilesPane::FilesPane(providers::ProviderContainer& container, TerminalSessionPtr session,
                     std::unique_ptr<PaneSftpBrowser> browser, QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session))
{
    setObjectName(QStringLiteral("files-pane"));
    setFocusPolicy(Qt::NoFocus); // given the keyboard when shown full, never a Tab stop of its own
    setAccessibleName(kitL10n(this).sftpTitle());
    if (!browser) {
        browser = container_.read(sftpFactoryProvider)->paneFor(session_);
    }
    folder_ = std::make_unique<FilesFolder>(std::shared_ptr<PaneSftpBrowser>(std::move(browser)), alive_);
    transfers_ = std::make_unique<FilesTransfers>(*this, *folder_, alive_);
    actions_ = std::make_unique<FilesActions>(*this, *folder_, *transfers_, container_, session_, alive_);
    pathText_ = new QmTextController(QString(), this);
    filterTextController_ = new QmTextController(QString(), this);

    modes_ = new QStackedLayout(this);
    main_ = new QWidget(this);
    auto* column = new QVBoxLayout(main_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new FilesRuledBar(main_);
    buildHeader(header);
    column->addWidget(header);
    auto* bar = new FilesRuledBar(main_);
    buildPathBar(bar);
    column->addWidget(bar);

    auto* areaHost = new QWidget(main_);
    buildList(areaHost);
    column->addWidget(areaHost, 1);

    selectionBar_ = new FilesSelectionBar(main_);
    connect(selectionBar_, &FilesSelectionBar::downloadPressed, this, [this] { transfers_->download(folder_->selectedEntries()); });
    connect(selectionBar_, &FilesSelectionBar::movePressed, this, [this] {
        QStringList paths;
        for (const PaneSftpEntry& e : folder_->selectedEntries()) {
            paths.append(e.path);
        }
        actions_->moveTo(paths);
    });
    connect(selectionBar_, &FilesSelectionBar::trashPressed, this, [this] { actions_->toTrash(folder_->selectedEntries()); });
    connect(selectionBar_, &FilesSelectionBar::deletePressed, this, [this] { actions_->deleteForever(folder_->selectedEntries()); });
    connect(selectionBar_, &FilesSelectionBar::clearPressed, this, [this] { folder_->select({}); });
    column->addWidget(selectionBar_);

    footer_ = new TransfersFooter(folder_->browser(), main_);
    column->addWidget(footer_);
    modes_->addWidget(main_);

    // Bound only while the files are full screen: in the sheet, Escape belongs to the sheet.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape_, &QShortcut::activated, this, [this] {
        if (fullscreen_) {
            container_.notifier(navProvider).setFilesFullscreen(false);
        }
    });

    const NavState nav = container_.read(navProvider);
    fullscreen_ = nav.filesFullscreen;
    escape_->setEnabled(fullscreen_);
    // A request posted before the pane existed is not applied.
    lastRevealSequence_ = nav.filesReveal ? nav.filesReveal->sequence : 0;
    subs_.push_back(container_.listen(navProvider, [this](const auto&, const auto&) { onNav(); }));
    if (const std::shared_ptr<FileDropSource> drops = container_.read(filesFileDropProvider)) {
        connect(drops.get(), &FileDropSource::dragEntered, drag_.get(), &FilesDragDrop::dragEntered);
        connect(drops.get(), &FileDropSource::dragMoved, drag_.get(), &FilesDragDrop::dragUpdated);
        connect(drops.get(), &FileDropSource::dragExited, drag_.get(), &FilesDragDrop::dragExited);
        connect(drops.get(), &FileDropSource::dropped, this, [this](const QList<DroppedFile>& files, QPointF at) {
            if (drag_->dragging() || drag_->overArea(at)) {
                drag_->dropAt(at);
                transfers_->uploadDropped(files, drag_->endDrop());
            }
        });
    }
    connect(drag_.get(), &FilesDragDrop::rowsDropped, this,
            [this](const QStringList& paths, const QString& into) { actions_->moveInto(paths, into); });
    connect(folder_.get(), &FilesFolder::navigated, this, [this] {
        editingPath_ = false;
        pathField_->hide();
        crumbs_->show();
    });
    connect(folder_.get(), &FilesFolder::pathChanged, this, [this] {
        rebuildCrumbs();
        rebuildHeaderButtons();
    });
    connect(folder_.get(), &FilesFolder::listingChanged, this, &FilesPane::showListing);
    connect(folder_.get(), &FilesFolder::selectionChanged, this, &FilesPane::showSelection);
    connect(folder_.get(), &FilesFolder::trashCounted, this, &FilesPane::rebuildHeaderButtons);
    rebuildHeaderButtons();
    rebuildCrumbs();
    showListing();
    if (fullscreen_) {
        QTimer::singleShot(0, this, [this] { setFocus(); });
    }
    folder_->start();
}

void FilesPane::buildList(QWidget* areaHost)
{
    area_ = new QStackedLayout(areaHost);
    list_ = new QmDenseList<PaneSftpEntry>([](const PaneSftpEntry& e) { return e.path; }, areaHost);
    list_->setObjectName(QStringLiteral("files-list"));
    list_->setAccessibleName(kitL10n(this).sftpTitle());
    list_->setMultiSelect(true);
    const AppLocalizations& l10n = kitL10n(this);
    QList<QmColumn<PaneSftpEntry>> columns{
        QmColumn<PaneSftpEntry>{
            QStringLiteral("name"), l10n.colName(),
            [this](QPainter& p, const QRectF& r, const PaneSftpEntry& e, const QmCellState& s) {
                const Qm t = qm(s.list);
                const qreal lit = e.isDirectory ? drag_->folderHighlight(e.path) : 0.0;
                if (lit > 0) {
                    // The folder a drag would land in.
                    p.save();
                    p.setOpacity(p.opacity() * lit);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setPen(QPen(t.colors.ink, 1));
                    p.setBrush(t.colors.selection());
                    p.drawRoundedRect(r.adjusted(-6, 2, 0, -2), 6, 6);
                    p.restore();
                }
                const FileKindInfo info = FileKinds::classify(e.isDirectory, e.isLink, e.modeText, e.name);
                paintFileKindGlyph(p, QRectF(r.left(), r.center().y() - 7.5, 15, 15), info.kind, false, false,
                                   fileKindColor(info, t.colors));
                const QFont f = t.type.body().font;
                p.setFont(f);
                p.setPen(t.colors.ink);
                const QRectF text(r.left() + 23, r.top(), std::max(0.0, r.width() - 23), r.height());
                p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetrics(f).elidedText(e.name, Qt::ElideRight, static_cast<int>(text.width())));
            },
            std::nullopt, 5, [](const PaneSftpEntry& e) { return QVariant(e.name.toLower()); }},
        QmColumn<PaneSftpEntry>{
            QStringLiteral("size"), l10n.sftpSize(),
            [](QPainter& p, const QRectF& r, const PaneSftpEntry& e, const QmCellState& s) {
                if (!e.isDirectory) {
                    paintText(p, r, humanSize(static_cast<qint64>(e.size)), s, true);
                }
            },
            68, 1, [](const PaneSftpEntry& e) { return QVariant::fromValue<qulonglong>(e.size); }, true},
        QmColumn<PaneSftpEntry>{
            QStringLiteral("mode"), l10n.sftpPermissions(),
            [](QPainter& p, const QRectF& r, const PaneSftpEntry& e, const QmCellState& s) { paintText(p, r, e.modeText, s, false); },
            92, 1, [](const PaneSftpEntry& e) { return QVariant(e.modeText); }, false, modeMinWidth},
        QmColumn<PaneSftpEntry>{
            QStringLiteral("owner"), l10n.filesOwner(),
            [](QPainter& p, const QRectF& r, const PaneSftpEntry& e, const QmCellState& s) { paintText(p, r, e.ownerText(), s, false); },
            84, 1, [](const PaneSftpEntry& e) { return QVariant(e.ownerText()); }, false, ownerMinWidth},
        QmColumn<PaneSftpEntry>{
            QStringLiteral("mod"), l10n.sftpModified(),
            [](QPainter& p, const QRectF& r, const PaneSftpEntry& e, const QmCellState& s) {
                paintText(p, r, shortDateTime(e.modified), s, false);
            },
            86, 1, [](const PaneSftpEntry& e) { return timeKey(e.modified); }, false, modifiedMinWidth},
    };
    // Rows being dragged stay in place, faded.
    for (QmColumn<PaneSftpEntry>& c : columns) {
        c.cell = [this, cell = std::move(c.cell)](QPainter& p, const QRectF& r, const PaneSftpEntry& e,
                                                  const QmCellState& s) {
            if (!drag_->isBeingDragged(e.path)) {
                cell(p, r, e, s);
                return;
            }
            p.save();
            p.setOpacity(0.4);
            cell(p, r, e, s);
            p.restore();
        };
    }
    list_->setColumns(columns);
    list_->setSort(folder_->sortColumn(), folder_->ascending());
    list_->setSemanticLabelOf([](const PaneSftpEntry& e) { return e.name; });
    list_->setSemanticDescriptionOf([this](const PaneSftpEntry& e) {
        const AppLocalizations& l = kitL10n(this);
        return e.isDirectory ? l.filesRowFolder() : l.filesRowFile();
    });
    list_->setOnOpen([this](const PaneSftpEntry& e) { actions_->activate(e); });
    list_->setOnSelectionChanged([this](const QSet<QString>& selected) { folder_->select(selected); });
    list_->setOnSort([this](const QString& column, bool asc) { setSort(column, asc); });
    list_->setOnContextMenu([this](const PaneSftpEntry& e, QPoint at) { actions_->contextMenu(e, at); });
    if (qm(this).touch()) {
        list_->setOnLongPress([this](const PaneSftpEntry& e, QPoint at) { actions_->contextMenu(e, at); });
    }
    area_->addWidget(list_);
    drag_ = std::make_unique<FilesDragDrop>(*this, *folder_, list_, area_, areaHost, alive_);
}

FilesPane::~FilesPane()
{
    *alive_ = false;
    subs_.clear();
    delete trash_;
    delete footer_;
    footer_ = nullptr;
    folder_->browser().dispose();
}

void FilesPane::buildHeader(QWidget* header)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm t = qm(this);
    const int side = t.touch() ? 40 : 28;
    header->setFixedHeight(t.touch() ? 52 : 44);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 8, 1);
    row->setSpacing(4);
    // Resolved where they are painted: the pane is built before it joins the window and its
    // theme, and colours taken now would be another theme's.
    auto* title = new QmElidedLabel(l10n.sftpTitle(), [](const Qm& q) {
        QmTextStyle style = q.type.body();
        style.font.setWeight(QFont::DemiBold);
        return style;
    }, header);
    title->setObjectName(QStringLiteral("files-title"));
    row->addWidget(title);
    row->addSpacing(6);
    auto* endpoint = new QmElidedLabel(session_->endpoint(), [](const Qm& q) {
        QmTextStyle style = q.type.mono();
        style.font.setPixelSize(q.touch() ? 13 : 12);
        style.color = q.colors.inkMuted;
        return style;
    }, header);
    endpoint->setObjectName(QStringLiteral("files-endpoint"));
    row->addWidget(endpoint, 1);
    const auto button = [&](const char* key, QmIcon icon, const QString& tip, std::function<void()> action) {
        auto* b = new QmIconButton(std::move(icon), tip, header);
        if (key != nullptr) {
            b->setObjectName(QString::fromLatin1(key));
        }
        b->setSize(side);
        b->setOnPressed(std::move(action));
        row->addWidget(b);
        return b;
    };
    button("files-upload", FilesGlyphs::upload(), l10n.actionUpload(), [this] { transfers_->uploadHere(); });
    button("files-new-folder", FilesGlyphs::newFolder(), l10n.actionNewFolder(), [this] { actions_->newFolder(); });
    button("files-new-file", FilesGlyphs::newFile(), l10n.actionNewFile(), [this] { actions_->newFile(); });
    hiddenButton_ = button("files-hidden", QmIcons::eyeOff(), l10n.filesHidden(), [this] { setShowHidden(!folder_->showHidden()); });
    trashButton_ = button("files-trash", QmIcons::bin(), l10n.trashTitle(), [this] { setTrashShown(true); });
    trashBadge_ = new CountBadge(trashButton_);
    trashBadge_->hide();
    auto* refresh = button(nullptr, FilesGlyphs::refresh(), l10n.actionRefresh(), [this] { folder_->load(); });
    refresh->setObjectName(QStringLiteral("files-refresh"));
    if (!t.touch()) {
        fullscreenButton_ = button("files-fullscreen", FilesGlyphs::enterFullscreen(), l10n.filesFullscreen(), [this] {
            container_.notifier(navProvider).setFilesFullscreen(!fullscreen_);
        });
    }
    auto* close = button(nullptr, QmIcons::close(), l10n.actionClose(), [this] { Q_EMIT closeRequested(); });
    close->setObjectName(QStringLiteral("files-close"));
}

void FilesPane::buildPathBar(QWidget* bar)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm t = qm(this);
    const int side = t.touch() ? 36 : 24;
    bar->setFixedHeight(t.touch() ? 46 : 38);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 1);
    row->setSpacing(6);
    upButton_ = new QmIconButton(QmIcons::arrowUp(), l10n.sftpParent(), bar);
    upButton_->setObjectName(QStringLiteral("files-up"));
    upButton_->setSize(side);
    // Kept for the pane's life: rebuildHeaderButtons() greys it out at the root.
    upButton_->setOnPressed([this] { folder_->up(); });
    row->addWidget(upButton_);

    crumbs_ = new QScrollArea(bar);
    crumbs_->setObjectName(QStringLiteral("files-path"));
    crumbs_->setFrameShape(QFrame::NoFrame);
    crumbs_->setWidgetResizable(true);
    crumbs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbs_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbs_->setFocusPolicy(Qt::NoFocus);
    crumbs_->viewport()->setAutoFillBackground(false);
    row->addWidget(crumbs_, 1);

    pathField_ = new QmTextField(true, false, bar);
    pathField_->setObjectName(QStringLiteral("files-path-field"));
    pathField_->setController(pathText_);
    pathField_->setHint(l10n.filesPathPlaceholder());
    pathField_->setAccessibleName(l10n.filesGoTo());
    pathField_->setSmall(true);
    pathField_->setOnSubmitted([this](const QString& text) { submitPath(text); });
    pathField_->hide();
    row->addWidget(pathField_, 1);

    editButton_ = new QmIconButton(QmIcons::pencil(), l10n.filesGoTo(), bar);
    editButton_->setObjectName(QStringLiteral("files-path-edit"));
    editButton_->setSize(side);
    editButton_->setOnPressed([this] { setEditingPath(!editingPath_); });
    row->addWidget(editButton_);

    filterField_ = new QmTextField(false, false, bar);
    filterField_->setObjectName(QStringLiteral("files-filter"));
    filterField_->setController(filterTextController_);
    filterField_->setHint(l10n.filterPlaceholder());
    filterField_->setAccessibleName(l10n.filterPlaceholder());
    filterField_->setSmall(true);
    filterField_->setFixedWidth(128);
    auto* suffix = new QWidget(filterField_);
    auto* suffixRow = new QHBoxLayout(suffix);
    suffixRow->setContentsMargins(0, 0, 0, 0);
    filterClear_ = new QmIconButton(QmIcons::close(), l10n.actionCancel(), suffix);
    filterClear_->setObjectName(QStringLiteral("files-filter-clear"));
    filterClear_->setSize(20);
    filterClear_->setIconSize(12);
    filterClear_->setOnPressed([this] { setFilterText(QString()); });
    filterIcon_ = glyph(FilesGlyphs::filter(), 14, suffix);
    suffixRow->addWidget(filterClear_);
    suffixRow->addWidget(filterIcon_);
    filterField_->setSuffix(suffix);
    filterField_->setOnChanged([this](const QString& text) { takeFilter(text); });
    filterClear_->hide();
    row->addWidget(filterField_);
}

void FilesPane::rebuildHeaderButtons()
{
    const AppLocalizations& l10n = kitL10n(this);
    hiddenButton_->setIcon(folder_->showHidden() ? QmIcons::eye() : QmIcons::eyeOff());
    hiddenButton_->setSelected(folder_->showHidden());
    if (fullscreenButton_ != nullptr) {
        fullscreenButton_->setIcon(fullscreen_ ? FilesGlyphs::exitFullscreen() : FilesGlyphs::enterFullscreen());
        fullscreenButton_->setIconTooltip(fullscreen_ ? l10n.filesExitFullscreen() : l10n.filesFullscreen());
        fullscreenButton_->setSelected(fullscreen_);
    }
    auto* badge = static_cast<CountBadge*>(trashBadge_);
    if (folder_->trashCount() > 0) {
        badge->setCount(folder_->trashCount());
        badge->move(std::max(0, trashButton_->width() - badge->width() - 2), 2);
        badge->show();
        badge->raise();
    } else {
        badge->hide();
    }
    upButton_->setSurfaceEnabled(folder_->path() != QLatin1String("/"));
    editButton_->setIcon(editingPath_ ? QmIcons::close() : QmIcons::pencil());
}

void FilesPane::rebuildCrumbs()
{
    auto* strip = new QWidget();
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto crumb = [&](const QString& label, const QString& at) {
        const bool current = at == folder_->path();
        auto* c = new Crumb(label, current, strip);
        c->setObjectName(QStringLiteral("crumb-") + at);
        if (!current) {
            c->setOnTap([this, at] { folder_->go(at); });
        }
        if (!qm(this).touch()) {
            c->setDropTarget([at](const QStringList& paths) { return FilesDragDrop::crumbAccepts(at, paths); },
                             [this, at](const QStringList& paths) { actions_->moveInto(paths, at); });
        }
        row->addWidget(c);
    };
    crumb(QStringLiteral("/"), QStringLiteral("/"));
    for (const QString& at : folder_->crumbPaths().mid(1)) {
        row->addWidget(glyph(QmIcons::chevronRight(), 14, strip));
        crumb(SftpPaths::baseName(at), at);
    }
    row->addStretch(1);
    crumbs_->setWidget(strip);
    // Scrolled to its end so that the current folder shows.
    QTimer::singleShot(0, crumbs_, [area = crumbs_] { area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum()); });
}

FilesPane::Listing FilesPane::listing() const
{
    if (folder_->error()) {
        return Listing::error;
    }
    if (!folder_->entries()) {
        return Listing::loading;
    }
    return folder_->visible().empty() ? Listing::empty : Listing::list;
}

TrashView* FilesPane::trashView() const { return trash_.data(); }

QWidget* FilesPane::selectionBar() const { return selectionBar_; }

QString FilesPane::errorText() const { return folder_->error() ? fileFailureText(folder_->error()) : QString(); }

void FilesPane::showListing()
{
    const AppLocalizations& l10n = kitL10n(this);
    selectionBar_->showFor(trashShown_ ? std::vector<PaneSftpEntry>() : folder_->selectedEntries());
    if (state_) {
        area_->removeWidget(state_);
        state_->deleteLater();
        state_ = nullptr;
    }
    const Listing now = listing();
    if (now == Listing::list) {
        QmListGroup<PaneSftpEntry> group;
        group.id = QStringLiteral("all");
        const std::vector<PaneSftpEntry> shown = folder_->visible();
        group.items = QList<PaneSftpEntry>(shown.begin(), shown.end());
        list_->setGroups({group});
        list_->setSelected(folder_->selection());
        area_->setCurrentWidget(list_);
        return;
    }
    list_->setGroups({});
    switch (now) {
    case Listing::error:
        state_ = new QmErrorState(l10n.errorTitle(), errorText(), l10n.actionRetry(), [this] { folder_->load(); });
        break;
    case Listing::loading: state_ = new QmSkeletonRows(8, l10n.loading()); break;
    case Listing::empty:
        state_ = new QmEmptyState({.title = folder_->filterText().isEmpty() ? l10n.sftpEmpty() : l10n.emptyNoResult(), .compact = true});
        // A secondary click (or a long press) anywhere on it opens the empty-space menu.
        state_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(state_, &QWidget::customContextMenuRequested, state_,
                [this, at = state_.data()](const QPoint& pos) { actions_->emptySpaceMenu(at->mapToGlobal(pos)); });
        break;
    case Listing::list: break;
    }
    state_->setObjectName(QStringLiteral("files-state"));
    area_->addWidget(state_);
    area_->setCurrentWidget(state_);
}

void FilesPane::showSelection()
{
    list_->setSelected(folder_->selection());
    selectionBar_->showFor(trashShown_ ? std::vector<PaneSftpEntry>() : folder_->selectedEntries());
}

void FilesPane::setShowHidden(bool on)
{
    folder_->setShowHidden(on);
    rebuildHeaderButtons();
}

void FilesPane::setFilterText(const QString& text)
{
    filterTextController_->setText(text);
    takeFilter(text);
}

void FilesPane::takeFilter(const QString& text)
{
    if (folder_->filterText() != text) {
        filterClear_->setVisible(!text.isEmpty());
        filterIcon_->setVisible(text.isEmpty());
        folder_->setFilterText(text);
    }
}

void FilesPane::setEditingPath(bool on)
{
    editingPath_ = on;
    if (on) {
        pathText_->setText(folder_->path());
        crumbs_->hide();
        pathField_->show();
        pathField_->focusEditor();
    } else {
        pathField_->hide();
        crumbs_->show();
    }
    rebuildHeaderButtons();
}

void FilesPane::submitPath(const QString& text)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        setEditingPath(false);
        return;
    }
    pathText_->setText(QString());
    folder_->go(typed.startsWith(QLatin1Char('/')) ? typed : SftpPaths::join(folder_->path(), typed));
}

void FilesPane::setTrashShown(bool shown)
{
    if (shown == trashShown_) {
        return;
    }
    trashShown_ = shown;
    if (shown) {
        trash_ = new TrashView(folder_->sharedBrowser(), this);
        // Left on the next turn: the back button's press is still running inside the view.
        connect(trash_, &TrashView::backPressed, this, [this] { QTimer::singleShot(0, this, [this] { setTrashShown(false); }); });
        connect(trash_, &TrashView::trashChanged, this, [this] { folder_->load(); });
        modes_->addWidget(trash_);
        modes_->setCurrentWidget(trash_);
    } else {
        modes_->setCurrentWidget(main_);
        if (trash_) {
            modes_->removeWidget(trash_);
            trash_->deleteLater();
            trash_ = nullptr;
        }
    }
}

void FilesPane::setSort(const QString& column, bool asc)
{
    folder_->setSort(column, asc);
    list_->setSort(column, asc);
}

void FilesPane::onNav()
{
    const NavState nav = container_.read(navProvider);
    if (nav.filesFullscreen != fullscreen_) {
        fullscreen_ = nav.filesFullscreen;
        escape_->setEnabled(fullscreen_);
        rebuildHeaderButtons();
        if (fullscreen_) {
            setFocus();
        }
    }
    if (nav.filesReveal && nav.filesReveal->sequence != lastRevealSequence_) {
        lastRevealSequence_ = nav.filesReveal->sequence;
        setTrashShown(false);
        folder_->reveal(nav.filesReveal->path);
    }
}

void FilesPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    drag_->placeDropHint();
}

} // namespace qm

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
    return new FilesPane(container, std::move(session), std::move(onClose), std::move(browser));
}

FilesPane::FilesPane(providers::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose,
                     std::unique_ptr<PaneSftpBrowser> browser, QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session)), onClose_(std::move(onClose)),
      browser_(std::move(browser))
{
    setObjectName(QStringLiteral("files-pane"));
    setFocusPolicy(Qt::NoFocus); // given the keyboard when shown full, never a Tab stop of its own
    setAccessibleName(kitL10n(this).sftpTitle());
    if (!browser_) {
        browser_ = container_.read(sftpFactoryProvider)->paneFor(session_);
    }
    actions_ = std::make_unique<FilesActions>(*this, container_, session_, alive_);
    transfers_ = std::make_unique<FilesTransfers>(*this, *actions_, alive_);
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

    selectionBar_ = new FilesSelectionBar(
        {.download = [this] { download(selectedEntries()); },
         .move =
             [this] {
                 QStringList paths;
                 for (const PaneSftpEntry& e : selectedEntries()) {
                     paths.append(e.path);
                 }
                 moveTo(paths);
             },
         .trash = [this] { toTrash(selectedEntries()); },
         .deleteForever = [this] { deleteForever(selectedEntries()); },
         .clear = [this] { clearSelection(); }},
        main_);
    column->addWidget(selectionBar_);

    footer_ = new TransfersFooter(*browser_, main_);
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
        connect(drops.get(), &FileDropSource::dragEntered, this, [this](QPointF at) { dragEntered(at); });
        connect(drops.get(), &FileDropSource::dragMoved, this, [this](QPointF at) { dragUpdated(at); });
        connect(drops.get(), &FileDropSource::dragExited, this, [this] { dragExited(); });
        connect(drops.get(), &FileDropSource::dropped, this, [this](const QList<DroppedFile>& files, QPointF at) {
            if (drag_->dragging() || drag_->overArea(at)) {
                drag_->dropAt(at);
                dropped(files);
            }
        });
    }
    rebuildHeaderButtons();
    rebuildCrumbs();
    showListing();
    if (fullscreen_) {
        QTimer::singleShot(0, this, [this] { setFocus(); });
    }
    start();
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
    list_->setSort(listing_.sortColumn, listing_.ascending);
    list_->setSemanticLabelOf([](const PaneSftpEntry& e) { return e.name; });
    list_->setSemanticDescriptionOf([this](const PaneSftpEntry& e) {
        const AppLocalizations& l = kitL10n(this);
        return e.isDirectory ? l.filesRowFolder() : l.filesRowFile();
    });
    list_->setOnOpen([this](const PaneSftpEntry& e) { activate(e); });
    list_->setOnSelectionChanged([this](const QSet<QString>& selected) { select(selected); });
    list_->setOnSort([this](const QString& column, bool asc) { setSort(column, asc); });
    list_->setOnContextMenu([this](const PaneSftpEntry& e, QPoint at) { contextMenu(e, at); });
    if (qm(this).touch()) {
        list_->setOnLongPress([this](const PaneSftpEntry& e, QPoint at) { contextMenu(e, at); });
    }
    area_->addWidget(list_);
    drag_ = std::make_unique<FilesDragDrop>(*this, list_, area_, areaHost, alive_);
}

FilesPane::~FilesPane()
{
    *alive_ = false;
    subs_.clear();
    delete trash_;
    delete footer_;
    footer_ = nullptr;
    browser_->dispose();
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
    button("files-upload", FilesGlyphs::upload(), l10n.actionUpload(), [this] { uploadHere(); });
    button("files-new-folder", FilesGlyphs::newFolder(), l10n.actionNewFolder(), [this] { newFolder(); });
    button("files-new-file", FilesGlyphs::newFile(), l10n.actionNewFile(), [this] { newFile(); });
    hiddenButton_ = button("files-hidden", QmIcons::eyeOff(), l10n.filesHidden(), [this] { setShowHidden(!listing_.showHidden); });
    trashButton_ = button("files-trash", QmIcons::bin(), l10n.trashTitle(), [this] { setTrashShown(true); });
    trashBadge_ = new CountBadge(trashButton_);
    trashBadge_->hide();
    auto* refresh = button(nullptr, FilesGlyphs::refresh(), l10n.actionRefresh(), [this] { load(); });
    refresh->setObjectName(QStringLiteral("files-refresh"));
    if (!t.touch()) {
        fullscreenButton_ = button("files-fullscreen", FilesGlyphs::enterFullscreen(), l10n.filesFullscreen(), [this] {
            container_.notifier(navProvider).setFilesFullscreen(!fullscreen_);
        });
    }
    auto* close = button(nullptr, QmIcons::close(), l10n.actionClose(), [this] {
        if (onClose_) {
            onClose_();
        }
    });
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
    filterField_->setOnChanged([this](const QString& text) {
        if (text != listing_.filterText) {
            listing_.filterText = text;
            filterClear_->setVisible(!listing_.filterText.isEmpty());
            filterIcon_->setVisible(listing_.filterText.isEmpty());
            showListing();
        }
    });
    filterClear_->hide();
    row->addWidget(filterField_);
}

void FilesPane::rebuildHeaderButtons()
{
    const AppLocalizations& l10n = kitL10n(this);
    hiddenButton_->setIcon(listing_.showHidden ? QmIcons::eye() : QmIcons::eyeOff());
    hiddenButton_->setSelected(listing_.showHidden);
    if (fullscreenButton_ != nullptr) {
        fullscreenButton_->setIcon(fullscreen_ ? FilesGlyphs::exitFullscreen() : FilesGlyphs::enterFullscreen());
        fullscreenButton_->setIconTooltip(fullscreen_ ? l10n.filesExitFullscreen() : l10n.filesFullscreen());
        fullscreenButton_->setSelected(fullscreen_);
    }
    auto* badge = static_cast<CountBadge*>(trashBadge_);
    if (trashCount_ > 0) {
        badge->setCount(trashCount_);
        badge->move(std::max(0, trashButton_->width() - badge->width() - 2), 2);
        badge->show();
        badge->raise();
    } else {
        badge->hide();
    }
    upButton_->setOnPressed(listing_.path == QLatin1String("/") ? QmIconButton::Callback() : QmIconButton::Callback([this] { up(); }));
    editButton_->setIcon(editingPath_ ? QmIcons::close() : QmIcons::pencil());
}

void FilesPane::rebuildCrumbs()
{
    auto* strip = new QWidget();
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto crumb = [&](const QString& label, const QString& at) {
        const bool current = at == listing_.path;
        auto* c = new Crumb(label, current, strip);
        c->setObjectName(QStringLiteral("crumb-") + at);
        if (!current) {
            c->setOnTap([this, at] { go(at); });
        }
        if (!qm(this).touch()) {
            c->setDropTarget([at](const QStringList& paths) { return crumbAccepts(at, paths); },
                             [this, at](const QStringList& paths) { moveInto(paths, at); });
        }
        row->addWidget(c);
    };
    crumb(QStringLiteral("/"), QStringLiteral("/"));
    for (const QString& at : crumbPaths().mid(1)) {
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
    if (listing_.error) {
        return Listing::error;
    }
    if (!listing_.entries) {
        return Listing::loading;
    }
    return visible().empty() ? Listing::empty : Listing::list;
}

TrashView* FilesPane::trashView() const { return trash_.data(); }

QString FilesPane::errorText() const { return listing_.error ? fileFailureText(listing_.error) : QString(); }

void FilesPane::showListing()
{
    const AppLocalizations& l10n = kitL10n(this);
    selectionBar_->showFor(trashShown_ ? std::vector<PaneSftpEntry>() : selectedEntries());
    if (state_) {
        area_->removeWidget(state_);
        state_->deleteLater();
        state_ = nullptr;
    }
    const Listing now = listing();
    if (now == Listing::list) {
        QmListGroup<PaneSftpEntry> group;
        group.id = QStringLiteral("all");
        const std::vector<PaneSftpEntry> shown = visible();
        group.items = QList<PaneSftpEntry>(shown.begin(), shown.end());
        list_->setGroups({group});
        list_->setSelected(listing_.selection);
        area_->setCurrentWidget(list_);
        return;
    }
    list_->setGroups({});
    switch (now) {
    case Listing::error:
        state_ = new QmErrorState(l10n.errorTitle(), errorText(), l10n.actionRetry(), [this] { load(); });
        break;
    case Listing::loading: state_ = new QmSkeletonRows(8, l10n.loading()); break;
    case Listing::empty:
        state_ = new QmEmptyState({.title = listing_.filterText.isEmpty() ? l10n.sftpEmpty() : l10n.emptyNoResult(), .compact = true});
        // A secondary click (or a long press) anywhere on it opens the empty-space menu.
        state_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(state_, &QWidget::customContextMenuRequested, this,
                [this, at = QPointer<QWidget>(state_)](const QPoint& pos) {
                    if (at) {
                        emptySpaceMenu(at->mapToGlobal(pos));
                    }
                });
        break;
    case Listing::list: break;
    }
    state_->setObjectName(QStringLiteral("files-state"));
    area_->addWidget(state_);
    area_->setCurrentWidget(state_);
}

QCoro::Task<void> FilesPane::start()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    bool resolved = false;
    auto resolving = settle(
        [alive] { return *alive; }, browser->resolveInitialPath(),
        [this, &resolved](QString home) {
            listing_.path = std::move(home);
            resolved = true;
        },
        [this](const Failure& failure) {
            listing_.error = failure.error();
            showListing();
        });
    const bool there = co_await resolving;
    if (!there || !resolved) {
        co_return;
    }
    rebuildCrumbs();
    rebuildHeaderButtons();
    co_await load();
}

QCoro::Task<void> FilesPane::load(bool keepSelection)
{
    const std::shared_ptr<bool> alive = alive_;
    const quint64 generation = listing_.begin(keepSelection);
    const QString folder = listing_.path;
    showListing();
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    // A later navigation or reload started its own listing: the answer of this one is stale.
    auto listing = settle(
        [alive] { return *alive; }, browser->list(folder),
        [this, generation](std::vector<PaneSftpEntry> listed) {
            if (listing_.newest(generation)) {
                listing_.take(std::move(listed));
            }
        },
        [this, generation](const Failure& failure) {
            if (listing_.newest(generation)) {
                listing_.error = failure.error();
            }
        });
    const bool there = co_await listing;
    if (!there || !listing_.newest(generation)) {
        co_return;
    }
    showListing();
    co_await refreshTrashCount();
}

QCoro::Task<void> FilesPane::refreshTrashCount()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    auto counting = settle(
        [alive] { return *alive; }, browser->listTrash(),
        [this](const std::vector<TrashItem>& items) {
            trashCount_ = static_cast<int>(items.size());
            rebuildHeaderButtons();
        },
        [](const Failure& failure) {
            // The badge keeps its last number.
            traceDropped("counting the trash", failure);
        });
    co_await counting;
}

QCoro::Task<void> FilesPane::go(QString to)
{
    listing_.path = SftpPaths::normalize(to);
    editingPath_ = false;
    pathField_->hide();
    crumbs_->show();
    rebuildCrumbs();
    rebuildHeaderButtons();
    co_await load();
}

QCoro::Task<void> FilesPane::up()
{
    if (listing_.path == QLatin1String("/")) {
        co_return;
    }
    co_await go(SftpPaths::parent(listing_.path));
}

QCoro::Task<void> FilesPane::activate(PaneSftpEntry entry)
{
    if (entry.isDirectory) {
        co_await go(entry.path);
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    if (entry.isLink) {
        // Followed, so that a link to a folder is entered rather than opened as a file.
        std::optional<PaneSftpEntry> target;
        const std::shared_ptr<PaneSftpBrowser> browser = browser_;
        auto following = settle(
            [alive] { return *alive; }, browser->stat(entry.path, true),
            [&target](std::optional<PaneSftpEntry> found) { target = std::move(found); },
            [](const Failure& failure) {
                // An entry that cannot be followed is not opened.
                traceDropped("following a link", failure);
            });
        const bool there = co_await following;
        if (!there || !target) {
            co_return;
        }
        if (target->isDirectory) {
            co_await go(entry.path);
            co_return;
        }
    }
    if (const OpenInEditor open = container_.read(openInEditorProvider)) {
        open(session_, entry.path, true);
    }
}

void FilesPane::setShowHidden(bool on)
{
    listing_.showHidden = on;
    rebuildHeaderButtons();
    showListing();
}

void FilesPane::setFilterText(const QString& text)
{
    filterTextController_->setText(text);
    if (listing_.filterText != text) {
        listing_.filterText = text;
        filterClear_->setVisible(!listing_.filterText.isEmpty());
        filterIcon_->setVisible(listing_.filterText.isEmpty());
        showListing();
    }
}

void FilesPane::setEditingPath(bool on)
{
    editingPath_ = on;
    if (on) {
        pathText_->setText(listing_.path);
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
    go(typed.startsWith(QLatin1Char('/')) ? typed : SftpPaths::join(listing_.path, typed));
}

void FilesPane::setTrashShown(bool shown)
{
    if (shown == trashShown_) {
        return;
    }
    trashShown_ = shown;
    if (shown) {
        trash_ = new TrashView(browser_, [this] { QTimer::singleShot(0, this, [this] { setTrashShown(false); }); },
                               [this] { load(); }, this);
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
    listing_.sortColumn = column;
    listing_.ascending = asc;
    list_->setSort(listing_.sortColumn, listing_.ascending);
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
        listing_.pendingReveal = SftpPaths::normalize(nav.filesReveal->path);
        setTrashShown(false);
        go(SftpPaths::parent(*listing_.pendingReveal));
    }
}


// --- selection ---

QString FilesPane::path() const { return listing_.path; }

const std::optional<std::vector<PaneSftpEntry>>& FilesPane::entries() const { return listing_.entries; }

QSet<QString> FilesPane::selection() const { return listing_.selection; }

bool FilesPane::showHidden() const { return listing_.showHidden; }

QString FilesPane::filterText() const { return listing_.filterText; }

QString FilesPane::sortColumn() const { return listing_.sortColumn; }

bool FilesPane::ascending() const { return listing_.ascending; }

std::optional<QString> FilesPane::pendingReveal() const { return listing_.pendingReveal; }

std::vector<PaneSftpEntry> FilesPane::visible() const { return listing_.visible(); }

std::vector<PaneSftpEntry> FilesPane::selectedEntries() const { return listing_.selectedEntries(); }

QStringList FilesPane::crumbPaths() const { return listing_.crumbPaths(); }

std::vector<PaneSftpEntry> FilesPane::targetsOf(const PaneSftpEntry& entry) const { return listing_.targetsOf(entry); }

QStringList FilesPane::dragPathsFor(const PaneSftpEntry& entry) const { return listing_.dragPathsFor(entry); }

QWidget* FilesPane::selectionBar() const { return selectionBar_; }

void FilesPane::clearSelection() { select({}); }

void FilesPane::select(const QSet<QString>& paths)
{
    listing_.selection = paths;
    list_->setSelected(listing_.selection);
    if (selectionBar_ != nullptr) {
        selectionBar_->showFor(trashShown_ ? std::vector<PaneSftpEntry>() : selectedEntries());
    }
}

// --- actions and transfers ---

QStringList FilesPane::contextMenuValues(const std::vector<PaneSftpEntry>& targets)
{
    return FilesActions::contextMenuValues(targets);
}

QCoro::Task<void> FilesPane::contextMenu(PaneSftpEntry entry, QPoint globalPosition)
{
    return actions_->contextMenu(std::move(entry), globalPosition);
}

QCoro::Task<void> FilesPane::emptySpaceMenu(QPoint globalPosition) { return actions_->emptySpaceMenu(globalPosition); }

QCoro::Task<void> FilesPane::runMenuValue(QString value, PaneSftpEntry entry, std::vector<PaneSftpEntry> targets)
{
    return actions_->runMenuValue(std::move(value), std::move(entry), std::move(targets));
}

QCoro::Task<void> FilesPane::newFolder() { return actions_->newFolder(); }

QCoro::Task<void> FilesPane::newFile() { return actions_->newFile(); }

QCoro::Task<void> FilesPane::rename(PaneSftpEntry entry) { return actions_->rename(std::move(entry)); }

QCoro::Task<void> FilesPane::moveTo(QStringList paths) { return actions_->moveTo(std::move(paths)); }

QCoro::Task<void> FilesPane::moveInto(QStringList paths, QString folder)
{
    return actions_->moveInto(std::move(paths), std::move(folder));
}

QCoro::Task<void> FilesPane::duplicate(PaneSftpEntry entry) { return actions_->duplicate(std::move(entry)); }

QCoro::Task<void> FilesPane::copyPath(PaneSftpEntry entry) { return actions_->copyPath(std::move(entry)); }

QCoro::Task<void> FilesPane::permissions(PaneSftpEntry entry) { return actions_->permissions(std::move(entry)); }

QCoro::Task<void> FilesPane::owner(PaneSftpEntry entry) { return actions_->owner(std::move(entry)); }

QCoro::Task<void> FilesPane::toTrash(std::vector<PaneSftpEntry> entries) { return actions_->toTrash(std::move(entries)); }

QCoro::Task<void> FilesPane::deleteForever(std::vector<PaneSftpEntry> entries)
{
    return actions_->deleteForever(std::move(entries));
}

void FilesPane::openInEditor(const PaneSftpEntry& entry, bool fileOnly) { actions_->openInEditor(entry, fileOnly); }

void FilesPane::openFolderInEditor(const PaneSftpEntry& entry) { actions_->openFolderInEditor(entry); }

QCoro::Task<void> FilesPane::uploadHere() { return transfers_->uploadHere(); }

QCoro::Task<void> FilesPane::download(std::vector<PaneSftpEntry> entries) { return transfers_->download(std::move(entries)); }

QString FilesPane::droppedName(const QString& localPath) { return FilesTransfers::droppedName(localPath); }

// --- drag and drop ---

bool FilesPane::folderAccepts(const QString& folder, const QStringList& paths)
{
    return FilesDragDrop::folderAccepts(folder, paths);
}

bool FilesPane::crumbAccepts(const QString& crumb, const QStringList& paths) { return FilesDragDrop::crumbAccepts(crumb, paths); }

std::optional<QString> FilesPane::dragTarget() const { return drag_->dragTarget(); }

bool FilesPane::isBeingDragged(const QString& path) const { return drag_->isBeingDragged(path); }

bool FilesPane::dragging() const { return drag_->dragging(); }

std::optional<QString> FilesPane::dropFolder() const { return drag_->dropFolder(); }

std::optional<QString> FilesPane::folderUnder(QPointF globalPosition) const { return drag_->folderUnder(globalPosition); }

void FilesPane::dragEntered(QPointF globalPosition) { drag_->dragEntered(globalPosition); }

void FilesPane::dragUpdated(QPointF globalPosition) { drag_->dragUpdated(globalPosition); }

void FilesPane::dragExited() { drag_->dragExited(); }

QCoro::Task<void> FilesPane::dropped(QList<DroppedFile> files)
{
    return transfers_->uploadDropped(std::move(files), drag_->endDrop());
}

QWidget* FilesPane::dropHint() const { return drag_->dropHint(); }

qreal FilesPane::folderHighlight(const QString& path) const { return drag_->folderHighlight(path); }

void FilesPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    drag_->placeDropHint();
}

} // namespace qm

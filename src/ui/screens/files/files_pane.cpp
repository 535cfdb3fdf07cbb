#include "ui/screens/files/files_pane.h"

#include "ui/kit/file_kind_icons.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "core/file_modes.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/files/file_dialogs.h"
#include "ui/screens/files/files_glyphs.h"
#include "ui/screens/files/transfers_footer.h"
#include "ui/screens/files/trash_view.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <stdexcept>

namespace qm {

const state::Provider<OpenInEditor> openInEditorProvider{"openInEditor", [](state::Ref&) { return OpenInEditor{}; }};
const state::Provider<OpenFolderInEditor> openFolderInEditorProvider{"openFolderInEditor",
                                                                      [](state::Ref&) { return OpenFolderInEditor{}; }};
const state::Provider<std::shared_ptr<FileDropSource>> filesFileDropProvider{
    "filesFileDrop", [](state::Ref&) -> std::shared_ptr<FileDropSource> { return nullptr; }};

namespace {

// A painted glyph that takes no input.
class Glyph : public QWidget {
public:
    Glyph(QmIcon icon, int side, QWidget* parent) : QWidget(parent), icon_(std::move(icon))
    {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        icon_.paint(p, QRectF(rect()), qm(this).colors.inkMuted);
    }

private:
    QmIcon icon_;
};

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

// The paths of rows dragged inside a pane; none for any other drag.
QStringList draggedPaths(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(filesDragMimeType))) {
        return {};
    }
    return QString::fromUtf8(data->data(QString::fromLatin1(filesDragMimeType))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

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
        const QStringList paths = draggedPaths(event->mimeData());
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
        const QStringList paths = draggedPaths(event->mimeData());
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

QWidget* makeFilesPane(state::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose)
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

FilesPane::FilesPane(state::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose,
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
    // Until the start has resolved the home folder the path is "."; the adapter remembers no
    // home before its first answer.
    path_ = QStringLiteral(".");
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
                const qreal lit = e.isDirectory ? folderHighlight(e.path) : 0.0;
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
            if (!draggedPaths_.contains(e.path)) {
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
    list_->setSort(sortColumn_, ascending_);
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
    list_->viewport()->installEventFilter(this);
    list_->viewport()->setAcceptDrops(true);
    for (FolderFade* fade : {&fadeIn_, &fadeOut_}) {
        fade->animation = new QVariantAnimation(this);
        fade->animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(fade->animation, &QVariantAnimation::valueChanged, list_->viewport(), [this] { list_->viewport()->update(); });
    }
    fadeIn_.animation->setObjectName(QStringLiteral("files-folder-fade-in"));
    fadeOut_.animation->setObjectName(QStringLiteral("files-folder-fade-out"));
    area_->addWidget(list_);
    column->addWidget(areaHost, 1);
    areaHost_ = areaHost;
    areaHost_->installEventFilter(this);

    // Laid over the listing while desktop files are dragged over free space; clicks go through.
    dropHint_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.body(); }, areaHost);
    dropHint_->setObjectName(QStringLiteral("files-drop-hint"));
    dropHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    static_cast<QLabel*>(dropHint_)->setAlignment(Qt::AlignCenter);
    dropHint_->hide();

    selectionBar_ = new QWidget(main_);
    selectionBar_->setObjectName(QStringLiteral("files-selection"));
    selectionBar_->setAccessibleName(kitL10n(this).filesSelected(0));
    selectionBar_->installEventFilter(this);
    {
        auto* row = new QHBoxLayout(selectionBar_);
        row->setContentsMargins(12, 5, 8, 4);
        row->setSpacing(2);
        auto* label = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.small(); }, selectionBar_);
        label->setObjectName(QStringLiteral("files-selection-count"));
        selectionLabel_ = label;
        row->addWidget(label, 1);
        const auto button = [&](const char* key, QmIcon icon, const QString& tip, std::function<void()> action) {
            auto* b = new QmIconButton(std::move(icon), tip, selectionBar_);
            b->setObjectName(QString::fromLatin1(key));
            b->setSize(28);
            b->setIconSize(15);
            b->setOnPressed(std::move(action));
            row->addWidget(b);
            return b;
        };
        selectionDownload_ = button("files-selection-download", FilesGlyphs::download(), l10n.actionDownload(),
                                    [this] { download(selectedEntries()); });
        button("files-selection-move", FilesGlyphs::move(), l10n.filesMoveTo(), [this] {
            QStringList paths;
            for (const PaneSftpEntry& e : selectedEntries()) {
                paths.append(e.path);
            }
            moveTo(paths);
        });
        button("files-selection-trash", QmIcons::bin(), l10n.filesTrash(), [this] { toTrash(selectedEntries()); });
        button("files-selection-forever", FilesGlyphs::deleteForever(), l10n.filesDeletePermanently(),
               [this] { deleteForever(selectedEntries()); })
            ->setDanger(true);
        button("files-selection-clear", QmIcons::close(), l10n.filesClearSelection(), [this] { clearSelection(); });
    }
    selectionBar_->hide();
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
            if (dragging_ || overArea(at)) {
                dropFolder_ = folderUnder(at);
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
    QmTextStyle title = t.type.body();
    title.font.setWeight(QFont::DemiBold);
    row->addWidget(new QmElidedLabel(l10n.sftpTitle(), title, header));
    row->addSpacing(6);
    QmTextStyle mono = t.type.mono();
    mono.font.setPixelSize(t.touch() ? 13 : 12);
    mono.color = t.colors.inkMuted;
    auto* endpoint = new QmElidedLabel(session_->endpoint(), mono, header);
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
    hiddenButton_ = button("files-hidden", QmIcons::eyeOff(), l10n.filesHidden(), [this] { setShowHidden(!showHidden_); });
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
    filterIcon_ = new Glyph(FilesGlyphs::filter(), 14, suffix);
    suffixRow->addWidget(filterClear_);
    suffixRow->addWidget(filterIcon_);
    filterField_->setSuffix(suffix);
    filterField_->setOnChanged([this](const QString& text) {
        if (text != filterText_) {
            filterText_ = text;
            filterClear_->setVisible(!filterText_.isEmpty());
            filterIcon_->setVisible(filterText_.isEmpty());
            showListing();
        }
    });
    filterClear_->hide();
    row->addWidget(filterField_);
}

void FilesPane::rebuildHeaderButtons()
{
    const AppLocalizations& l10n = kitL10n(this);
    hiddenButton_->setIcon(showHidden_ ? QmIcons::eye() : QmIcons::eyeOff());
    hiddenButton_->setSelected(showHidden_);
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
    upButton_->setOnPressed(path_ == QLatin1String("/") ? QmIconButton::Callback() : QmIconButton::Callback([this] { up(); }));
    editButton_->setIcon(editingPath_ ? QmIcons::close() : QmIcons::pencil());
}

void FilesPane::rebuildCrumbs()
{
    auto* strip = new QWidget();
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto crumb = [&](const QString& label, const QString& at) {
        const bool current = at == path_;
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
        row->addWidget(new Glyph(QmIcons::chevronRight(), 14, strip));
        crumb(SftpPaths::baseName(at), at);
    }
    row->addStretch(1);
    crumbs_->setWidget(strip);
    // Scrolled to its end so that the current folder shows.
    QTimer::singleShot(0, crumbs_, [area = crumbs_] { area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum()); });
}

QStringList FilesPane::crumbPaths() const
{
    QStringList out{QStringLiteral("/")};
    for (const QString& at : SftpPaths::ancestors(path_)) {
        if (at != QLatin1String("/")) {
            out.append(at);
        }
    }
    return out;
}

FilesPane::Listing FilesPane::listing() const
{
    if (error_) {
        return Listing::error;
    }
    if (!entries_) {
        return Listing::loading;
    }
    return visible().empty() ? Listing::empty : Listing::list;
}

TrashView* FilesPane::trashView() const { return trash_.data(); }

QString FilesPane::errorText() const { return error_ ? fileFailureText(error_) : QString(); }

std::vector<PaneSftpEntry> FilesPane::visible() const
{
    std::vector<PaneSftpEntry> out;
    if (!entries_) {
        return out;
    }
    const QString f = filterText_.trimmed().toLower();
    for (const PaneSftpEntry& e : *entries_) {
        if (!showHidden_ && e.name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        if (!f.isEmpty() && !e.name.toLower().contains(f)) {
            continue;
        }
        out.push_back(e);
    }
    return out;
}

std::vector<PaneSftpEntry> FilesPane::selectedEntries() const
{
    std::vector<PaneSftpEntry> out;
    if (entries_) {
        for (const PaneSftpEntry& e : *entries_) {
            if (selection_.contains(e.path)) {
                out.push_back(e);
            }
        }
    }
    return out;
}

void FilesPane::showListing()
{
    const AppLocalizations& l10n = kitL10n(this);
    rebuildSelectionBar();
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
        list_->setSelected(selection_);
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
        state_ = new QmEmptyState({.title = filterText_.isEmpty() ? l10n.sftpEmpty() : l10n.emptyNoResult(), .compact = true});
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
    std::exception_ptr failure;
    QString home;
    try {
        const std::shared_ptr<PaneSftpBrowser> browser = browser_;
        home = co_await browser->resolveInitialPath();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        error_ = failure;
        showListing();
        co_return;
    }
    path_ = home;
    rebuildCrumbs();
    rebuildHeaderButtons();
    co_await load();
}

QCoro::Task<void> FilesPane::load(bool keepSelection)
{
    const std::shared_ptr<bool> alive = alive_;
    const quint64 generation = ++generation_;
    const QString folder = path_;
    entries_.reset();
    error_ = nullptr;
    if (!keepSelection) {
        selection_.clear();
    }
    showListing();
    std::exception_ptr failure;
    std::vector<PaneSftpEntry> listed;
    try {
        const std::shared_ptr<PaneSftpBrowser> browser = browser_;
        listed = co_await browser->list(folder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    // A later navigation or reload started its own listing: this answer is stale.
    if (generation != generation_) {
        co_return;
    }
    if (failure) {
        error_ = failure;
    } else {
        entries_ = std::move(listed);
        QSet<QString> kept;
        bool revealed = false;
        for (const PaneSftpEntry& e : *entries_) {
            if (selection_.contains(e.path)) {
                kept.insert(e.path);
            }
            revealed = revealed || (pendingReveal_ && e.path == *pendingReveal_);
        }
        selection_ = kept;
        if (revealed) {
            selection_ = {*pendingReveal_};
            pendingReveal_.reset();
        }
    }
    showListing();
    co_await refreshTrashCount();
}

QCoro::Task<void> FilesPane::refreshTrashCount()
{
    const std::shared_ptr<bool> alive = alive_;
    try {
        const std::shared_ptr<PaneSftpBrowser> browser = browser_;
        const std::vector<TrashItem> items = co_await browser->listTrash();
        if (!*alive) {
            co_return;
        }
        trashCount_ = static_cast<int>(items.size());
        rebuildHeaderButtons();
    } catch (...) {
        // The badge keeps its last number.
    }
}

QCoro::Task<void> FilesPane::go(QString to)
{
    path_ = SftpPaths::normalize(to);
    editingPath_ = false;
    pathField_->hide();
    crumbs_->show();
    rebuildCrumbs();
    rebuildHeaderButtons();
    co_await load();
}

QCoro::Task<void> FilesPane::up()
{
    if (path_ == QLatin1String("/")) {
        co_return;
    }
    co_await go(SftpPaths::parent(path_));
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
        try {
            const std::shared_ptr<PaneSftpBrowser> browser = browser_;
            target = co_await browser->stat(entry.path, true);
        } catch (...) {
        }
        if (!*alive || !target) {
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
    showHidden_ = on;
    rebuildHeaderButtons();
    showListing();
}

void FilesPane::setFilterText(const QString& text)
{
    filterTextController_->setText(text);
    if (filterText_ != text) {
        filterText_ = text;
        filterClear_->setVisible(!filterText_.isEmpty());
        filterIcon_->setVisible(filterText_.isEmpty());
        showListing();
    }
}

void FilesPane::setEditingPath(bool on)
{
    editingPath_ = on;
    if (on) {
        pathText_->setText(path_);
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
    go(typed.startsWith(QLatin1Char('/')) ? typed : SftpPaths::join(path_, typed));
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
    sortColumn_ = column;
    ascending_ = asc;
    list_->setSort(sortColumn_, ascending_);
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
        pendingReveal_ = SftpPaths::normalize(nav.filesReveal->path);
        setTrashShown(false);
        go(SftpPaths::parent(*pendingReveal_));
    }
}


// --- selection, actions and menus ---

bool FilesPane::shown() const { return *alive_; }

void FilesPane::report(const std::exception_ptr& failure)
{
    if (failure && shown()) {
        QmToasts::show(this, fileFailureText(failure));
    }
}

QCoro::Task<bool> FilesPane::attempt(const std::function<QCoro::Task<void>()>& step)
{
    const std::shared_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return false;
    }
    report(failure);
    co_return !failure;
}

void FilesPane::showToast(const QString& text)
{
    if (shown()) {
        QmToasts::show(this, text);
    }
}

void FilesPane::clearSelection() { select({}); }

void FilesPane::select(const QSet<QString>& paths)
{
    selection_ = paths;
    list_->setSelected(selection_);
    rebuildSelectionBar();
}

void FilesPane::rebuildSelectionBar()
{
    if (selectionBar_ == nullptr) {
        return;
    }
    const std::vector<PaneSftpEntry> selected = selectedEntries();
    if (selected.empty() || trashShown_) {
        selectionBar_->hide();
        return;
    }
    const QString text = kitL10n(this).filesSelected(static_cast<qint64>(selected.size()));
    static_cast<QmElidedLabel*>(selectionLabel_)->setText(text);
    selectionBar_->setAccessibleName(text);
    const bool anyFile = std::any_of(selected.begin(), selected.end(), [](const PaneSftpEntry& e) { return !e.isDirectory; });
    selectionDownload_->setOnPressed(anyFile ? QmIconButton::Callback([this] { download(selectedEntries()); })
                                             : QmIconButton::Callback());
    selectionBar_->show();
}

std::vector<PaneSftpEntry> FilesPane::targetsOf(const PaneSftpEntry& entry) const
{
    if (selection_.contains(entry.path) && selection_.size() > 1) {
        return selectedEntries();
    }
    return {entry};
}

QStringList FilesPane::contextMenuValues(const std::vector<PaneSftpEntry>& targets)
{
    const bool single = targets.size() == 1;
    const bool folder = single && targets.front().isDirectory;
    const bool anyFile = std::any_of(targets.begin(), targets.end(), [](const PaneSftpEntry& e) { return !e.isDirectory; });
    QStringList out;
    if (single && folder) {
        out << QStringLiteral("open") << QStringLiteral("edit_folder");
    }
    if (single && !folder) {
        out << QStringLiteral("edit") << QStringLiteral("edit_with_folder");
    }
    if (anyFile) {
        out << QStringLiteral("download");
    }
    out << QStringLiteral("-");
    if (single) {
        out << QStringLiteral("rename");
    }
    out << QStringLiteral("move");
    if (single) {
        out << QStringLiteral("duplicate") << QStringLiteral("copy_path");
    }
    out << QStringLiteral("-");
    if (single) {
        out << QStringLiteral("perm") << QStringLiteral("owner");
    }
    out << QStringLiteral("-") << QStringLiteral("trash") << QStringLiteral("forever");
    return out;
}

QCoro::Task<void> FilesPane::contextMenu(PaneSftpEntry entry, QPoint globalPosition)
{
    const AppLocalizations& l10n = kitL10n(this);
    const std::vector<PaneSftpEntry> targets = targetsOf(entry);
    const std::map<QString, QmMenuEntry> entries{
        {"open", {.label = l10n.actionOpen(), .icon = FilesGlyphs::openFolder()}},
        {"edit_folder", {.label = l10n.filesOpenFolderInEditor(), .icon = FilesGlyphs::code()}},
        {"edit", {.label = l10n.filesOpenFileOnly(), .icon = FilesGlyphs::editNote()}},
        {"edit_with_folder", {.label = l10n.filesOpenWithFolder(), .icon = FilesGlyphs::tree()}},
        {"download", {.label = l10n.actionDownload(), .icon = FilesGlyphs::download()}},
        {"rename", {.label = l10n.actionRename(), .icon = FilesGlyphs::rename()}},
        {"move", {.label = l10n.filesMoveTo(), .icon = FilesGlyphs::move()}},
        {"duplicate", {.label = l10n.filesDuplicate(), .icon = QmIcons::copy()}},
        {"copy_path", {.label = l10n.filesCopyPath(), .icon = FilesGlyphs::link()}},
        {"perm", {.label = l10n.filesPermissions(), .icon = FilesGlyphs::lock()}},
        {"owner", {.label = l10n.filesOwnerAction(), .icon = FilesGlyphs::person()}},
        {"trash", {.label = l10n.filesTrash(), .icon = QmIcons::bin()}},
        {"forever", {.label = l10n.filesDeletePermanently(), .icon = FilesGlyphs::deleteForever(), .danger = true}},
    };
    QmMenuItems<QString> items;
    for (const QString& value : contextMenuValues(targets)) {
        if (value == QLatin1String("-")) {
            items.append(std::nullopt);
        } else {
            items.append(QmMenuItem<QString>{value, entries.at(value)});
        }
    }
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, globalPosition);
    if (!*alive || !picked) {
        co_return;
    }
    co_await runMenuValue(*picked, entry, targets);
}

QCoro::Task<void> FilesPane::runMenuValue(QString value, PaneSftpEntry entry, std::vector<PaneSftpEntry> targets)
{
    QStringList paths;
    for (const PaneSftpEntry& e : targets) {
        paths.append(e.path);
    }
    if (value == QLatin1String("open")) {
        co_await go(entry.path);
    } else if (value == QLatin1String("edit")) {
        openInEditor(entry, true);
    } else if (value == QLatin1String("edit_with_folder")) {
        openInEditor(entry, false);
    } else if (value == QLatin1String("edit_folder")) {
        openFolderInEditor(entry);
    } else if (value == QLatin1String("download")) {
        co_await download(targets);
    } else if (value == QLatin1String("rename")) {
        co_await rename(entry);
    } else if (value == QLatin1String("move")) {
        co_await moveTo(paths);
    } else if (value == QLatin1String("duplicate")) {
        co_await duplicate(entry);
    } else if (value == QLatin1String("copy_path")) {
        co_await copyPath(entry);
    } else if (value == QLatin1String("perm")) {
        co_await permissions(entry);
    } else if (value == QLatin1String("owner")) {
        co_await owner(entry);
    } else if (value == QLatin1String("trash")) {
        co_await toTrash(targets);
    } else if (value == QLatin1String("forever")) {
        co_await deleteForever(targets);
    }
}

QCoro::Task<void> FilesPane::emptySpaceMenu(QPoint globalPosition)
{
    const AppLocalizations& l10n = kitL10n(this);
    QmMenuItems<QString> items{
        QmMenuItem<QString>{QStringLiteral("folder"), {.label = l10n.actionNewFolder(), .icon = FilesGlyphs::newFolder()}},
        QmMenuItem<QString>{QStringLiteral("file"), {.label = l10n.actionNewFile(), .icon = FilesGlyphs::newFile()}},
        QmMenuItem<QString>{QStringLiteral("upload"), {.label = l10n.actionUpload(), .icon = FilesGlyphs::upload()}},
        std::nullopt,
        QmMenuItem<QString>{QStringLiteral("refresh"), {.label = l10n.actionRefresh(), .icon = FilesGlyphs::refresh()}},
    };
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, globalPosition);
    if (!*alive || !picked) {
        co_return;
    }
    if (*picked == QLatin1String("folder")) {
        co_await newFolder();
    } else if (*picked == QLatin1String("file")) {
        co_await newFile();
    } else if (*picked == QLatin1String("upload")) {
        co_await uploadHere();
    } else if (*picked == QLatin1String("refresh")) {
        co_await load();
    }
}

QCoro::Task<void> FilesPane::uploadHere()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const QString folder = path_;
    try {
        co_await browser->upload(folder);
    } catch (...) {
        if (*alive) {
            report(std::current_exception());
        }
    }
    // The new files belong in the listing once their transfers ended (failed ones show in the
    // footer); a folder left meanwhile is listed afresh when it is shown again.
    if (*alive && path_ == folder) {
        co_await load(true);
    }
}

QCoro::Task<void> FilesPane::newFolder()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> name = co_await askEntryName(this, kitL10n(this).actionNewFolder());
    if (!*alive || !name) {
        co_return;
    }
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await browser->mkdir(SftpPaths::join(path_, *name));
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    co_await load();
}

QCoro::Task<void> FilesPane::newFile()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> name = co_await askFileName(this, kitL10n(this).actionNewFile());
    if (!*alive || !name) {
        co_return;
    }
    const QString p = SftpPaths::join(path_, *name);
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await browser->createFile(p);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    co_await load();
    if (!*alive) {
        co_return;
    }
    if (const OpenInEditor open = container_.read(openInEditorProvider)) {
        open(session_, p, true);
    }
}

QCoro::Task<void> FilesPane::rename(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> name = co_await askEntryName(this, kitL10n(this).actionRename(), entry.name);
    if (!*alive || !name || *name == entry.name) {
        co_return;
    }
    const QString target = SftpPaths::join(path_, *name);
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        // A rename never replaces another entry: the server would drop it without a word.
        const std::optional<PaneSftpEntry> there = co_await browser->stat(target, false);
        if (there) {
            throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + target, target);
        }
        co_await browser->rename(entry.path, target);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    co_await load();
}

QCoro::Task<void> FilesPane::moveTo(QStringList paths)
{
    const std::shared_ptr<bool> alive = alive_;
    const QSet<QString> selected(paths.begin(), paths.end());
    const std::optional<QString> folder =
        co_await showMoveDialog(this, browser_, static_cast<int>(paths.size()), selected, path_);
    if (!*alive || !folder) {
        co_return;
    }
    co_await moveInto(paths, *folder);
}

QCoro::Task<void> FilesPane::moveInto(QStringList paths, QString folder)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const QString into = SftpPaths::normalize(folder);
    int moved = 0;
    QString lastName;
    bool copied = false;
    for (const QString& p : paths) {
        if (SftpPaths::parent(p) == into) {
            continue; // already there
        }
        const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
            const SftpPlacement placed = co_await browser->move(p, folder);
            ++moved;
            lastName = SftpPaths::baseName(p);
            copied = placed.copied;
        };
        co_await attempt(step);
        if (!*alive) {
            co_return;
        }
    }
    if (!*alive) {
        co_return;
    }
    // Only what was really moved is counted.
    if (moved > 0) {
        const AppLocalizations& l10n = kitL10n(this);
        if (paths.size() == 1) {
            showToast(copied ? l10n.filesMovedCopied(lastName, folder) : l10n.filesMoved(lastName, folder));
        } else {
            showToast(l10n.filesMoved(l10n.filesCount(moved), folder));
        }
    }
    co_await load();
}

QCoro::Task<void> FilesPane::duplicate(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    SftpPlacement placed;
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        placed = co_await browser->duplicate(entry.path);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    showToast(kitL10n(this).filesDuplicated(SftpPaths::baseName(placed.path)));
    co_await load();
}

QCoro::Task<void> FilesPane::copyPath(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<Clipboard> clipboard = kitClipboard();
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await clipboard->writeText(entry.path);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    showToast(kitL10n(this).filesPathCopied());
}

QCoro::Task<void> FilesPane::permissions(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<PermissionsChoice> choice = co_await showPermissionsDialog(this, entry);
    if (!*alive || !choice) {
        co_return;
    }
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await browser->chmod(entry.path, choice->mode, choice->recursive);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    showToast(kitL10n(this).permApplied(FileModes::octalText(choice->mode)));
    co_await load(true);
}

QCoro::Task<void> FilesPane::owner(PaneSftpEntry entry)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<OwnerChoice> choice = co_await showOwnerDialog(this, entry);
    if (!*alive || !choice || (!choice->uid && !choice->gid)) {
        co_return;
    }
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
        co_await browser->chown(entry.path, choice->uid, choice->gid, choice->recursive);
    };
    const bool ok = co_await attempt(step);
    if (!ok) {
        co_return;
    }
    const auto part = [](std::optional<quint32> chosen, std::optional<quint32> known) {
        const std::optional<quint32> id = chosen ? chosen : known;
        return id ? QString::number(*id) : QStringLiteral("?");
    };
    showToast(kitL10n(this).ownerApplied(part(choice->uid, entry.owner) + QLatin1Char(':') + part(choice->gid, entry.group)));
    co_await load(true);
}

QCoro::Task<void> FilesPane::download(std::vector<PaneSftpEntry> entries)
{
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    for (const PaneSftpEntry& e : entries) {
        if (e.isDirectory) {
            continue;
        }
        try {
            co_await browser->download(e.path);
        } catch (...) {
            report(std::current_exception());
        }
    }
}

QCoro::Task<void> FilesPane::toTrash(std::vector<PaneSftpEntry> entries)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    int counted = 0;
    QString lastName;
    for (const PaneSftpEntry& e : entries) {
        std::exception_ptr failure;
        bool unavailable = false;
        try {
            co_await browser->trash(e.path);
            ++counted;
            lastName = e.name;
        } catch (const TrashUnavailable&) {
            unavailable = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive) {
            co_return;
        }
        if (unavailable) {
            const AppLocalizations& l10n = kitL10n(this);
            const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.filesDeletePermanently(),
                                                      l10n.filesTrashUnavailableTitle(), l10n.filesTrashUnavailableBody(e.name));
            if (!*alive) {
                co_return;
            }
            if (confirmed) {
                try {
                    co_await browser->remove(e.path, e.isDirectory && !e.isLink);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!*alive) {
                    co_return;
                }
            }
        }
        report(failure);
    }
    const AppLocalizations& l10n = kitL10n(this);
    if (counted == 1) {
        showToast(l10n.filesTrashed(lastName));
    } else if (counted > 1) {
        showToast(l10n.filesTrashedMany(counted));
    }
    co_await load();
}

QCoro::Task<void> FilesPane::deleteForever(std::vector<PaneSftpEntry> entries)
{
    if (entries.empty()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    const QString question = entries.size() == 1 ? l10n.filesDeletePermanentlyConfirm(entries.front().name)
                                                 : l10n.filesDeleteManyConfirm(static_cast<qint64>(entries.size()));
    const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.filesDeletePermanently(), question);
    if (!*alive || !confirmed) {
        co_return;
    }
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    for (const PaneSftpEntry& e : entries) {
        const std::function<QCoro::Task<void>()> step = [&]() -> QCoro::Task<void> {
            // A link to a folder goes alone: nothing it points to is touched.
            co_await browser->remove(e.path, e.isDirectory && !e.isLink);
        };
        co_await attempt(step);
        if (!*alive) {
            co_return;
        }
    }
    co_await load();
}

void FilesPane::openInEditor(const PaneSftpEntry& entry, bool fileOnly)
{
    if (const OpenInEditor open = container_.read(openInEditorProvider)) {
        open(session_, entry.path, fileOnly);
    }
}

void FilesPane::openFolderInEditor(const PaneSftpEntry& entry)
{
    if (const OpenFolderInEditor open = container_.read(openFolderInEditorProvider)) {
        open(entry.path, session_);
    }
}

// --- drag and drop ---

QStringList FilesPane::dragPathsFor(const PaneSftpEntry& entry) const
{
    if (selection_.contains(entry.path)) {
        QStringList out;
        for (const PaneSftpEntry& e : selectedEntries()) {
            out.append(e.path);
        }
        return out;
    }
    return {entry.path};
}

bool FilesPane::folderAccepts(const QString& folder, const QStringList& paths)
{
    if (paths.isEmpty() || paths.contains(folder)) {
        return false;
    }
    return std::none_of(paths.begin(), paths.end(), [&](const QString& p) { return SftpPaths::isWithin(folder, p); });
}

bool FilesPane::crumbAccepts(const QString& crumb, const QStringList& paths)
{
    return !paths.isEmpty() &&
           std::none_of(paths.begin(), paths.end(), [&](const QString& p) { return SftpPaths::isWithin(crumb, p); });
}

std::optional<PaneSftpEntry> FilesPane::folderRowAt(QPoint viewportPosition) const
{
    const auto& rows = list_->entries();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[i].isGroup || !list_->entryRect(i).contains(viewportPosition)) {
            continue;
        }
        const PaneSftpEntry& e = list_->itemOf(rows[i]);
        return e.isDirectory ? std::optional<PaneSftpEntry>(e) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> FilesPane::folderUnder(QPointF globalPosition) const
{
    if (area_->currentWidget() != list_ || !list_->isVisible()) {
        return std::nullopt;
    }
    const QPoint local = list_->viewport()->mapFromGlobal(globalPosition.toPoint());
    if (!list_->viewport()->rect().contains(local)) {
        return std::nullopt;
    }
    const std::optional<PaneSftpEntry> row = folderRowAt(local);
    return row ? std::optional<QString>(row->path) : std::nullopt;
}

bool FilesPane::overArea(QPointF globalPosition) const
{
    if (trashShown_ || !areaHost_->isVisible()) {
        return false;
    }
    return QRect(areaHost_->mapToGlobal(QPoint(0, 0)), areaHost_->size()).contains(globalPosition.toPoint());
}

void FilesPane::placeDropHint()
{
    const bool show = dragging_ && !dropFolder_;
    if (show) {
        static_cast<QLabel*>(dropHint_)->setText(kitL10n(this).filesDropHere(path_));
        dropHint_->setGeometry(areaHost_->rect().adjusted(8, 8, -8, -8));
        const Qm t = qm(this);
        QColor fill = t.colors.background;
        fill.setAlphaF(0.85);
        dropHint_->setStyleSheet(QStringLiteral("QLabel#files-drop-hint { background: %1; border: 1.5px solid %2; "
                                                "border-radius: 6px; color: %3; }")
                                     .arg(fill.name(QColor::HexArgb), t.colors.ink.name(), t.colors.ink.name()));
        dropHint_->raise();
    }
    if (show == hintShown_) {
        return;
    }
    hintShown_ = show;
    // Fades in and out (at once under reduced motion).
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(dropHint_->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(dropHint_);
        dropHint_->setGraphicsEffect(effect);
    }
    const int ms = qm(this).motion.duration(160);
    if (hintFade_ != nullptr) {
        hintFade_->stop();
        delete hintFade_;
        hintFade_ = nullptr;
    }
    if (ms <= 0) {
        effect->setOpacity(1.0);
        dropHint_->setVisible(show);
        return;
    }
    const bool wasVisible = dropHint_->isVisible();
    dropHint_->show();
    hintFade_ = new QPropertyAnimation(effect, "opacity", this);
    hintFade_->setDuration(ms);
    hintFade_->setEasingCurve(QEasingCurve::OutCubic);
    hintFade_->setStartValue(wasVisible ? effect->opacity() : 0.0);
    hintFade_->setEndValue(show ? 1.0 : 0.0);
    connect(hintFade_, &QPropertyAnimation::finished, dropHint_, [hint = dropHint_, show] {
        if (!show) {
            hint->hide();
        }
    });
    hintFade_->start();
}

qreal FilesPane::folderHighlight(const QString& path) const
{
    qreal lit = 0;
    for (const FolderFade* fade : {&fadeIn_, &fadeOut_}) {
        if (fade->animation != nullptr && !fade->path.isEmpty() && fade->path == path) {
            lit = std::max(lit, fade->animation->currentValue().toReal());
        }
    }
    return lit;
}

void FilesPane::followHighlight()
{
    const QString now = dragTarget_.value_or(dropFolder_.value_or(QString()));
    if (now != fadeIn_.path) {
        const int ms = qm(this).motion.duration(160);
        // The lit row fades out from where it is; the new one fades in from where it was.
        const qreal from = folderHighlight(now);
        fadeOut_.animation->stop();
        fadeOut_.path = fadeIn_.path;
        fadeOut_.animation->setDuration(ms);
        fadeOut_.animation->setStartValue(fadeIn_.animation->currentValue().toReal());
        fadeOut_.animation->setEndValue(0.0);
        fadeIn_.animation->stop();
        fadeIn_.path = now;
        fadeIn_.animation->setDuration(ms);
        fadeIn_.animation->setStartValue(from);
        fadeIn_.animation->setEndValue(1.0);
        for (FolderFade* fade : {&fadeOut_, &fadeIn_}) {
            if (ms <= 0) {
                fade->animation->setCurrentTime(0);
                fade->animation->setStartValue(fade->animation->endValue());
            } else {
                fade->animation->start();
            }
        }
    }
    list_->viewport()->update();
}

void FilesPane::dragEntered(QPointF globalPosition)
{
    if (!overArea(globalPosition)) {
        return;
    }
    dragging_ = true;
    dragUpdated(globalPosition);
    placeDropHint();
}

void FilesPane::dragUpdated(QPointF globalPosition)
{
    const bool over = overArea(globalPosition);
    if (over != dragging_) {
        // The window's drag left the listing (or came back to it).
        dragging_ = over;
        if (!over) {
            dropFolder_.reset();
        }
        followHighlight();
    }
    if (dragging_) {
        const std::optional<QString> f = folderUnder(globalPosition);
        if (f != dropFolder_) {
            dropFolder_ = f;
            followHighlight();
        }
    }
    placeDropHint();
}

void FilesPane::dragExited()
{
    dragging_ = false;
    dropFolder_.reset();
    followHighlight();
    placeDropHint();
}

QString FilesPane::droppedName(const QString& localPath)
{
    const QString after = localPath.mid(localPath.lastIndexOf(QLatin1Char('/')) + 1);
    return after.isEmpty() ? SftpPaths::baseName(localPath) : after;
}

QCoro::Task<void> FilesPane::dropped(QList<DroppedFile> files)
{
    const std::shared_ptr<bool> alive = alive_;
    const QString target = dropFolder_.value_or(path_);
    dragging_ = false;
    dropFolder_.reset();
    followHighlight();
    placeDropHint();
    if (files.isEmpty()) {
        co_return;
    }
    std::vector<DroppedName> named;
    for (const DroppedFile& f : files) {
        const QFileInfo info(f.path);
        named.push_back({droppedName(f.path), quint64(f.size.value_or(info.exists() ? info.size() : 0))});
    }
    QSet<QString> existing;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    if (target == path_) {
        if (entries_) {
            for (const PaneSftpEntry& e : *entries_) {
                existing.insert(e.name);
            }
        }
    } else {
        try {
            for (const PaneSftpEntry& e : co_await browser->list(target)) {
                existing.insert(e.name);
            }
        } catch (...) {
            existing.clear(); // nothing is marked as existing
        }
    }
    if (!*alive) {
        co_return;
    }
    const std::optional<DropChoice> choice = co_await showDropConfirmDialog(this, target, existing, named);
    if (!*alive || !choice) {
        co_return;
    }
    int uploaded = 0;
    int skipped = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = named[size_t(i)].name;
        if (existing.contains(name) && !choice->overwrite) {
            ++skipped;
            continue;
        }
        QByteArray bytes;
        if (files[i].bytes) {
            bytes = *files[i].bytes;
        } else {
            QFile local(files[i].path);
            if (!local.open(QIODevice::ReadOnly)) {
                report(std::make_exception_ptr(SftpFailure(SftpFailureKind::other,
                                                           local.errorString() + QStringLiteral(" (") + files[i].path + QLatin1Char(')'),
                                                           files[i].path)));
                continue;
            }
            bytes = local.readAll();
        }
        std::exception_ptr failure;
        SftpTransfer ended;
        try {
            ended = co_await browser->uploadBytes(target, name, bytes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive) {
            co_return;
        }
        report(failure);
        // A transfer that failed shows in the footer; only finished uploads are counted.
        if (!failure && !ended.error && ended.done >= ended.total) {
            ++uploaded;
        }
    }
    const AppLocalizations& l10n = kitL10n(this);
    if (uploaded > 0) {
        showToast(l10n.filesUploaded(uploaded, target));
    }
    if (skipped > 0) {
        showToast(l10n.dropSkipped(skipped));
    }
    co_await load(true);
}

void FilesPane::startRowDrag(const PaneSftpEntry& entry)
{
    const QStringList paths = dragPathsFor(entry);
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(filesDragMimeType), paths.join(QLatin1Char('\n')).toUtf8());
    // The chip under the pointer: the kind's icon and the name, in a rounded bordered box.
    const Qm t = qm(this);
    QFont mono = t.type.mono().font;
    mono.setPixelSize(t.touch() ? 13 : 12);
    const QFontMetrics fm(mono);
    const QString name = fm.elidedText(entry.name, Qt::ElideMiddle, 240);
    const QSize size(10 + 13 + 8 + fm.horizontalAdvance(name) + 12, 28);
    const qreal dpr = devicePixelRatioF();
    QPixmap chip(size * dpr);
    chip.setDevicePixelRatio(dpr);
    chip.fill(Qt::transparent);
    {
        QPainter p(&chip);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.colors.line, 1));
        p.setBrush(t.colors.raised);
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
        const FileKindInfo info = FileKinds::classify(entry.isDirectory, entry.isLink, entry.modeText, entry.name);
        paintFileKindGlyph(p, QRectF(10, (size.height() - 13) / 2.0, 13, 13), info.kind, false, false,
                           fileKindColor(info, t.colors));
        p.setFont(mono);
        p.setPen(t.colors.ink);
        p.drawText(QRectF(31, 0, size.width() - 31, size.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    auto* drag = new QDrag(list_->viewport());
    drag->setMimeData(data);
    drag->setPixmap(chip);
    drag->setHotSpot(QPoint(0, 0));
    // The drag runs a nested event loop, in which the session workspace may delete this pane.
    const std::shared_ptr<bool> alive = alive_;
    draggedPaths_ = QSet<QString>(paths.begin(), paths.end());
    list_->viewport()->update();
    drag->exec(Qt::MoveAction);
    if (!*alive) {
        return;
    }
    draggedPaths_.clear();
    dragTarget_.reset();
    followHighlight();
}

bool FilesPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == areaHost_ && event->type() == QEvent::Resize) {
        placeDropHint();
        return false;
    }
    if (watched == selectionBar_ && event->type() == QEvent::Paint) {
        // A filled strip with a line along its top.
        QPainter p(selectionBar_);
        const Qm t = qm(this);
        p.fillRect(selectionBar_->rect(), t.colors.surface);
        p.fillRect(QRect(0, 0, selectionBar_->width(), 1), t.colors.line);
        return false;
    }
    if (list_ == nullptr || watched != list_->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pressed_.reset();
        if (mouse->button() == Qt::LeftButton && !qm(this).touch()) {
            const auto& rows = list_->entries();
            for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
                if (!rows[i].isGroup && list_->entryRect(i).contains(mouse->position().toPoint())) {
                    pressed_ = list_->itemOf(rows[i]);
                    pressAt_ = mouse->position().toPoint();
                    break;
                }
            }
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            const PaneSftpEntry entry = *pressed_;
            pressed_.reset();
            startRowDrag(entry);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: pressed_.reset(); return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QStringList paths = draggedPaths(drag->mimeData());
        const std::optional<PaneSftpEntry> row = folderRowAt(drag->position().toPoint());
        std::optional<QString> target;
        if (row && folderAccepts(row->path, paths)) {
            target = row->path;
        }
        if (target != dragTarget_) {
            dragTarget_ = target;
            followHighlight();
        }
        if (event->type() == QEvent::DragEnter && !paths.isEmpty()) {
            drag->acceptProposedAction(); // moves within the list are followed row by row
        } else if (target) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        dragTarget_.reset();
        followHighlight();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = draggedPaths(drop->mimeData());
        const std::optional<PaneSftpEntry> row = folderRowAt(drop->position().toPoint());
        dragTarget_.reset();
        followHighlight();
        if (row && folderAccepts(row->path, paths)) {
            drop->acceptProposedAction();
            moveInto(paths, row->path);
        } else {
            drop->ignore();
        }
        return true;
    }
    default: return false;
    }
}

void FilesPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeDropHint();
}

} // namespace qm

#include "ui/screens/files/files_pane.h"

#include "ui/kit/file_kind_icons.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/files/files_glyphs.h"
#include "ui/screens/files/transfers_footer.h"
#include "ui/screens/files/trash_view.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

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

const state::Provider<OpenInEditor> openInEditorProvider{"openInEditor", [](state::Ref&) { return OpenInEditor{}; }};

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

private:
    QString label_;
    bool current_;
    QFont font_;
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
    setFocusPolicy(Qt::StrongFocus);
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
    list_->setColumns({
        QmColumn<PaneSftpEntry>{
            QStringLiteral("name"), l10n.colName(),
            [](QPainter& p, const QRectF& r, const PaneSftpEntry& e, const QmCellState& s) {
                const Qm t = qm(s.list);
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
    });
    list_->setSort(sortColumn_, ascending_);
    list_->setSemanticLabelOf([](const PaneSftpEntry& e) { return e.name; });
    list_->setOnOpen([this](const PaneSftpEntry& e) { activate(e); });
    list_->setOnSelectionChanged([this](const QSet<QString>& selected) {
        selection_ = selected;
        list_->setSelected(selection_);
    });
    list_->setOnSort([this](const QString& column, bool asc) { setSort(column, asc); });
    area_->addWidget(list_);
    column->addWidget(areaHost, 1);

    footer_ = new TransfersFooter(*browser_, main_);
    column->addWidget(footer_);
    modes_->addWidget(main_);

    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape_, &QShortcut::activated, this, [this] {
        if (fullscreen_) {
            container_.notifier(navProvider).setFilesFullscreen(false);
        }
    });

    const NavState nav = container_.read(navProvider);
    fullscreen_ = nav.filesFullscreen;
    // A request posted before the pane existed is not applied.
    lastRevealSequence_ = nav.filesReveal ? nav.filesReveal->sequence : 0;
    subs_.push_back(container_.listen(navProvider, [this](const auto&, const auto&) { onNav(); }));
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
    button("files-upload", FilesGlyphs::upload(), l10n.actionUpload(), [this] { browser_->upload(path_); });
    // New folder and new file come with the entry actions; until then their buttons are disabled.
    auto* newFolder = button("files-new-folder", FilesGlyphs::newFolder(), l10n.actionNewFolder(), {});
    auto* newFile = button("files-new-file", FilesGlyphs::newFile(), l10n.actionNewFile(), {});
    Q_UNUSED(newFolder);
    Q_UNUSED(newFile);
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

} // namespace qm

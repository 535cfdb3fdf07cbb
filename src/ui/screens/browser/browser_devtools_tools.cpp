/*
 * Builds the developer tools' views of one web page: console, network, storage, performance and
 * source. Each view holds a handle to the page, reads its state and turns that into widgets, text
 * or painted rows. Console and network subscribe to the page's lists and redraw when these change;
 * storage, performance and source fetch in coroutines when created and on reload, as network does
 * for its sizes. A view can be destroyed while such a coroutine waits, so each one copies the
 * view's alive flag first and tests it before it touches members again.
 */
#include "ui/screens/browser/browser_devtools_tools.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_devtools_parts.h"
#include "ui/screens/browser/browser_dialogs.h"
#include "ui/screens/browser/browser_icons.h"
#include "web/web_address.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

using namespace devview;

namespace {

// The small ghost button of the tool bars.
QmButton* ghostButton(const QString& label, std::function<void()> onPressed, QWidget* parent)
{
    auto* button = new QmButton(label, QmButtonVariant::ghost, parent);
    button->setSmall(true);
    button->setOnPressed(std::move(onPressed));
    return button;
}

QWidget* gap(int width, QWidget* parent)
{
    auto* w = new QWidget(parent);
    // One pixel high, so that the spacer has no say in the height of the bar it sits in.
    w->setFixedSize(width, 1);
    return w;
}

// One line of painted text in a cell, cut with an ellipsis.
void cellText(QPainter& p, const QRectF& rect, const QmTextStyle& style, const QColor& color, const QString& text,
              Qt::Alignment align = Qt::AlignLeft)
{
    paintElidedText(p, rect, style, color, text, align | Qt::AlignVCenter);
}

// A track 8 high with a fill over `fraction` of its width.
class Bar : public QWidget {
public:
    // `accent`: filled in the accent colour, else in ink at 70 %.
    Bar(double fraction, bool accent, QWidget* parent) : QWidget(parent), fraction_(fraction), accent_(accent)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(t.colors.line, 0.5));
        p.drawRoundedRect(rect(), 2, 2);
        // A fraction of zero or less leaves the bare track. The value is used as given: 0.25 in a
        // bar 200 wide fills 50.
        if (fraction_ > 0) {
            p.setBrush(accent_ ? t.colors.accent : withAlpha(t.colors.ink, 0.7));
            p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 2, 2);
        }
    }

private:
    double fraction_;
    bool accent_;
};

} // namespace

// ---- Console

namespace {

class ConsoleText : public QTextEdit {
public:
    std::function<void(QPoint)> onSecondary;
    using QTextEdit::QTextEdit;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The base class is not called, so its standard context menu does not open and the
        // secondary click belongs to the callback alone. The position is in viewport coordinates,
        // which is what cursorForPosition expects later.
        if (onSecondary) {
            onSecondary(event->pos());
        }
    }
    // A faint rule under each entry.
    void paintEvent(QPaintEvent* event) override
    {
        QTextEdit::paintEvent(event);
        QPainter p(viewport());
        p.setPen(withAlpha(qm(this).colors.line, 0.4));
        const int scroll = verticalScrollBar()->value();
        auto* layout = document()->documentLayout();
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            // Block rectangles are in document coordinates, so the scroll value comes off: a block
            // ending at 500 with the bar at 460 gives 40, and its rule is drawn at 39.
            const int bottom = static_cast<int>(layout->blockBoundingRect(b).bottom()) - scroll;
            if (bottom < 0) {
                continue;
            }
            // Blocks come in document order, so the first one past the lower edge ends the walk,
            // while those above the upper edge are merely skipped.
            if (bottom > viewport()->height()) {
                break;
            }
            p.drawLine(0, bottom - 1, viewport()->width(), bottom - 1);
        }
    }
};

QColor consoleColor(const QmColors& c, ConsoleLevel level)
{
    switch (level) {
    case ConsoleLevel::input: return c.inkMuted;
    case ConsoleLevel::result: return c.accent;
    case ConsoleLevel::error: return c.danger;
    case ConsoleLevel::warn: return c.warning;
    default: return c.ink;
    }
}

} // namespace

ConsoleView::ConsoleView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("devtools-console"));
    const auto& l = kitL10n(this);
    filter_ = new QmTextController(QString(), this);
    inputText_ = new QmTextController(QString(), this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The labels start out empty because rebuildBar, called at the end of the constructor, sets
    // them together with the current counts.
    levels_ = new QmSegmented<ConsoleFilter>(
        {ConsoleFilter::all, ConsoleFilter::errors, ConsoleFilter::warnings, ConsoleFilter::info}, levelFilter_, {},
        [this](const ConsoleFilter& f) { setLevelFilter(f); });
    levels_->setObjectName(QStringLiteral("devtools-console-levels"));
    levels_->setAccessibleName(l.devConsoleAll());
    fitSegments(levels_, 300);
    // The press only flips the page's value. The button's look follows through the subscription
    // below, so it stays right when the flag is changed from elsewhere.
    preserve_ = devIconButton(DevtoolsIcons::pin(), l.devPreserveLog(), [this] { page_->preserveLog.set(!page_->preserveLog.value()); },
                                26, 14, nullptr);
    preserve_->setObjectName(QStringLiteral("devtools-preserve-log"));
    count_ = styledLabel(QString(), mutedUi(11));
    count_->setObjectName(QStringLiteral("devtools-console-count"));
    auto* clear = ghostButton(l.devClear(), [this] { page_->clearConsole(); }, nullptr);
    clear->setObjectName(QStringLiteral("devtools-console-clear"));
    DevToolBar::Options bar;
    bar.filter = filter_;
    connect(filter_, &QmTextController::changed, this, [this] { rebuildList(); });
    bar.leading = {levels_};
    bar.trailing = {preserve_, gap(4, nullptr), count_, gap(8, nullptr), clear};
    bar.filterWidth = 160;
    root->addWidget(new DevToolBar(std::move(bar), this));

    auto* list = new ConsoleText(this);
    list_ = list;
    list_->setObjectName(QStringLiteral("devtools-console-list"));
    list_->setAccessibleName(l.devConsole());
    list_->setReadOnly(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setLineWrapMode(QTextEdit::WidgetWidth);
    list_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    list->onSecondary = [this](QPoint pos) { copyEntryAt(pos); };
    root->addWidget(list_, 1);

    root->addWidget(new LineRule(this));
    auto* inputRow = new QWidget(this);
    inputRow->setObjectName(QStringLiteral("devtools-console-input-row"));
    auto* inputLayout = new QHBoxLayout(inputRow);
    inputLayout->setContentsMargins(8, 4, 8, 4);
    input_ = new QmTextField(true, false, inputRow);
    input_->setObjectName(QStringLiteral("devtools-console-input"));
    input_->setController(inputText_);
    input_->setHint(l.devConsoleHint());
    input_->setSmall(true);
    input_->setTextCapitalization(QmTextCapitalization::none);
    input_->setAccessibleName(l.devConsoleHint());
    auto* prompt = styledLabel(QStringLiteral(">"), [](const Qm& t) { return t.type.monoStyle(t.type.sizeSm(), t.colors.accent); });
    input_->setPrefix(prompt);
    input_->setOnSubmitted([this](const QString& text) { submit(text); });
    // Key presses in the editor pass through eventFilter first, which is how Up and Down reach the
    // command history.
    if (QWidget* editor = input_->editor()) {
        editor->installEventFilter(this);
    }
    inputLayout->addWidget(input_);
    root->addWidget(inputRow);

    subs_.push_back(page_->console.subscribe([this](const auto&) {
        rebuildBar();
        rebuildList();
    }));
    // The rows carry their theme's colours: drawn again in the theme where they are shown.
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, [this] { redraw(); });
    subs_.push_back(page_->preserveLog.subscribe([this](bool on) { preserve_->setSelected(on); }));
    // The start state is read directly, as the subscription is there for later changes.
    preserve_->setSelected(page_->preserveLog.value());
    rebuildBar();
    rebuildList();
}

ConsoleView::~ConsoleView() = default;

void ConsoleView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Colours are written into the document as fixed values, and the theme depends on where the
    // view is shown, so each show writes the entries again.
    redraw();
}

QmSegmentedBase* ConsoleView::levels() const
{
    return levels_;
}

void ConsoleView::setLevelFilter(ConsoleFilter filter)
{
    levelFilter_ = filter;
    // Sets the segments as well, so that a call which did not come from a press on them leaves
    // control and list in step.
    levels_->setValue(filter);
    rebuildList();
}

void ConsoleView::rebuildBar()
{
    const auto& l = kitL10n(this);
    const auto& entries = page_->console.value();
    // Counted over all entries rather than the filtered ones, so the numbers hold still while the
    // user narrows the list. Three errors add a 3 to the label; with none the number is left off.
    const int errors = countOfLevel(entries, ConsoleLevel::error);
    const int warnings = countOfLevel(entries, ConsoleLevel::warn);
    levels_->setLabels({l.devConsoleAll(),
                        errors > 0 ? l.devConsoleErrors() + QLatin1Char(' ') + QString::number(errors) : l.devConsoleErrors(),
                        warnings > 0 ? l.devConsoleWarnings() + QLatin1Char(' ') + QString::number(warnings)
                                     : l.devConsoleWarnings(),
                        l.devConsoleInfo()});
    // A growing count can make the labels need more than 300, so the width is fitted again after
    // every change.
    fitSegments(levels_, 300);
    count_->setText(l.devConsoleCount(static_cast<int>(entries.size())));
}

void ConsoleView::rebuildList()
{
    std::vector<ConsoleEntry> next = filteredConsole(page_->console.value(), levelFilter_, filter_->text());
    // New entries at the end (the usual change) are only appended; anything else draws afresh.
    const bool appended = !shown_.empty() && next.size() >= shown_.size() && !list_->document()->isEmpty()
                          && std::equal(shown_.begin(), shown_.end(), next.begin());
    // Worked out before shown_ is replaced. With 40 entries shown and 42 in the new list that
    // begin with the same 40, writing starts at index 40. A new filter or a log that lost its
    // oldest entries breaks the match, and writing starts again at 0.
    const size_t from = appended ? shown_.size() : 0;
    shown_ = std::move(next);
    const Qm t = qm(this);
    QTextCursor cursor(list_->document());
    if (appended) {
        cursor.movePosition(QTextCursor::End);
    } else {
        list_->clear();
        cursor = QTextCursor(list_->document());
    }
    QTextCharFormat text;
    text.setFont(t.type.monoSmall().font);
    for (size_t i = from; i < shown_.size(); ++i) {
        const ConsoleEntry& e = shown_[i];
        QTextBlockFormat block;
        block.setBottomMargin(1);
        block.setLeftMargin(6);
        if (e.level == ConsoleLevel::error) {
            block.setBackground(withAlpha(t.colors.danger, 0.06));
        } else if (e.level == ConsoleLevel::warn) {
            block.setBackground(withAlpha(t.colors.warning, 0.08));
        }
        // A cleared document still has one empty block, so the first entry formats that one;
        // inserting a block for it would leave a blank line on top.
        if (i == 0) {
            cursor.setBlockFormat(block);
        } else {
            cursor.insertBlock(block);
        }
        text.setForeground(consoleColor(t.colors, e.level));
        // Plain text: what the page logged is never read as markup.
        cursor.insertText(consolePrefix(e.level) + e.text, text);
    }
    // Once laid out, the list shows its end, wherever the user had scrolled.
    QTimer::singleShot(0, list_, [list = QPointer<QTextEdit>(list_)] {
        if (list) {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        }
    });
}

void ConsoleView::redraw()
{
    // An empty shown_ rules out the append path, so rebuildList writes every entry again in the
    // present colours.
    shown_.clear();
    rebuildList();
}

void ConsoleView::copyEntryAt(QPoint viewportPos)
{
    const int block = list_->cursorForPosition(viewportPos).blockNumber();
    // An empty document still answers with block 0, which the size check turns away.
    if (block < 0 || block >= static_cast<int>(shown_.size())) {
        return;
    }
    // Copies the stored text, without the prefix that the list puts in front of it.
    devtoolsCopy(this, shown_[block].text);
}

void ConsoleView::submit(const QString& text)
{
    const QString t = text.trimmed();
    // Blank input is neither run nor remembered, and it stays in the field.
    if (t.isEmpty()) {
        return;
    }
    page_->evaluate(t);
    history_.add(t);
    // Cleared once the trimmed text has gone to the page and the history; the focus then returns
    // to the field, ready for the next command.
    inputText_->setText(QString());
    input_->focusEditor();
}

bool ConsoleView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == input_->editor()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Repeats from a held key are left to the editor, so one press takes one step through the
        // history however long it lasts.
        if (key->isAutoRepeat() || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down)) {
            return false;
        }
        const std::optional<QString> shown = key->key() == Qt::Key_Up ? history_.up() : history_.down();
        // With nothing to show in that direction the key goes on to the editor and the typed text
        // is left alone.
        if (!shown) {
            return false;
        }
        // Both positions are set to the text's length, which puts the caret behind the last
        // character; a line edit is then given the same position directly. Returning true below
        // keeps the arrow key from the editor, which could move the caret again.
        inputText_->setValue(QmTextValue{*shown, static_cast<int>(shown->size()), static_cast<int>(shown->size())});
        if (auto* line = qobject_cast<QLineEdit*>(input_->editor())) {
            line->setCursorPosition(static_cast<int>(shown->size()));
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Network

namespace {

// The first value of each item is the key that openMenu compares with its answer, so an entry
// added here needs its branch there.
QmMenuItems<QString> networkMenu(const AppLocalizations& l)
{
    QmMenuItems<QString> items;
    items.append(QmMenuItem<QString>{QStringLiteral("copy"), {l.browserCopyUrl(), DevtoolsIcons::link()}});
    items.append(QmMenuItem<QString>{QStringLiteral("curl"), {l.devCopyCurl(), QmIcons::prompt()}});
    items.append(QmMenuItem<QString>{QStringLiteral("fetch"), {l.devCopyFetch(), BrowserIcons::code()}});
    items.append(QmMenuItem<QString>{QStringLiteral("tab"), {l.devOpenInTab(), DevtoolsIcons::openInNew()}});
    return items;
}

// The labels in the NetworkView constructor are matched to these by position, so both lists must
// keep the same order and length.
const QList<NetType> netTypes{NetType::all, NetType::doc, NetType::script, NetType::css,
                              NetType::img, NetType::xhr, NetType::font,   NetType::other};

} // namespace

NetworkView::NetworkView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("devtools-network"));
    const auto& l = kitL10n(this);
    filter_ = new QmTextController(QString(), this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    types_ = new QmSegmented<NetType>(netTypes, type_,
                                      {l.devNetAll(), l.devNetDoc(), QStringLiteral("JS"), QStringLiteral("CSS"),
                                       l.devNetImg(), QStringLiteral("XHR"), l.devNetFont(), l.devNetOther()},
                                      [this](const NetType& t) { setType(t); });
    types_->setObjectName(QStringLiteral("devtools-network-types"));
    types_->setAccessibleName(l.devNetwork());
    fitSegments(types_, 420);
    summary_ = styledLabel(QString(), mutedUi(11));
    summary_->setObjectName(QStringLiteral("devtools-network-summary"));
    auto* sizes = devIconButton(BrowserIcons::reload(), l.devLoadSizes(), [this] { loadSizes(); }, 26, 14, nullptr);
    sizes->setObjectName(QStringLiteral("devtools-network-sizes"));
    auto* clear = ghostButton(l.devClear(), [this] { page_->clearResources(); }, nullptr);
    clear->setObjectName(QStringLiteral("devtools-network-clear"));
    DevToolBar::Options bar;
    bar.filter = filter_;
    connect(filter_, &QmTextController::changed, this, [this] { rebuild(); });
    bar.leading = {types_};
    bar.trailing = {summary_, gap(8, nullptr), sizes, clear};
    bar.filterWidth = 160;
    root->addWidget(new DevToolBar(std::move(bar), this));
    // Past the list's bound the oldest requests leave it; this line says how many did.
    dropped_ = styledLabel(QString(), mutedUi(11), this);
    dropped_->setObjectName(QStringLiteral("devtools-network-dropped"));
    dropped_->setContentsMargins(8, 4, 8, 4);
    dropped_->hide();
    root->addWidget(dropped_);

    list_ = new RowList(26, this);
    list_->setObjectName(QStringLiteral("devtools-network-list"));
    list_->setAccessibleName(l.devNetwork());
    list_->setPainter([this](QPainter& p, const QRect& r, int row, const RowList::RowState& state) {
        // The row is not checked: rebuild replaces shown_ and sets the row count without a wait in
        // between, so the list asks for rows below its size only.
        const ResourceEntry& e = shown_[row];
        const Qm t = qm(this);
        if (state.hovered) {
            p.fillRect(r, withAlpha(t.colors.ink, 0.05));
        }
        const QmTextStyle mono = t.type.monoSmall();
        // A 404 turns the status and the address to the danger colour. A request without a status
        // does not count as failed, and its status cell stays blank.
        const bool failed = e.status && *e.status >= 400;
        const QColor muted = failed ? t.colors.danger : t.colors.inkMuted;
        const QRectF cells(r.adjusted(8, 0, -8, 0));
        double x = cells.left();
        cellText(p, {x, cells.top(), 36, cells.height()}, mono, muted, e.status ? QString::number(*e.status) : QString());
        x += 36;
        cellText(p, {x, cells.top(), 84 - 6, cells.height()}, mono, t.colors.inkMuted, oneLine(e.kind));
        x += 84;
        const double right = cells.right();
        // The address takes what the fixed columns leave. In a row 600 wide the cells run from 8
        // to 592 and x is now 8 + 36 + 84 = 128, which leaves 592 - 70 - 64 - 128 - 6 = 324. A row
        // too narrow for the columns gives 0 instead of a negative width.
        const double urlWidth = std::max(0.0, right - 70 - 64 - x - 6);
        cellText(p, {x, cells.top(), urlWidth, cells.height()}, mono, failed ? t.colors.danger : t.colors.ink, oneLine(e.url));
        // Sizes are looked up by address, so repeated requests for one address show the same
        // figure. An address without a known size reads as 0 and leaves its cell blank.
        const qint64 size = sizes_.value(e.url, 0);
        cellText(p, {right - 64 - 70, cells.top(), 70, cells.height()}, mono, t.colors.inkMuted,
                 size > 0 ? formatBytes(size) : QString(), Qt::AlignRight);
        cellText(p, {right - 64, cells.top(), 64, cells.height()}, mono, t.colors.inkMuted,
                 e.durationMs ? QString::number(std::llround(*e.durationMs)) + QStringLiteral(" ms") : QString(),
                 Qt::AlignRight);
    });
    list_->setRowText([this](int row) {
        const ResourceEntry& e = shown_[row];
        return QStringList{e.status ? QString::number(*e.status) : QString(), e.kind, e.url}.join(QLatin1Char(' ')).trimmed();
    });
    list_->setPressable(true);
    // The button is ignored, so primary and secondary clicks open the same menu. A null point,
    // meaning that the row's position is unknown, is passed on unshifted; any other is moved 16 to
    // the right.
    connect(list_, &RowList::activated, this, [this](int row, QPoint at, Qt::MouseButton) {
        if (row >= 0 && row < static_cast<int>(shown_.size())) {
            openMenu(shown_[row], at.isNull() ? at : at + QPoint(16, 0));
        }
    });
    root->addWidget(list_, 1);

    subs_.push_back(page_->resources.subscribe([this](const auto&) { rebuild(); }));
    subs_.push_back(page_->resourcesDropped.subscribe([this](int) { rebuild(); }));
    // The rows appear straight away without sizes, and loadSizes rebuilds them once its answer is
    // in.
    rebuild();
    loadSizes();
}

// Coroutines still waiting share this flag, so they find it false after the view is gone and leave
// its members alone.
NetworkView::~NetworkView()
{
    *alive_ = false;
}

void NetworkView::setType(NetType type)
{
    type_ = type;
    types_->setValue(type);
    rebuild();
}

QColor NetworkView::urlColor(const ResourceEntry& resource) const
{
    const Qm t = qm(this);
    // The same rule as in the row painter, so a change to one has to be made in the other.
    return resource.status && *resource.status >= 400 ? t.colors.danger : t.colors.ink;
}

void NetworkView::rebuild()
{
    const auto& l = kitL10n(this);
    const auto& all = page_->resources.value();
    shown_ = filteredResources(all, type_, filter_->text());
    // Count and total describe every request the page holds, whatever type and filter text narrow
    // the rows to.
    QString summary = l.devResourceCount(static_cast<int>(all.size()));
    // As long as no size is known the total is 0 and is left out of the line.
    if (const qint64 total = knownSizeTotal(all, sizes_); total >= 1) {
        summary += QStringLiteral("  \u00B7  ") + formatBytes(total);
    }
    summary_->setText(summary);
    const int dropped = page_->resourcesDropped.value();
    dropped_->setText(dropped > 0 ? l.devResourcesDropped(dropped) : QString());
    dropped_->setVisible(dropped > 0);
    list_->setRowCount(static_cast<int>(shown_.size()));
    list_->refresh();
}

QCoro::Task<> NetworkView::loadSizes()
{
    auto alive = alive_;
    // A handle of the coroutine's own: the member goes away with the view, while the call on the
    // page may still be running.
    WebPagePtr page = page_;
    QMap<QString, qint64> sizes = co_await page->inspector().resourceSizes();
    if (!*alive) {
        co_return;
    }
    // The new map replaces the old one whole, so an address missing from it loses the size it
    // showed before.
    sizes_ = std::move(sizes);
    rebuild();
}

// The entry is taken by value because shown_ can be rebuilt while the menu is open, which would
// leave a reference to one of its elements dangling.
QCoro::Task<> NetworkView::openMenu(ResourceEntry resource, QPoint at)
{
    auto alive = alive_;
    const auto& l = kitL10n(this);
    // Lives in the coroutine's frame and so outlasts the wait for the menu.
    const QmMenuItems<QString> items = networkMenu(l);
    auto menu = showQmMenu<QString>(this, items, at);
    const std::optional<QString> picked = co_await menu;
    if (!*alive || !picked) {
        co_return;
    }
    if (*picked == QLatin1String("copy")) {
        devtoolsCopy(this, resource.url);
    } else if (*picked == QLatin1String("curl")) {
        devtoolsCopy(this, curlFor(resource.url));
    } else if (*picked == QLatin1String("fetch")) {
        devtoolsCopy(this, fetchCommandFor(resource.url));
    } else if (*picked == QLatin1String("tab")) {
        // The view opens no tab itself; the address goes to whoever is connected.
        Q_EMIT openTabPicked(resource.url);
    }
}

// ---- Storage

namespace {

// Matched by position to the labels in StorageView::rebuild, so the order has to change in both
// places.
const QList<StorageStore> stores{StorageStore::cookies, StorageStore::local, StorageStore::session, StorageStore::indexed};

// A row of the entry list: a pressable surface 30 high holding its cells.
class EntryRow : public QmInteractive {
public:
    explicit EntryRow(QWidget* parent) : QmInteractive(parent)
    {
        setFixedHeight(30);
        setShowFocusRing(true);
        setBorderRadius(0);
        connect(this, &QmInteractive::stateChanged, this, [this] { update(); });
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        // Hover is shown only on rows that react to a press; those of the indexed databases are
        // given no tap action.
        if (state.hovered && hasOnTap()) {
            p.fillRect(rect(), withAlpha(qm(this).colors.ink, 0.05));
        }
    }
};

// The column titles over the cookie rows: 24 high on the raised colour, a rule below.
class CookieHeader : public QWidget {
public:
    explicit CookieHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.fillRect(rect(), t.colors.raised);
        p.fillRect(QRect(0, height() - 1, width(), 1), t.colors.line);
    }
};

// A fixed-width cell, or one that takes `stretch` shares of the free width.
void addCell(QHBoxLayout* row, QWidget* cell, int width, int stretch = 0)
{
    if (width > 0) {
        cell->setFixedWidth(width);
        row->addWidget(cell);
    } else {
        // With the Ignored policy the layout disregards the width of the cell's text, so columns
        // of equal stretch line up from row to row. Shares of 3 and 2 split 300 free pixels into
        // 180 and 120. Without this a long value would push the later columns aside.
        cell->setMinimumWidth(0);
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(cell, stretch);
    }
}

} // namespace

StorageView::StorageView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("devtools-storage"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    // Puts up the bar over a blank area at once; load replaces that area when the first read ends.
    rebuild();
    load();
}

StorageView::~StorageView()
{
    *alive_ = false;
}

std::optional<WebStorageKind> StorageView::kind() const
{
    switch (store_) {
    case StorageStore::local: return WebStorageKind::local;
    case StorageStore::session: return WebStorageKind::session;
    // Cookies and indexed databases are not web storage, so they have no kind.
    default: return std::nullopt;
    }
}

void StorageView::setStore(StorageStore store)
{
    store_ = store;
    // The rows of the store left behind go at once: nothing shown may be edited in another store.
    entries_.clear();
    cookies_.clear();
    // Makes rebuild show a blank area instead of the note about no entries, which would be a claim
    // made before the read has ended.
    loaded_ = false;
    rebuild();
    load();
}

void StorageView::rebuild()
{
    clearLayout(root_);
    // The old header has just been handed over for deletion, and only the cookie store makes a new
    // one, so the pointer must not linger.
    header_ = nullptr;
    const auto& l = kitL10n(this);

    auto* segments = new QmSegmented<StorageStore>(
        stores, store_, {l.devCookies(), l.devLocalStorage(), l.devSessionStorage(), l.devIndexedDb()},
        [this](const StorageStore& s) { setStore(s); });
    segments->setObjectName(QStringLiteral("devtools-storage-stores"));
    segments->setAccessibleName(l.devStorage());
    fitSegments(segments, 440);
    auto* reload = ghostButton(l.actionReload(), [this] { load(); }, nullptr);
    reload->setObjectName(QStringLiteral("devtools-storage-reload"));
    QList<QWidget*> trailing{reload, gap(4, nullptr)};
    // Stays null for the indexed databases, which can be deleted here but not added.
    add_ = nullptr;
    if (store_ != StorageStore::indexed) {
        add_ = ghostButton(l.devAddEntry(), [this] { edit(std::nullopt, std::nullopt); }, nullptr);
        add_->setObjectName(QStringLiteral("devtools-storage-add"));
        trailing << add_ << gap(4, nullptr);
    }
    clearAll_ = new QmButton(l.devClearAll(), QmButtonVariant::danger);
    clearAll_->setSmall(true);
    clearAll_->setObjectName(QStringLiteral("devtools-storage-clear"));
    // With no rows on show, whether still loading or really empty, the button is given no action.
    if (!entries_.isEmpty()) {
        clearAll_->setOnPressed([this] { clear(); });
    }
    trailing << clearAll_;
    DevToolBar::Options bar;
    bar.leading = {segments};
    bar.trailing = trailing;
    bar_ = new DevToolBar(std::move(bar), this);
    root_->addWidget(bar_);

    const bool cookies = store_ == StorageStore::cookies;
    // Three outcomes from here on: a blank area while the read is running, a note when it found
    // nothing, or the scrolling rows. Each puts its widget in area_, below the bar.
    if (!loaded_) {
        area_ = new QWidget(this);
        root_->addWidget(area_, 1);
        return;
    }
    if (entries_.isEmpty()) {
        area_ = centredNote(l.devNoEntries(), this);
        area_->setObjectName(QStringLiteral("devtools-storage-empty"));
        root_->addWidget(area_, 1);
        return;
    }
    QVBoxLayout* column = nullptr;
    auto* scroll = makeScrollColumn(QStringLiteral("devtools-storage-list"), &column, this);
    area_ = scroll;
    // Narrower than its fixed cells, the list scrolls sideways rather than losing its buttons.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A cookie row's fixed parts come to 12 + 160 + 8 + 70 + 120 + 78 + 2 * 26 + 12 = 512, so 600
    // leaves 88 for value and domain to share. Without the cookie columns they come to 244, which
    // leaves 156 of the 400 for the value.
    scroll->widget()->setMinimumWidth(cookies ? 600 : 400);
    if (cookies && !cookies_.empty()) {
        header_ = new CookieHeader(scroll->widget());
        header_->setObjectName(QStringLiteral("devtools-storage-cookie-header"));
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(0);
        addCell(row, styledLabel(l.devStorageName(), mutedUi(11)), 160);
        row->addSpacing(8);
        addCell(row, styledLabel(l.devStorageValue(), mutedUi(11)), 0, 3);
        addCell(row, styledLabel(l.devCookieDomain(), mutedUi(11)), 0, 2);
        addCell(row, styledLabel(l.devCookiePath(), mutedUi(11)), 70);
        addCell(row, styledLabel(l.devCookieExpires(), mutedUi(11)), 120);
        // Stands over the flags cell of 78 and the two buttons of 26 in each row. If any of these
        // widths changes, this has to follow, or the titles drift off their columns.
        row->addSpacing(130);
        column->addWidget(header_);
    }
    for (const auto& [key, value] : entries_) {
        auto* row = new EntryRow(scroll->widget());
        row->setObjectName(QStringLiteral("devtools-storage-row-") + key);
        row->setAccessibleName(oneLine(key));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(12, 0, 12, 0);
        cells->setSpacing(0);
        addCell(cells, styledLabel(oneLine(key), [](const Qm& q) { return q.type.monoStrong(); }), 160);
        cells->addSpacing(8);
        const bool indexed = store_ == StorageStore::indexed;
        addCell(cells, styledLabel(indexed ? l.devIndexedDbVersion(value) : oneLine(value), monoSmallRole()), 0, 3);
        if (cookies) {
            // An entry holds only a name and a value, so domain, path, expiry and flags are taken
            // from the first cookie found with that name.
            const auto it = std::find_if(cookies_.begin(), cookies_.end(),
                                         [&name = key](const WebCookie& c) { return c.name == name; });
            if (it != cookies_.end()) {
                const auto muted = mutedMonoSmall();
                addCell(cells, styledLabel(oneLine(it->domain.value_or(QString())), muted), 0, 2);
                addCell(cells, styledLabel(oneLine(it->path.value_or(QStringLiteral("/"))), muted), 70);
                // A cookie without an expiry date shows the session text in its place.
                addCell(cells, styledLabel(it->expires ? cookieDateText(*it->expires) : l.devCookieSession(), muted), 120);
                auto* flags = new QWidget;
                auto* flagRow = new QHBoxLayout(flags);
                flagRow->setContentsMargins(0, 0, 0, 0);
                flagRow->setSpacing(2);
                if (it->secure) {
                    flagRow->addWidget(new QmBadge(QStringLiteral("Secure")));
                }
                if (it->httpOnly) {
                    flagRow->addWidget(new QmBadge(QStringLiteral("HttpOnly")));
                }
                flagRow->addStretch(1);
                addCell(cells, flags, 78);
            }
        }
        // key and value refer into entries_, which the next load replaces while the buttons are
        // still there, so the callbacks capture copies of their own.
        const QString copied = value;
        // Cookie and web-storage values often hold sessions and tokens; a database version does not.
        auto* copy = devIconButton(QmIcons::copy(), l.actionCopy(),
                                   [this, copied, indexed] {
                                       if (indexed) {
                                           devtoolsCopy(this, copied);
                                       } else {
                                           devtoolsCopySecret(this, copied);
                                       }
                                   },
                                   26, 14, row);
        copy->setObjectName(QStringLiteral("devtools-storage-copy-") + key);
        cells->addWidget(copy);
        const QString removed = key;
        auto* del = devIconButton(QmIcons::bin(), l.actionDelete(), [this, removed] { remove(removed); }, 26, 14, row);
        del->setDanger(true);
        del->setObjectName(QStringLiteral("devtools-storage-delete-") + key);
        cells->addWidget(del);
        // A database row has only a version to show, and set writes nothing for that store, so its
        // rows open no editor.
        if (!indexed) {
            row->setOnTap([this, key = key, value = value] { edit(key, value); });
        }
        column->addWidget(row);
    }
    column->addStretch(1);
    root_->addWidget(scroll, 1);
}

QCoro::Task<> StorageView::load()
{
    auto alive = alive_;
    WebPagePtr page = page_;
    const StorageStore store = store_;
    // Each read takes the next number before it waits. If reads 5 and 6 overlap and 5 answers
    // last, 5 no longer equals readSerial_ and its result is dropped, so the rows of the later
    // read stay.
    const int serial = ++readSerial_;
    QList<std::pair<QString, QString>> result;
    std::vector<WebCookie> cookies;
    QMap<QString, qint64> databases;
    // Without a controller no store is read; the empty result still counts as loaded, and the view
    // ends at the note about no entries.
    if (const std::shared_ptr<PageController> controller = page->controller()) {
        switch (store) {
        case StorageStore::cookies: {
            cookies = co_await controller->getCookies(page->url.value());
            // Cookies sharing a name become one entry, at the place of the first and with the
            // value of the last: a=1, b=2, a=3 gives a=3, b=2.
            for (const WebCookie& c : cookies) {
                const auto at = std::find_if(result.begin(), result.end(), [&](const auto& e) { return e.first == c.name; });
                if (at == result.end()) {
                    result.append({c.name, c.value});
                } else {
                    at->second = c.value;
                }
            }
            break;
        }
        case StorageStore::local:
        case StorageStore::session: {
            const WebStorageKind kind = store == StorageStore::local ? WebStorageKind::local : WebStorageKind::session;
            result = co_await page->storage(kind);
            break;
        }
        case StorageStore::indexed: {
            databases = co_await page->inspector().indexedDatabases();
            for (auto it = databases.cbegin(); it != databases.cend(); ++it) {
                // The version travels as the entry's value, and rebuild wraps it in the version
                // label.
                result.append({it.key(), QString::number(it.value())});
            }
            break;
        }
        }
    }
    // A read for a store no longer shown, or overtaken by a later read, is dropped.
    if (!*alive || serial != readSerial_ || store != store_) {
        co_return;
    }
    entries_ = std::move(result);
    if (store == StorageStore::cookies) {
        cookies_ = std::move(cookies);
    }
    // Kept beside the entries because clear takes the names to delete from this map.
    if (store == StorageStore::indexed) {
        databases_ = std::move(databases);
    }
    loaded_ = true;
    rebuild();
}

QCoro::Task<> StorageView::edit(std::optional<QString> key, std::optional<QString> value)
{
    auto alive = alive_;
    NameValueRequest request;
    // Both are absent when a new entry is added, while a tap on a row passes its present name and
    // value.
    request.name = key;
    request.value = value;
    const std::optional<NameValue> answer = co_await showNameValueDialog(this, request);
    // An empty answer means there is nothing to store, so the rows stay as they are.
    if (!*alive || !answer) {
        co_return;
    }
    co_await set(answer->name, answer->value);
}

// Name and value are taken by value: the coroutine can still need them after the caller's strings
// are gone.
QCoro::Task<> StorageView::set(QString name, QString value)
{
    auto alive = alive_;
    WebPagePtr page = page_;
    const StorageStore store = store_;
    if (store == StorageStore::cookies) {
        if (const auto controller = page->controller()) {
            co_await controller->setCookie(page->url.value(), name, value);
        }
    } else if (store != StorageStore::indexed) {
        co_await page->setStorage(store == StorageStore::local ? WebStorageKind::local : WebStorageKind::session, name, value);
    }
    // The store is read again after the write, so the rows show what it now holds rather than what
    // was asked for.
    if (*alive) {
        co_await load();
    }
}

QCoro::Task<> StorageView::remove(QString key)
{
    auto alive = alive_;
    WebPagePtr page = page_;
    // Noted once at the start, so that the branches below agree on the store even if another is
    // picked while the deletion runs.
    const StorageStore store = store_;
    if (store == StorageStore::cookies) {
        if (const auto controller = page->controller()) {
            co_await controller->deleteCookie(page->url.value(), key);
        }
    } else if (store == StorageStore::indexed) {
        co_await page->inspector().deleteIndexedDatabase(key);
    } else {
        co_await page->removeStorage(store == StorageStore::local ? WebStorageKind::local : WebStorageKind::session, key);
    }
    if (*alive) {
        co_await load();
    }
}

QCoro::Task<> StorageView::clear()
{
    // After the first wait the deletions work on locals alone, so they run to their end even if
    // the view is closed meanwhile; only the reload at the end needs it alive.
    auto alive = alive_;
    WebPagePtr page = page_;
    const StorageStore store = store_;
    switch (store) {
    case StorageStore::cookies:
        if (const auto controller = page->controller()) {
            const QString address = page->url.value();
            // Copied before the first wait, because a load that ends in the meantime replaces
            // entries_ under the loop.
            const auto shown = entries_;
            controller->clearCookies(address);
            // The store lets them go on its own thread: each name is awaited until it is gone.
            for (const auto& entry : shown) {
                co_await controller->deleteCookie(address, entry.first);
            }
        }
        break;
    case StorageStore::local:
    case StorageStore::session:
        co_await page->clearStorage(store == StorageStore::local ? WebStorageKind::local : WebStorageKind::session);
        break;
    case StorageStore::indexed: {
        // keys() returns a list of its own, so replacing databases_ during the waits does not
        // disturb the loop.
        const QStringList names = databases_.keys();
        for (const QString& name : names) {
            QJsonObject args;
            args.insert(QStringLiteral("name"), name);
            auto call = page->inspector().call(QStringLiteral("deleteIndexedDb"), args);
            co_await call;
        }
        break;
    }
    }
    if (*alive) {
        co_await load();
    }
}

// ---- Performance

PerformanceView::PerformanceView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("devtools-performance-view"));
    const auto& l = kitL10n(this);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    auto* reload = ghostButton(l.actionReload(), [this] { load(); }, nullptr);
    reload->setObjectName(QStringLiteral("devtools-performance-reload"));
    DevToolBar::Options bar;
    bar.leading = {styledLabel(l.devPerfHint(), mutedUi(11))};
    bar.trailing = {reload};
    root_->addWidget(new DevToolBar(std::move(bar), this));
    // A blank placeholder, so that rebuild finds an area to take out the first time too.
    area_ = new QWidget(this);
    root_->addWidget(area_, 1);
    load();
}

PerformanceView::~PerformanceView()
{
    *alive_ = false;
}

QCoro::Task<> PerformanceView::load()
{
    auto alive = alive_;
    WebPagePtr page = page_;
    std::optional<PerfReport> report = co_await page->inspector().performance();
    if (!*alive) {
        co_return;
    }
    report_ = std::move(report);
    loaded_ = true;
    rebuild();
}

void PerformanceView::rebuild()
{
    // Only the part below the tool bar is exchanged. The old area leaves the layout and is hidden
    // at once, so it is never seen beside its successor, while its deletion waits for the event
    // loop.
    root_->removeWidget(area_);
    area_->hide();
    area_->deleteLater();
    const auto& l = kitL10n(this);
    // Has to answer false for a missing report, since report_ is dereferenced right after this.
    if (!perfHasContent(report_)) {
        area_ = centredNote(l.devPerfEmpty(), this);
        area_->setObjectName(QStringLiteral("devtools-performance-empty"));
        root_->addWidget(area_, 1);
        return;
    }
    const PerfReport& r = *report_;
    QVBoxLayout* column = nullptr;
    auto* scroll = makeScrollColumn(QStringLiteral("devtools-performance"), &column, this);
    area_ = scroll;
    column->setContentsMargins(12, 12, 12, 12);
    QWidget* body = scroll->widget();
    const auto heading = [&](const QString& text) {
        column->addWidget(styledLabel(text, [](const Qm& t) { return t.type.label(); }, body));
        column->addSpacing(4);
    };
    const auto small = [](const Qm& t) { return t.type.small(); };
    const auto mono = [](const Qm& t) { return t.type.monoSmall(); };
    const auto msText = [](double v) { return QString::number(std::llround(v)) + QStringLiteral(" ms"); };
    // Looked up by the report's own keys. A key missing here gives an empty label, so a new phase,
    // paint or milestone needs a line in this map.
    const QMap<QString, QString> labels{
        {QStringLiteral("redirect"), l.devPerfRedirect()},
        {QStringLiteral("dns"), l.devPerfDns()},
        {QStringLiteral("connect"), l.devPerfConnect()},
        {QStringLiteral("tls"), l.devPerfTls()},
        {QStringLiteral("ttfb"), l.devPerfTtfb()},
        {QStringLiteral("response"), l.devPerfResponse()},
        {QStringLiteral("domInteractive"), l.devPerfInteractive()},
        {QStringLiteral("domContentLoaded"), l.devPerfDomContentLoaded()},
        {QStringLiteral("load"), l.devPerfLoad()},
        {QStringLiteral("first-paint"), l.devPerfFirstPaint()},
        {QStringLiteral("first-contentful-paint"), l.devPerfFcp()},
        {QStringLiteral("largest-contentful-paint"), l.devPerfLcp()},
    };
    // The first cell is 150 wide in every row, which lines up whatever follows. The free width
    // goes to the middle cell, or to the last one when there is no middle.
    const auto line = [&](QWidget* first, QWidget* middle, QWidget* last, int pad) {
        auto* row = new QWidget(body);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, pad, 0, pad);
        h->setSpacing(0);
        first->setFixedWidth(150);
        h->addWidget(first);
        if (middle != nullptr) {
            h->addWidget(middle, 1);
        }
        if (last != nullptr) {
            h->addWidget(last, middle == nullptr ? 1 : 0);
        }
        column->addWidget(row);
        return row;
    };

    heading(l.devPerfTiming());
    for (const PerfRow& phase : perfRowsAbove0(r.timing, perfPhaseKeys)) {
        auto* row = line(styledLabel(labels.value(phase.key), small), nullptr, styledLabel(msText(phase.value), mono), 2);
        row->setObjectName(QStringLiteral("devtools-perf-phase-") + phase.key);
    }
    // Set apart from the phases above because this timing entry is a number of bytes, not
    // milliseconds.
    if (r.timing.contains(QStringLiteral("transferSize"))) {
        column->addWidget(styledLabel(
            l.devPerfDocumentSize() + QLatin1Char(' ') + formatBytes(std::llround(r.timing.value(QStringLiteral("transferSize")))),
            mutedUi(11), body));
    }

    column->addSpacing(12);
    heading(l.devPerfMilestones());
    // One scale serves paints and milestones alike, so their bars can be compared by length. The
    // accent fill tells the paints from the milestones.
    const double scale = perfScale(r);
    const auto bar = [&](const PerfRow& row, bool accent) {
        auto* value = new EndLabel(msText(row.value), mono);
        value->setFixedWidth(80);
        auto* w = line(styledLabel(labels.value(row.key), small), new Bar(barFraction(row.value, scale), accent, body), value, 3);
        w->setObjectName(QStringLiteral("devtools-perf-bar-") + row.key);
    };
    for (const PerfRow& paint : perfRowsAbove0(r.paints, perfPaintKeys)) {
        bar(paint, true);
    }
    for (const PerfRow& milestone : perfRowsAbove0(r.timing, perfMilestoneKeys)) {
        bar(milestone, false);
    }

    column->addSpacing(12);
    heading(l.devPerfResources());
    auto* count = styledLabel(l.devResourceCount(static_cast<int>(r.count)) + QStringLiteral("  \u00B7  ") + formatBytes(r.bytes),
                              small, body);
    count->setObjectName(QStringLiteral("devtools-perf-count"));
    column->addWidget(count);
    column->addSpacing(4);
    for (const auto& [type, counts] : perfTypesByBytes(r)) {
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("devtools-perf-type-") + type);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(0);
        auto* name = styledLabel(oneLine(type), mono);
        name->setFixedWidth(150);
        h->addWidget(name);
        // counts holds the number of resources first and their bytes second. The bar beside it
        // measures the bytes against the report's total, so a type with many tiny files can still
        // have a short bar.
        auto* n = new EndLabel(QString::number(counts.first), mutedMonoSmall());
        n->setFixedWidth(40);
        h->addWidget(n);
        h->addSpacing(12);
        h->addWidget(new Bar(barFraction(static_cast<double>(counts.second), static_cast<double>(r.bytes)), false, row), 1);
        auto* size = new EndLabel(formatBytes(counts.second), mono);
        size->setFixedWidth(80);
        h->addWidget(size);
        column->addWidget(row);
    }

    column->addSpacing(12);
    auto* last = new QWidget(body);
    last->setObjectName(QStringLiteral("devtools-perf-dom"));
    auto* h = new QHBoxLayout(last);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(styledLabel(l.devPerfDom() + QLatin1Char(' ') + QString::number(r.dom), mono));
    if (r.memory) {
        h->addSpacing(16);
        h->addWidget(styledLabel(l.devPerfMemory() + QLatin1Char(' ') + formatBytes(*r.memory), mono));
    }
    h->addStretch(1);
    column->addWidget(last);
    // Takes up the spare height, so that the sections stay at the top instead of spreading out.
    column->addStretch(1);
    root_->addWidget(scroll, 1);
}

// ---- Source

SourceView::SourceView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("devtools-source"));
    const auto& l = kitL10n(this);
    search_ = new QmTextController(QString(), this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* field = new QmTextField(true, false);
    field->setObjectName(QStringLiteral("devtools-source-search"));
    field->setController(search_);
    field->setHint(l.devSourceSearch());
    field->setSmall(true);
    field->setTextCapitalization(QmTextCapitalization::none);
    field->setAccessibleName(l.devSourceSearch());
    field->setFixedWidth(220);
    connect(search_, &QmTextController::changed, this, [this] { find(); });
    // Each change of the text already searches; submitting searches again, which goes back to the
    // first match.
    field->setOnSubmitted([this](const QString&) { find(); });
    // Kept as a member so that refreshBar can hide it together with the counter and the step
    // buttons.
    stepGap_ = gap(4, nullptr);
    counter_ = styledLabel(QString(), mutedUi(11));
    counter_->setObjectName(QStringLiteral("devtools-source-counter"));
    previous_ = devIconButton(QmIcons::arrowUp(), l.devPrevious(), [this] { next(-1); }, 24, 14, nullptr);
    previous_->setObjectName(QStringLiteral("devtools-source-previous"));
    next_ = devIconButton(QmIcons::arrowDown(), l.devNext(), [this] { next(+1); }, 24, 14, nullptr);
    next_->setObjectName(QStringLiteral("devtools-source-next"));
    auto* reload = ghostButton(l.actionReload(), [this] { load(); }, nullptr);
    reload->setObjectName(QStringLiteral("devtools-source-reload"));
    // Kept for the view's life: load() switches it on once there is a page source to copy.
    copy_ = ghostButton(l.actionCopy(), [this] { devtoolsCopy(this, source_.value_or(QString())); }, nullptr);
    copy_->setObjectName(QStringLiteral("devtools-source-copy"));
    copy_->setSurfaceEnabled(false);
    DevToolBar::Options bar;
    bar.leading = {field, stepGap_, counter_, previous_, next_, gap(8, nullptr), styledLabel(l.devSourceHint(), mutedUi(11))};
    bar.trailing = {reload, gap(4, nullptr), copy_};
    root->addWidget(new DevToolBar(std::move(bar), this));

    list_ = new RowList(sourceRowHeight, this);
    list_->setObjectName(QStringLiteral("devtools-source-lines"));
    list_->setAccessibleName(l.devSource());
    list_->setPadding(4);
    list_->setHoverable(false);
    list_->setRowText([this](int row) { return QString::number(row + 1) + QLatin1Char(' ') + lines_[row]; });
    // Copyable but never made pressable: clicks and arrows only select lines, and the list emits
    // no activation.
    list_->setCopyable(true);
    // Both ends are included: rows 3 to 5 become mid(3, 3), three lines joined by line feeds.
    connect(list_, &RowList::copyPressed, this,
            [this](int first, int last) { devtoolsCopy(this, lines_.mid(first, last - first + 1).join(QLatin1Char('\n'))); });
    list_->setPainter([this](QPainter& p, const QRect& r, int row, const RowList::RowState&) {
        const Qm t = qm(this);
        // The current match gets the stronger tint, the others the fainter one. The binary search
        // needs matches_ in ascending order, so sourceMatches has to deliver the rows that way.
        if (current_ >= 0 && matches_.value(current_, -1) == row) {
            p.fillRect(r, withAlpha(t.colors.ink, 0.08));
        } else if (std::binary_search(matches_.begin(), matches_.end(), row)) {
            p.fillRect(r, withAlpha(t.colors.ink, 0.05));
        }
        const int gutter = gutterWidth();
        const QmTextStyle mono = t.type.monoSmall();
        cellText(p, QRectF(r.left(), r.top(), gutter, r.height()), mono, t.colors.inkMuted, QString::number(row + 1),
                 Qt::AlignRight);
        // Long lines are not wrapped: they run past the edge.
        p.setFont(fontWithFeatures(mono));
        p.setPen(t.colors.ink);
        const QRectF text(r.left() + gutter + 12, r.top(), r.width() - gutter - 12, r.height());
        // Keeps a long line from being drawn outside its text area. The list restores the painter
        // after each row, so the clip does not reach the next one.
        p.setClipRect(text);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines_[row]);
    });
    root->addWidget(list_, 1);
    refreshBar();
    load();
}

SourceView::~SourceView()
{
    *alive_ = false;
}

int SourceView::gutterWidth() const
{
    // Depends only on the number of lines, so every row gets the same gutter and the text starts
    // at one edge.
    return sourceGutterWidth(static_cast<int>(lines_.size()));
}

QCoro::Task<> SourceView::load()
{
    auto alive = alive_;
    WebPagePtr page = page_;
    std::optional<QString> html;
    if (const std::shared_ptr<PageController> controller = page->controller()) {
        html = co_await controller->getHtml();
    }
    if (!*alive) {
        co_return;
    }
    // Set to an empty string even when no page source came back, so source_ holds a value from
    // here on and can be dereferenced below.
    source_ = html.value_or(QString());
    lines_ = sourceLines(source_);
    copy_->setSurfaceEnabled(!source_->isEmpty());
    // Follows the change of lines_ without a wait in between, because the painter and the row text
    // index lines_ by row unchecked.
    list_->setRowCount(static_cast<int>(lines_.size()));
    // The old matches are line numbers in the previous text, so the search has to run again on the
    // new one.
    find();
}

void SourceView::refreshBar()
{
    const bool any = !matches_.isEmpty();
    stepGap_->setVisible(any);
    counter_->setVisible(any);
    previous_->setVisible(any);
    next_->setVisible(any);
    // current_ counts from 0, so the first of 12 matches reads 1/12.
    counter_->setText(any ? QString::number(current_ + 1) + QLatin1Char('/') + QString::number(matches_.size()) : QString());
}

void SourceView::find()
{
    matches_ = sourceMatches(lines_, search_->text());
    // A search starts at its first match, and -1 stands for no match at all, which jump and the
    // painter test for.
    current_ = matches_.isEmpty() ? -1 : 0;
    refreshBar();
    list_->refresh();
    jump();
}

void SourceView::next(int step)
{
    if (matches_.isEmpty()) {
        return;
    }
    // The result has to stay inside matches_ for steps in both directions, because jump uses it as
    // an index.
    current_ = wrapIndex(current_, step, static_cast<int>(matches_.size()));
    refreshBar();
    list_->refresh();
    jump();
}

void SourceView::jump()
{
    // A current_ of -1 would index outside matches_. A list that is hidden or has no height gives
    // no useful scroll range, so the jump is left out; the match stays current, and a later step
    // scrolls from there.
    if (current_ < 0 || !list_->isVisible() || list_->viewport()->height() <= 0) {
        return;
    }
    list_->scrollToOffset(sourceJumpOffset(matches_[current_], list_->maxScroll()), true);
}

} // namespace qm

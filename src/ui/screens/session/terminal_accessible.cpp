/*
 * Presents the terminal's screen to assistive technology as plain text with a caret. One class
 * answers the reader's questions through Qt's text interface; the other holds a snapshot of what
 * the reader was last told and sends events for the differences. New output only marks the
 * snapshot as stale and starts a timer. The timer, or a question that arrives first, flushes: the
 * screen is read again, compared with the snapshot and reported. Offsets in answers and events
 * therefore refer to the snapshot's text and not to the live model.
 */
#include "ui/screens/session/terminal_accessible.h"

#include "ui/kit/qm_accessible.h"
#include "ui/screens/session/terminal_view.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace qm {
namespace {

// The span [start, end) of the unit of `text` around `offset`; lines end after their line feed.
std::pair<int, int> unitAt(const QString& text, int offset, QAccessible::TextBoundaryType type)
{
    const int n = static_cast<int>(text.size());
    // Offsets out of range are clamped, so a reader's stale offset still gives a valid span; at
    // the very end a character or word span is empty.
    offset = std::clamp(offset, 0, n);
    switch (type) {
    case QAccessible::CharBoundary:
        return {offset, std::min(n, offset + 1)};
    case QAccessible::WordBoundary: {
        const auto word = [&](int i) { return text.at(i).isLetterOrNumber() || text.at(i) == u'_'; };
        // Off a word the unit is a single character, so spaces and punctuation count as units of
        // their own. In "foo_1 bar" offset 2 gives [0, 5) and offset 5 gives just the space.
        if (offset >= n || !word(offset)) {
            return {offset, std::min(n, offset + 1)};
        }
        int start = offset;
        int end = offset;
        while (start > 0 && word(start - 1)) {
            --start;
        }
        while (end < n && word(end)) {
            ++end;
        }
        return {start, end};
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary: {
        // In "ab\ncd" offset 2, the line feed itself, gives [0, 3), and offset 3 gives [3, 5).
        // Offset 0 needs its own case because lastIndexOf() takes a start of -1 as the last
        // character and would search the whole text.
        const int start = offset == 0 ? 0 : static_cast<int>(text.lastIndexOf(u'\n', offset - 1)) + 1;
        const int feed = static_cast<int>(text.indexOf(u'\n', offset));
        return {start, feed < 0 ? n : feed + 1};
    }
    case QAccessible::NoBoundary:
        break;
    }
    return {0, n};
}

class TerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalAccessible(TerminalView* view) : QAccessibleWidget(view, QAccessible::Terminal) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            // The cast to the exact base matters: the result travels as void*, and with two base
            // classes the text interface lies at a different address than the object.
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.focusable = true;
        s.readOnly = view()->isReadOnly();
        return s;
    }

    // The text interface, read from what the reader was last told (told first, when output waits).
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    // No selection is ever reported, and requests to change the selection or the caret are
    // ignored.
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return told()->caretOffset(); }
    void setCursorPosition(int) override {}
    int characterCount() const override { return static_cast<int>(told()->text().size()); }
    QString text(int start, int end) const override
    {
        const QString& t = told()->text();
        start = std::clamp(start, 0, static_cast<int>(t.size()));
        // A negative end means the end of the text. An end before the start is raised to it, so a
        // reversed range gives an empty string.
        end = end < 0 ? static_cast<int>(t.size()) : std::clamp(end, start, static_cast<int>(t.size()));
        return t.mid(start, end - start);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const QString& t = told()->text();
        std::tie(*start, *end) = unitAt(t, offset, type);
        return t.mid(*start, *end - *start);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const QString& t = told()->text();
        const auto [at, atEnd] = unitAt(t, offset, type);
        Q_UNUSED(atEnd);
        if (at <= 0) {
            *start = *end = 0;
            return {};
        }
        // The character just before the current unit belongs to the previous one. By lines in
        // "ab\ncd", offset 4 lies in [3, 5), so the lookup at 2 returns "ab\n".
        std::tie(*start, *end) = unitAt(t, at - 1, type);
        return t.mid(*start, *end - *start);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const QString& t = told()->text();
        const auto [at, atEnd] = unitAt(t, offset, type);
        Q_UNUSED(at);
        if (atEnd >= t.size()) {
            *start = *end = static_cast<int>(t.size());
            return {};
        }
        std::tie(*start, *end) = unitAt(t, atEnd, type);
        return t.mid(*start, *end - *start);
    }
    // Cells are of one width: the offset's column in its row places it (a wide character counts
    // as one column here).
    QRect characterRect(int offset) const override
    {
        TerminalAccessibility* a = told();
        int row = 0;
        // Finds the last row that starts at or before the offset, so a line feed belongs to the
        // row it ends. With rows starting at 0 and 3, offset 4 is row 1, column 1.
        while (row + 1 < a->rowCount() && a->rowStart(row + 1) <= offset) {
            ++row;
        }
        const int column = std::max(0, offset - a->rowStart(row));
        const QSizeF cell = view()->cellSize();
        const QMargins pad = view()->config().padding;
        // Truncated after multiplying, so that fractional cell widths don't add up to a drift:
        // column 3 at 7.5 pixels lands at 22, not 21.
        const QPoint local(pad.left() + static_cast<int>(column * cell.width()),
                           pad.top() + static_cast<int>(row * cell.height()));
        return {view()->mapToGlobal(local), QSize(static_cast<int>(cell.width()), static_cast<int>(cell.height()))};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        TerminalAccessibility* a = told();
        const QPoint local = view()->mapFromGlobal(point);
        const QSizeF cell = view()->cellSize();
        const QMargins pad = view()->config().padding;
        // Also keeps the divisions below from meeting a cell without width or height.
        if (a->rowCount() == 0 || cell.isEmpty()) {
            return -1;
        }
        const int row = std::clamp(static_cast<int>((local.y() - pad.top()) / cell.height()), 0, a->rowCount() - 1);
        const int column = std::max(0, static_cast<int>((local.x() - pad.left()) / cell.width()));
        // A point right of the text maps to the row's line feed, or to the end of the text in the
        // last row. In "ab\ncd" column 7 of row 0 gives offset 2.
        const int rowEnd = row + 1 < a->rowCount() ? a->rowStart(row + 1) - 1 : characterCount();
        return std::min(a->rowStart(row) + column, rowEnd);
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    TerminalView* view() const { return static_cast<TerminalView*>(widget()); }
    TerminalAccessibility* told() const { return view()->accessibility(); }
};

QAccessibleInterface* terminalFactory(const QString& key, QObject* object)
{
    // Qt asks with the class name, namespace included, and goes on to the base classes when it
    // gets null, so a subclass of the view is found as well.
    if (key == QLatin1String("qm::TerminalView")) {
        if (auto* view = qobject_cast<TerminalView*>(object)) {
            return new TerminalAccessible(view);
        }
    }
    return nullptr;
}

} // namespace

void installTerminalAccessibleFactory()
{
    // The initializer of a static local runs once, so each new TerminalAccessibility can call this
    // without installing the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(terminalFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TerminalAccessibility::TerminalAccessibility(TerminalView* view) : QObject(view), view_(view)
{
    installTerminalAccessibleFactory();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
}

TerminalAccessibility::Screen TerminalAccessibility::read() const
{
    Screen s;
    const TerminalModel* m = view_ ? view_->liveModel() : nullptr;
    // Without a model the snapshot is one empty row, so row lookups still find an entry.
    if (m == nullptr) {
        s.starts.append(0);
        s.rows.append(QString());
        return s;
    }
    // Only the rows of the screen are read; the scrollback count is kept so that sync() can tell
    // how many rows have moved off the top.
    s.scrollback = m->scrollbackCount();
    const int rows = m->rows();
    const int cursorRow = std::clamp(m->cursorRow(), 0, std::max(0, rows - 1));
    int caretInRow = 0;
    for (int r = 0; r < rows; ++r) {
        const TerminalLine line = m->line(s.scrollback + r);
        QString text;
        int caret = -1;
        for (size_t c = 0; c < line.cells.size(); ++c) {
            const TerminalCell& cell = line.cells[c];
            // Checked before the skip below, so a cursor on the right half of a wide character
            // still gets a caret, just after that character. The caret counts QString units, not
            // columns: a wide character fills two cells but is appended once.
            if (r == cursorRow && static_cast<int>(c) == m->cursorColumn()) {
                caret = static_cast<int>(text.size());
            }
            if (cell.width == 0) {
                continue;  // the right half of a wide character
            }
            if (TerminalModel::holdsText(line.cells, c)) {
                const char32_t cp = cell.codePoint;
                text.append(QString::fromUcs4(&cp, 1));
            } else {
                text.append(u' ');
            }
        }
        // Blank cells at the end of a row are not read out. A prompt "$ " shrinks to "$" here and
        // gets its space back below if the caret stands at 2.
        while (text.endsWith(u' ')) {
            text.chop(1);
        }
        if (r == cursorRow) {
            if (caret < 0) {
                caret = static_cast<int>(text.size()) + std::max(0, m->cursorColumn() - static_cast<int>(line.cells.size()));
            }
            // The caret may stand past the last character (after a prompt's space): the row
            // reaches it.
            if (caret > text.size()) {
                text.append(QString(caret - text.size(), u' '));
            }
            caretInRow = caret;
        }
        s.rows.append(text);
    }
    int offset = 0;
    for (const QString& row : std::as_const(s.rows)) {
        s.starts.append(offset);
        // The extra one is the line feed that join() puts between rows: "ab" and "cd" start at 0
        // and 3.
        offset += static_cast<int>(row.size()) + 1;
    }
    s.text = s.rows.join(u'\n');
    s.caret = s.starts.value(cursorRow) + caretInRow;
    return s;
}

void TerminalAccessibility::noteOutput()
{
    pending_ = true;
    // The mark above is set even when nobody listens, so a later question still reads the new
    // screen. A running timer is not restarted, or steady output could put off the report without
    // end.
    if (!accessibleEventsHeard() || timer_.isActive()) {
        return;
    }
    // A reader told nothing yet counts as told long ago and gets the short wait. Otherwise the
    // timer fills up the rest of kFloodMs since the last report, but waits at least kQuietMs.
    const qint64 since = lastTold_.isValid() ? lastTold_.elapsed() : kFloodMs;
    timer_.start(since >= kFloodMs ? kQuietMs : static_cast<int>(std::max<qint64>(kQuietMs, kFloodMs - since)));
}

// Brings the snapshot up to date at once and returns true if text or caret differ from an earlier
// one; the first read returns false.
bool TerminalAccessibility::flush()
{
    timer_.stop();
    if (known_ && !pending_) {
        return false;
    }
    // Cleared before sync(), because a reader may ask for text while an event is being sent; that
    // nested flush() then returns at once instead of starting another sync.
    pending_ = false;
    const QString before = told_.text;
    const int caretBefore = told_.caret;
    const bool wasKnown = known_;
    sync();
    lastTold_.restart();
    return wasKnown && (before != told_.text || caretBefore != told_.caret);
}

void TerminalAccessibility::sync()
{
    Screen now = read();
    // The first snapshot is taken silently, as there is nothing to compare it with.
    if (!known_ || view_ == nullptr) {
        told_ = std::move(now);
        known_ = true;
        return;
    }
    QWidget* target = view_.data();
    QString old = told_.text;
    // Rows scrolled off the top leave the text first, so what stays keeps its words.
    const int shift = now.scrollback - told_.scrollback;
    // Example: "a\nb\nc" scrolls by one row to "b\nc\nd". The row start at 1 is 2, so "a\n" is
    // reported as removed, and the comparison below finds just "\nd" inserted at 3. If every row
    // has gone, this step is skipped and the comparison covers the whole text.
    if (shift > 0 && shift < told_.rows.size()) {
        const int head = told_.starts.at(shift);
        QAccessibleTextRemoveEvent gone(target, 0, old.left(head));
        sendAccessibleEvent(gone);
        old = old.mid(head);
    }
    // Then the smallest change between what stays and the new screen.
    const int oldSize = static_cast<int>(old.size());
    const int newSize = static_cast<int>(now.text.size());
    int prefix = 0;
    while (prefix < oldSize && prefix < newSize && old.at(prefix) == now.text.at(prefix)) {
        ++prefix;
    }
    int suffix = 0;
    // The bounds leave out the prefix, so no character counts for both ends: from "aa" to "aaa"
    // the prefix is 2, the suffix 0, and one "a" is inserted at 2.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           old.at(oldSize - 1 - suffix) == now.text.at(newSize - 1 - suffix)) {
        ++suffix;
    }
    const QString removed = old.mid(prefix, oldSize - prefix - suffix);
    const QString inserted = now.text.mid(prefix, newSize - prefix - suffix);
    // Replaced before the events below go out, so questions asked during them are answered from
    // the new text.
    told_ = std::move(now);
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(target, prefix, removed);
        sendAccessibleEvent(event);
    }
    if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(target, prefix, inserted);
        sendAccessibleEvent(event);
    }
    QAccessibleTextCursorEvent caret(target, told_.caret);
    sendAccessibleEvent(caret);
}

// The reference is to the snapshot itself, so its content changes with a later flush that finds
// new output.
const QString& TerminalAccessibility::text()
{
    flush();
    return told_.text;
}

int TerminalAccessibility::caretOffset()
{
    flush();
    return told_.caret;
}

int TerminalAccessibility::rowStart(int row)
{
    flush();
    if (told_.starts.isEmpty()) {
        return 0;
    }
    // A row past the end gives the start of the last row, and a negative one the start of the
    // first.
    return told_.starts.at(std::clamp(row, 0, static_cast<int>(told_.starts.size()) - 1));
}

int TerminalAccessibility::rowCount()
{
    flush();
    return static_cast<int>(told_.rows.size());
}

} // namespace qm

#pragma once

// Text that came from outside (a host, a server, a page, another device, an agent) as this
// program shows it. Such text never draws markup, never turns or breaks the text around it and
// never hides what it holds.

#include <QString>
#include <QStringList>

namespace qm {

// One line for a label, title, row or notification: bidirectional controls dropped (they would
// reorder what is shown around them); line breaks, tabs and other control characters as blanks.
QString outsideLine(const QString& text);

// A command or other text of several lines shown for approval: line breaks and tabs kept, every
// other control or format character (bidirectional overrides among them) shown as the
// replacement mark U+FFFD, so that what is shown is what runs.
QString outsideBlock(const QString& text);

// `outsideBlock` with every line break shown: each line but the last ends in the mark "↵".
QString outsideBlockBreaksMarked(const QString& text);
// How many lines `text` holds (one more than its line breaks).
int outsideLineCount(const QString& text);

// Whether one line of plain text shows `text` whole as written: it holds no line break, control,
// format (bidirectional controls among them) or separator character, and at most `limit`
// characters. Only such a text may be answered where it is shown on one line.
bool outsideShownWhole(const QString& text, int limit);
// `outsideBlock` on one line, its line breaks shown as "↵", cut to `limit` with "…".
QString outsideBlockOnOneLine(const QString& text, int limit);

// `outsideLine` for a tooltip, which Qt reads as rich text when it looks like markup: such text
// comes back escaped inside a paragraph that keeps its blanks, so it shows as written.
QString outsideTip(const QString& text);
// The same for a tooltip of several lines, each made one line.
QString outsideTipLines(const QStringList& lines);

// The first `limit` characters of `outsideBlock`, with "…" when more was cut: a command as shown
// where only a short part fits (a notification, a log row).
QString outsideBlockCut(const QString& text, int limit);

} // namespace qm

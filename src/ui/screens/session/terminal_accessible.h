#pragma once

// What a screen reader reads of a terminal view: the live screen's text line by line, the caret
// at the terminal's cursor, and new output as inserted text. Output is gathered and told at most
// every kFloodMs while it keeps coming, so a flood reaches the reader as a few screens, not as
// thousands of events.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace qm {

class TerminalView;

class TerminalAccessibility : public QObject {
    Q_OBJECT
public:
    // After a quiet spell output is told this soon; while it keeps coming, at most this often.
    static constexpr int kQuietMs = 60;
    static constexpr int kFloodMs = 500;

    explicit TerminalAccessibility(TerminalView* view);

    // The screen changed: tell the reader soon (nothing is done while no reader listens).
    void noteOutput();
    // Tells what changed since the last time now; returns whether anything was sent.
    bool flush();

    // What the reader is told the terminal holds: the screen's rows joined by line feeds, and
    // the caret's offset in it.
    const QString& text();
    int caretOffset();
    // The offset where screen row `row` starts, and the number of rows.
    int rowStart(int row);
    int rowCount();

private:
    struct Screen {
        QStringList rows;
        int scrollback = 0;
        int caret = 0;
        QString text;
        QList<int> starts;
    };
    Screen read() const;
    void sync();

    QPointer<TerminalView> view_;
    Screen told_;
    bool known_ = false;
    bool pending_ = false;
    QTimer timer_;
    QElapsedTimer lastTold_;
};

// Makes assistive technology read terminal views through TerminalAccessibility. Idempotent.
void installTerminalAccessibleFactory();

} // namespace qm

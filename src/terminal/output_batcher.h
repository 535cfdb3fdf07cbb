#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace qm {

class TerminalModel;

// Sits between a shell's byte output and the terminal model: passes the bytes on as UTF-8 (a
// character split across reads is kept until its last byte arrives; malformed bytes become
// U+FFFD) in batches, so that a burst of small reads costs one terminal update. Valid output is
// copied once and never converted.
//
// A write into a terminal model lasts at most about kWriteBudget: what the model has not taken
// by then waits for the next turn of the event loop, so that typing and painting go on whatever
// the host sends. That wait is bounded: a host that outruns the screen by more than
// kBacklogLimit has what lies beyond it written at once, so that the channel's own flow control
// (output taken slowly is read slowly) holds the host back instead of memory growing.
class TerminalOutputBatcher {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFlushDelayMs = 8;
    // A buffer holding more than this many bytes minus one is written at once.
    static constexpr qsizetype kSizeLimit = 0x40000;
    static constexpr std::chrono::milliseconds kWriteBudget{16};
    static constexpr qsizetype kBacklogLimit = 4 * kSizeLimit;

    explicit TerminalOutputBatcher(TerminalModel& terminal);
    // Writes to `sink` instead of a terminal model.
    explicit TerminalOutputBatcher(std::function<void(QByteArrayView bytes)> sink);
    ~TerminalOutputBatcher();
    TerminalOutputBatcher(const TerminalOutputBatcher&) = delete;
    TerminalOutputBatcher& operator=(const TerminalOutputBatcher&) = delete;

    // Shell output.
    void add(QByteArrayView bytes);
    // Text of the system's own (notices, restored scrollback); no size check.
    void addText(const QString& text);
    // Writes what is buffered now, or as much of it as the model takes within the budget.
    void flush();
    // Whether output waits for the model.
    bool hasBacklog() const { return !buffer_.isEmpty(); }
    // Final flush; everything added afterwards is dropped, as are the bytes of an unfinished
    // UTF-8 character.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // Appends `bytes` to `out` with every malformed UTF-8 sequence replaced by U+FFFD (one per
    // maximal malformed part); an unfinished character at the end is left out. Returns how many
    // bytes were taken.
    static qsizetype appendValidUtf8(QByteArray& out, QByteArrayView bytes);

private:
    void setUpTimer();
    void scheduleFlush();
    void write(Clock::time_point deadline);
    // Writes the oldest bytes, whatever they cost, until at most `limit` wait.
    void drainTo(qsizetype limit);

    // Takes bytes until the deadline; returns how many it took.
    std::function<qsizetype(QByteArrayView, Clock::time_point)> sink_;
    // The first bytes of a character split across reads, until the next read.
    QByteArray pending_;
    QByteArray buffer_;
    QTimer timer_;
    bool disposed_ = false;
};

} // namespace qm

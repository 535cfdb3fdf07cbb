#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTimer>

#include <functional>

namespace qm {

class TerminalModel;

// Sits between a shell's byte output and the terminal model: passes the bytes on as UTF-8 (a
// character split across reads is kept until its last byte arrives; malformed bytes become
// U+FFFD) in batches, so that a burst of small reads costs one terminal update. Valid output is
// copied once and never converted.
class TerminalOutputBatcher {
public:
    static constexpr int kFlushDelayMs = 8;
    // A buffer holding more than this many bytes minus one is written at once.
    static constexpr qsizetype kSizeLimit = 0x40000;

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
    // Writes what is buffered now.
    void flush();
    // Final flush; everything added afterwards is dropped, as are the bytes of an unfinished
    // UTF-8 character.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // Appends `bytes` to `out` with every malformed UTF-8 sequence replaced by U+FFFD (one per
    // maximal malformed part); an unfinished character at the end is left out. Returns how many
    // bytes were taken.
    static qsizetype appendValidUtf8(QByteArray& out, QByteArrayView bytes);

private:
    void scheduleFlush();

    std::function<void(QByteArrayView)> sink_;
    // The first bytes of a character split across reads, until the next read.
    QByteArray pending_;
    QByteArray buffer_;
    QTimer timer_;
    bool disposed_ = false;
};

} // namespace qm

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

#include <functional>

namespace qm {

class TerminalModel;

// Sits between a shell's byte output and the terminal model: decodes UTF-8 (a character split
// across reads is kept until its last byte arrives; malformed bytes become U+FFFD) and writes the
// text in batches, so that a burst of small reads costs one terminal update.
class TerminalOutputBatcher {
public:
    static constexpr int kFlushDelayMs = 8;
    // A buffer holding more than this many UTF-16 units minus one is written at once.
    static constexpr qsizetype kSizeLimit = 0x40000;

    explicit TerminalOutputBatcher(TerminalModel& terminal);
    // Writes to `sink` instead of a terminal model.
    explicit TerminalOutputBatcher(std::function<void(const QString&)> sink);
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

private:
    void scheduleFlush();

    std::function<void(const QString&)> sink_;
    // Stateless: Qt's stateful UTF-8 decoder drops the byte that follows an unfinished sequence,
    // so the bytes of a character split across reads are held here until the next read.
    QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    QByteArray pending_;
    QString buffer_;
    QTimer timer_;
    bool disposed_ = false;
};

} // namespace qm

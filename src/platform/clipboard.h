#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qm {

// The system clipboard, plain text only.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's text; none when it holds no text.
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
    virtual QCoro::Task<void> writeText(QString text) = 0;
};

// Clipboard of tests: one text in memory, and every write in order.
class FakeClipboard : public Clipboard {
public:
    QCoro::Task<std::optional<QString>> readText() override;
    QCoro::Task<void> writeText(QString text) override;

    std::optional<QString> text;
    QStringList writes;
};

} // namespace qm

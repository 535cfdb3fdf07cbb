#pragma once

// The files engine's documents over a file tree held in memory: the real pane browser over the
// memory browser, with the conflict rule of every side. Tests change files "on the server", hold
// saves at a gate and make the next call fail. Header only: include it from a test folder that
// links qm_engine.

#include "files/engine_sftp_browser.h"
#include "editor/files_contract.h"
#include "files/memory_sftp_browser.h"

#include "core/session_clock.h"
#include "support/wait_task.h"

#include <chrono>
#include <stdexcept>

namespace qm::test {

class EditorMemoryBrowser final : public EngineSftpBrowser {
public:
    EditorMemoryBrowser() : EditorMemoryBrowser(std::make_shared<MemorySftpBrowser>(QStringLiteral("/srv"), std::chrono::milliseconds(0))) {}

    // A file written on the server; each write moves its time on, so a document read before is
    // out of date. A read-only file is owned by the user without the write bit.
    void put(const QString& path, const QString& text, ReadOnlyReason readOnly = ReadOnlyReason::none)
    {
        clock_ += 60;
        const quint32 mode = readOnly == ReadOnlyReason::noPermission ? 0444 : 0644;
        tree->addFile(path, text, fromMillisSinceEpoch((1'800'000'000 + clock_) * 1000), 1000, 1000, mode);
    }

    QCoro::Task<RemoteDocument> openDocument(QString path) override
    {
        checkUsable();
        RemoteDocument document = co_await EngineSftpBrowser::openDocument(path);
        co_return document;
    }

    QCoro::Task<SaveOutcome> saveDocument(RemoteDocument document, QString text, bool force) override
    {
        checkUsable();
        co_await writeGate();
        SaveOutcome outcome = co_await EngineSftpBrowser::saveDocument(document, text, force);
        counted(outcome);
        co_return outcome;
    }

    QCoro::Task<SaveOutcome> saveDocumentAs(RemoteDocument document, QString path, QString text, bool overwrite) override
    {
        checkUsable();
        co_await writeGate();
        SaveOutcome outcome = co_await EngineSftpBrowser::saveDocumentAs(document, path, text, overwrite);
        counted(outcome);
        co_return outcome;
    }

    void dispose() override
    {
        ++disposals;
        EngineSftpBrowser::dispose();
    }

    // The file's text as the server holds it.
    QString textOf(const QString& path) { return QString::fromUtf8(waitForTask(tree->download(path))); }

    std::shared_ptr<MemorySftpBrowser> tree;
    int disposals = 0;
    // The next call raises this.
    std::optional<QString> failNext;
    // When set, writes wait here until it fires.
    std::optional<OnceEvent> gate;
    int writing = 0;
    int mostWritingAtOnce = 0;
    int writes = 0;

private:
    explicit EditorMemoryBrowser(std::shared_ptr<MemorySftpBrowser> memory)
        : EngineSftpBrowser(EngineSftpBrowser::over(memory), {}, {}, editorLanguageOf), tree(std::move(memory))
    {
    }

    void checkUsable()
    {
        if (disposals > 0) {
            throw std::logic_error("browser disposed");
        }
        if (failNext) {
            const QString message = *std::exchange(failNext, std::nullopt);
            throw std::runtime_error(message.toStdString());
        }
    }
    QCoro::Task<> writeGate()
    {
        ++writing;
        mostWritingAtOnce = std::max(mostWritingAtOnce, writing);
        if (gate) {
            OnceEvent wait = *gate;
            co_await wait;
        }
    }
    void counted(const SaveOutcome& outcome)
    {
        --writing;
        if (outcome.status == SaveStatus::saved) {
            ++writes;
        }
    }

    qint64 clock_ = 0;
};

} // namespace qm::test

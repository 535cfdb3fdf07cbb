#pragma once

// Documents held in memory, with the stamps and conflict rule of the real browsers: a save is
// refused when the file changed since the document was read, unless forced. Tests change files
// "on the server", hold saves at a gate and make the next call fail. Header only: include it from
// a test folder that links qm_editor.

#include "editor/files_contract.h"

#include "core/session_clock.h"

#include <QMap>

#include <stdexcept>

namespace qm::test {

class EditorMemoryBrowser final : public DocumentBrowser {
public:
    struct File {
        QString text;
        qint64 modified = 1;
        ReadOnlyReason readOnly = ReadOnlyReason::none;
    };

    void put(const QString& path, const QString& text, ReadOnlyReason readOnly = ReadOnlyReason::none)
    {
        File& file = files[path];
        file.text = text;
        file.modified = ++clock_;
        file.readOnly = readOnly;
    }

    QCoro::Task<RemoteDocument> openDocument(QString path) override
    {
        checkUsable();
        const auto it = files.constFind(path);
        if (it == files.constEnd()) {
            throw std::runtime_error(("No such file: " + path).toStdString());
        }
        co_return documentOf(path, *it);
    }

    QCoro::Task<RemoteDocument> reloadDocument(RemoteDocument document) override
    {
        RemoteDocument fresh = co_await openDocument(document.path);
        co_return fresh;
    }

    QCoro::Task<SaveOutcome> saveDocument(RemoteDocument document, QString text, bool force) override
    {
        checkUsable();
        if (document.readOnly != ReadOnlyReason::none) {
            co_return SaveOutcome{SaveStatus::readOnly, document, std::nullopt};
        }
        const auto it = files.constFind(document.path);
        if (it != files.constEnd() && stampOf(*it) != document.stamp && !force) {
            co_return SaveOutcome{SaveStatus::conflict, document, SftpEntry{.name = document.name(), .path = document.path}};
        }
        RemoteDocument saved = co_await write(document, document.path, text);
        co_return SaveOutcome{SaveStatus::saved, saved, std::nullopt};
    }

    QCoro::Task<SaveOutcome> saveDocumentAs(RemoteDocument document, QString path, QString text, bool overwrite) override
    {
        checkUsable();
        if (document.readOnly == ReadOnlyReason::binary || document.readOnly == ReadOnlyReason::tooLarge) {
            co_return SaveOutcome{SaveStatus::readOnly, document, std::nullopt};
        }
        if (files.contains(path) && !overwrite) {
            co_return SaveOutcome{SaveStatus::conflict, document, SftpEntry{.name = SftpPaths::baseName(path), .path = path}};
        }
        RemoteDocument saved = co_await write(document, path, text);
        co_return SaveOutcome{SaveStatus::saved, saved, std::nullopt};
    }

    void dispose() override { ++disposals; }

    QMap<QString, File> files;
    int disposals = 0;
    // The next call raises this.
    std::optional<QString> failNext;
    // When set, writes wait here until it fires.
    std::optional<OnceEvent> gate;
    int writing = 0;
    int mostWritingAtOnce = 0;
    int writes = 0;

private:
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

    DocumentStamp stampOf(const File& file) const
    {
        return DocumentStamp{static_cast<quint64>(file.text.toUtf8().size()), file.modified};
    }

    RemoteDocument documentOf(const QString& path, const File& file) const
    {
        RemoteDocument document;
        document.path = path;
        document.text = file.text;
        document.language = LanguageDetection::detect(path, file.text.left(512));
        document.stamp = stampOf(file);
        document.mode = 0644;
        document.readOnly = file.readOnly;
        return document;
    }

    QCoro::Task<RemoteDocument> write(RemoteDocument document, QString path, QString text)
    {
        ++writing;
        mostWritingAtOnce = std::max(mostWritingAtOnce, writing);
        if (gate) {
            OnceEvent wait = *gate;
            co_await wait;
        }
        --writing;
        ++writes;
        put(path, text, ReadOnlyReason::none);
        RemoteDocument saved = documentOf(path, files[path]);
        saved.lineEnding = document.lineEnding;
        co_return saved;
    }

    qint64 clock_ = 0;
};

} // namespace qm::test

#pragma once

#include "core/contracts/file_records.h"
#include "core/contracts/sftp_browser.h"
#include "core/enum_names.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qm {

class SaveTemporaries;

// Opens remote files as text documents and writes them back: a conflict when the file changed
// since it was read, and always through a new temporary file beside the target and a rename, so
// that a failed upload never leaves half a document in place. It keeps nothing between calls.
class RemoteDocuments {
public:
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kBinaryProbe = 8000;
    static constexpr int kLanguageHead = 512;
    // The account's (user id, group id) on that side, each perhaps unknown; nothing when unknown.
    using OwnerIds = std::function<QCoro::Task<std::optional<std::pair<std::optional<quint32>, std::optional<quint32>>>>()>;
    // The language id of a file from its path and, when not empty, the start of its text.
    using DetectLanguage = std::function<QString(const QString& path, const QString& head)>;

    // `temporaries` keeps on record the temporaries of saves on `host`, for the next connection
    // to remove those a cut one left; without both nothing is recorded.
    RemoteDocuments(std::shared_ptr<SftpBrowser> browser, qint64 maxBytes, OwnerIds ownerIds,
                    DetectLanguage detect = plainText, QString host = {},
                    std::shared_ptr<SaveTemporaries> temporaries = {});

    QCoro::Task<RemoteDocument> open(QString path);
    QCoro::Task<RemoteDocument> reload(RemoteDocument document);
    QCoro::Task<SaveOutcome> save(RemoteDocument document, QString text, bool force = false);
    QCoro::Task<SaveOutcome> saveAs(RemoteDocument document, QString newPath, QString text, bool overwrite = false);

    static bool looksBinary(const QByteArray& bytes);
    static LineEnding detectLineEnding(const QString& text);
    static QString normalizeLineEndings(const QString& text);
    static QString applyLineEnding(const QString& text, LineEnding ending);
    static IndentStyle detectIndent(const QString& text);
    // A new document that was never saved (the editor's new file).
    static RemoteDocument draftDocument(const QString& path, const DetectLanguage& detect = plainText);
    static QString plainText(const QString& path, const QString& head);

    // The temporary a save of `path` writes: "<path>.quillmere-tmp-<random>" beside it.
    static QString temporaryFor(const QString& path);
    static bool isTemporaryName(const QString& path);

private:
    RemoteDocument unreadable(const QString& path, const SftpEntry& entry, const QString& language,
                              ReadOnlyReason reason, std::optional<QByteArray> raw) const;
    QCoro::Task<bool> writable(SftpEntry entry);
    // Whether the target as it is now is still the one the save was checked against.
    using Unchanged = std::function<bool(const std::optional<SftpEntry>&)>;
    // No `unchanged` test: the target is replaced whatever happened to it.
    QCoro::Task<SaveOutcome> write(QString target, RemoteDocument document, QString text, Unchanged unchanged);

    std::shared_ptr<SftpBrowser> browser_;
    qint64 maxBytes_;
    OwnerIds ownerIds_;
    DetectLanguage detect_;
    QString host_;
    std::shared_ptr<SaveTemporaries> temporaries_;
};

} // namespace qm

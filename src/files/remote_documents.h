#pragma once

#include "core/contracts/sftp_browser.h"
#include "core/enum_names.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qm {

enum class SaveStatus { saved, conflict, readOnly };
// Why a document cannot be saved in place (`none`: it can).
enum class ReadOnlyReason { none, binary, latin1, noPermission, tooLarge };
enum class LineEnding { lf, crlf, cr };
enum class DocumentEncoding { utf8, latin1 };

struct IndentStyle {
    bool tabs = false;
    int width = 4;

    // "tabs", or "spaces" and the width ("spaces2").
    QString toString() const;
    bool operator==(const IndentStyle&) const = default;
};

// The version of a file a document was read from or last written as.
struct RemoteStamp {
    std::optional<quint64> size;
    std::optional<UtcTime> modified;

    static RemoteStamp of(const SftpEntry& entry);
    // Times first (when both have one), then sizes; a stamp with neither matches every entry.
    bool matches(const SftpEntry& entry) const;
    bool operator==(const RemoteStamp&) const = default;
};

// A remote text file as the editor holds it: "\n" the only line break in `text`, the file's own
// line ending applied again when it is written. `language` is a language id ("plaintext" when
// none was found).
struct RemoteDocument {
    QString path;
    QString text;
    QString language;
    LineEnding lineEnding = LineEnding::lf;
    IndentStyle indent;
    DocumentEncoding encoding = DocumentEncoding::utf8;
    RemoteStamp stamp;
    std::optional<quint32> mode;
    ReadOnlyReason readOnlyReason = ReadOnlyReason::none;
    // Only for binary documents.
    std::optional<QByteArray> rawBytes;

    QString name() const;
    // The same document under `path` with the given values; it can always be saved.
    RemoteDocument copyWith(QString newPath, std::optional<QString> newText = std::nullopt,
                            std::optional<QString> newLanguage = std::nullopt,
                            std::optional<RemoteStamp> newStamp = std::nullopt,
                            std::optional<quint32> newMode = std::nullopt) const;
    bool operator==(const RemoteDocument&) const = default;
};

struct SaveOutcome {
    SaveStatus status = SaveStatus::saved;
    std::optional<RemoteDocument> document;
    // The server's entry that made it a conflict.
    std::optional<SftpEntry> serverEntry;
};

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

    RemoteDocuments(std::shared_ptr<SftpBrowser> browser, qint64 maxBytes, OwnerIds ownerIds,
                    DetectLanguage detect = plainText);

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

private:
    RemoteDocument unreadable(const QString& path, const SftpEntry& entry, const QString& language,
                              ReadOnlyReason reason, std::optional<QByteArray> raw) const;
    QCoro::Task<bool> writable(SftpEntry entry);
    QCoro::Task<RemoteDocument> write(QString target, RemoteDocument document, QString text);

    std::shared_ptr<SftpBrowser> browser_;
    qint64 maxBytes_;
    OwnerIds ownerIds_;
    DetectLanguage detect_;
};

} // namespace qm

QM_ENUM_NAMES(qm::SaveStatus, {qm::SaveStatus::saved, "saved"}, {qm::SaveStatus::conflict, "conflict"},
              {qm::SaveStatus::readOnly, "readOnly"});
QM_ENUM_NAMES(qm::ReadOnlyReason, {qm::ReadOnlyReason::none, "none"}, {qm::ReadOnlyReason::binary, "binary"},
              {qm::ReadOnlyReason::latin1, "latin1"}, {qm::ReadOnlyReason::noPermission, "noPermission"},
              {qm::ReadOnlyReason::tooLarge, "tooLarge"});
QM_ENUM_NAMES(qm::LineEnding, {qm::LineEnding::lf, "lf"}, {qm::LineEnding::crlf, "crlf"}, {qm::LineEnding::cr, "cr"});
QM_ENUM_NAMES(qm::DocumentEncoding, {qm::DocumentEncoding::utf8, "utf8"}, {qm::DocumentEncoding::latin1, "latin1"});

#pragma once

// What the editor needs of the files subsystem: remote documents (open, conflict-checked save,
// save as, reload) behind a browser over a host or this computer. The files
// subsystem's browsers implement `DocumentBrowser`.

#include "core/contracts/sftp_browser.h"
#include "editor/language_detection.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qm {
// Its own inline namespace until the editor takes the files subsystem's records: the names stay
// qm::…, the symbols differ from the records of the same names there.
inline namespace editor_documents {

enum class LineEnding { lf, crlf, cr };

// The indentation a document uses: one tab per level, or `width` spaces.
struct IndentStyle {
    bool tabs = false;
    int width = 2;

    bool operator==(const IndentStyle&) const = default;
};

enum class DocumentEncoding { utf8, latin1 };

// What the file looked like when it was read or written; a draft has none.
struct DocumentStamp {
    std::optional<quint64> size;
    std::optional<qint64> modifiedSeconds;

    bool empty() const { return !size && !modifiedSeconds; }
    bool operator==(const DocumentStamp&) const = default;
};

// Why a document cannot be saved over its file. binary and tooLarge files are not taken for
// editing at all; latin1 is a text that is not UTF-8; noPermission a file the user may not write.
enum class ReadOnlyReason { none, noPermission, latin1, binary, tooLarge };

struct RemoteDocument {
    QString path;
    QString text;
    DetectedLanguage language;
    LineEnding lineEnding = LineEnding::lf;
    IndentStyle indent;
    DocumentEncoding encoding = DocumentEncoding::utf8;
    DocumentStamp stamp;
    std::optional<quint32> mode;
    ReadOnlyReason readOnly = ReadOnlyReason::none;

    // The base name of the path.
    QString name() const;
    bool operator==(const RemoteDocument&) const = default;
};

enum class SaveStatus { saved, conflict, readOnly };

struct SaveOutcome {
    SaveStatus status = SaveStatus::saved;
    // The document as written (new stamp and mode); on conflict and read-only the one handed in.
    RemoteDocument document;
    // What the server holds, on a conflict.
    std::optional<SftpEntry> serverEntry;
};

// A browser that reads and writes whole documents. Transport and file failures are raised.
class DocumentBrowser {
public:
    virtual ~DocumentBrowser() = default;

    virtual QCoro::Task<RemoteDocument> openDocument(QString path) = 0;
    // The document opened again from its path.
    virtual QCoro::Task<RemoteDocument> reloadDocument(RemoteDocument document) = 0;
    // Refuses (conflict) when the file changed since `document` was read, unless `force`.
    virtual QCoro::Task<SaveOutcome> saveDocument(RemoteDocument document, QString text, bool force) = 0;
    // Refuses (conflict) an existing `path` unless `overwrite`.
    virtual QCoro::Task<SaveOutcome> saveDocumentAs(RemoteDocument document, QString path, QString text,
                                                    bool overwrite) = 0;
    // Ends the browser's client; later calls fail. May be called more than once.
    virtual void dispose() = 0;
};

// An unsaved document for `name`: empty, language from the name, LF, 2 spaces, UTF-8, no stamp.
RemoteDocument draftDocument(const QString& name);

} // namespace editor_documents
} // namespace qm

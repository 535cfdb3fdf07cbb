#pragma once

// The records of the files engine that the screens see too: items of a host's trash and remote
// text documents with their save outcomes.

#include "core/contracts/sftp_browser.h"
#include "core/enum_names.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <exception>
#include <optional>
#include <string>

namespace qm {

enum class TrashKind { file, directory, symlink };

// One entry of a host's trash: named by its id in the trash folder, remembered with where it came
// from in the trash's index.
struct TrashItem {
    QString id;
    QString name;
    std::optional<QString> originalPath;
    UtcTime trashedAt;
    quint64 size = 0;
    TrashKind kind = TrashKind::file;
    std::optional<quint32> mode;

    // The index record: id, name, original_path, trashed_at, size, kind, and mode when known.
    Json toJson() const;
    // A record of the index; nothing for one without a non-empty text id.
    static std::optional<TrashItem> fromJson(const Json& record);
    // The name in an id ("<stamp>-<name>"), else the id itself.
    static QString nameOfId(const QString& id);
    // The time of an id's stamp, when it starts with one.
    static std::optional<UtcTime> timeOfId(const QString& id);
    bool operator==(const TrashItem&) const = default;
};

// An item that could not be moved into the trash (the host refused the rename): the caller may
// offer to delete it for good instead.
class TrashUnavailable : public std::exception {
public:
    TrashUnavailable(QString path, std::exception_ptr cause, QString causeText);

    const QString& path() const noexcept { return path_; }
    const std::exception_ptr& cause() const noexcept { return cause_; }
    // "TrashUnavailable(<path>): <the cause's text>".
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString path_;
    std::exception_ptr cause_;
    QString causeText_;
    std::string what_;
};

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

} // namespace qm

QM_ENUM_NAMES(qm::TrashKind, {qm::TrashKind::file, "file"}, {qm::TrashKind::directory, "directory"},
              {qm::TrashKind::symlink, "symlink"});
QM_ENUM_NAMES(qm::SaveStatus, {qm::SaveStatus::saved, "saved"}, {qm::SaveStatus::conflict, "conflict"},
              {qm::SaveStatus::readOnly, "readOnly"});
QM_ENUM_NAMES(qm::ReadOnlyReason, {qm::ReadOnlyReason::none, "none"}, {qm::ReadOnlyReason::binary, "binary"},
              {qm::ReadOnlyReason::latin1, "latin1"}, {qm::ReadOnlyReason::noPermission, "noPermission"},
              {qm::ReadOnlyReason::tooLarge, "tooLarge"});
QM_ENUM_NAMES(qm::LineEnding, {qm::LineEnding::lf, "lf"}, {qm::LineEnding::crlf, "crlf"}, {qm::LineEnding::cr, "cr"});
QM_ENUM_NAMES(qm::DocumentEncoding, {qm::DocumentEncoding::utf8, "utf8"}, {qm::DocumentEncoding::latin1, "latin1"});

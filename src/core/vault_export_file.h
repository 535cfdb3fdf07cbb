#pragma once

// Names of encrypted vault export files, and the process-wide queue of export files that the
// operating system opened with the program.

#include "core/event_stream.h"
#include "core/picked_text_file.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qm {

namespace VaultExportFile {

// The lower-cased text after the name's last "." (the name is what follows the last "/" or "\");
// empty when the name has no dot, or the dot is its first or last character.
QString extensionOf(const QString& pathOrName);
// Its extension is "qe" or "quillmere", or one of the names of earlier builds.
bool isVaultFileName(const QString& name);
// A "file" or "content" address (scheme in any case) whose percent-decoded path is a vault file
// name.
bool isVaultFileUri(const QUrl& uri);

// The extension written by default and the long one the user may choose instead.
inline constexpr char shortExtension[] = "qe";
inline constexpr char longExtension[] = "quillmere";
// The format marker written, and the markers of earlier builds that are still read.
inline constexpr char formatName[] = "quillmere-export";
bool isFormatName(const QString& name);
// Every extension an export may carry when it is read, for file pickers.
QStringList readableExtensions();
// Exports larger than this are refused before they are read.
inline constexpr qint64 maxBytes = 64LL * 1024 * 1024;

// "quillmere-YYYY-MM-DD." + the normalised extension.
QString defaultFileName(const QDate& date, const QString& extension);
// Trimmed, lower-cased, leading dots removed; "qe" unless it is "qe" or "quillmere".
QString normalizeExtension(const QString& text);
// 1 byte to 64 MiB of UTF-8 JSON whose "format" is one of the format names.
bool looksLikeExport(const QByteArray& bytes);

} // namespace VaultExportFile

// Reads a "file" address (scheme in any case) into a picked file; none for any other scheme.
// The name is the last path segment, or "export.qe" when the path has none. Only a regular file
// of at most 64 MiB is read (`readRegularFile`); anything else throws FileReadException. It may
// block on a slow disk: not for the interface's thread.
std::optional<PickedTextFile> readVaultFile(const QUrl& uri);

// Export files handed over by the operating system wait here until an unlocked vault can import
// them. One instance for the process.
class VaultFileOpens {
public:
    static VaultFileOpens& instance();

    // Accepts a vault export file address (false for anything else, which changes nothing): it
    // becomes the pending one, replacing an older one not taken yet, and is announced.
    bool add(const QUrl& uri);
    // The pending address, cleared.
    std::optional<QUrl> take();
    bool hasPending() const { return pending_.has_value(); }
    EventStream<QUrl>& stream() { return stream_; }
    // How many addresses were accepted.
    int count() const { return count_; }

private:
    std::optional<QUrl> pending_;
    EventStream<QUrl> stream_;
    int count_ = 0;
};

} // namespace qm

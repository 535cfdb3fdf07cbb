#pragma once

// Names of encrypted vault export files, and the process-wide queue of export files that the
// operating system opened with the program.

#include "core/event_stream.h"

#include <QString>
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

} // namespace VaultExportFile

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
    EventStream<QUrl>& stream() { return stream_; }
    // How many addresses were accepted.
    int count() const { return count_; }

private:
    std::optional<QUrl> pending_;
    EventStream<QUrl> stream_;
    int count_ = 0;
};

} // namespace qm

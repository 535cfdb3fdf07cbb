#include "ui/screens/files/files_listing.h"

#include "core/contracts/sftp_browser.h"

namespace qm {

std::vector<PaneSftpEntry> FilesListing::visible() const
{
    std::vector<PaneSftpEntry> out;
    if (!entries) {
        return out;
    }
    const QString f = filterText.trimmed().toLower();
    for (const PaneSftpEntry& e : *entries) {
        if (!showHidden && e.name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        if (!f.isEmpty() && !e.name.toLower().contains(f)) {
            continue;
        }
        out.push_back(e);
    }
    return out;
}

std::vector<PaneSftpEntry> FilesListing::selectedEntries() const
{
    std::vector<PaneSftpEntry> out;
    if (entries) {
        for (const PaneSftpEntry& e : *entries) {
            if (selection.contains(e.path)) {
                out.push_back(e);
            }
        }
    }
    return out;
}

std::vector<PaneSftpEntry> FilesListing::targetsOf(const PaneSftpEntry& entry) const
{
    if (selection.contains(entry.path) && selection.size() > 1) {
        return selectedEntries();
    }
    return {entry};
}

QStringList FilesListing::dragPathsFor(const PaneSftpEntry& entry) const
{
    if (selection.contains(entry.path)) {
        QStringList out;
        for (const PaneSftpEntry& e : selectedEntries()) {
            out.append(e.path);
        }
        return out;
    }
    return {entry.path};
}

QStringList FilesListing::crumbPaths() const
{
    QStringList out{QStringLiteral("/")};
    for (const QString& at : SftpPaths::ancestors(path)) {
        if (at != QLatin1String("/")) {
            out.append(at);
        }
    }
    return out;
}

quint64 FilesListing::begin(bool keepSelection)
{
    entries.reset();
    error = nullptr;
    if (!keepSelection) {
        selection.clear();
    }
    return ++generation_;
}

void FilesListing::take(std::vector<PaneSftpEntry> listed)
{
    entries = std::move(listed);
    QSet<QString> kept;
    bool revealed = false;
    for (const PaneSftpEntry& e : *entries) {
        if (selection.contains(e.path)) {
            kept.insert(e.path);
        }
        revealed = revealed || (pendingReveal && e.path == *pendingReveal);
    }
    selection = kept;
    if (revealed) {
        selection = {*pendingReveal};
        pendingReveal.reset();
    }
}

} // namespace qm

#pragma once

// What a files pane lists: the folder, its entries (none while a listing runs), the failure of the
// last listing, the selection and the view's options. Kept apart from the widgets that show it.

#include "core/contracts/pane_sftp_browser.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

namespace qm {

class FilesListing {
public:
    // Until the start has resolved the home folder the path is "."; the adapter remembers no
    // home before its first answer.
    QString path = QStringLiteral(".");
    std::optional<std::vector<PaneSftpEntry>> entries;
    std::exception_ptr error;
    QSet<QString> selection;
    QString sortColumn = QStringLiteral("name");
    bool ascending = true;
    bool showHidden = false;
    QString filterText;
    // The entry a reveal asked for, selected once a listing of its folder holds it.
    std::optional<QString> pendingReveal;

    // The entries shown, in listing order: hidden ones only when asked, and those the filter takes.
    std::vector<PaneSftpEntry> visible() const;
    std::vector<PaneSftpEntry> selectedEntries() const;
    // The entries an action on `entry` applies to: the selection when `entry` is part of a
    // selection of several, else `entry` alone.
    std::vector<PaneSftpEntry> targetsOf(const PaneSftpEntry& entry) const;
    // What a drag starting on `entry` carries: the selection when `entry` is selected, else it alone.
    QStringList dragPathsFor(const PaneSftpEntry& entry) const;
    // The paths of the crumbs, left to right.
    QStringList crumbPaths() const;

    // A listing of `path` starts: the entries and the last failure are forgotten, the selection
    // too unless kept. Answers the listing's number.
    quint64 begin(bool keepSelection);
    // Listings are not cancelled: only the answer of the newest one is used.
    bool newest(quint64 listing) const { return listing == generation_; }
    // The newest listing's answer: the selection keeps the rows still there, and a row waiting to
    // be revealed becomes the selection.
    void take(std::vector<PaneSftpEntry> listed);

private:
    quint64 generation_ = 0;
};

} // namespace qm

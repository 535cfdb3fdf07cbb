#pragma once

// What a files pane moves between this computer and the host: files picked for upload into the
// shown folder, downloads of entries, and files dropped from the desktop. Their progress shows in
// the pane's footer.

#include "core/contracts/pane_sftp_browser.h"
#include "platform/file_drop.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace qm {

class FilesActions;
class FilesPane;

class FilesTransfers {
public:
    // Failures are said through `feedback`; `alive` turns false when the pane goes.
    FilesTransfers(FilesPane& pane, FilesActions& feedback, std::shared_ptr<bool> alive);

    // Files picked on this computer into the shown folder, which is listed again after.
    QCoro::Task<void> uploadHere();
    QCoro::Task<void> download(std::vector<PaneSftpEntry> entries);
    // Files dropped into `target`: the user says what happens to names already there, then each
    // is uploaded and the finished ones are counted.
    QCoro::Task<void> uploadDropped(QList<DroppedFile> files, QString target);
    // A dropped file's name: after its last "/".
    static QString droppedName(const QString& localPath);

private:
    FilesPane& pane_;
    FilesActions& feedback_;
    std::shared_ptr<bool> alive_;
};

} // namespace qm

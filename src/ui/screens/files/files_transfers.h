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

class QWidget;

namespace qm {

class Failure;
class FilesFolder;

// A failure of a file operation, said in a toast over `pane`.
void toastFileFailure(QWidget& pane, const Failure& failure);

class FilesTransfers {
public:
    // Moves files into and out of `folder`, saying failures over `pane`; `alive` turns false when
    // the pane goes.
    FilesTransfers(QWidget& pane, FilesFolder& folder, std::shared_ptr<bool> alive);

    // Files picked on this computer into the shown folder, which is listed again after.
    QCoro::Task<void> uploadHere();
    QCoro::Task<void> download(std::vector<PaneSftpEntry> entries);
    // Files dropped into `target`: the user says what happens to names already there, then each
    // is uploaded and the finished ones are counted.
    QCoro::Task<void> uploadDropped(QList<DroppedFile> files, QString target);
    // A dropped file's name: after its last "/".
    static QString droppedName(const QString& localPath);

private:
    QWidget& pane_;
    FilesFolder& folder_;
    std::shared_ptr<bool> alive_;
};

} // namespace qm

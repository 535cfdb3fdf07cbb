#pragma once

// Sending files from this device into a connected session: the source sheet, the picker, the
// upload into the host's home folder, and the remote paths typed at the prompt.

#include "core/contracts/session_manager.h"
#include "core/enum_names.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

namespace qm {

class FilePickers;
class SftpBrowserFactory;
class PhoneSheetRow;

enum class TerminalUploadSource { photos, files };

// "TerminalUploadSource.photos" or "TerminalUploadSource.files".
QString toString(TerminalUploadSource source);

// The bottom sheet that asks where the files come from.
class TerminalUploadSourceSheet : public QWidget {
    Q_OBJECT
public:
    explicit TerminalUploadSourceSheet(QWidget* parent = nullptr);

    PhoneSheetRow* photosRow() const { return photos_; }
    PhoneSheetRow* filesRow() const { return files_; }

Q_SIGNALS:
    void chosen(qm::TerminalUploadSource source);
    void closeRequested();

private:
    PhoneSheetRow* photos_ = nullptr;
    PhoneSheetRow* files_ = nullptr;
};

// What the engine offers as `sftpFor`.
using SftpFactory = std::shared_ptr<SftpBrowserFactory>;

// The whole flow, started from `context`: a session that is not connected gets the "connect
// first" toast; otherwise the source sheet, the picker, then every picked file uploaded into the
// home folder under a free name (an existing file is never replaced). Failed files get a failure
// toast and are left out; the remote paths of the others are typed, quoted, with one trailing
// space, and the count toast follows.
QCoro::Task<> runTerminalUpload(QWidget* context, TerminalSessionPtr session, SftpFactory sftpFor,
                                std::shared_ptr<FilePickers> pickers);

} // namespace qm

QM_ENUM_NAMES(qm::TerminalUploadSource, {qm::TerminalUploadSource::photos, "photos"},
              {qm::TerminalUploadSource::files, "files"});

#pragma once

#include "core/contracts/sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace qm {

// Where a moved item now is, and whether it had to be copied and deleted instead of renamed.
struct SftpMoveResult {
    QString path;
    bool copied = false;

    bool operator==(const SftpMoveResult&) const = default;
};

// File operations written once over any browser (a host, this computer, an in-memory tree). Each
// makes its browser calls one after another and keeps no state.
namespace SftpOps {

// True when the path is there itself (a link whose target is gone exists).
QCoro::Task<bool> exists(std::shared_ptr<SftpBrowser> browser, QString path);
// An empty file; an existing one is emptied.
QCoro::Task<void> touch(std::shared_ptr<SftpBrowser> browser, QString path);
// A file, a folder tree or a link's target to `target`, with the permission bits where the target
// side takes them. Only a new target is made: anything at its name (also one that appears while
// the copy runs) fails it with `exists`, and nothing is written into or through it. Files are
// private while their bytes go in, folders while they are filled. A link whose target is gone
// copies nothing.
QCoro::Task<void> copy(std::shared_ptr<SftpBrowser> browser, QString source, QString target);
// A rename that never replaces; when the side refuses it for any reason but a missing source or
// a taken target (`exists`), a copy and a delete.
QCoro::Task<SftpMoveResult> move(std::shared_ptr<SftpBrowser> browser, QString source, QString target);
// The path and everything under it; links go themselves, never what they point to. A missing
// path is no error.
QCoro::Task<void> deleteRecursive(std::shared_ptr<SftpBrowser> browser, QString path);
// The path and its ancestors as folders; an ancestor that is a file fails with `exists`.
QCoro::Task<void> mkdirs(std::shared_ptr<SftpBrowser> browser, QString path);
// A name not taken in `folder`: the name itself, else "stem (label)ext", then "stem (label 2)ext"
// up to 999.
QCoro::Task<QString> uniqueName(std::shared_ptr<SftpBrowser> browser, QString folder, QString name, QString label);

} // namespace SftpOps
} // namespace qm

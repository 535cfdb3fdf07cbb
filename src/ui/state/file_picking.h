#pragma once

#include "core/picked_text_file.h"
#include "core/regular_file.h"
#include "l10n/generated/app_localizations.h"
#include "platform/file_pickers.h"
#include "providers/provider.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qm {

// The open and save dialogs the vault screens use: the desktop's unless overridden (tests).
extern const providers::Provider<std::shared_ptr<FilePickers>> filePickersProvider;

// Text files picked to fill a field are never near this.
inline constexpr qint64 kPickedTextMaxBytes = 4LL * 1024 * 1024;

// One file from the open dialog (only the given extensions when there are any): its name and
// whole content; none when cancelled. Only a regular file of at most `maxBytes` is read, on a
// worker thread; otherwise FileReadException ("not_a_file", "too_large", "unreadable"). Failures
// of the dialog propagate. The dialog opens in `initialFolder`, else in the home folder.
QCoro::Task<std::optional<PickedTextFile>> pickOneFile(std::shared_ptr<FilePickers> pickers,
                                                       QStringList extensions = {},
                                                       qint64 maxBytes = kPickedTextMaxBytes,
                                                       QString initialFolder = {});
// What the user is told when a picked or opened file could not be taken.
QString fileReadErrorText(const AppLocalizations& l10n, const FileReadException& e, qint64 maxBytes);
// The save dialog proposing `fileName`; true when the bytes were written, false when cancelled.
QCoro::Task<bool> saveBytesToFile(std::shared_ptr<FilePickers> pickers, QByteArray bytes, QString fileName);

} // namespace qm

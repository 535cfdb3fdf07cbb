#pragma once

#include "core/picked_text_file.h"
#include "platform/file_pickers.h"
#include "state/provider.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qm {

// The open and save dialogs the vault screens use: the desktop's unless overridden (tests).
extern const state::Provider<std::shared_ptr<FilePickers>> filePickersProvider;

// One file from the open dialog (only the given extensions when there are any): its name and
// whole content; none when cancelled. A file larger than `maxBytes` comes back without content,
// unread. Failures of the dialog or of reading propagate.
QCoro::Task<std::optional<PickedTextFile>> pickOneFile(std::shared_ptr<FilePickers> pickers,
                                                       QStringList extensions = {},
                                                       std::optional<qint64> maxBytes = std::nullopt);
// The save dialog proposing `fileName`; true when the bytes were written, false when cancelled.
QCoro::Task<bool> saveBytesToFile(std::shared_ptr<FilePickers> pickers, QByteArray bytes, QString fileName);

} // namespace qm

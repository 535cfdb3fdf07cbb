#include "ui/state/file_picking.h"

#include "ui/kit/error_text.h"
#include "ui/kit/format.h"
#include "ui/kit/platform/dialog_file_pickers.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace qm {

const providers::Provider<std::shared_ptr<FilePickers>> filePickersProvider(
    "filePickersProvider", [](providers::Ref&) -> std::shared_ptr<FilePickers> { return std::make_shared<DialogFilePickers>(); });

QCoro::Task<std::optional<PickedTextFile>> pickOneFile(std::shared_ptr<FilePickers> pickers, QStringList extensions,
                                                       qint64 maxBytes, QString initialFolder)
{
    OpenFileOptions options;
    options.extensions = std::move(extensions);
    options.initialFolder = std::move(initialFolder);
    const std::optional<QList<PickedFile>> picked = co_await pickers->pickFiles(options);
    if (!picked || picked->isEmpty()) {
        co_return std::nullopt;
    }
    const PickedFile file = picked->first();
    PickedTextFile out{file.name.isEmpty() ? QFileInfo(file.path).fileName() : file.name, {}};
    if (file.bytes) {
        if (file.bytes->size() > maxBytes) {
            throw FileReadException(FileReadError::tooLarge);
        }
        out.bytes = *file.bytes;
        co_return out;
    }
    // A FIFO, a device or a link to one hangs or never ends: regular files only, bounded, and
    // away from the interface's thread.
    QByteArray bytes = co_await readRegularFileInBackground(file.path, maxBytes);
    out.bytes = std::move(bytes);
    co_return out;
}

QString fileReadErrorText(const AppLocalizations& l10n, const FileReadException& e, qint64 maxBytes)
{
    // The limit is the reader's to name; every other failure has the table's words.
    return failureText(l10n, Failure(std::make_exception_ptr(e)),
                       worded(FileReadError::tooLarge, l10n.fileTooLarge(humanSize(maxBytes))));
}

QCoro::Task<bool> saveBytesToFile(std::shared_ptr<FilePickers> pickers, QByteArray bytes, QString fileName)
{
    const std::optional<QString> path = co_await pickers->saveFile(QString(), fileName, bytes);
    co_return path.has_value();
}

} // namespace qm

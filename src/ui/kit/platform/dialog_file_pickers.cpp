#include "ui/kit/platform/dialog_file_pickers.h"

#include "core/owner_only.h"
#include "platform/platform_errors.h"
#include "ui/kit/focus_return.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>

#include <memory>
#include <system_error>

namespace qm {
namespace {

const QStringList mediaPatterns{
    QStringLiteral("*.png"),  QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.gif"),
    QStringLiteral("*.webp"), QStringLiteral("*.heic"), QStringLiteral("*.bmp"), QStringLiteral("*.svg"),
    QStringLiteral("*.mp4"),  QStringLiteral("*.mov"), QStringLiteral("*.webm"), QStringLiteral("*.mkv"),
    QStringLiteral("*.avi")};

// The dialog goes with its window when that closes first: only a dialog still there is deleted.
struct LaterDeleter {
    void operator()(QPointer<QFileDialog>* dialog) const
    {
        if (*dialog) {
            (*dialog)->deleteLater();
        }
        delete dialog;
    }
};

using DialogPtr = std::unique_ptr<QPointer<QFileDialog>, LaterDeleter>;

DialogPtr makeDialog(QWidget* parent, const QString& title, const QString& folder)
{
    // Without a parent of its own the dialog belongs to the window it is opened over, so that the
    // window manager gives that window the keyboard back when it closes.
    QWidget* over = parent != nullptr ? parent->window() : QApplication::activeWindow();
    if (over != nullptr && !over->isVisible()) {
        // A window on its way out (the last dialog, hidden but not yet deleted) takes nothing.
        over = nullptr;
    }
    DialogPtr dialog(new QPointer<QFileDialog>(new QFileDialog(over, title, folder)));
    (*dialog)->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

} // namespace

DialogFilePickers::DialogFilePickers(QWidget* parent) : parent_(parent) {}

QString DialogFilePickers::filterFor(const OpenFileOptions& options)
{
    QStringList patterns;
    if (!options.extensions.isEmpty()) {
        for (const QString& extension : options.extensions) {
            patterns.append(QStringLiteral("*.") + extension);
        }
    } else if (options.type == PickedFileType::media) {
        patterns = mediaPatterns;
    } else {
        return {};
    }
    return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

QCoro::Task<std::optional<QStringList>> DialogFilePickers::run(QFileDialog* dialog)
{
    // The keyboard goes back where it was, in a window made active again: after a native dialog
    // the window is otherwise left without focus and its shortcuts do nothing.
    const FocusReturn back;
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    back.restore(true);
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog->selectedFiles();
}

QCoro::Task<std::optional<QList<PickedFile>>> DialogFilePickers::pickFiles(OpenFileOptions options)
{
    // Never the program's working folder, which means nothing to the user.
    const QString folder = options.initialFolder.isEmpty() ? QDir::homePath() : options.initialFolder;
    auto dialog = makeDialog(parent_, options.title, folder);
    (*dialog)->setAcceptMode(QFileDialog::AcceptOpen);
    (*dialog)->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (const QString filter = filterFor(options); !filter.isEmpty()) {
        (*dialog)->setNameFilter(filter);
    }
    const auto paths = co_await run(*dialog);
    if (!paths) {
        co_return std::nullopt;
    }
    QList<PickedFile> files;
    for (const QString& path : *paths) {
        files.append(PickedFile{QFileInfo(path).fileName(), path, std::nullopt});
    }
    co_return files;
}

QCoro::Task<std::optional<QString>> DialogFilePickers::saveFile(QString title, QString fileName, QByteArray bytes,
                                                                QString initialFolder)
{
    const QString folder = initialFolder.isEmpty() ? QDir::homePath() : initialFolder;
    auto dialog = makeDialog(parent_, title, folder);
    (*dialog)->setAcceptMode(QFileDialog::AcceptSave);
    (*dialog)->setFileMode(QFileDialog::AnyFile);
    (*dialog)->selectFile(QDir(folder).filePath(fileName));
    const auto paths = co_await run(*dialog);
    if (!paths) {
        co_return std::nullopt;
    }
    const QString path = paths->constFirst();
    // What is saved here (a vault export, sealed only by its passphrase) is the user's private
    // data: owner-only whatever the umask, written whole or not at all. The temporary name is
    // random so that no file of the user's in that folder is replaced.
    const QString temp = QStringLiteral("%1.%2.part").arg(path).arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                                    QLatin1Char('0'));
    try {
        writeOwnerOnlyAtomically(path, temp, bytes);
    } catch (const std::system_error& e) {
        throw FilePickerException(QStringLiteral("failed"), QString::fromLocal8Bit(e.what()));
    }
    co_return path;
}

QCoro::Task<std::optional<QString>> DialogFilePickers::pickFolder(QString title, QString initialFolder)
{
    auto dialog = makeDialog(parent_, title, initialFolder);
    (*dialog)->setAcceptMode(QFileDialog::AcceptOpen);
    (*dialog)->setFileMode(QFileDialog::Directory);
    (*dialog)->setOption(QFileDialog::ShowDirsOnly, true);
    const auto paths = co_await run(*dialog);
    if (!paths) {
        co_return std::nullopt;
    }
    co_return paths->constFirst();
}

} // namespace qm

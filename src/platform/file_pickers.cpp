/*
 * Answers each dialog call from its own queue, first in first out, and records what the caller
 * asked for or saved, without opening a dialog.
 */
#include "platform/file_pickers.h"

namespace qm {
namespace {

// An empty queue and a queued none look the same to the caller: both are a cancelled dialog.
template <typename T>
std::optional<T> next(QList<std::optional<T>>& answers)
{
    return answers.isEmpty() ? std::nullopt : answers.takeFirst();
}

} // namespace

QCoro::Task<std::optional<QList<PickedFile>>> FakeFilePickers::pickFiles(OpenFileOptions options)
{
    pickRequests.append(std::move(options));
    co_return next(pickAnswers);
}

QCoro::Task<std::optional<QString>> FakeFilePickers::saveFile(QString, QString fileName, QByteArray bytes, QString)
{
    proposedNames.append(fileName);
    auto path = next(saveAnswers);
    // A cancelled save still leaves its proposed name in the record, but no saved bytes.
    if (path) {
        saved.append(Saved{*path, bytes});
    }
    co_return path;
}

QCoro::Task<std::optional<QString>> FakeFilePickers::pickFolder(QString, QString)
{
    co_return next(folderAnswers);
}

} // namespace qm

#include "ui/state/file_picking.h"

#include "ui/kit/platform/dialog_file_pickers.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace qm {

const state::Provider<std::shared_ptr<FilePickers>> filePickersProvider(
    "filePickersProvider", [](state::Ref&) -> std::shared_ptr<FilePickers> { return std::make_shared<DialogFilePickers>(); });

QCoro::Task<std::optional<PickedTextFile>> pickOneFile(std::shared_ptr<FilePickers> pickers, QStringList extensions,
                                                       std::optional<qint64> maxBytes)
{
    OpenFileOptions options;
    options.extensions = std::move(extensions);
    const std::optional<QList<PickedFile>> picked = co_await pickers->pickFiles(options);
    if (!picked || picked->isEmpty()) {
        co_return std::nullopt;
    }
    const PickedFile& file = picked->first();
    PickedTextFile out{file.name.isEmpty() ? QFileInfo(file.path).fileName() : file.name, {}};
    if (file.bytes) {
        if (!maxBytes || file.bytes->size() <= *maxBytes) {
            out.bytes = *file.bytes;
        }
        co_return out;
    }
    const QFileInfo info(file.path);
    if (maxBytes && info.size() > *maxBytes) {
        co_return out;
    }
    QFile source(file.path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(source.errorString().toStdString());
    }
    out.bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        throw std::runtime_error(source.errorString().toStdString());
    }
    co_return out;
}

QCoro::Task<bool> saveBytesToFile(std::shared_ptr<FilePickers> pickers, QByteArray bytes, QString fileName)
{
    const std::optional<QString> path = co_await pickers->saveFile(QString(), fileName, bytes);
    co_return path.has_value();
}

} // namespace qm

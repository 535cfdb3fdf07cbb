#pragma once

#include "platform/file_pickers.h"

#include <QPointer>
#include <QWidget>

class QFileDialog;

namespace qm {

// The open, save and folder dialogs of Qt (the desktop's own dialogs where the platform theme
// provides them). Dialogs are window-modal over `parent` and never block the event loop.
class DialogFilePickers : public FilePickers {
public:
    explicit DialogFilePickers(QWidget* parent = nullptr);

    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(OpenFileOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString fileName, QByteArray bytes,
                                                 QString initialFolder = {}) override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title, QString initialFolder = {}) override;

    // The name filter for the options: the extensions, or the media kinds, or every file.
    static QString filterFor(const OpenFileOptions& options);

private:
    // Runs the dialog; the chosen paths, or none when it was cancelled.
    static QCoro::Task<std::optional<QStringList>> run(QFileDialog* dialog);

    QPointer<QWidget> parent_;
};

} // namespace qm

#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// A file the user picked: its name, its local path, and its bytes when the dialog hands them over
// (read them from `path` otherwise).
struct PickedFile {
    QString name;
    QString path;
    std::optional<QByteArray> bytes;
};

enum class PickedFileType { any, media };

struct OpenFileOptions {
    QString title;
    // Extensions without the dot; empty offers every file.
    QStringList extensions;
    PickedFileType type = PickedFileType::any;
    bool multiple = false;
    QString initialFolder;
};

// The operating system's open, save and folder dialogs. A cancelled dialog gives none; failures
// to read or write the chosen file raise `FilePickerException`.
class FilePickers {
public:
    virtual ~FilePickers() = default;

    virtual QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(OpenFileOptions options) = 0;
    // Asks where to save, proposing `fileName` in `initialFolder`, and writes `bytes` there
    // atomically, readable by the owner only (0600). Returns the chosen path.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString fileName, QByteArray bytes,
                                                         QString initialFolder = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title, QString initialFolder = {}) = 0;
};

// Dialogs of tests: answer what is queued (none when nothing is), keep what was saved.
class FakeFilePickers : public FilePickers {
public:
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(OpenFileOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString fileName, QByteArray bytes,
                                                 QString initialFolder = {}) override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title, QString initialFolder = {}) override;

    struct Saved {
        QString path;
        QByteArray bytes;
    };

    QList<std::optional<QList<PickedFile>>> pickAnswers;
    QList<std::optional<QString>> saveAnswers;   // the chosen paths
    QList<std::optional<QString>> folderAnswers;
    QList<OpenFileOptions> pickRequests;
    QStringList proposedNames;
    QList<Saved> saved;
};

} // namespace qm

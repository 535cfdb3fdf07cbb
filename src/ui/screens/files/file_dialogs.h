#pragma once

// The files pane's questions: a new file's name with its extension, an entry's name, a destination
// folder, permission bits, numeric owners, and what to do with dropped files whose names exist.
// None of them touches a file; each completes with its answer, or with nothing when closed.

#include "core/contracts/pane_sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

// (base, extension): split at the last "." of the last component, unless that "." opens it.
QPair<QString, QString> splitFileName(const QString& name);
// Not empty, not "." or "..", no "/" and no NUL.
bool isValidEntryName(const QString& name);
// The trimmed base, and "." with the extension when it has one (leading dots dropped).
QString fullFileName(const QString& base, const QString& extension);
// Where the name field's selection ends when it opens: before the last ".", or the whole text.
int entryNameSelectionEnd(const QString& initial);
// The extensions the extension menu offers, in order.
const QStringList& fileExtensionChoices();

struct FileNameOptions {
    QString initial;
    std::optional<QString> helper;
    // Empty: "Done".
    QString confirmLabel;
    // The answer may hold folders; only its last component is checked.
    bool allowPath = false;
};

QCoro::Task<std::optional<QString>> askFileName(QWidget* context, QString title, FileNameOptions options = {});
QCoro::Task<std::optional<QString>> askEntryName(QWidget* context, QString title, QString initial = {});

// The move dialog refuses a destination inside one of `selected` (or one of them itself).
bool moveDestinationRefused(const QString& destination, const QSet<QString>& selected);

struct MoveDialogOptions {
    std::optional<QString> title;
    std::optional<QString> confirmLabel;
};

// Lets the user walk the folders of the host and gives the one chosen.
QCoro::Task<std::optional<QString>> showMoveDialog(QWidget* context, std::shared_ptr<PaneSftpBrowser> browser, int count,
                                                   QSet<QString> selected, QString startPath,
                                                   MoveDialogOptions options = {});

struct PermissionsChoice {
    quint32 mode = 0;
    bool recursive = false;
    bool operator==(const PermissionsChoice&) const = default;
};

struct OwnerChoice {
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    bool recursive = false;
    bool operator==(const OwnerChoice&) const = default;
};

struct DropChoice {
    bool overwrite = false;
    bool operator==(const DropChoice&) const = default;
};

// A dropped file as the drop dialog lists it.
struct DroppedName {
    QString name;
    quint64 size = 0;
};

// The mode after ticking (or unticking) `bit` of the grid: the special bits stay.
quint32 tickedMode(quint32 mode, quint32 bit, bool on);
// A decimal id, or none for an empty or malformed text.
std::optional<quint32> parseId(const QString& text);
// Whether Send can go: not when overwrite is off and every file clashes.
bool dropSendEnabled(const std::vector<DroppedName>& files, const QSet<QString>& existing, bool overwrite);

QCoro::Task<std::optional<PermissionsChoice>> showPermissionsDialog(QWidget* context, PaneSftpEntry entry);
QCoro::Task<std::optional<OwnerChoice>> showOwnerDialog(QWidget* context, PaneSftpEntry entry);
QCoro::Task<std::optional<DropChoice>> showDropConfirmDialog(QWidget* context, QString destination,
                                                             QSet<QString> existing, std::vector<DroppedName> files);

} // namespace qm

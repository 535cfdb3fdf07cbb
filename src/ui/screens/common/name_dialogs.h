#pragma once

// The questions the file screens share: a new file's name with its extension, an entry's name and
// a destination folder walked on a host. None of them touches a file; each completes with its
// answer, or with nothing when closed.

#include "core/contracts/editor_languages.h"
#include "core/contracts/pane_sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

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
    // Names the language of the name typed, and of each extension offered; none: no language.
    std::shared_ptr<const EditorLanguages> languages;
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

} // namespace qm

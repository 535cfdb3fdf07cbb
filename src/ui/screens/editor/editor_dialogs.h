#pragma once

// The small dialogs of the editor: a name (of a file, a folder, a save target) and a folder of a
// host picked by walking its folders.

#include "core/contracts/pane_sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace qm {

struct EditorNameRequest {
    QString title;
    QString initial;
    std::optional<QString> helper;
    // The confirm button's label; "Save" when none.
    std::optional<QString> confirm;
    // A path may be typed: only its last component is checked as a name.
    bool allowPaths = false;
};

// Whether the text (trimmed) can be a file or folder name: not empty, not "." or "..", no "/"
// (with `allowPaths`, that holds for its last component).
bool editorNameValid(const QString& text, bool allowPaths);

// The trimmed name, or none when cancelled.
QCoro::Task<std::optional<QString>> askEditorName(QWidget* context, EditorNameRequest request);

// A folder of the browser, picked from `start` by opening folders and going up; none when
// cancelled.
QCoro::Task<std::optional<QString>> pickEditorFolder(QWidget* context, std::shared_ptr<PaneSftpBrowser> browser,
                                                     QString start, QString title, QString confirm);

} // namespace qm

#pragma once

// What a files pane does to its entries: opening them, the context menus and the actions they
// lead to (new, rename, move, duplicate, permissions, owner, trash, delete, open in the editor),
// each said as a toast over the pane when it ends or fails.

#include "core/contracts/pane_sftp_browser.h"
#include "core/contracts/session_manager.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace qm {

class Failure;
class FilesFolder;
class FilesTransfers;

class FilesActions {
public:
    // Acts in `folder` and asks its questions over `pane`; `alive` turns false when the pane
    // goes: an action that outlived its pane ends quietly.
    FilesActions(QWidget& pane, FilesFolder& folder, FilesTransfers& transfers, providers::ProviderContainer& container,
                 TerminalSessionPtr session, std::shared_ptr<bool> alive);

    // A folder is entered (a link followed first); a file opens in the editor.
    QCoro::Task<void> activate(PaneSftpEntry entry);
    // The values of the context menu for these targets, "-" for a separator.
    static QStringList contextMenuValues(const std::vector<PaneSftpEntry>& targets);
    QCoro::Task<void> contextMenu(PaneSftpEntry entry, QPoint globalPosition);
    QCoro::Task<void> emptySpaceMenu(QPoint globalPosition);
    // Runs a picked context-menu value on `entry` and its targets.
    QCoro::Task<void> runMenuValue(QString value, PaneSftpEntry entry, std::vector<PaneSftpEntry> targets);

    QCoro::Task<void> newFolder();
    QCoro::Task<void> newFile();
    QCoro::Task<void> rename(PaneSftpEntry entry);
    QCoro::Task<void> moveTo(QStringList paths);
    QCoro::Task<void> moveInto(QStringList paths, QString folder);
    QCoro::Task<void> duplicate(PaneSftpEntry entry);
    QCoro::Task<void> copyPath(PaneSftpEntry entry);
    QCoro::Task<void> permissions(PaneSftpEntry entry);
    QCoro::Task<void> owner(PaneSftpEntry entry);
    QCoro::Task<void> toTrash(std::vector<PaneSftpEntry> entries);
    QCoro::Task<void> deleteForever(std::vector<PaneSftpEntry> entries);
    void openInEditor(const PaneSftpEntry& entry, bool fileOnly);
    void openFolderInEditor(const PaneSftpEntry& entry);

private:
    void report(const Failure& failure);
    void toast(const QString& text);
    // Runs one step of an action and reports its failure; false when it failed or the pane went away.
    QCoro::Task<bool> attempt(const std::function<QCoro::Task<void>()>& step);

    QWidget& pane_;
    FilesFolder& folder_;
    FilesTransfers& transfers_;
    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    std::shared_ptr<bool> alive_;
};

} // namespace qm

#pragma once

// The file browser of one terminal session's host: one folder at a time as a sortable,
// filterable list, with crumbs and a path field, hidden files, the host's trash and the
// transfers of its browser.

#include "core/contracts/pane_sftp_browser.h"
#include "core/contracts/session_manager.h"
#include "platform/file_drop.h"
#include "providers/provider.h"
#include "ui/screens/files/files_listing.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QShortcut;
class QStackedLayout;
class QVariantAnimation;

namespace qm {

class FilesActions;
class FilesDragDrop;
class FilesSelectionBar;
class FilesTransfers;
class QmIconButton;
class QmTextController;
class QmTextField;
class TransfersFooter;
class TrashView;
template <typename T>
class QmDenseList;
struct PermissionsChoice;

// Opens a file of a session's host in the code editor; until the editor installs one, files are
// not opened.
using OpenInEditor = std::function<void(TerminalSessionPtr session, QString path, bool fileOnly)>;
extern const providers::Provider<OpenInEditor> openInEditorProvider;
// Opens a folder of a session's host in the editor's tree; until the editor installs one, nothing.
using OpenFolderInEditor = std::function<void(QString path, TerminalSessionPtr session)>;
extern const providers::Provider<OpenFolderInEditor> openFolderInEditorProvider;
// Files dragged from the desktop onto the window; none until the window's is installed.
extern const providers::Provider<std::shared_ptr<FileDropSource>> filesFileDropProvider;

// The data of rows dragged inside a pane: their paths, one a line.
inline constexpr const char* filesDragMimeType = "application/x-quillmere-paths";

// The files pane of a session over the engine's SFTP factory; none for a session without SFTP
// (this computer's shell).
QWidget* makeFilesPane(providers::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose);

class FilesPane : public QWidget {
    Q_OBJECT
public:
    // Without `browser` the pane asks the engine's SFTP factory for one over `session`.
    FilesPane(providers::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose,
              std::unique_ptr<PaneSftpBrowser> browser = nullptr, QWidget* parent = nullptr);
    ~FilesPane() override;

    enum class Listing { error, loading, list, empty };

    QString path() const;
    const std::optional<std::vector<PaneSftpEntry>>& entries() const;
    Listing listing() const;
    QString errorText() const;
    QSet<QString> selection() const;
    bool showHidden() const;
    bool editingPath() const { return editingPath_; }
    bool trashShown() const { return trashShown_; }
    int trashCount() const { return trashCount_; }
    QString filterText() const;
    QString sortColumn() const;
    bool ascending() const;
    std::optional<QString> pendingReveal() const;
    PaneSftpBrowser& browser() const { return *browser_; }
    std::shared_ptr<PaneSftpBrowser> sharedBrowser() const { return browser_; }
    QmDenseList<PaneSftpEntry>* list() const { return list_; }
    TrashView* trashView() const;
    TransfersFooter* footer() const { return footer_; }
    QmTextField* pathField() const { return pathField_; }
    QmTextField* filterField() const { return filterField_; }

    // The entries the list shows, in listing order.
    std::vector<PaneSftpEntry> visible() const;
    std::vector<PaneSftpEntry> selectedEntries() const;

    QCoro::Task<void> load(bool keepSelection = false);
    QCoro::Task<void> go(QString path);
    QCoro::Task<void> up();
    QCoro::Task<void> activate(PaneSftpEntry entry);
    void setShowHidden(bool on);
    void setFilterText(const QString& text);
    void setEditingPath(bool on);
    // The path field's Enter.
    void submitPath(const QString& text);
    void setTrashShown(bool shown);
    void setSort(const QString& column, bool ascending);

    // The paths of the crumbs, left to right.
    QStringList crumbPaths() const;

    // Entry actions and menus (done by the pane's actions and transfers).
    // The entries an action on `entry` applies to: the selection when `entry` is part of a
    // selection of several, else `entry` alone.
    std::vector<PaneSftpEntry> targetsOf(const PaneSftpEntry& entry) const;
    // The values of the context menu for these targets, "-" for a separator.
    static QStringList contextMenuValues(const std::vector<PaneSftpEntry>& targets);
    QCoro::Task<void> contextMenu(PaneSftpEntry entry, QPoint globalPosition);
    QCoro::Task<void> emptySpaceMenu(QPoint globalPosition);
    // Runs a picked context-menu value on `entry` and its targets.
    QCoro::Task<void> runMenuValue(QString value, PaneSftpEntry entry, std::vector<PaneSftpEntry> targets);
    QCoro::Task<void> newFolder();
    // Files picked on this computer into the shown folder, which is listed again after.
    QCoro::Task<void> uploadHere();
    QCoro::Task<void> newFile();
    QCoro::Task<void> rename(PaneSftpEntry entry);
    QCoro::Task<void> moveTo(QStringList paths);
    QCoro::Task<void> moveInto(QStringList paths, QString folder);
    QCoro::Task<void> duplicate(PaneSftpEntry entry);
    QCoro::Task<void> copyPath(PaneSftpEntry entry);
    QCoro::Task<void> permissions(PaneSftpEntry entry);
    QCoro::Task<void> owner(PaneSftpEntry entry);
    QCoro::Task<void> download(std::vector<PaneSftpEntry> entries);
    QCoro::Task<void> toTrash(std::vector<PaneSftpEntry> entries);
    QCoro::Task<void> deleteForever(std::vector<PaneSftpEntry> entries);
    void openInEditor(const PaneSftpEntry& entry, bool fileOnly);
    void openFolderInEditor(const PaneSftpEntry& entry);
    void clearSelection();
    // Replaces the selection, as the list reports a click or a key.
    void select(const QSet<QString>& paths);
    QWidget* selectionBar() const;

    // Dragging rows inside the pane (followed by the pane's drag and drop).
    // What a drag starting on `entry` carries: the selection when `entry` is selected, else it alone.
    QStringList dragPathsFor(const PaneSftpEntry& entry) const;
    // A folder row takes dragged paths that hold neither the folder nor anything it lies in.
    static bool folderAccepts(const QString& folder, const QStringList& paths);
    // A crumb takes dragged paths unless the crumb lies in one of them.
    static bool crumbAccepts(const QString& crumb, const QStringList& paths);
    // The folder row under an internal drag, or none.
    std::optional<QString> dragTarget() const;
    bool isBeingDragged(const QString& path) const;

    // Files dragged from the desktop.
    bool dragging() const;
    std::optional<QString> dropFolder() const;
    // The folder row (drawn and laid out) that holds a point of the screen, or none.
    std::optional<QString> folderUnder(QPointF globalPosition) const;
    void dragEntered(QPointF globalPosition);
    void dragUpdated(QPointF globalPosition);
    void dragExited();
    QCoro::Task<void> dropped(QList<DroppedFile> files);
    QWidget* dropHint() const;
    // How lit a folder row is under a drag, from 0 to 1: the row a drag is over fades in, the one
    // it left fades out.
    qreal folderHighlight(const QString& path) const;
    // A dropped file's name: after its last "/".
    static QString droppedName(const QString& localPath);

    static constexpr int modeMinWidth = 420;
    static constexpr int ownerMinWidth = 520;
    static constexpr int modifiedMinWidth = 380;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> start();
    QCoro::Task<void> refreshTrashCount();
    void onNav();
    void showListing();
    void rebuildCrumbs();
    void rebuildHeaderButtons();
    void buildHeader(QWidget* header);
    void buildPathBar(QWidget* bar);
    void buildList(QWidget* areaHost);

    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    std::function<void()> onClose_;
    // Shared with the calls under way, so that an answer arriving after the pane went away still
    // lands in a live adapter.
    std::shared_ptr<PaneSftpBrowser> browser_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The pieces of the pane: what it lists, what it does to entries, what it transfers, and the
    // drags over it.
    FilesListing listing_;
    std::unique_ptr<FilesActions> actions_;
    std::unique_ptr<FilesTransfers> transfers_;
    std::unique_ptr<FilesDragDrop> drag_;
    bool editingPath_ = false;
    bool trashShown_ = false;
    int trashCount_ = 0;
    int lastRevealSequence_ = 0;
    bool fullscreen_ = false;

    QStackedLayout* modes_ = nullptr;
    QWidget* main_ = nullptr;
    QPointer<TrashView> trash_;
    QStackedLayout* area_ = nullptr;
    QPointer<QWidget> state_;
    QmDenseList<PaneSftpEntry>* list_ = nullptr;
    FilesSelectionBar* selectionBar_ = nullptr;
    TransfersFooter* footer_ = nullptr;
    QmIconButton* hiddenButton_ = nullptr;
    QmIconButton* trashButton_ = nullptr;
    QWidget* trashBadge_ = nullptr;
    QmIconButton* fullscreenButton_ = nullptr;
    QmIconButton* upButton_ = nullptr;
    QmIconButton* editButton_ = nullptr;
    QmIconButton* filterClear_ = nullptr;
    QWidget* filterIcon_ = nullptr;
    QScrollArea* crumbs_ = nullptr;
    QmTextField* pathField_ = nullptr;
    QmTextField* filterField_ = nullptr;
    QmTextController* pathText_ = nullptr;
    QmTextController* filterTextController_ = nullptr;
    QShortcut* escape_ = nullptr;
    std::vector<Subscription> subs_;
};

} // namespace qm

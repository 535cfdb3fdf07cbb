#pragma once

// The file browser of one terminal session's host: one folder at a time as a sortable,
// filterable list, with crumbs and a path field, hidden files, the host's trash and the
// transfers of its browser.

#include "core/contracts/pane_sftp_browser.h"
#include "core/contracts/session_manager.h"
#include "platform/file_drop.h"
#include "providers/provider.h"
#include "ui/screens/files/files_actions.h"
#include "ui/screens/files/files_drag_drop.h"
#include "ui/screens/files/files_folder.h"
#include "ui/screens/files/files_transfers.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QShortcut;
class QStackedLayout;
class QVariantAnimation;

namespace qm {

class FilesSelectionBar;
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

// The files pane of a session over the engine's SFTP factory, which runs `onClose` when its close
// button is pressed; none for a session without SFTP (this computer's shell).
QWidget* makeFilesPane(providers::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose);

class FilesPane : public QWidget {
    Q_OBJECT
public:
    // Without `browser` the pane asks the engine's SFTP factory for one over `session`.
    FilesPane(providers::ProviderContainer& container, TerminalSessionPtr session,
              std::unique_ptr<PaneSftpBrowser> browser = nullptr, QWidget* parent = nullptr);
    ~FilesPane() override;

    enum class Listing { error, loading, list, empty };

    // What the list area shows of the folder.
    Listing listing() const;
    QString errorText() const;
    bool editingPath() const { return editingPath_; }
    bool trashShown() const { return trashShown_; }

    // The pieces of the pane: the folder it shows, what it does to entries, what it transfers,
    // and the drags over it.
    FilesFolder& folder() const { return *folder_; }
    FilesActions& actions() const { return *actions_; }
    FilesTransfers& transfers() const { return *transfers_; }
    FilesDragDrop& dragDrop() const { return *drag_; }
    QmDenseList<PaneSftpEntry>* list() const { return list_; }
    TrashView* trashView() const;
    TransfersFooter* footer() const { return footer_; }
    QmTextField* pathField() const { return pathField_; }
    QmTextField* filterField() const { return filterField_; }
    QWidget* selectionBar() const;

    void setShowHidden(bool on);
    void setFilterText(const QString& text);
    void setEditingPath(bool on);
    // The path field's Enter.
    void submitPath(const QString& text);
    void setTrashShown(bool shown);
    void setSort(const QString& column, bool ascending);

    static constexpr int modeMinWidth = 420;
    static constexpr int ownerMinWidth = 520;
    static constexpr int modifiedMinWidth = 380;

Q_SIGNALS:
    // The close button: what holds the pane takes it away.
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onNav();
    void showListing();
    void showSelection();
    // The filter as typed or set: the list and the field's clear button follow it.
    void takeFilter(const QString& text);
    void rebuildCrumbs();
    void rebuildHeaderButtons();
    void buildHeader(QWidget* header);
    void buildPathBar(QWidget* bar);
    void buildList(QWidget* areaHost);

    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<FilesFolder> folder_;
    std::unique_ptr<FilesTransfers> transfers_;
    std::unique_ptr<FilesActions> actions_;
    std::unique_ptr<FilesDragDrop> drag_;
    bool editingPath_ = false;
    bool trashShown_ = false;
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

#pragma once

// The file browser of one terminal session's host: one folder at a time as a sortable,
// filterable list, with crumbs and a path field, hidden files, the host's trash and the
// transfers of its browser.

#include "core/contracts/pane_sftp_browser.h"
#include "core/contracts/session_manager.h"
#include "state/provider.h"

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
class QScrollArea;
class QShortcut;
class QStackedLayout;

namespace qm {

class QmIconButton;
class QmTextController;
class QmTextField;
class TransfersFooter;
class TrashView;
template <typename T>
class QmDenseList;

// Opens a file of a session's host in the code editor; until the editor installs one, files are
// not opened.
using OpenInEditor = std::function<void(TerminalSessionPtr session, QString path, bool fileOnly)>;
extern const state::Provider<OpenInEditor> openInEditorProvider;

// The files pane of a session over the engine's SFTP factory; none for a session without SFTP
// (this computer's shell).
QWidget* makeFilesPane(state::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose);

class FilesPane : public QWidget {
    Q_OBJECT
public:
    // Without `browser` the pane asks the engine's SFTP factory for one over `session`.
    FilesPane(state::ProviderContainer& container, TerminalSessionPtr session, std::function<void()> onClose,
              std::unique_ptr<PaneSftpBrowser> browser = nullptr, QWidget* parent = nullptr);
    ~FilesPane() override;

    enum class Listing { error, loading, list, empty };

    QString path() const { return path_; }
    const std::optional<std::vector<PaneSftpEntry>>& entries() const { return entries_; }
    Listing listing() const;
    QString errorText() const;
    QSet<QString> selection() const { return selection_; }
    bool showHidden() const { return showHidden_; }
    bool editingPath() const { return editingPath_; }
    bool trashShown() const { return trashShown_; }
    int trashCount() const { return trashCount_; }
    QString filterText() const { return filterText_; }
    QString sortColumn() const { return sortColumn_; }
    bool ascending() const { return ascending_; }
    std::optional<QString> pendingReveal() const { return pendingReveal_; }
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

    static constexpr int modeMinWidth = 420;
    static constexpr int ownerMinWidth = 520;
    static constexpr int modifiedMinWidth = 380;

private:
    QCoro::Task<void> start();
    QCoro::Task<void> refreshTrashCount();
    void onNav();
    void showListing();
    void rebuildCrumbs();
    void rebuildHeaderButtons();
    void buildHeader(QWidget* header);
    void buildPathBar(QWidget* bar);

    state::ProviderContainer& container_;
    TerminalSessionPtr session_;
    std::function<void()> onClose_;
    // Shared with the calls under way, so that an answer arriving after the pane went away still
    // lands in a live adapter.
    std::shared_ptr<PaneSftpBrowser> browser_;
    QString path_;
    std::optional<std::vector<PaneSftpEntry>> entries_;
    std::exception_ptr error_;
    QSet<QString> selection_;
    QString sortColumn_ = QStringLiteral("name");
    bool ascending_ = true;
    bool showHidden_ = false;
    bool editingPath_ = false;
    bool trashShown_ = false;
    int trashCount_ = 0;
    QString filterText_;
    int lastRevealSequence_ = 0;
    std::optional<QString> pendingReveal_;
    bool fullscreen_ = false;
    // Listings are not cancelled: only the answer of the newest one is used.
    quint64 generation_ = 0;

    QStackedLayout* modes_ = nullptr;
    QWidget* main_ = nullptr;
    QPointer<TrashView> trash_;
    QStackedLayout* area_ = nullptr;
    QPointer<QWidget> state_;
    QmDenseList<PaneSftpEntry>* list_ = nullptr;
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
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

#pragma once

// The folder view of one editor session: lazily listed folders, a file-name filter, and a menu of
// actions that the editor screen carries out.

#include "core/contracts/pane_sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace qm {

class QmElidedLabel;
class QmTextField;
class QmIconButton;

enum class TreeMenuAction { open, newFile, newFolder, setRoot, rename, trash, copyPath, reveal, openInBrowser };

// Whether the path names an HTML page (".html" or ".htm", any case).
bool isHtmlPath(const QString& path);

// What a tree lists: folder listings (absent while pending), the last failure of each folder, the
// expanded folders and the filter.
class EditorTreeModel {
public:
    struct Row {
        enum class Kind { entry, error, loading, empty };
        Kind kind = Kind::entry;
        int depth = 0;
        PaneSftpEntry entry;
        bool expanded = false;
    };

    explicit EditorTreeModel(QString root);

    const QString& root() const { return root_; }
    // Forgets every listing and expansion; the new root is expanded.
    void setRoot(QString root);
    void setFilter(QString filter) { filter_ = std::move(filter); }
    bool isExpanded(const QString& folder) const { return expanded_.contains(folder); }
    void setExpanded(const QString& folder, bool expanded);
    // Whether the folder has a listing, pending or done (a failed one has none).
    bool hasListing(const QString& folder) const { return listings_.count(folder) > 0; }
    void markPending(const QString& folder);
    // Folders first, then names by lower case.
    void setListing(const QString& folder, std::vector<PaneSftpEntry> entries);
    void setError(const QString& folder, std::exception_ptr error);
    // The rows shown under the root, in order.
    std::vector<Row> rows() const;

private:
    void addRows(const QString& folder, int depth, std::vector<Row>& out) const;

    QString root_;
    std::map<QString, std::optional<std::vector<PaneSftpEntry>>> listings_;
    std::map<QString, std::exception_ptr> errors_;
    QSet<QString> expanded_;
    QString filter_;

    friend class EditorTree;
};

// What a tree shows beyond its listings: kept by the screen across its rebuilds and reopening.
struct EditorTreeViewState {
    QString root;
    QSet<QString> expanded;
    int scroll = 0;
};

class EditorTree : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        // Runs a context menu's action; awaited before the folder it touched is listed again.
        std::function<QCoro::Task<>(PaneSftpEntry, TreeMenuAction)> action;
    };
    struct Options {
        QSet<QString> openPaths;
        std::optional<QString> activePath;
        std::optional<QString> revealLabel;
        bool openInBrowser = false;
    };

    EditorTree(std::shared_ptr<PaneSftpBrowser> browser, QString root, Callbacks callbacks, Options options,
               QWidget* parent = nullptr);
    ~EditorTree() override;

    // A different root resets the tree.
    void setRoot(const QString& root);
    void setOptions(Options options);
    // Lists the folder again (the root when none is given).
    QCoro::Task<> refresh(std::optional<QString> folder = std::nullopt);
    const EditorTreeModel& model() const { return model_; }
    // The entries of the context menu for an entry, in order; none is a divider.
    std::vector<std::optional<TreeMenuAction>> menuFor(const PaneSftpEntry& entry) const;
    // Opens the context menu of an entry at a global position and runs the picked action.
    QCoro::Task<> openMenu(PaneSftpEntry entry, QPoint globalPosition);
    // Awaits the screen's handler, then lists again the folder the action touched (also after a
    // cancel or a failure), except after a new root, which resets the tree itself.
    QCoro::Task<> runAction(PaneSftpEntry entry, TreeMenuAction action);
    // Resolves once no listing is running.
    QCoro::Task<> idle();
    EditorTreeViewState viewState() const;
    // Expands the folders again (listing them) and scrolls back once they are listed; a state of
    // another root is ignored.
    void restoreViewState(const EditorTreeViewState& state);

Q_SIGNALS:
    // A file's row was tapped (a folder's row opens or closes the folder).
    void fileOpened(const PaneSftpEntry& entry);
    // The header's buttons: pick another root, and the root folder's menu to open at `at` (global).
    void rootPickAsked();
    void folderMenuAsked(QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle(const PaneSftpEntry& folder);
    void applyPendingScroll();
    void rebuild();
    QString actionText(TreeMenuAction action) const;

    std::shared_ptr<PaneSftpBrowser> browser_;
    Callbacks callbacks_;
    Options options_;
    EditorTreeModel model_;
    QmElidedLabel* rootName_ = nullptr;
    QmIconButton* menuButton_ = nullptr;
    QmTextField* filter_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    int running_ = 0;
    std::optional<int> pendingScroll_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

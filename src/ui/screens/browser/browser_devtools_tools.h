#pragma once

// The five tool views of the developer tools besides the inspector: the console, the network
// list, the storage editor, the performance report and the page source. Each works on one page,
// is made when its tab is chosen and forgets everything when it goes; a read that ends after its
// view went is dropped.

#include <QPointer>
#include <QWidget>

#include "core/observable.h"
#include "ui/screens/browser/browser_devtools_logic.h"
#include "web/web_page.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QTextEdit;
class QVBoxLayout;

namespace qm {

class DevToolBar;
class QmButton;
class QmElidedLabel;
class QmIconButton;
class QmTextController;
class QmTextField;
class QmSegmentedBase;
namespace devview {
class RowList;
}
template <typename T>
class QmSegmented;

class ConsoleView : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleView(WebPagePtr page, QWidget* parent = nullptr);
    ~ConsoleView() override;

    // Runs a command as Enter in the input does.
    void submit(const QString& text);
    const ConsoleHistory& history() const { return history_; }
    ConsoleFilter levelFilter() const { return levelFilter_; }
    void setLevelFilter(ConsoleFilter filter);
    QmTextField* input() const { return input_; }
    QmTextController* filterText() const { return filter_; }
    QTextEdit* entryList() const { return list_; }
    // The entries shown now, in order.
    const std::vector<ConsoleEntry>& shown() const { return shown_; }
    QmSegmentedBase* levels() const;
    QmElidedLabel* countLabel() const { return count_; }
    QmIconButton* preserveButton() const { return preserve_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildBar();
    void rebuildList();
    // Draws every row again (a theme change, the first show).
    void redraw();
    void copyEntryAt(QPoint viewportPos);

    WebPagePtr page_;
    QmTextController* filter_ = nullptr;
    QmTextController* inputText_ = nullptr;
    ConsoleHistory history_;
    ConsoleFilter levelFilter_ = ConsoleFilter::all;
    std::vector<ConsoleEntry> shown_;
    QmSegmented<ConsoleFilter>* levels_ = nullptr;
    QmElidedLabel* count_ = nullptr;
    QmIconButton* preserve_ = nullptr;
    QTextEdit* list_ = nullptr;
    QmTextField* input_ = nullptr;
    std::vector<Subscription> subs_;
};

class NetworkView : public QWidget {
    Q_OBJECT
public:
    explicit NetworkView(WebPagePtr page, QWidget* parent = nullptr);
    ~NetworkView() override;

    QCoro::Task<> loadSizes();
    // Shows the row menu of `resource` at `at` and does what is picked.
    QCoro::Task<> openMenu(ResourceEntry resource, QPoint at);
    void setType(NetType type);
    NetType type() const { return type_; }
    QmTextController* filterText() const { return filter_; }
    const std::vector<ResourceEntry>& shown() const { return shown_; }
    const QMap<QString, qint64>& sizes() const { return sizes_; }
    devview::RowList* list() const { return list_; }
    QmElidedLabel* summary() const { return summary_; }
    QmElidedLabel* dropped() const { return dropped_; }
    // The row's text colour of a resource: danger from status 400 on.
    QColor urlColor(const ResourceEntry& resource) const;

Q_SIGNALS:
    // The row menu's entry that opens a resource's address in a new browser tab.
    void openTabPicked(const QString& address);

private:
    void rebuild();

    WebPagePtr page_;
    QmTextController* filter_ = nullptr;
    NetType type_ = NetType::all;
    QMap<QString, qint64> sizes_;
    std::vector<ResourceEntry> shown_;
    QmSegmented<NetType>* types_ = nullptr;
    QmElidedLabel* summary_ = nullptr;
    QmElidedLabel* dropped_ = nullptr;
    devview::RowList* list_ = nullptr;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

enum class StorageStore { cookies, local, session, indexed };

class StorageView : public QWidget {
    Q_OBJECT
public:
    explicit StorageView(WebPagePtr page, QWidget* parent = nullptr);
    ~StorageView() override;

    StorageStore store() const { return store_; }
    void setStore(StorageStore store);
    QCoro::Task<> load();
    QCoro::Task<> edit(std::optional<QString> key, std::optional<QString> value);
    QCoro::Task<> set(QString name, QString value);
    QCoro::Task<> remove(QString key);
    QCoro::Task<> clear();

    bool loaded() const { return loaded_; }
    const QList<std::pair<QString, QString>>& entries() const { return entries_; }
    const std::vector<WebCookie>& cookies() const { return cookies_; }
    QmButton* addButton() const { return add_; }
    QmButton* clearButton() const { return clearAll_; }
    QWidget* cookieHeader() const { return header_; }

private:
    void rebuild();
    std::optional<WebStorageKind> kind() const;

    WebPagePtr page_;
    StorageStore store_ = StorageStore::cookies;
    QList<std::pair<QString, QString>> entries_;
    std::vector<WebCookie> cookies_;
    QMap<QString, qint64> databases_;
    bool loaded_ = false;
    // Each read has a number; a read that is no longer the latest is dropped.
    int readSerial_ = 0;
    QVBoxLayout* root_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* area_ = nullptr;
    QmButton* add_ = nullptr;
    QmButton* clearAll_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class PerformanceView : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceView(WebPagePtr page, QWidget* parent = nullptr);
    ~PerformanceView() override;

    QCoro::Task<> load();
    bool loaded() const { return loaded_; }
    const std::optional<PerfReport>& report() const { return report_; }

private:
    void rebuild();

    WebPagePtr page_;
    std::optional<PerfReport> report_;
    bool loaded_ = false;
    QVBoxLayout* root_ = nullptr;
    QWidget* area_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SourceView : public QWidget {
    Q_OBJECT
public:
    explicit SourceView(WebPagePtr page, QWidget* parent = nullptr);
    ~SourceView() override;

    QCoro::Task<> load();
    void find();
    void next(int step);

    const std::optional<QString>& source() const { return source_; }
    const QStringList& lines() const { return lines_; }
    const QList<int>& matches() const { return matches_; }
    int current() const { return current_; }
    QmTextController* searchText() const { return search_; }
    devview::RowList* list() const { return list_; }
    QmButton* copyButton() const { return copy_; }
    QmElidedLabel* counter() const { return counter_; }
    int gutterWidth() const;

private:
    void refreshBar();
    void jump();

    WebPagePtr page_;
    std::optional<QString> source_;
    QStringList lines_;
    QList<int> matches_;
    int current_ = -1;
    QmTextController* search_ = nullptr;
    QmElidedLabel* counter_ = nullptr;
    QmIconButton* previous_ = nullptr;
    QmIconButton* next_ = nullptr;
    QWidget* stepGap_ = nullptr;
    QmButton* copy_ = nullptr;
    devview::RowList* list_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

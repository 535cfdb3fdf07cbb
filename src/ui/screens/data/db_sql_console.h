#pragma once

// The Query tab: an SQL editor over a status line and a read-only result grid. Run sends the
// selection when it holds more than white space, else the whole text, through the connection's
// session; the history button brings back any of the session's last statements.

#include <QWidget>

#include "core/contracts/db_session.h"
#include "ui/screens/common/code_field.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace qm {

// The code view the Query tab writes in; none until the composition lends the code editor's (a
// plain text box then).
extern const providers::Provider<CodeFieldFactory> sqlCodeFieldProvider;

class DbGrid;
class QmButton;
class QmElidedLabel;
class QmIconButton;

class DbSqlConsole : public QWidget {
    Q_OBJECT
public:
    static constexpr double kInitialShare = 0.38;
    static constexpr double kMinShare = 0.15;
    static constexpr double kMaxShare = 0.85;
    static constexpr int kHandleHeight = 7;
    static constexpr int kStatusHeight = 26;
    static constexpr int kHistoryEntries = 20;

    DbSqlConsole(providers::ProviderContainer& container, DbSessionPtr session, std::optional<QString> database,
                 QWidget* parent = nullptr);
    ~DbSqlConsole() override;

    // The first text: "SELECT * FROM " and the quoted database with a "." (PostgreSQL: empty
    // after "FROM ", since its tables are named alone); empty without a database.
    static QString initialText(const DbSession& session, const std::optional<QString>& database);
    // Every run of white space as one space.
    static QString oneLine(const QString& sql);

    QCoro::Task<> run();
    QCoro::Task<> showHistory();
    // Replaces the whole text with a statement as it was run, as one undoable edit.
    void restore(const QString& sql);
    // Adds a drag of `dy` pixels to the editor's share.
    void dragBy(double dy);

    CodeField* editor() const { return editor_; }
    double editorShare() const { return share_; }
    int editorBlockHeight() const;
    bool running() const { return running_; }
    const std::optional<QString>& errorText() const { return error_; }
    QString statusText() const;
    DbGrid* grid() const { return grid_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void refresh();

    providers::ProviderContainer& container_;
    DbSessionPtr session_;
    std::optional<QString> database_;
    std::shared_ptr<DbResult> result_;
    std::optional<QString> error_;
    bool running_ = false;
    double share_ = kInitialShare;

    QWidget* block_ = nullptr;
    QmIconButton* history_ = nullptr;
    QmButton* run_ = nullptr;
    CodeField* editor_ = nullptr;
    QWidget* handle_ = nullptr;
    QWidget* status_ = nullptr;
    QmElidedLabel* statusLabel_ = nullptr;
    QWidget* statusIcon_ = nullptr;
    DbGrid* grid_ = nullptr;
    Subscription listening_;
};

} // namespace qm

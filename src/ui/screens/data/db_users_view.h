#pragma once

// The Users tab: the server's login accounts, with a new account (and an optional grant of every
// privilege on one database) and the deletion of accounts that are not superusers.

#include <QWidget>

#include "core/contracts/db_session.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class QmElidedLabel;
class QmSelectBase;
class QmTextController;
class QmTextField;
class DbSpinner;

// What the new-user dialog closes with.
struct DbNewUserSpec {
    QString name;
    QString host;
    QString password;
    std::optional<QString> database;
    bool operator==(const DbNewUserSpec&) const = default;
};

class DbUsersView : public QWidget {
    Q_OBJECT
public:
    explicit DbUsersView(DbSessionPtr session, QWidget* parent = nullptr);
    ~DbUsersView() override;

    QCoro::Task<> load();
    QCoro::Task<> create();
    QCoro::Task<> drop(DbUser user);

    const std::optional<std::vector<DbUser>>& users() const { return users_; }
    const std::optional<QString>& errorText() const { return error_; }
    bool loading() const { return loading_; }

private:
    void refresh();

    DbSessionPtr session_;
    std::optional<std::vector<DbUser>> users_;
    std::optional<QString> error_;
    bool loading_ = false;
    QmElidedLabel* title_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QmElidedLabel* errorLabel_ = nullptr;
    DbSpinner* spinner_ = nullptr;
    QWidget* list_ = nullptr;
};

// The new-user dialog's content.
class DbNewUserForm : public QWidget {
    Q_OBJECT
public:
    DbNewUserForm(DbEngine engine, QStringList databases, QWidget* parent = nullptr);

    void generate();
    // The spec when the inputs are valid (the errors shown at once); Save closes with it.
    std::optional<DbNewUserSpec> validate();
    void save();

    QString password() const;

private:
    DbEngine engine_;
    std::optional<QString> database_;
    QmTextController* name_ = nullptr;
    QmTextController* host_ = nullptr;
    QmTextController* password_ = nullptr;
    QmTextField* nameField_ = nullptr;
    QmTextField* passwordField_ = nullptr;
};

} // namespace qm

#pragma once

// Stored database connections: the form that creates, edits and duplicates one (with a test
// through a throw-away session that saves nothing), and the actions that open the data screen,
// store a connection from the form and delete one after asking.

#include <QWidget>

#include "core/contracts/db_session.h"
#include "core/contracts/vault_items.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QWidget;

namespace qm {

class QmButton;
class QmClampedLabel;
class QmSegmentedBase;
class QmSelectBase;
class QmSwitch;
class QmTextController;
class QmTextField;

// Put after the label of a duplicated connection, in every language.
inline constexpr char kDbCopySuffix[] = " (copie)";

class DbConnectionEditor : public QWidget {
    Q_OBJECT
public:
    enum class TestState { idle, running, ok, failed };
    static constexpr int kMessageFadeMs = 160;

    DbConnectionEditor(providers::ProviderContainer& container, std::optional<DbConnectionItem> item,
                       std::optional<DbConnectionItem> templateItem, QWidget* parent = nullptr);
    ~DbConnectionEditor() override;

    void setEngine(DbEngine engine);
    void setViaHost(std::optional<QString> hostId);
    void setTls(bool tls);
    void addTag();
    void removeTag(const QString& tag);
    // The errors at once; the item when every input is valid.
    std::optional<DbConnectionItem> validate();
    void save();
    QCoro::Task<> runTest();

    DbEngine engine() const { return engine_; }
    const QStringList& tags() const { return tags_; }
    TestState testState() const { return testState_; }
    const std::optional<QString>& testMessage() const { return testMessage_; }
    QString title() const;

Q_SIGNALS:
    // The close button or Cancel.
    void cancelled();
    // Save with every input valid: the connection as the form holds it, not yet stored.
    void saved(const qm::DbConnectionItem& item);

private:
    QmTextField* field(const QString& key, const QString& label, QmTextController* text, bool mono, bool autofocus = false);
    void refreshHosts();
    void rebuildTags();
    void setTest(TestState state, std::optional<QString> message);

    providers::ProviderContainer& container_;
    std::optional<DbConnectionItem> item_;

    DbEngine engine_ = DbEngine::mysql;
    std::optional<QString> viaHostId_;
    bool tls_ = false;
    QStringList tags_;
    bool portEdited_ = false;
    TestState testState_ = TestState::idle;
    std::optional<QString> testMessage_;

    QmTextController* name_ = nullptr;
    QmTextController* host_ = nullptr;
    QmTextController* port_ = nullptr;
    QmTextController* user_ = nullptr;
    QmTextController* password_ = nullptr;
    QmTextController* database_ = nullptr;
    QmTextController* tag_ = nullptr;
    QmTextField* nameField_ = nullptr;
    QmTextField* hostField_ = nullptr;
    QmTextField* portField_ = nullptr;
    QmTextField* userField_ = nullptr;
    QmSegmentedBase* engineChoice_ = nullptr;
    QmSelectBase* via_ = nullptr;
    QmSwitch* tlsSwitch_ = nullptr;
    QWidget* tagRow_ = nullptr;
    QmTextField* tagInput_ = nullptr;
    QmButton* test_ = nullptr;
    QmClampedLabel* message_ = nullptr;
    Subscription vaultChanges_;
};

// Shows the data screen without a chosen connection.
void openDataManager(QWidget* context, providers::ProviderContainer& container);
// Creates (neither), edits (item) or duplicates (templateItem) a connection in a sheet and stores
// it; the stored item, or none when the user cancelled.
QCoro::Task<std::optional<DbConnectionItem>> editDbConnection(QWidget* context, providers::ProviderContainer& container,
                                                              std::optional<DbConnectionItem> item,
                                                              std::optional<DbConnectionItem> templateItem);
// Asks, closes the connection's session, then deletes it: true when it was deleted.
QCoro::Task<bool> deleteDbConnection(QWidget* context, providers::ProviderContainer& container, DbConnectionItem item);

} // namespace qm

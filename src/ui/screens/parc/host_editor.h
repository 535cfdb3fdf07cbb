#pragma once

// The inspector form in which the user creates, changes, connects to and deletes one host. It
// keeps its own copy of every field; nothing reaches the vault until the user saves, and then
// only through the save callback.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/screens/parc/access_paths_editor.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace qm {

class AppLocalizations;
class QmButton;
class QmEditorFooter;
class QmInspector;
class QmSecretField;
class QmSegmentedBase;
class QmSelectBase;
class QmTextController;
class QmTextField;

// What the program and a copied ssh line may be given as a host address: a host name, an IPv4
// address, an IPv6 address (bare or in brackets), or a relay path. Nothing that starts with "-".
bool isValidHostAddress(const QString& address);
// A conservative user name: letters, digits, ".", "_", "-" and "@", not starting with "-".
bool isValidUserName(const QString& user);

class HostEditor : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        // The host as saved, and the one the form read (none for a new host).
        std::function<QCoro::Task<>(HostItem, std::optional<HostItem>)> save;
        std::function<QCoro::Task<>(HostItem)> remove;
        std::function<QCoro::Task<>(HostItem)> connect;
    };

    // `host` none: a brand-new host. With `isNew` a given host is a prepared one (its values start
    // the form, its id is kept by every save).
    HostEditor(providers::ProviderContainer& ref, std::optional<HostItem> host, bool isNew, Callbacks callbacks,
               QWidget* parent = nullptr);
    ~HostEditor() override;

    // The editing operations.
    void touch();
    void addTag(const QString& text);
    void addPath();
    void removePath(const std::shared_ptr<PathDraft>& draft);
    void reorderPath(int from, int to);
    // Sets the field errors; the host to store, or none when a field is wrong.
    std::optional<HostItem> validate();
    QCoro::Task<> save();
    QCoro::Task<> deleteHost();

    bool isNew() const { return isNew_; }
    bool isDirty() const { return dirty_; }
    const std::optional<HostItem>& host() const { return host_; }
    const PathDrafts& paths() const { return paths_; }
    const QStringList& tags() const { return tags_; }
    bool usesIdentity() const { return useIdentity_; }
    void setUseIdentity(bool use);

    QmInspector* inspector() const { return inspector_; }
    QmTextField* nameField() const { return name_; }
    QmTextField* userField() const { return user_; }
    QmTextField* passwordField() const { return password_; }
    QmTextField* tagInput() const { return tagInput_; }
    QmSecretField* storedPassword() const { return storedPassword_; }
    PathsSection* pathsSection() const { return pathsSection_; }
    QmEditorFooter* footer() const { return footer_; }
    QmButton* connectButton() const { return connect_; }
    QmSelectBase* groupSelect() const { return groupSelect_; }
    QmSelectBase* identitySelect() const { return identitySelect_; }
    QmSelectBase* keySelect() const { return keySelect_; }
    QmSelectBase* paletteSelect() const { return paletteSelect_; }
    QmSelectBase* snippetSelect() const { return snippetSelect_; }
    QmSegmentedBase* credentialsChoice() const { return credentials_; }
    QWidget* keptBlock() const { return kept_; }
    QWidget* deviceNote() const { return deviceNote_; }
    QWidget* localHostSection() const { return localHost_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // Cancel, the close button, or a vault that locked under the form.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    QWidget* buildForm();
    void rebuildFooter();
    void rebuildCredentials();
    void rebuildTags();
    void refreshLists();
    void refreshKept();
    void refreshDeviceNote();
    // This computer's own host: its sharing state and action.
    void refreshLocalHost();
    void refreshErrors();
    void onVaultStatus(VaultStatus status);
    void runSave();
    void runDelete();
    void runConnect();
    const AppLocalizations& l10n() const;

    providers::ProviderContainer& ref_;
    std::optional<HostItem> host_;
    bool isNew_;
    Callbacks callbacks_;

    QmTextController* label_ = nullptr;
    PathDrafts paths_;
    std::optional<QString> groupId_;
    bool useIdentity_ = true;
    std::optional<QString> identityId_;
    QmTextController* username_ = nullptr;
    QmTextController* passwordText_ = nullptr;
    std::optional<QString> sshKeyId_;
    QStringList tags_;
    SessionPersistence persistence_ = SessionPersistence::automatic;
    std::optional<QString> paletteId_;
    std::optional<QString> startupSnippetId_;
    QmTextController* tagText_ = nullptr;
    bool dirty_ = false;
    std::optional<QString> labelError_;
    std::optional<QString> userError_;
    bool unlocked_ = false;
    bool closedByLock_ = false;

    QVBoxLayout* frame_ = nullptr;
    QmInspector* inspector_ = nullptr;
    QWidget* form_ = nullptr;
    QmEditorFooter* footer_ = nullptr;
    QmButton* connect_ = nullptr;
    QmTextField* name_ = nullptr;
    PathsSection* pathsSection_ = nullptr;
    QmSelectBase* groupSelect_ = nullptr;
    QmSegmentedBase* credentials_ = nullptr;
    QWidget* credentialsBox_ = nullptr;
    QVBoxLayout* credentialsLayout_ = nullptr;
    QmSelectBase* identitySelect_ = nullptr;
    QmTextField* user_ = nullptr;
    QmTextField* password_ = nullptr;
    QmSelectBase* keySelect_ = nullptr;
    QmSecretField* storedPassword_ = nullptr;
    QWidget* tagsBox_ = nullptr;
    QmTextField* tagInput_ = nullptr;
    QmSelectBase* paletteSelect_ = nullptr;
    QmSelectBase* snippetSelect_ = nullptr;
    QWidget* kept_ = nullptr;
    QVBoxLayout* keptLayout_ = nullptr;
    QWidget* deviceNote_ = nullptr;
    QWidget* localHost_ = nullptr;
    std::optional<QString> shownLocalHostId_;
    bool localHostShown_ = false;
    QVBoxLayout* deviceNoteLayout_ = nullptr;
    QWidget* storedBox_ = nullptr;
    QWidget* lastSession_ = nullptr;
    QVBoxLayout* storedLayout_ = nullptr;

    Subscription revision_;
    Subscription status_;
    Subscription sessions_;
    Subscription localShare_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm

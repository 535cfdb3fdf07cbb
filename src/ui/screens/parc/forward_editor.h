#pragma once

// The editor of one port forward: name, host, kind, bind address and port, and (unless dynamic)
// the destination.

#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/screens/parc/parc_item_editor.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <functional>
#include <optional>

namespace qm {

class QmSelectBase;
class QmTextController;
class QmTextField;

// The field errors of a forward's input ("label", "host", "bindPort", "destPort",
// "destAddress"), none when it can be stored.
struct ForwardInput {
    QString label;
    std::optional<QString> hostId;
    PortForwardKind kind = PortForwardKind::local;
    QString bindAddress;
    QString bindPort;
    QString destAddress;
    QString destPort;
};
QHash<QString, QString> forwardInputErrors(const ForwardInput& input, const QString& required, const QString& badPort);
// The forward the input describes; an empty bind address becomes the loopback address.
PortForwardItem forwardFromInput(const ForwardInput& input, const QString& id);
// True when the bind address lets other machines reach a local or dynamic forward.
bool bindsBeyondLoopback(const PortForwardItem& forward);

class ForwardEditor : public ParcItemEditor<PortForwardItem> {
    Q_OBJECT
public:
    ForwardEditor(providers::ProviderContainer& ref, std::optional<PortForwardItem> initial, SaveAction onSave,
                  ItemAction onDelete, QWidget* parent = nullptr);
    ~ForwardEditor() override;

    QmTextField* field(const QString& key) const;
    QmSelectBase* hostSelect() const { return hostSelect_; }
    QmSelectBase* kindSelect() const { return kindSelect_; }
    void chooseHost(const QString& hostId);
    void chooseKind(PortForwardKind kind);
    PortForwardKind kind() const { return kind_; }
    std::optional<QString> hostId() const { return hostId_; }
    QHash<QString, QString> errors() const { return errors_; }
    QCoro::Task<> saveNow() override;

protected:
    QString editorTitle() const override;
    QWidget* buildBody() override;

private:
    void refreshHosts();
    ForwardInput input() const;

    providers::ProviderContainer& ref_;
    QmTextController* label_ = nullptr;
    QmTextController* bindAddress_ = nullptr;
    QmTextController* bindPort_ = nullptr;
    QmTextController* destAddress_ = nullptr;
    QmTextController* destPort_ = nullptr;
    std::optional<QString> hostId_;
    PortForwardKind kind_ = PortForwardKind::local;
    QHash<QString, QString> errors_;
    QHash<QString, QmTextField*> fields_;
    QWidget* destRow_ = nullptr;
    QmSelectBase* hostSelect_ = nullptr;
    QmSelectBase* kindSelect_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm

#pragma once

// The user's place for paired CLI machines: the block on the settings page and the full page with
// the machine list and, per machine, its detail view; pairing a new machine starts from both.

#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/kit/qm_interactive.h"

#include <optional>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace qm {

class RelayMachinesSection : public QWidget {
    Q_OBJECT
public:
    explicit RelayMachinesSection(providers::ProviderContainer& container, QWidget* parent = nullptr);

private:
    void rebuild();

    providers::ProviderContainer& container_;
    std::optional<std::vector<RelayMachine>> last_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

// One machine of the list.
class RelayMachineRow : public QmInteractive {
    Q_OBJECT
public:
    RelayMachineRow(const RelayMachine& machine, bool selected, QWidget* parent = nullptr);

Q_SIGNALS:
    void tapped();

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
};

class CliMachinesPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 840;

    CliMachinesPage(providers::ProviderContainer& container, std::optional<QString> activationCode,
                    QWidget* parent = nullptr);

    bool wide() const { return wide_; }
    const std::optional<QString>& selection() const { return selection_; }
    void select(const QString& machineId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildList(QWidget* parent, const std::optional<QString>& marked);

    providers::ProviderContainer& container_;
    // The last list, kept on screen while an action or a pull reloads it; a sign-out and another
    // service drop it, so that the next load shows as a first one.
    std::optional<std::vector<RelayMachine>> last_;
    const void* lastService_ = nullptr;
    std::optional<QString> selection_;
    bool wide_ = true;
    QVBoxLayout* layout_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

// A narrow window's page of one machine, looked up in the list at every rebuild.
class CliMachineDetailPage : public QWidget {
    Q_OBJECT
public:
    CliMachineDetailPage(providers::ProviderContainer& container, QString machineId, QWidget* parent = nullptr);

private:
    void rebuild();

    providers::ProviderContainer& container_;
    QString machineId_;
    std::optional<std::vector<RelayMachine>> last_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

QCoro::Task<> openCliMachinesPage(QWidget* context, providers::ProviderContainer& container,
                                  std::optional<QString> activationCode = std::nullopt);
// Asks with the "I understand" box, then revokes every machine.
QCoro::Task<> confirmRevokeAll(QWidget* context, providers::ProviderContainer& container, int count);

} // namespace qm

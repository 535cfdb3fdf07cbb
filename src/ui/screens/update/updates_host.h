#pragma once

// The host around the whole application that schedules release checks, answers the user's
// requests to check, shows what's new once after an upgrade, and lays the required-update screen
// over everything when the running version is no longer supported.

#include "core/contracts/update_records.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

class QStackedLayout;

namespace qm {

class QmButton;

class UpdateRequiredScreen : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRequiredScreen(providers::ProviderContainer& container, QWidget* parent = nullptr);

private:
    QCoro::Task<> retry();
    void paintEvent(QPaintEvent* event) override;

    providers::ProviderContainer& container_;
    QmButton* retry_ = nullptr;
    bool checking_ = false;
};

// The what's-new dialog's content.
QWidget* whatsNewContent(const selfupdate::ReleaseInfo& release, class QmRoute& route);
QCoro::Task<> showWhatsNew(QWidget* context, selfupdate::ReleaseInfo release);

struct UpdatesHostTimings {
    std::chrono::milliseconds first = std::chrono::seconds(5);
    std::chrono::milliseconds every = std::chrono::seconds(21600);
};

class AppUpdatesHost : public QWidget {
    Q_OBJECT
public:
    AppUpdatesHost(providers::ProviderContainer& container, QWidget* child, UpdatesHostTimings timings = {},
                   QWidget* parent = nullptr);
    ~AppUpdatesHost() override;

    QWidget* child() const { return child_; }
    UpdateRequiredScreen* requiredScreen() const { return required_; }

private:
    void follow(const selfupdate::AppUpdateState& state);
    QCoro::Task<> answerRequest();
    QCoro::Task<> maybeShowWhatsNew();

    providers::ProviderContainer& container_;
    std::shared_ptr<selfupdate::AppUpdates> updates_;
    QWidget* child_;
    QStackedLayout* stack_ = nullptr;
    QPointer<UpdateRequiredScreen> required_;
    QTimer first_;
    QTimer every_;
    bool leftActive_ = false;
    bool showingWhatsNew_ = false;
    bool answering_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Subscription> subs_;
};

} // namespace qm

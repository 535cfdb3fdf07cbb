#pragma once

// What the desktop pieces need from subsystems that hand it over here: the open editor sessions,
// the app lock's state, the update check request, this computer's going offline, the proof of the
// user's presence and the pending CLI confirmations. Each owner fills its port; until then the
// defaults below are the safe answers (nothing open, not locked, no proof, no confirmations).

#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "state/provider.h"
#include "ui/state/desktop_menu.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// The open editor sessions, in opening order, and their unsaved tabs over all workspaces.
struct DesktopEditors {
    std::vector<DesktopEditorRef> refs;
    int unsavedTabs = 0;
    bool operator==(const DesktopEditors&) const = default;
};

class DesktopEditorsNotifier : public state::Notifier<DesktopEditors> {
public:
    DesktopEditors build(state::Ref&) override { return {}; }
    // Set by the editor sessions on every change.
    void publish(DesktopEditors editors) { setState(std::move(editors)); }
    // The tray's editor entries record the session they show before showing it.
    void select(const QString& id) { lastSelected_ = id; }
    const std::optional<QString>& lastSelected() const { return lastSelected_; }

private:
    std::optional<QString> lastSelected_;
};
extern const state::NotifierProvider<DesktopEditorsNotifier> desktopEditorsProvider;

// True while the app lock hides the application: the tray then offers only Show and Quit.
class AppLockedNotifier : public state::Notifier<bool> {
public:
    bool build(state::Ref&) override { return false; }
    void set(bool locked) { setState(locked); }
};
extern const state::NotifierProvider<AppLockedNotifier> appLockedProvider;

// A counter the updates host watches: every increment asks for a release check now.
class UpdateCheckRequest : public state::Notifier<int> {
public:
    int build(state::Ref&) override { return 0; }
    void request() { setState(state() + 1); }
};
extern const state::NotifierProvider<UpdateCheckRequest> updateCheckRequestProvider;
// True when the program can check for updates itself (a release fetcher exists).
extern const state::Provider<bool> updateMenuEnabledProvider;

// Takes this computer's published host offline; none when the engine offers no local sharing.
using GoOffline = std::function<QCoro::Task<>()>;
extern const state::Provider<GoOffline> localShareGoOfflineProvider;

// Proves that the user is at this device, asked with `reason`; false when it cannot be proved.
using PresenceProof = std::function<QCoro::Task<bool>(QPointer<QWidget> context, QString reason)>;
extern const state::Provider<PresenceProof> presenceProofProvider;

// The pending CLI confirmations and their answers.
class CliConfirmationsPort {
public:
    virtual ~CliConfirmationsPort() = default;
    virtual Observable<std::vector<CliConfirmation>>& pending() = 0;
    // Fetches the pending confirmations now; never fails.
    virtual QCoro::Task<> pollNow() = 0;
    virtual QCoro::Task<> decide(CliConfirmation confirmation, bool approve) = 0;
};
extern const state::Provider<std::shared_ptr<CliConfirmationsPort>> cliConfirmationsPortProvider;

} // namespace qm

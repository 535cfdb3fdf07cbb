#pragma once

// What the desktop pieces need from other subsystems: the open editor sessions (the editor
// publishes them), the app lock's state, the update check request, and this computer's going
// offline (the engine's local sharing).

#include "core/observable.h"
#include "providers/provider.h"
#include "ui/state/desktop_menu.h"

#include <QCoro/QCoroTask>
#include <QString>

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

class DesktopEditorsNotifier : public providers::Notifier<DesktopEditors> {
public:
    DesktopEditors build(providers::Ref&) override { return {}; }
    // Set by the editor sessions on every change.
    void publish(DesktopEditors editors) { setState(std::move(editors)); }
    // The tray's editor entries record the session they show before showing it.
    void select(const QString& id) { lastSelected_ = id; }
    const std::optional<QString>& lastSelected() const { return lastSelected_; }

private:
    std::optional<QString> lastSelected_;
};
extern const providers::NotifierProvider<DesktopEditorsNotifier> desktopEditorsProvider;

// True while the app lock hides the application: the tray then offers only Show and Quit.
class AppLockedNotifier : public providers::Notifier<bool> {
public:
    bool build(providers::Ref&) override { return false; }
    void set(bool locked) { setState(locked); }
};
extern const providers::NotifierProvider<AppLockedNotifier> appLockedProvider;

// A counter the updates host watches: every increment asks for a release check now.
class UpdateCheckRequest : public providers::Notifier<int> {
public:
    int build(providers::Ref&) override { return 0; }
    void request() { setState(state() + 1); }
};
extern const providers::NotifierProvider<UpdateCheckRequest> updateCheckRequestProvider;
// True when the program can check for updates itself: the engine runs release checks (never in
// the demo).
extern const providers::Provider<bool> updateMenuEnabledProvider;

// Takes this computer's published host offline through the engine's local sharing; none when the
// engine offers none.
using GoOffline = std::function<QCoro::Task<>()>;
extern const providers::Provider<GoOffline> localShareGoOfflineProvider;

} // namespace qm

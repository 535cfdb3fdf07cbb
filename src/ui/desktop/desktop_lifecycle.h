#pragma once

// The program on the desktop: installs the window and tray integration once per provider
// container, keeps the tray menu in step with the sessions, editors, hosts and language, runs the
// tray's and the desktop channel's actions, decides what closing the window does and carries out
// quitting, asking first through the quit gate when work would be lost.

#include <QTimer>
#include <QWidget>

#include "core/observable.h"
#include "providers/provider.h"
#include "ui/kit/host_view.h"
#include "ui/desktop/desktop_integration.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

struct QuitRequest {
    int unsavedTabs = 0;
    int volatileSessions = 0;
    // The operating system asked, as opposed to the user inside the program.
    bool fromSystem = false;
    bool operator==(const QuitRequest&) const = default;
};

// The pending question of the quit gate.
class QuitRequestNotifier : public providers::Notifier<std::optional<QuitRequest>> {
public:
    std::optional<QuitRequest> build(providers::Ref&) override { return std::nullopt; }
    void post(QuitRequest request) { setState(request); }
    void clear() { setState(std::nullopt); }
};
extern const providers::NotifierProvider<QuitRequestNotifier> quitRequestProvider;

// The desktop facilities of the main window; empty parts (no window) make every window operation
// do nothing. Start-up fills it once the main window exists.
extern const providers::Provider<RealDesktopIntegration::Parts> desktopPlatformProvider;
extern const providers::Provider<std::shared_ptr<DesktopIntegration>> desktopIntegrationProvider;

class DesktopLifecycle : public DesktopReceiver, public std::enable_shared_from_this<DesktopLifecycle> {
public:
    static constexpr std::chrono::milliseconds kRebuildDelay{120};
    static constexpr std::chrono::seconds kOfflineSyncLimit{2};
    static constexpr std::chrono::seconds kCloseSessionsLimit{5};
    static inline const QString kTrayToolTip = QStringLiteral("Quillmere");

    DesktopLifecycle(providers::ProviderContainer& container, std::shared_ptr<DesktopIntegration> integration);
    ~DesktopLifecycle() override;

    // Installs the integration, applies the desktop settings, listens and builds the menu once.
    QCoro::Task<> install();
    void rebuildMenus();
    QCoro::Task<> dispose();

    void onCloseRequested() override;
    void onMenuKey(const QString& key) override;
    void onReopen() override;
    void onQuitRequested() override;

    QCoro::Task<> requestQuit(bool fromSystem);
    QCoro::Task<> confirmQuit(bool fromSystem);
    void cancelQuit(bool fromSystem);
    // Takes this computer's host offline and syncs once (at most 2 s) when the engine shares it.
    QCoro::Task<> announceOffline();
    // Closes every session the way quitting does (at most 5 s): kept sessions stay on their hosts
    // with their records marked detached.
    QCoro::Task<> closeSessions();

    bool installed() const { return installed_; }
    bool disposed() const { return disposed_; }
    bool quitting() const { return quitting_; }
    DesktopIntegration& integration() const { return *integration_; }
    // The entries last handed to the tray.
    const std::vector<DesktopMenuEntry>& trayEntries() const { return trayEntries_; }
    int rebuildCount() const { return rebuilds_; }

private:
    void applySettings();
    void schedule();
    QCoro::Task<> handleKey(QString key);
    QuitRequest countWork(bool fromSystem);

    providers::ProviderContainer* container_;
    std::shared_ptr<DesktopIntegration> integration_;
    QTimer debounce_;
    bool installed_ = false;
    bool disposed_ = false;
    bool quitting_ = false;
    std::vector<Subscription> disposers_;
    std::vector<DesktopMenuEntry> trayEntries_;
    int rebuilds_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const providers::Provider<std::shared_ptr<DesktopLifecycle>> desktopLifecycleProvider;
QCoro::Task<> installDesktopLifecycle(providers::ProviderContainer& container);

// Around the root gate: asks the pending quit question, one dialog at a time.
class DesktopQuitGate : public HostView {
    Q_OBJECT
public:
    DesktopQuitGate(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~DesktopQuitGate() override;

    bool asking() const { return asking_; }

private:
    QCoro::Task<> ask(QuitRequest request);

    providers::ProviderContainer& container_;
    Subscription requests_;
    bool asking_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The lines of the quit question: unsaved tabs first, then sessions that would be cut.
QString quitQuestionText(const AppLocalizations& l10n, const QuitRequest& request);

} // namespace qm

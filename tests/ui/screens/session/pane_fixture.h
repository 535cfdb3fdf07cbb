#pragma once

// A terminal pane over a session whose link state the test drives, in a kit window with the real
// provider graph (settings, device settings, keymap) over in-memory preferences.

#include "session_test_support.h"
#include "../../app/test_engine.h"
#include "ui/kit/kit_fixture.h"

#include "platform/memory_preferences.h"
#include "platform/url_opener.h"
#include "terminal/terminal_links.h"
#include "terminal/vterm_terminal_model.h"
#include "ui/state/device_settings.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/qm_clipboard.h"

namespace qm::test {

// A session held in memory: what the terminal sends is recorded (dropped unless connected, as a
// real session does), and the link state and progress are set by the test.
class PaneSession final : public TerminalSession {
public:
    explicit PaneSession(QString id = QStringLiteral("s-1"))
        : id_(std::move(id)), model_(terminalWordSeparators(), 80, 24)
    {
        model_.onOutput = [this](QByteArrayView bytes) { sendText(QString::fromUtf8(bytes)); };
    }

    QString id() const override { return id_; }
    QString sessionId() const override { return id_; }
    std::optional<QString> hostId() const override { return std::nullopt; }
    QString title() const override { return QStringLiteral("driven"); }
    Observable<std::optional<QString>>& customName() override { return customName_; }
    QString endpoint() const override { return QStringLiteral("me@host:22"); }
    Observable<LinkStatus>& link() override { return link_; }
    Observable<ConnectProgress>& connectProgress() override { return progress_; }
    Observable<ActivePersistence>& persistence() override { return persistence_; }
    bool isPersistent() const override { return false; }
    std::vector<HostPath> paths() const override { return {}; }
    Observable<std::optional<HostPath>>& forcedPath() override { return forced_; }
    std::optional<QString> terminalPaletteId() const override { return palette; }
    TerminalModel& terminal() override { return model_; }
    Observable<std::vector<SessionLink>>& links() override { return links_; }
    Observable<QStringList>& alsoOpenOn() override { return alsoOpenOn_; }
    void sendText(const QString& text) override
    {
        if (link_.value().state == LinkState::connected) {
            sent += text;
        }
    }
    QCoro::Task<> runSnippet(const QString&) override { co_return; }
    void usePath(const std::optional<HostPath>&) override {}
    void reconnectNow() override {}
    void rename(const std::optional<QString>&) override {}
    void resize(int columns, int rows) override { lastSize = {columns, rows}; }
    QCoro::Task<> close() override { co_return; }
    QCoro::Task<> terminate() override { co_return; }

    void setState(LinkState state)
    {
        LinkStatus status = link_.value();
        status.state = state;
        link_.set(status);
    }

    QString sent;
    QSize lastSize;
    std::optional<QString> palette;

private:
    QString id_;
    VtermTerminalModel model_;
    Observable<std::optional<QString>> customName_{std::nullopt};
    Observable<LinkStatus> link_{LinkStatus{LinkState::connected}};
    Observable<ConnectProgress> progress_{ConnectProgress{}};
    Observable<ActivePersistence> persistence_{ActivePersistence::none};
    Observable<std::optional<HostPath>> forced_{std::nullopt};
    Observable<std::vector<SessionLink>> links_{std::vector<SessionLink>{}};
    Observable<QStringList> alsoOpenOn_{QStringList{}};
};

class PaneTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        setKitClipboard(clipboard);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            engineProvider.overrideWithValue(bundleWith(vault)),
            test::memoryLocalPrefs(memory),
            terminalUrlOpenerProvider.overrideWithValue(std::static_pointer_cast<UrlOpener>(opener)),
            hapticTapProvider.overrideWithValue(std::function<void()>([this] { ++taps; }))});
        waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }
    void TearDown() override
    {
        pane = nullptr;
        KitTest::TearDown();
        container.reset();
        setKitClipboard(nullptr);
    }

    TerminalPane* makePane(std::shared_ptr<TerminalSession> s, QSize size = {800, 480}, TerminalPaneOptions options = {})
    {
        pane = new TerminalPane(*container, std::move(s), std::move(options), window.get());
        pane->setGeometry(QRect(QPoint(0, 0), size));
        pane->show();
        QCoreApplication::processEvents();
        pane->view()->flushFrame();
        return pane;
    }

    // The centre of a cell in the view's coordinates.
    QPoint cellCentre(int column, int screenRow) const
    {
        const QSizeF cell = pane->view()->cellSize();
        const QMargins pad = pane->view()->config().padding;
        return QPoint(static_cast<int>(pad.left() + (column + 0.5) * cell.width()),
                      static_cast<int>(pad.top() + (screenRow + 0.5) * cell.height()));
    }

    std::shared_ptr<ItemVault> vault = std::make_shared<ItemVault>();
    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::unique_ptr<state::ProviderContainer> container;
    std::shared_ptr<PaneSession> session = std::make_shared<PaneSession>();
    TerminalPane* pane = nullptr;
    int taps = 0;
};

} // namespace qm::test

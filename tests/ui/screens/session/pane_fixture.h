#pragma once

// A terminal pane over a session whose link state the test drives, in a kit window with the real
// provider graph (settings, device settings, keymap) over in-memory preferences.

#include "session_test_support.h"
#include "../../app/test_engine.h"
#include "ui/kit/kit_fixture.h"
#include "support/fake_terminal_session.h"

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

// A session whose link state the test drives; what the terminal sends is recorded (dropped unless
// connected, as a real session does).
class PaneSession final : public FakeTerminalSession {
public:
    explicit PaneSession(QString id = QStringLiteral("s-1")) : FakeTerminalSession(std::move(id))
    {
        ownTitle = QStringLiteral("driven");
    }
};

class PaneTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        setKitClipboard(clipboard);
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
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
    std::unique_ptr<providers::ProviderContainer> container;
    std::shared_ptr<PaneSession> session = std::make_shared<PaneSession>();
    TerminalPane* pane = nullptr;
    int taps = 0;
};

} // namespace qm::test

// The whole road through the real main window and the real engine in a temporary data folder,
// composed as the program composes it: welcome, local use, a new vault, every page of the rail and
// every library section (none empty), a host added in the library, a connection to the sshd
// fixture with real tmux, a command and its output on the terminal, the host linked into the
// session from its library menu, a folder made in the host's files pane, the shell's own control
// keys, a theme change, the narrow layout, the lock with the session running on, the unlock, and
// after quitting and starting again the same tmux session taken up from the rail. Each step leaves
// a screenshot ("road_screenshots/road_NN_*.png").

#include "core/contracts/vault_items.h"
#include "fake_session.h"
#include "support/db_servers.h"
#include "core/contracts/pwned_passwords.h"
#include "platform/memory_preferences.h"
#include "platform/platform_services.h"
#include "terminal/vterm_terminal_model.h"
#include "support/settle.h"
#include "support/sshd_server.h"
#include "support/vault_sessions.h"
#include "support/wait.h"
#include "support/real_engine.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/state/local_prefs.h"
#include "ui/app/main_window.h"
#include "ui/state/nav_state.h"
#include "ui/state/remembered_sessions.h"
#include "ui/state/settings_controller.h"
#include "ui/kit/qm_menu.h"
#include "ui/screens/vault/quick_unlock_controls.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/shell/rail_rows.h"
#include "ui/state/providers.h"
#include "ui/screens/files/files_pane.h"
#include "ui/screens/session/session_view.h"
#include "ui/screens/session/session_workspace.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/screens/vault/vault_onboarding_screen.h"
#include "ui/screens/common/vault_unlock_view.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/screens/parc/hosts_section.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/phone_session_pages.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_screen.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/state/browser_state.h"
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/platform/dialog_file_pickers.h"
#include "support/test_files.h"

#include <QAbstractAnimation>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");

// Breach checks stay on this machine: nothing is known to be breached.
class NoBreaches final : public PwnedPasswordChecker {
public:
    QCoro::Task<std::optional<qint64>> breachCount(QString) override { co_return std::optional<qint64>(0); }
};

class WholeRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        registerShippedFonts();
        prefs = std::make_shared<MemoryPreferences>();
        setAppPreferences([store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        setKitClipboard(std::make_shared<FakeClipboard>());
        start();
    }

    // The engine from the data folder and the window on it, as the program starts.
    void start()
    {
        if (realDialogs) {
            // The files pane's dialogs as the program's window opens them.
            EnginePlatform platform;
            platform.appSupportFolder = folder.path();
            platform.services = fake.services(folder.path());
            platform.services.filePickers = std::make_shared<DialogFilePickers>();
            services = test::waitForTask(realServices(platform));
        } else {
            services = test::realEngineIn(folder.path(), fake);
        }
        services.pwnedChecker = std::make_shared<NoBreaches>();
        // Release checks would ask the account server on the network: the update test has them,
        // and a test that needs the banner sets its release through `updates`.
        services.updates = updates;
        services.updateInstaller = updates ? updates->installer : nullptr;
        // The program's composition of the container; no tray, and quitting ends nothing but is
        // recorded.
        std::vector<providers::Override> overrides{
            engineProvider.overrideWithValue(services),
            desktopPlatformProvider.overrideWithValue(
                RealDesktopIntegration::Parts{nullptr, nullptr, nullptr, QString(), [this](int code) { exits.push_back(code); }}),
        };
        for (providers::Override& added : programOverrides()) {
            overrides.push_back(std::move(added));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->showRoot(*container);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The window and its engine go, as when the program has quit.
    void stop()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container->dispose();
        container.reset();
        services = EngineServices();
    }

    // The window once its transitions (page fades, the theme's blend) have ended, for looking at.
    void snap(const char* step)
    {
        test::waitUntil([&] {
            const auto animations = window->findChildren<QAbstractAnimation*>();
            return std::none_of(animations.begin(), animations.end(),
                                [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
        });
        const QDir out(QDir::current().filePath(QStringLiteral("road_screenshots")));
        out.mkpath(QStringLiteral("."));
        window->grab().save(out.filePath(QStringLiteral("road_%1_%2.png").arg(++shots, 2, 10, QLatin1Char('0')).arg(QLatin1String(step))));
    }

    void TearDown() override
    {
        QmToasts::dismiss();
        if (services.sessions) {
            test::waitForTask(services.sessions->closeAll());
        }
        if (!keptId.isEmpty()) {
            QProcess sh;
            sshd.startAsSessionUser(sh, QStringLiteral("tmux"),
                                    {QStringLiteral("-L"), QStringLiteral("quillmere"), QStringLiteral("kill-session"),
                                     QStringLiteral("-t"), QStringLiteral("qm-") + keptId});
            sh.waitForFinished(10000);
        }
        if (container) {
            stop();
        }
        setKitClipboard(nullptr);
    }

    // From the welcome page to the shell on a new vault of this computer only, as a new user goes.
    void createVault()
    {
        // Welcome: use it on this computer only.
        ASSERT_NE(shown(QStringLiteral("welcome-choice-local")), nullptr);
        snap("welcome");
        click(shown<QmInteractive>(QStringLiteral("welcome-choice-local")));
        auto* onboarding = qobject_cast<VaultOnboardingScreen*>(root()->front());
        ASSERT_NE(onboarding, nullptr);

        // A new vault: the password twice, the recovery key noted and one group typed back.
        type(QStringLiteral("onboarding-password"), kPassword);
        type(QStringLiteral("onboarding-confirm"), kPassword);
        snap("vault_password");
        click(shown<QmButton>(QStringLiteral("onboarding-create")));
        ASSERT_TRUE(test::waitUntil([&] { return onboarding->step() == VaultOnboardingScreen::Step::recovery; }, 30000));
        snap("recovery_key");
        click(shown(QStringLiteral("onboarding-saved")));
        click(shown<QmButton>(QStringLiteral("onboarding-continue")));
        ASSERT_EQ(onboarding->step(), VaultOnboardingScreen::Step::confirm);
        const QStringList groups = onboarding->recoveryKey().value_or(QString()).split(QLatin1Char('-'));
        type(QStringLiteral("onboarding-group"), groups.value(onboarding->groupNumber() - 1));
        ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
        click(shown<QmButton>(QStringLiteral("onboarding-done")));
        ASSERT_EQ(onboarding->step(), VaultOnboardingScreen::Step::quickUnlock);
        click(shown(QStringLiteral("onboarding-later")));
        ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{RootPage::Kind::shell}; }, 10000));
    }

    AppRoot* root() const { return window->findChild<AppRoot*>(); }
    AdaptiveShell* shell() const { return window->findChild<AdaptiveShell*>(); }
    // The keyboard is on a visible control of `where` (soon: focus moves on a later turn).
    bool focusIn(QWidget* where) const
    {
        return test::waitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return where != nullptr && focus != nullptr && focus->isVisible() && (focus == where || where->isAncestorOf(focus));
        }, 5000);
    }
    // Where the keyboard is, for a failure's message.
    static std::string focusName()
    {
        QStringList names;
        for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
            names.append(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        }
        return names.isEmpty() ? std::string("nowhere") : names.join(QStringLiteral(" < ")).toStdString();
    }
    // A page with something on it: it fills the workspace, holds controls the keyboard reaches and
    // draws more than its background (pages build and fade in: given a few seconds).
    void expectContent(QWidget* page, const char* what) const
    {
        ASSERT_NE(page, nullptr) << what;
        test::waitForAnimations(*window);
        int controls = 0;
        qsizetype colours = 0;
        const bool filled = test::waitUntil([&] {
            if (!page->isVisible() || page->width() < 300 || page->height() < 300) {
                return false;
            }
            controls = 0;
            for (const QWidget* w : page->findChildren<QWidget*>()) {
                if (w->isVisibleTo(page) && (w->focusPolicy() & Qt::TabFocus) != 0) {
                    ++controls;
                }
            }
            const QImage image = page->grab().toImage();
            QSet<QRgb> seen;
            for (int y = 0; y < image.height(); y += 3) {
                for (int x = 0; x < image.width(); x += 3) {
                    seen.insert(image.pixel(x, y));
                }
            }
            colours = seen.size();
            return controls > 0 && colours > 8;
        }, 5000);
        EXPECT_TRUE(filled) << what << ": " << controls << " controls, " << colours << " colours";
    }
    // The control of that name once it is on screen (pages come in through a short transition).
    template <class T = QWidget>
    T* shown(const QString& name) const
    {
        T* found = nullptr;
        test::waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                for (T* w : window->findChildren<T*>(name)) {
                    if (w->isVisible()) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            3000);
        return found;
    }
    // Connects to the host of that name from the command palette: Ctrl+K, its name, Enter; the new
    // host key is accepted in the shell's prompt. `view` is the session's terminal on screen.
    void connectFromPalette(const QString& label, QPointer<TerminalView>& view)
    {
        auto* shell = window->findChild<AdaptiveShell*>();
        ASSERT_NE(shell, nullptr);
        shell->setFocus();
        key(Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("palette-field")) != nullptr; }));
        ASSERT_TRUE(test::waitForAnimations(*window));
        QTest::keyClicks(QApplication::focusWidget(), label);
        QCoreApplication::processEvents();
        snap("palette");
        key(Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return shown<QmButton>(QStringLiteral("host-key-accept")) != nullptr; }, 30000));
        snap("host_key");
        click(shown<QmButton>(QStringLiteral("host-key-accept")));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto list = container->read(sessionsProvider);
                return !list.empty() && list.front()->link().value().state == LinkState::connected;
            },
            30000));
        ASSERT_TRUE(test::waitUntil([&] { return std::holds_alternative<SessionTarget>(container->read(navProvider).target); }));
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto* v : shell->sessionArea()->findChildren<TerminalView*>()) {
                if (v->isVisible()) {
                    view = v;
                }
            }
            return !view.isNull();
        }));
    }
    // After `action` the keyboard is on a visible control of `where` in this window, and unless a
    // sheet holds the keys, Ctrl+K there opens the palette (Escape closes it again).
    void expectKeyboardKept(const char* action, QWidget* where, bool palette) const
    {
        ASSERT_NE(where, nullptr) << action;
        test::waitForAnimations(*window);
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(focusIn(where)) << action << ": " << focusName();
        EXPECT_EQ(QApplication::focusWidget()->window(), window.get()) << action << ": " << focusName();
        if (!palette) {
            return;
        }
        key(Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("palette-field")) != nullptr; })) << action << ": no palette";
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] {
            const auto fields = window->findChildren<QWidget*>(QStringLiteral("palette-field"));
            return std::none_of(fields.begin(), fields.end(), [](const QWidget* w) { return w->isVisible(); });
        })) << action << ": the palette stays";
    }
    // A control tabbed to and pressed with Space (a click leaves the keyboard where it was).
    void press(QWidget* control) const
    {
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
        key(Qt::Key_Space);
    }
    void click(QWidget* widget) const
    {
        ASSERT_NE(widget, nullptr);
        // The control must be the one under the pointer (no transition or layer over it).
        ASSERT_TRUE(test::waitUntil([&] {
            QWidget* hit = window->childAt(widget->mapTo(window.get(), widget->rect().center()));
            return hit == widget || widget->isAncestorOf(hit);
        })) << widget->objectName().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void type(const QString& name, const QString& text) const
    {
        auto* field = shown<QmTextField>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->controller()->setText(text);
    }
    // Keys as the user presses them: to whatever has the focus.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(k), modifiers);
        QCoreApplication::processEvents();
    }

    // Answers the next file dialog with `path` typed into its name field, as the user would.
    static void answerFileDialog(const QString& path)
    {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, path] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog != nullptr && dialog->isVisible()) {
                    timer->deleteLater();
                    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                        name->setText(path);
                    }
                    static_cast<QDialog*>(dialog)->accept();
                    return;
                }
            }
        });
        timer->start();
    }
    // The explorer's row of that name, once listed.
    QWidget* explorerRow(const QString& name) const
    {
        QWidget* tree = shown(QStringLiteral("editor-tree"));
        for (QWidget* w : tree != nullptr ? tree->findChildren<QWidget*>() : QList<QWidget*>()) {
            if (w->isVisible() && w->accessibleName() == name) {
                return w;
            }
        }
        return nullptr;
    }
    // The text of the file open in front, where the keyboard types into it.
    QWidget* openedText() const
    {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->inherits("QsciScintillaBase") && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

    QTemporaryDir folder;
    bool realDialogs = false;
    test::SshdServer sshd{test::SshdServer::Options{true}};
    FakePlatform fake;
    std::shared_ptr<test::FakeUpdates> updates;
    std::shared_ptr<MemoryPreferences> prefs;
    EngineServices services;
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
    QString keptId;
    int shots = 0;
};

TEST_F(WholeRoad, WelcomeToAVaultToAHostToATerminalThroughTheLockAndBack)
{
    createVault();
    ASSERT_FALSE(HasFatalFailure());

    // The shell with the library in front.
    auto* shell = window->findChild<AdaptiveShell*>();
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shell->frontView() != nullptr && shell->frontView()->objectName() == "parc-screen"; }));

    // Past the cross-fade: a view coming in takes no clicks until it is in place.
    ASSERT_TRUE(test::waitUntil([&] { return !shell->frontView()->testAttribute(Qt::WA_TransparentForMouseEvents); }));
    ASSERT_TRUE(test::waitForAnimations(*window));

    snap("library");

    // Every page of the rail and every section of the library shows its own content, none an
    // empty page; the vault page holds the account section with its passkey sign-in.
    struct Page {
        const char* rail;
        const char* view;
    };
    const Page pages[] = {{"rail-editor", "editor-session-view"}, {"rail-data", "data-screen"},
                          {"rail-browser", "browser"},            {"rail-vault", "vault-screen"},
                          {"rail-account", "vault-screen"},       {"rail-settings", "settings-screen"},
                          {"rail-parc", "parc-screen"}};
    for (const Page& page : pages) {
        click(shown(QString::fromLatin1(page.rail)));
        ASSERT_TRUE(test::waitUntil([&] {
            QWidget* front = shell->frontView();
            return front != nullptr && front->objectName() == QLatin1String(page.view) &&
                   !front->testAttribute(Qt::WA_TransparentForMouseEvents);
        }, 10000)) << page.rail;
        expectContent(shell->frontView(), page.rail);
        if (QLatin1String(page.view) == QLatin1String("vault-screen")) {
            EXPECT_NE(shown(QStringLiteral("account-section")), nullptr);
            EXPECT_NE(shown(QStringLiteral("passkey-sign-in")), nullptr);
        }
        snap(page.rail);
    }
    for (const ParcSection section : {ParcSection::keychain, ParcSection::forwards, ParcSection::snippets,
                                      ParcSection::knownHosts, ParcSection::logs, ParcSection::hosts}) {
        container->notifier(navProvider).openParc(section);
        const QString name = QStringLiteral("library_") + enumNameQ(section);
        ASSERT_TRUE(test::waitUntil([&] {
            QWidget* front = shell->frontView();
            return front != nullptr && front->objectName() == QLatin1String("parc-screen") &&
                   container->read(navProvider).target == WorkspaceTarget(ParcTarget{section});
        })) << name.toStdString();
        test::waitForAnimations(*window);
        expectContent(shell->frontView(), name.toStdString().c_str());
        snap(name.toLatin1().constData());
    }
    ASSERT_TRUE(test::waitUntil([&] { return !shell->frontView()->testAttribute(Qt::WA_TransparentForMouseEvents); }));
    ASSERT_TRUE(test::waitForAnimations(*window));

    // The library: a new host with its address, port, user and password typed in the editor.
    click(shown(QStringLiteral("new-host")));
    ASSERT_NE(shown(QStringLiteral("host-editor-new")), nullptr);
    type(QStringLiteral("host-name"), QStringLiteral("roadhost"));
    type(QStringLiteral("host-path-address-0"), sshd.host());
    type(QStringLiteral("host-path-port-0"), QString::number(sshd.port()));
    auto* credentials = shown<QmSegmented<bool>>(QStringLiteral("host-credentials"));
    ASSERT_NE(credentials, nullptr);
    click(credentials->segment(1));
    type(QStringLiteral("host-user"), sshd.passwordUser());
    type(QStringLiteral("host-password"), sshd.password());
    snap("host_editor");
    click(shown(QStringLiteral("host-save")));
    ASSERT_TRUE(test::waitUntil([&] { return !services.vault->allOf<HostItem>().empty(); }, 10000));
    const auto stored = services.vault->allOf<HostItem>().front();
    EXPECT_EQ(stored->label, QStringLiteral("roadhost"));
    EXPECT_EQ(stored->address, sshd.host());
    EXPECT_EQ(stored->port, sshd.port());

    QPointer<TerminalView> view;
    connectFromPalette(QStringLiteral("roadhost"), view);
    ASSERT_FALSE(HasFatalFailure());
    const TerminalSessionPtr session = container->read(sessionsProvider).front();
    // Connected, the terminal has the keyboard without a click.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == view.data(); }, 10000));

    // Typed into the terminal until tmux has taken over; the answer appears on the screen.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            view->setFocus();
            QTest::keyClicks(view.data(), QStringLiteral("[ -n \"$TMUX\" ] && echo road-$((6*7))"));
            QTest::keyClick(view.data(), Qt::Key_Return);
            return test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("road-42")); }, 1500);
        },
        30000));
    snap("terminal");
    keptId = session->sessionId();

    // The library's host menu offers "Link to the current session" while this session runs, and
    // the engine's link manager takes the host into it.
    container->notifier(navProvider).openParc(ParcSection::hosts);
    HostsSection* hosts = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        hosts = window->findChild<HostsSection*>();
        return hosts != nullptr && hosts->isVisible();
    }, 10000));
    ASSERT_TRUE(test::waitForAnimations(*window));
    hosts->contextMenu(*stored, hosts->mapToGlobal(hosts->rect().center()));
    QmMenuList* menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (menu = window->findChild<QmMenuList*>()) != nullptr && menu->isVisible(); }));
    int linkItem = -1;
    for (int i = 0; i < menu->accessibleItemCount(); ++i) {
        if (menu->accessibleItem(i).name == QStringLiteral("Link to the current session")) {
            linkItem = i;
        }
    }
    ASSERT_GE(linkItem, 0);
    snap("host_menu");
    menu->pressAccessibleItem(linkItem);
    ASSERT_TRUE(test::waitUntil([&] { return !session->links().value().empty(); }, 30000));
    ASSERT_FALSE(session->links().value().front().targets.empty());
    EXPECT_EQ(session->links().value().front().targets.front().hostId, stored->id);
    container->notifier(navProvider).openSession(session->id());
    ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }, 10000));

    // The host's files beside the terminal: a folder made through the pane's dialog is listed.
    container->notifier(navProvider).toggleSftp();
    QPointer<FilesPane> files;
    ASSERT_TRUE(test::waitUntil([&] {
        // The workspace keys the pane by its session.
        files = window->findChild<FilesPane*>();
        return files && (files->listing() == FilesPane::Listing::list || files->listing() == FilesPane::Listing::empty);
    }, 30000)) << (files ? files->errorText().toStdString() : std::string("no files pane"));
    // Opened, the pane has the keyboard; after its dialog the keyboard is back in the pane.
    EXPECT_TRUE(focusIn(files)) << focusName();
    click(shown<QWidget>(QStringLiteral("files-new-folder")));
    type(QStringLiteral("entry-name"), QStringLiteral("road-folder"));
    click(shown<QWidget>(QStringLiteral("entry-name-ok")));
    EXPECT_TRUE(focusIn(files)) << focusName();
    ASSERT_TRUE(test::waitUntil([&] {
        if (!files || !files->folder().entries()) {
            return false;
        }
        const auto& listed = *files->folder().entries();
        return std::any_of(listed.begin(), listed.end(), [](const PaneSftpEntry& e) { return e.name == QLatin1String("road-folder"); });
    }, 30000));
    snap("files");
    container->notifier(navProvider).toggleSftp();
    ASSERT_TRUE(test::waitUntil([&] { return files.isNull() || !files->isVisible(); }, 10000));
    // Closed, the keyboard goes back to the terminal that had it before.
    EXPECT_TRUE(focusIn(view)) << focusName();

    // In the terminal, Control with a letter is the shell's: ^W erases a word (the session stays),
    // ^C interrupts; the action takes Shift added.
    view->setFocus();
    const auto typed = [&](const QString& text) {
        QTest::keyClicks(QApplication::focusWidget(), text);
        QCoreApplication::processEvents();
    };
    const auto shows = [&](const QString& text) {
        return test::waitUntil([&] { return session->terminal().allText().contains(text); }, 15000);
    };
    typed(QStringLiteral("echo kept-$((1+1)) dropped"));
    key(Qt::Key_W, Qt::ControlModifier);
    key(Qt::Key_Return);
    ASSERT_TRUE(shows(QStringLiteral("\nkept-2\n"))) << session->terminal().allText().toStdString();
    EXPECT_EQ(container->read(sessionsProvider).size(), 1u);
    typed(QStringLiteral("echo started-$((3*3)); sleep 600"));
    key(Qt::Key_Return);
    ASSERT_TRUE(shows(QStringLiteral("\nstarted-9")));
    key(Qt::Key_C, Qt::ControlModifier);
    typed(QStringLiteral("echo after-$((2+3))"));
    key(Qt::Key_Return);
    ASSERT_TRUE(shows(QStringLiteral("after-5"))) << session->terminal().allText().toStdString();
    // ^B is the prefix of the tmux the program started: ^B c opens its second window.
    key(Qt::Key_B, Qt::ControlModifier);
    typed(QStringLiteral("c"));
    ASSERT_TRUE(test::waitUntil([&] { return !session->terminal().allText().contains(QStringLiteral("after-5")); }, 15000));
    // The new window's shell may still be starting and drop what comes before its prompt: type
    // until its answer shows.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            typed(QStringLiteral("echo windows-$(tmux display -p '#{session_windows}')"));
            key(Qt::Key_Return);
            return test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("\nwindows-2")); }, 2000);
        },
        30000))
        << session->terminal().allText().toStdString();
    snap("control_keys");

    // A theme change reaches the open window, the terminal with it.
    const QColor lightPage = window->palette().color(QPalette::Window);
    test::waitForTask(container->notifier(settingsProvider).setTheme(QStringLiteral("fjord")));
    ASSERT_TRUE(test::waitUntil([&] { return window->palette().color(QPalette::Window) != lightPage; }, 5000));
    snap("theme_changed");
    EXPECT_LT(window->grab().toImage().pixelColor(view->mapTo(window.get(), QPoint(view->width() / 2, view->height() - 4))).lightness(), 80);

    // The settings page: a larger terminal font chosen there reaches the open terminal at once.
    const double cellHeight = view->cellSize().height();
    container->notifier(navProvider).openSettings();
    auto* fontSize = shown<QmSelectBase>(QStringLiteral("settings-terminal-font-size"));
    ASSERT_NE(fontSize, nullptr);
    EXPECT_NE(shown<QuickUnlockModeControl>(QStringLiteral("quick-unlock-mode")), nullptr);
    fontSize->activate();
    QmMenuList* sizes = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (sizes = window->findChild<QmMenuList*>()) != nullptr; }));
    sizes->pressAccessibleItem(7);
    ASSERT_TRUE(test::waitUntil([&] { return container->read(settingsProvider).terminalFontSize == 20.0; }));
    snap("settings");
    container->notifier(navProvider).openSession(session->id());
    ASSERT_TRUE(test::waitUntil([&] { return view->isVisible() && view->cellSize().height() > cellHeight; }, 10000));

    // Narrow: the session stays open and typing is not lost: it goes to the compose field that
    // the phone layout shows in composition mode (or to the terminal in direct input).
    window->resize(480, 800);
    const auto visibleTerminal = [&]() -> TerminalView* {
        for (auto* v : window->findChildren<TerminalView*>()) {
            if (v->isVisible()) {
                return v;
            }
        }
        return nullptr;
    };
    const auto typingReachesTheSession = [&] {
        QWidget* focus = QApplication::focusWidget();
        return visibleTerminal() != nullptr && focus != nullptr && focus->isVisible() &&
               (focus == visibleTerminal() || focus->objectName() == QLatin1String("compose-field"));
    };
    ASSERT_TRUE(test::waitUntil(typingReachesTheSession, 10000));
    snap("narrow");
    window->resize(1280, 800);
    ASSERT_TRUE(test::waitUntil([&] { return view->isVisible() && QApplication::focusWidget() == view.data(); }, 10000));
    // Ctrl+Shift+L: the unlock screen covers the shell while the session runs on.
    view->setFocus();
    QTest::keyClick(view.data(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return root()->page().covered; }, 10000));
    snap("locked");
    EXPECT_EQ(services.vault->status().value(), VaultStatus::locked);
    EXPECT_FALSE(shell->isVisible());
    EXPECT_NE(qobject_cast<VaultUnlockScreen*>(root()->front()), nullptr);
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    EXPECT_EQ(container->read(sessionsProvider).size(), 1u);
    // The password field has the keyboard, and shows it.
    EXPECT_TRUE(test::waitUntil([&] {
        auto* unlock = shown<QmTextField>(QStringLiteral("unlock-password"));
        return unlock != nullptr && unlock->isFieldFocused();
    }, 5000)) << focusName();

    // Unlock with the password: the same session and view, its output still there.
    type(QStringLiteral("unlock-password"), kPassword);
    auto* field = shown<QmTextField>(QStringLiteral("unlock-password"));
    ASSERT_NE(field, nullptr);
    field->focusEditor();
    key(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !root()->page().covered && shell->isVisible(); }, 30000));
    ASSERT_FALSE(view.isNull());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(container->read(sessionsProvider).front(), session);
    EXPECT_EQ(container->read(navProvider).activeSessionId(), session->id());
    EXPECT_TRUE(session->terminal().allText().contains(QStringLiteral("windows-2")));
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    // Unlocked, typing goes to the terminal again without a click.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == view.data(); }, 10000));
    snap("unlocked");

    // Quit from the tray's "Quit" as the program does, and start again on the same data folder.
    Subscription remembered = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());
    // The session is kept in tmux and no editor tab is unsaved: the quit gate asks nothing.
    test::waitForTask(container->read(desktopLifecycleProvider)->requestQuit(false));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("quit-dialog")), nullptr);
    EXPECT_EQ(exits, std::vector<int>{0});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenWritten());
    remembered = Subscription();
    stop();
    start();
    type(QStringLiteral("unlock-password"), kPassword);
    snap("restarted");
    shown<QmTextField>(QStringLiteral("unlock-password"))->focusEditor();
    key(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{RootPage::Kind::shell}; }, 30000));

    // The previous session's row takes up the same tmux session: its second window is still there.
    RememberedSessionRow* row = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto rows = window->findChildren<RememberedSessionRow*>();
        row = rows.size() == 1 && rows.front()->isVisible() ? rows.front() : nullptr;
        return row != nullptr;
    }, 10000));
    snap("previous_session");
    row->activate();
    TerminalSessionPtr resumed;
    const bool resumedConnected = test::waitUntil([&] {
        const auto open = container->read(sessionsProvider);
        resumed = open.empty() ? nullptr : open.front();
        return resumed != nullptr && resumed->link().value().state == LinkState::connected;
    }, 30000);
    snap("resuming");
    ASSERT_TRUE(resumedConnected) << (resumed ? resumed->terminal().allText().toStdString() : std::string("no session"));
    EXPECT_EQ(resumed->sessionId(), keptId);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == visibleTerminal(); }, 10000));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo again-$(tmux display -p '#{session_windows}')"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            return test::waitUntil([&] { return resumed->terminal().allText().contains(QStringLiteral("\nagain-2")); }, 1500);
        },
        30000))
        << resumed->terminal().allText().toStdString();
    snap("resumed");
}

// On a phone-sized window the editor, the databases and the browser come as pages pushed over the
// sessions tab, found from the palette by the words a user types; an editor session is in the
// session list. The keyboard follows each new page, and a language switch redraws what is shown.
TEST_F(WholeRoad, NarrowPagesFocusAndLanguage)
{
    createVault();
    ASSERT_FALSE(HasFatalFailure());
    auto* shell = window->findChild<AdaptiveShell*>();
    ASSERT_NE(shell, nullptr);
    // The library came in front: its first control has the keyboard, not the rail.
    EXPECT_TRUE(focusIn(shell->frontView())) << focusName();

    window->resize(420, 800);
    ASSERT_TRUE(test::waitUntil([&] { return shell->widthClass() == WidthClass::narrow; }));
    ASSERT_TRUE(test::waitForAnimations(*window));
    QWidget* phoneNav = window->findChild<QWidget*>(QStringLiteral("phone-nav"));
    ASSERT_NE(phoneNav, nullptr);
    // Back on the session list, the keyboard is on it and the bar is there again.
    const auto backToTheList = [&](QWidget* page) {
        click(page->findChild<QWidget*>(QStringLiteral("phone-back")));
        ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("phone-list")) != nullptr; }, 10000));
        EXPECT_TRUE(phoneNav->isVisible());
        EXPECT_TRUE(focusIn(shell->frontView())) << focusName();
    };
    const auto pushed = [&](const char* name, const char* view) -> QWidget* {
        QWidget* page = nullptr;
        const bool there = test::waitUntil([&] {
            page = shown(QString::fromLatin1(name));
            return page != nullptr && shell->frontView() == page;
        }, 10000);
        if (!there) {
            ADD_FAILURE() << name << " not shown";
            return nullptr;
        }
        EXPECT_NE(page->findChild<QWidget*>(QString::fromLatin1(view)), nullptr) << name;
        EXPECT_NE(shown(QStringLiteral("phone-back")), nullptr) << name;
        EXPECT_FALSE(phoneNav->isVisible()) << name;
        expectContent(page, name);
        EXPECT_TRUE(focusIn(page)) << name << ": " << focusName();
        return page;
    };

    struct Step {
        const char* typed;
        const char* page;
        const char* view;
    };
    const Step steps[] = {{"browser", "phone-browser", "browser"},
                          {"database", "phone-data", "data-screen"},
                          {"data", "phone-data", "data-screen"}};
    for (const Step& step : steps) {
        key(Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("palette-field")) != nullptr; }))
            << step.typed << ": " << focusName();
        ASSERT_TRUE(test::waitForAnimations(*window));
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(step.typed));
        QCoreApplication::processEvents();
        key(Qt::Key_Return);
        QWidget* page = pushed(step.page, step.view);
        ASSERT_NE(page, nullptr);
        snap(step.page);
        backToTheList(page);
        ASSERT_FALSE(HasFatalFailure());
    }

    // A folder of this computer in the editor: the editor page, then its row in the session list.
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    const EditorSessionPtr editor = test::waitForTask(openLocalFolderInEditor(window.get(), *container, project.path()));
    ASSERT_NE(editor, nullptr);
    QWidget* page = pushed("phone-editor", "editor-session-view");
    ASSERT_NE(page, nullptr);
    snap("phone-editor");
    backToTheList(page);
    ASSERT_FALSE(HasFatalFailure());
    PhoneEditorRow* row = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto rows = window->findChildren<PhoneEditorRow*>();
        row = rows.size() == 1 && rows.front()->isVisible() ? rows.front() : nullptr;
        return row != nullptr;
    }));
    EXPECT_EQ(row->session(), editor);
    snap("phone-sessions-editor");
    click(row);
    ASSERT_NE(pushed("phone-editor", "editor-session-view"), nullptr);
    // The same pages in a dark theme, for looking at.
    test::waitForTask(container->notifier(settingsProvider).setTheme(QStringLiteral("graphite")));
    snap("phone-editor-dark");
    container->notifier(navProvider).openBrowser();
    ASSERT_NE(pushed("phone-browser", "browser"), nullptr);
    snap("phone-browser-dark");
    container->notifier(navProvider).openData(std::nullopt);
    ASSERT_NE(pushed("phone-data", "data-screen"), nullptr);
    snap("phone-data-dark");
    container->notifier(navProvider).closePhoneSession();
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("phone-list")) != nullptr; }, 10000));
    snap("phone-sessions-editor-dark");

    // German, chosen on the settings page of the wide window: the page and the top bar's title
    // speak it at once, and the keyboard stays on the language row.
    window->resize(1280, 800);
    container->notifier(navProvider).openSettings();
    ASSERT_TRUE(test::waitUntil([&] { return shell->frontView() != nullptr && shell->frontView()->objectName() == "settings-screen"; }));
    ASSERT_TRUE(test::waitForAnimations(*window));
    auto* language = shown<QmSelectBase>(QStringLiteral("settings-language"));
    ASSERT_NE(language, nullptr);
    language->setFocus();
    const auto german = lookupAppLocalizations(localeForLanguageCode(QStringLiteral("de")));
    const auto english = lookupAppLocalizations(localeForLanguageCode(QStringLiteral("en")));
    const auto texts = [&](QWidget* under) {
        QStringList all;
        for (auto* label : under->findChildren<QmElidedLabel*>()) {
            if (label->isVisible()) {
                all.append(label->text());
            }
        }
        return all;
    };
    ASSERT_TRUE(texts(shell->frontView()).contains(english->settingsSecurity()));
    test::waitForTask(container->notifier(settingsProvider).setLocale(QStringLiteral("de")));
    ASSERT_TRUE(test::waitUntil([&] {
        QWidget* front = shell->frontView();
        return front != nullptr && texts(front).contains(german->settingsSecurity());
    }, 5000)) << texts(shell->frontView()).join(u'|').toStdString();
    EXPECT_FALSE(texts(shell->frontView()).contains(english->settingsSecurity()));
    auto* title = shown<QmElidedLabel>(QStringLiteral("top-bar-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), german->navSettings());
    EXPECT_TRUE(focusIn(shown(QStringLiteral("settings-language")))) << focusName();
    for (const QSize size : {QSize(1280, 800), QSize(820, 760), QSize(420, 800)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        snap(QStringLiteral("german_%1").arg(size.width()).toLatin1().constData());
    }

    // Ctrl+W in the browser closes the tab and leaves the keyboard in the browser, not on the top
    // bar's search field.
    window->resize(1280, 800);
    container->notifier(navProvider).openBrowser();
    ASSERT_TRUE(test::waitUntil([&] { return shell->frontView() != nullptr && shell->frontView()->objectName() == "browser"; }, 10000));
    test::waitForTask(openBrowserPage(*container, QStringLiteral("about:blank")));
    test::waitForTask(openBrowserPage(*container, QStringLiteral("about:blank")));
    ASSERT_TRUE(test::waitForAnimations(*window));
    auto* address = shown<QmTextField>(QStringLiteral("browser-address"));
    ASSERT_NE(address, nullptr);
    address->focusEditor();
    ASSERT_TRUE(focusIn(shell->frontView())) << focusName();
    const size_t open = container->notifier(browserTabsProvider).state().pages.size();
    ASSERT_GE(open, 2u);
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return container->notifier(browserTabsProvider).state().pages.size() == open - 1; }, 5000))
        << open << " tabs, then " << container->notifier(browserTabsProvider).state().pages.size() << "; " << focusName();
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(focusIn(shell->frontView())) << focusName();
    EXPECT_NE(QApplication::focusWidget()->objectName(), QStringLiteral("command-field")) << focusName();
}

// After the actions a user takes every day the keyboard is somewhere in the window, on the new
// thing or back on what opened it, so the shell's keys still work: "Later" on the update banner,
// a new key generated in the keychain, Connect and Test on a database connection, a host's file
// opened from its files pane into the editor.
TEST_F(WholeRoad, TheKeyboardStaysInTheWindowAfterCommonActions)
{
    // The banner's release comes from the update checks, set here by the test.
    updates = std::make_shared<test::FakeUpdates>();
    stop();
    start();
    createVault();
    ASSERT_FALSE(HasFatalFailure());
    auto* shell = window->findChild<AdaptiveShell*>();
    ASSERT_NE(shell, nullptr);
    test::DbServer db(DbEngine::mariadb);
    QString dbError;
    ASSERT_TRUE(db.start(dbError)) << dbError.toStdString();
    const DbConnectionItem connection = db.item();
    test::waitForTask(services.vault->upsert(VaultItem(connection)));

    const auto front = [shell] { return shell->frontView(); };
    struct Step {
        const char* action;
        std::function<void()> act;
        // Where the keyboard should be after it.
        std::function<QWidget*()> where;
        // Ctrl+K opens the palette there: not while a sheet is open over the page.
        bool palette = true;
    };
    const std::vector<Step> steps{
        {"later on the update banner, from the keyboard",
         [&] {
             updates->setBanner(test::release(QStringLiteral("9.1.0")));
             press(shown(QStringLiteral("update-banner-later")));
             ASSERT_EQ(updates->snoozes, 1);
             ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("update-banner")) == nullptr; }));
         },
         front},
        {"the key generation sheet opened",
         [&] {
             container->notifier(navProvider).openParc(ParcSection::keychain);
             ASSERT_TRUE(test::waitForAnimations(*window));
             click(shown(QStringLiteral("keychain-new-key")));
             ASSERT_NE(shown(QStringLiteral("generate-key-sheet")), nullptr);
         },
         [&] { return shown(QStringLiteral("generate-key-sheet")); }, false},
        {"a key generated",
         [&] {
             type(QStringLiteral("generate-key-name"), QStringLiteral("road key"));
             click(shown(QStringLiteral("generate-key-run")));
             ASSERT_TRUE(test::waitUntil([&] { return !services.vault->allOf<SshKeyItem>().empty(); }, 30000));
             ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("generate-key-sheet")) == nullptr; }, 10000));
         },
         front},
        {"connect on a database, from the keyboard",
         [&] {
             container->notifier(navProvider).openData(connection.id);
             ASSERT_TRUE(test::waitForAnimations(*window));
             press(shown(QStringLiteral("data-connect")));
             ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("data-disconnect")) != nullptr; }, 30000));
         },
         front},
        {"the connection editor opened",
         [&] {
             click(shown(QStringLiteral("data-edit")));
             ASSERT_NE(shown(QStringLiteral("db-editor")), nullptr);
         },
         [&] { return shown(QStringLiteral("db-label")); }, false},
        {"test on a database connection, from the keyboard",
         [&] {
             press(shown(QStringLiteral("db-test")));
             ASSERT_TRUE(test::waitUntil([&] {
                 auto* message = shown<QmClampedLabel>(QStringLiteral("db-test-message"));
                 return message != nullptr && !message->text().isEmpty();
             }, 30000));
         },
         // Back on the button that ran it.
         [&] { return shown(QStringLiteral("db-test")); }, false},
        {"the connection editor closed",
         [&] {
             click(shown(QStringLiteral("db-cancel")));
             ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("db-editor")) == nullptr; }, 10000));
         },
         front},
        {"a file of the host opened from its files pane",
         [&] {
             QProcess sh;
             sshd.startAsSessionUser(sh, QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo road > road-file.txt; echo other > road-other.txt")});
             ASSERT_TRUE(sh.waitForFinished(10000));
             // Signed in with the fixture's password.
             HostItem host = test::fixtureHost(sshd, services.vault->newId(), QStringLiteral("filehost"), std::nullopt);
             host.username = sshd.passwordUser();
             host.password = sshd.password();
             test::waitForTask(services.vault->upsert(VaultItem(host)));
             QPointer<TerminalView> view;
             connectFromPalette(host.label, view);
             ASSERT_FALSE(HasFatalFailure());
             container->notifier(navProvider).toggleSftp();
             std::optional<PaneSftpEntry> file;
             ASSERT_TRUE(test::waitUntil([&] {
                 auto* files = window->findChild<FilesPane*>();
                 if (files == nullptr || !files->folder().entries()) {
                     return false;
                 }
                 for (const PaneSftpEntry& entry : *files->folder().entries()) {
                     if (entry.name == QLatin1String("road-file.txt")) {
                         file = entry;
                     }
                 }
                 return file.has_value();
             }, 30000));
             // As a double click or Enter on its row.
             test::waitForTask(window->findChild<FilesPane*>()->actions().activate(*file));
             ASSERT_TRUE(test::waitUntil([&] {
                 return front() != nullptr && front()->objectName() == QLatin1String("editor-session-view");
             }, 30000));
         },
         // On the opened file's text, not on the editor's way back to the terminal.
         [&] { return openedText(); }},
        {"the explorer hidden and shown again from its toggle: on the toggle each time",
         [&] {
             const auto screen = [&]() -> EditorScreen* {
                 for (EditorScreen* shownScreen : window->findChildren<EditorScreen*>()) {
                     if (shownScreen->isVisible()) {
                         return shownScreen;
                     }
                 }
                 return nullptr;
             };
             ASSERT_NE(screen(), nullptr);
             // Hidden and shown at least once each, ending shown.
             const int presses = screen()->treeShown() ? 2 : 3;
             for (int pressed = 0; pressed < presses; ++pressed) {
                 const bool before = screen()->treeShown();
                 press(shown(QStringLiteral("editor-tree-toggle")));
                 ASSERT_TRUE(test::waitUntil([&] { return screen() != nullptr && screen()->treeShown() != before; })) << before;
                 ASSERT_TRUE(test::waitUntil([&] {
                     QWidget* focus = QApplication::focusWidget();
                     return focus != nullptr && focus->isVisible() && focus->objectName() == QLatin1String("editor-tree-toggle");
                 })) << before << ": " << focusName();
             }
             ASSERT_TRUE(screen()->treeShown());
         },
         [&] { return shown(QStringLiteral("editor-tree-toggle")); }},
        {"another file opened from the explorer with a click: on its text",
         [&] {
             QWidget* row = nullptr;
             ASSERT_TRUE(test::waitUntil([&] { return (row = explorerRow(QStringLiteral("road-other.txt"))) != nullptr; }, 10000));
             click(row);
             ASSERT_TRUE(test::waitUntil([&] {
                 QWidget* text = openedText();
                 return text != nullptr && text->objectName().endsWith(QLatin1String("road-other.txt")) && text->hasFocus();
             }, 10000)) << focusName();
         },
         [&] { return openedText(); }},
    };
    for (const Step& step : steps) {
        step.act();
        ASSERT_FALSE(HasFatalFailure()) << step.action;
        expectKeyboardKept(step.action, step.where(), step.palette);
        snap(QString::fromLatin1(step.action).replace(u' ', u'_').toLatin1().constData());
    }
}

// After file dialogs and the steps that make or open something, the keyboard is on what the
// step made or opened, or back on the control that opened the dialog, in an active window whose
// shortcuts work: a key imported, a host saved, a file uploaded through the files pane's dialog, a
// local folder opened in the editor through the folder dialog, a file opened from its explorer
// (and saved with Ctrl+S).
TEST_F(WholeRoad, TheKeyboardLandsOnWhatAStepMadeAndComesBackFromFileDialogs)
{
    realDialogs = true;
    stop();
    start();
    createVault();
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString upload = local.filePath(QStringLiteral("upload-me.txt"));
    const QString notes = local.filePath(QStringLiteral("notes.txt"));
    test::writeFile(upload, QByteArrayLiteral("up\n"));
    test::writeFile(notes, QByteArrayLiteral("notes\n"));
    HostItem host = test::fixtureHost(sshd, services.vault->newId(), QStringLiteral("dialoghost"), std::nullopt);
    host.username = sshd.passwordUser();
    host.password = sshd.password();
    test::waitForTask(services.vault->upsert(VaultItem(host)));

    const auto list = [&](const char* name) { return shown<QmDenseListBase>(QString::fromLatin1(name)); };
    // The row the list's keyboard is on: the one the step made.
    const auto onRow = [&](const char* name, const QString& id) {
        QmDenseListBase* rows = list(name);
        return rows != nullptr && rows->hasFocus() && rows->cursorId() == id;
    };
    struct Step {
        const char* action;
        std::function<void()> act;
        std::function<QWidget*()> where;
    };
    const std::vector<Step> steps{
        {"a key imported: on its row",
         [&] {
             container->notifier(navProvider).openParc(ParcSection::keychain);
             ASSERT_TRUE(test::waitForAnimations(*window));
             click(shown(QStringLiteral("keychain-import")));
             ASSERT_NE(shown(QStringLiteral("import-key-sheet")), nullptr);
             type(QStringLiteral("import-key-name"), QStringLiteral("imported key"));
             type(QStringLiteral("import-key-text"), sshd.clientPrivateKey());
             click(shown(QStringLiteral("import-key-run")));
             ASSERT_TRUE(test::waitUntil([&] { return !services.vault->allOf<SshKeyItem>().empty(); }, 30000));
             ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("import-key-sheet")) == nullptr; }, 10000));
             const QString id = services.vault->allOf<SshKeyItem>().front()->id;
             ASSERT_TRUE(test::waitUntil([&] { return onRow("keychain-keys", id); })) << focusName();
         },
         [&] { return list("keychain-keys"); }},
        {"a new host saved: on its row, where Down moves between rows",
         [&] {
             container->notifier(navProvider).openParc(ParcSection::hosts);
             ASSERT_TRUE(test::waitForAnimations(*window));
             click(shown(QStringLiteral("new-host")));
             ASSERT_NE(shown(QStringLiteral("host-editor-new")), nullptr);
             type(QStringLiteral("host-name"), QStringLiteral("aaa saved host"));
             type(QStringLiteral("host-path-address-0"), QStringLiteral("192.0.2.7"));
             press(shown(QStringLiteral("host-save")));
             QString id;
             ASSERT_TRUE(test::waitUntil([&] {
                 for (const auto& stored : services.vault->allOf<HostItem>()) {
                     id = stored->label == QLatin1String("aaa saved host") ? stored->id : id;
                 }
                 return !id.isEmpty();
             }, 10000));
             ASSERT_TRUE(test::waitUntil([&] { return onRow("hosts-list", id); })) << focusName();
             key(Qt::Key_Down);
             EXPECT_TRUE(onRow("hosts-list", host.id)) << "Down goes to the next row: " << focusName();
         },
         [&] { return list("hosts-list"); }},
        {"a file uploaded through the files pane's dialog: back on Upload",
         [&] {
             QPointer<TerminalView> view;
             connectFromPalette(host.label, view);
             ASSERT_FALSE(HasFatalFailure());
             container->notifier(navProvider).toggleSftp();
             ASSERT_TRUE(test::waitUntil([&] {
                 auto* files = window->findChild<FilesPane*>();
                 return files != nullptr && files->folder().entries().has_value() && shown(QStringLiteral("files-upload")) != nullptr;
             }, 30000));
             answerFileDialog(upload);
             press(shown(QStringLiteral("files-upload")));
             ASSERT_TRUE(test::waitUntil([&] {
                 const auto entries = window->findChild<FilesPane*>()->folder().entries();
                 return entries && std::any_of(entries->begin(), entries->end(),
                                               [](const PaneSftpEntry& e) { return e.name == QLatin1String("upload-me.txt"); });
             }, 30000));
         },
         [&] { return shown(QStringLiteral("files-upload")); }},
        {"a local folder opened in the editor through the folder dialog",
         [&] {
             container->notifier(navProvider).openEditor(std::nullopt);
             ASSERT_TRUE(test::waitForAnimations(*window));
             answerFileDialog(local.path());
             press(shown(QStringLiteral("editor-source-local")));
             ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("editor-tree")) != nullptr; }, 30000));
         },
         [&] { return shell()->frontView(); }},
        {"a file opened from the explorer: on its text, and Ctrl+S saves it",
         [&] {
             QWidget* row = nullptr;
             ASSERT_TRUE(test::waitUntil([&] { return (row = explorerRow(QStringLiteral("notes.txt"))) != nullptr; }, 10000));
             row->setFocus(Qt::TabFocusReason);
             key(Qt::Key_Return);
             ASSERT_TRUE(test::waitUntil([&] { return openedText() != nullptr && openedText()->hasFocus(); }, 10000)) << focusName();
             key(Qt::Key_End, Qt::ControlModifier);
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
             key(Qt::Key_S, Qt::ControlModifier);
             ASSERT_TRUE(test::waitUntil([&] { return test::readText(notes).contains(QStringLiteral("typed")); }, 10000))
                 << test::readText(notes).toStdString();
         },
         [&] { return openedText(); }},
    };
    for (const Step& step : steps) {
        step.act();
        ASSERT_FALSE(HasFatalFailure()) << step.action;
        expectKeyboardKept(step.action, step.where(), true);
        EXPECT_NE(QApplication::focusWidget()->objectName(), QStringLiteral("command-field")) << step.action;
        snap(QString::fromLatin1(step.action).replace(u' ', u'_').replace(u':', u'_').toLatin1().constData());
    }
}

} // namespace
} // namespace qm

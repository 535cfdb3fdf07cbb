// The road a blind user takes, read through the real AT-SPI bus as a screen reader reads it:
// welcome, the vault steps, the library with two hosts, the host editor, a key sheet, the
// palette, a confirmation, the lock screen and a local terminal. Passwords are typed key by key,
// and no event or text query may carry what was typed; errors and toasts must be heard. `run_atspi_road.sh` starts the display, a private session bus and
// the accessibility bus around this test; without them it is skipped.
#include "core/contracts/pwned_passwords.h"
#include "support/english.h"
#include "l10n/app_locales.h"
#include "platform/memory_preferences.h"
#include "platform/platform_services.h"
#include "support/program_composition.h"
#include "support/settle.h"
#include "support/sshd_server.h"
#include "support/wait.h"
#include "support/real_engine.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/main_window.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/screens/data/db_connection_editor.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/files/files_pane.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/state/nav_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/parc/host_editor.h"
#include "ui/screens/parc/hosts_section.h"
#include "ui/screens/parc/key_sheets.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/screens/vault/vault_onboarding_screen.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/shell/command_palette.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/startup_providers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qm {
namespace {

using Step = VaultOnboardingScreen::Step;

// Every run of four of its characters mixes a lower-case letter, a digit and a capital, as no
// text of the screens does (a recovery key group is capitals and digits): a passphrase of words
// matched the screens' own texts ("ery " of "battery" in "recovery key") whenever one was
// announced while it was typed.
const QString kStrong = QStringLiteral("q7Zv3Kx9Wm2Pj8Rt");

using test::en;

class NoBreaches : public PwnedPasswordChecker {
public:
    QCoro::Task<std::optional<qint64>> breachCount(QString) override { co_return std::optional<qint64>(0); }
};

// One node of the tree or one event, as the reader reports it.
struct Node {
    QString role;
    QString name;
    QString description;
    QStringList states;
    QRect box;
    QString type;  // events only
    QString data;  // the text or value an event carries
    int detail1 = 0;

    bool has(const char* state) const { return states.contains(QLatin1String(state)); }
    std::string show() const
    {
        return QStringLiteral("%1 \"%2\" [%3] at %4,%5 %6x%7")
            .arg(role, name, states.join(u','))
            .arg(box.x())
            .arg(box.y())
            .arg(box.width())
            .arg(box.height())
            .toStdString();
    }
};

Node nodeOf(const QJsonObject& o)
{
    Node n;
    n.role = o.value(u"role").toString();
    n.name = o.value(u"name").toString();
    n.description = o.value(u"description").toString();
    for (const auto& s : o.value(u"states").toArray()) {
        n.states.append(s.toString());
    }
    const QJsonArray b = o.value(u"box").toArray();
    n.box = QRect(b.at(0).toInt(), b.at(1).toInt(), b.at(2).toInt(), b.at(3).toInt());
    n.type = o.value(u"type").toString();
    n.data = o.value(u"data").toVariant().toString();
    n.detail1 = o.value(u"detail1").toInt();
    return n;
}

// The pyatspi reader, a process of its own: the program answers its calls from the event loop,
// so every wait here runs the loop.
class AtspiReader {
public:
    ~AtspiReader()
    {
        if (process_.state() != QProcess::NotRunning) {
            ask({{"cmd", "quit"}});
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

    bool start()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QM_ATSPI_READER)});
        if (!process_.waitForStarted(10000)) {
            return false;
        }
        return answer().value(u"ready").toBool();
    }

    QJsonObject ask(const QJsonObject& command)
    {
        process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return answer();
    }

    std::vector<Node> tree()
    {
        std::vector<Node> out;
        for (const auto& n : ask({{"cmd", "tree"}}).value(u"nodes").toArray()) {
            out.push_back(nodeOf(n.toObject()));
        }
        return out;
    }

    // The events heard since the last call.
    std::vector<Node> events()
    {
        std::vector<Node> out;
        for (const auto& n : ask({{"cmd", "events"}}).value(u"events").toArray()) {
            out.push_back(nodeOf(n.toObject()));
        }
        return out;
    }

    // Reads events until none has come for half a second; whether that happened within 60 s.
    bool drain()
    {
        QDeadlineTimer quiet(500);
        return test::waitUntil(
            [&] {
                if (!events().empty()) {
                    quiet.setRemainingTime(500);
                }
                return quiet.hasExpired();
            },
            60000);
    }

    // The focused node with what its text interface says ("said": every query's answer).
    QJsonObject focused() { return ask({{"cmd", "focused"}}); }

    // Waits until an event that `match` accepts is heard; returns it.
    std::optional<Node> waitForEvent(const std::function<bool(const Node&)>& match, int timeoutMs = 8000)
    {
        std::optional<Node> found;
        test::waitUntil(
            [&] {
                for (const Node& e : events()) {
                    if (!found && match(e)) {
                        found = e;
                    }
                }
                return found.has_value();
            },
            timeoutMs);
        return found;
    }

private:
    QJsonObject answer()
    {
        const bool got = test::waitUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                                         30000);
        if (!got || !process_.canReadLine()) {
            return {{"ok", false}, {"error", "no answer from the reader"}};
        }
        return QJsonDocument::fromJson(process_.readLine()).object();
    }

    QProcess process_;
};

// Whether any run of four characters of `secret` is in `said`.
bool carriesSecret(const QString& said, const QString& secret)
{
    for (qsizetype i = 0; i + 4 <= secret.size(); ++i) {
        if (said.contains(secret.mid(i, 4))) {
            return true;
        }
    }
    return false;
}

bool isFocusEvent(const Node& e)
{
    return e.type.startsWith(QLatin1String("focus:")) ||
           (e.type.startsWith(QLatin1String("object:state-changed:focused")) && e.has("focused"));
}

bool namesItem(const Node& e, const QString& name)
{
    return (isFocusEvent(e) || e.type.startsWith(QLatin1String("object:active-descendant-changed"))) &&
           e.name.contains(name);
}

class AtspiRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QM_ATSPI_ROAD") != QLatin1String("1")) {
            GTEST_SKIP() << "needs the AT-SPI bus: run through run_atspi_road.sh";
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the AT-SPI bridge needs a display";
        registerShippedFonts();
        prefs = std::make_shared<MemoryPreferences>();
        setAppPreferences([store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        clipboard = std::make_shared<FakeClipboard>();
        setKitClipboard(clipboard);
        services = test::realEngineIn(folder.path(), fake);
        services.pwnedChecker = std::make_shared<NoBreaches>();
        std::vector<providers::Override> overrides{engineProvider.overrideWithValue(services)};
        if (composed) {
            // As the program composes it (the files pane, the editor, the console's code view).
            overrides = test::composedAsTheProgram(std::move(overrides));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        window = std::make_unique<MainWindow>();
        window->resize(1400, 860);
        window->showRoot(*container);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // No window manager runs on the virtual display: the window takes the input focus itself.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
        ASSERT_TRUE(reader.start());
        const QJsonObject attached = reader.ask({{"cmd", "attach"}, {"pid", QCoreApplication::applicationPid()}});
        ASSERT_TRUE(attached.value(u"ok").toBool()) << attached.value(u"error").toString().toStdString();
    }

    void TearDown() override
    {
        QmToasts::dismiss();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (container) {
            container->dispose();
        }
        setKitClipboard(nullptr);
    }

    // Keeps the toast on screen until it is dismissed: reading the whole tree over the bus can
    // take longer than the toast's four seconds. Whether its timer was found.
    static bool holdToast()
    {
        bool held = false;
        for (QTimer* timer : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
            if (timer->isActive() && timer->isSingleShot() && timer->interval() == QmToasts::durationMs) {
                timer->stop();
                held = true;
            }
        }
        return held;
    }

    template <class T = QWidget>
    T* named(const QString& name) const
    {
        return window->findChild<T*>(name);
    }
    void settle() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::waitForAnimations(*window);
    }
    static void key(int k, Qt::KeyboardModifiers mods = {})
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
        QCoreApplication::processEvents();
    }

    // Every focusable node has a role of a control and a name; every text field has a name.
    void checkTree(const char* screen)
    {
        settle();
        const std::vector<Node> nodes = reader.tree();
        ASSERT_FALSE(nodes.empty()) << screen;
        int focusable = 0;
        for (const Node& n : nodes) {
            const bool text = n.role == QLatin1String("text") || n.role == QLatin1String("password text") ||
                              n.role == QLatin1String("entry");
            if (text) {
                EXPECT_FALSE(n.name.isEmpty()) << screen << ": a text field without a name";
            }
            if (!n.has("focusable") || !n.has("showing")) {
                continue;
            }
            ++focusable;
            EXPECT_NE(n.role, QStringLiteral("filler")) << screen << ": " << n.show();
            EXPECT_NE(n.role, QStringLiteral("panel")) << screen << ": " << n.show();
            EXPECT_FALSE(n.name.isEmpty()) << screen << ": " << n.show();
        }
        EXPECT_GT(focusable, 0) << screen;
        lastTree = nodes;
    }
    bool treeHas(const QString& role, const QString& name) const
    {
        return std::any_of(lastTree.begin(), lastTree.end(),
                           [&](const Node& n) { return n.role == role && n.name.contains(name); });
    }

    // Types `secret` key by key into the focused field, as a user does, and checks what the reader
    // was sent: the field is a password field, its text events carry only the mask, and neither an
    // event nor any text query of it holds a run of the typed characters.
    void typeSecret(const QString& secret, const char* where)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << where;
        reader.events();
        for (const QChar c : secret) {
            QTest::keyClicks(target, QString(c));
            QCoreApplication::processEvents();
        }
        // The reader has heard the last key once the caret stands after it.
        std::vector<Node> heard;
        const bool done = test::waitUntil(
            [&] {
                for (Node& e : reader.events()) {
                    heard.push_back(std::move(e));
                }
                return std::any_of(heard.begin(), heard.end(), [&](const Node& e) {
                    return e.type.startsWith(QLatin1String("object:text-caret-moved")) &&
                           e.detail1 == secret.size();
                });
            },
            5000);
        EXPECT_TRUE(done) << where << ": the caret was not heard after the last key";
        int typed = 0;
        for (const Node& e : heard) {
            EXPECT_FALSE(carriesSecret(e.data + e.name + e.description, secret))
                << where << ": " << e.type.toStdString() << " carries " << e.data.toStdString();
            if (e.type.startsWith(QLatin1String("object:text-changed:insert"))) {
                EXPECT_EQ(e.role, QStringLiteral("password text")) << where << ": " << e.show();
                for (const QChar c : e.data) {
                    EXPECT_FALSE(c.isLetterOrNumber()) << where << ": a typed character in " << e.show();
                }
                ++typed;
            }
        }
        EXPECT_GT(typed, 0) << where << ": typing is heard, as bullets";
        // Typing renames nothing that keeps its name (the field's Reveal, Copy and Paste, the
        // strength meter between two levels): a name is sent only when it changes. The reader
        // reads each name when it hears the event, so the meter's four levels may all read as
        // the last one.
        QStringList named;
        for (const Node& e : heard) {
            if (!e.type.startsWith(QLatin1String("object:property-change:accessible-name"))) {
                continue;
            }
            EXPECT_NE(e.role, QStringLiteral("push button")) << where << ": renamed while typing: " << e.show();
            named.append(e.role + QLatin1Char(' ') + e.name);
        }
        EXPECT_LE(named.size(), 4) << where << ": " << named.join(u'|').toStdString();
        const QJsonObject node = reader.focused();
        ASSERT_TRUE(node.value(u"ok").toBool()) << where << node.value(u"error").toString().toStdString();
        EXPECT_EQ(node.value(u"role").toString(), QStringLiteral("password text")) << where;
        for (const auto& said : node.value(u"said").toArray()) {
            EXPECT_FALSE(carriesSecret(said.toString(), secret)) << where << ": a text query answers "
                                                                 << said.toString().toStdString();
            for (const QChar c : said.toString()) {
                EXPECT_FALSE(c.isLetterOrNumber()) << where << ": " << said.toString().toStdString();
            }
        }
    }

    // Presses Tab until focus comes back to where it started (or `most` stops); the names heard.
    QStringList tabWalk(int most = 40)
    {
        reader.events();
        QStringList heard;
        QWidget* start = QApplication::focusWidget();
        for (int i = 0; i < most; ++i) {
            QWidget* before = QApplication::focusWidget();
            key(Qt::Key_Tab);
            // Focus moves once the key has gone through; then the event of this stop is awaited
            // (a late one of the stop before does not count).
            test::waitUntil([&] { return QApplication::focusWidget() != before; }, 2000);
            QAccessibleInterface* now = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            const QString expected = now != nullptr ? now->text(QAccessible::Name) : QString();
            const std::optional<Node> focus =
                reader.waitForEvent([&](const Node& e) { return isFocusEvent(e) && e.name == expected; });
            EXPECT_TRUE(focus.has_value()) << "Tab " << i << " moved focus unheard, to "
                                           << (QApplication::focusWidget() != nullptr
                                                   ? QApplication::focusWidget()->metaObject()->className()
                                                   : "nothing")
                                           << " \"" << expected.toStdString() << "\"";
            if (!focus) {
                break;
            }
            EXPECT_FALSE(focus->name.isEmpty()) << "a blank Tab stop: " << focus->show();
            EXPECT_NE(focus->role, QStringLiteral("filler")) << focus->show();
            heard.append(focus->name);
            if (QApplication::focusWidget() == start) {
                break;
            }
        }
        return heard;
    }

    bool composed = false;
    QTemporaryDir folder;
    FakePlatform fake;
    std::shared_ptr<MemoryPreferences> prefs;
    std::shared_ptr<FakeClipboard> clipboard;
    EngineServices services;
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<MainWindow> window;
    AtspiReader reader;
    std::vector<Node> lastTree;
};

TEST_F(AtspiRoadTest, EveryScreenOfTheRoadIsSpoken)
{
    // Welcome.
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("welcome-choice-local")) != nullptr; }));
    checkTree("welcome");
    EXPECT_TRUE(treeHas(QStringLiteral("frame"), QString())) << "the window is a frame";
    auto* local = named<QmInteractive>(QStringLiteral("welcome-choice-local"));
    local->setFocus(Qt::TabFocusReason);
    const QStringList welcomeStops = tabWalk();
    EXPECT_FALSE(welcomeStops.isEmpty());
    local->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(local->hasFocus());
    QTest::keyClick(local, Qt::Key_Space);
    settle();

    // The password step: named fields, and an error that reaches the tree as an alert.
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<VaultOnboardingScreen*>() != nullptr; }));
    auto* screen = window->findChild<VaultOnboardingScreen*>();
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("onboarding-password")) != nullptr; }));
    auto* password = named<QmTextField>(QStringLiteral("onboarding-password"));
    auto* confirm = named<QmTextField>(QStringLiteral("onboarding-confirm"));
    ASSERT_NE(confirm, nullptr);
    checkTree("password step");
    password->focusEditor();
    typeSecret(kStrong, "the new master password");
    confirm->controller()->setText(QString());
    reader.events();
    QTest::mouseClick(named(QStringLiteral("onboarding-create")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(confirm->hasError());
    checkTree("password step with an error");
    EXPECT_TRUE(treeHas(QStringLiteral("notification"), en().vaultPasswordMismatch()))
        << "the error is a notification in the tree";
    const std::optional<Node> shown = reader.waitForEvent([](const Node& e) {
        return e.type.startsWith(QLatin1String("object:state-changed:showing")) && e.role == QLatin1String("notification") &&
               e.name == en().vaultPasswordMismatch();
    });
    EXPECT_TRUE(shown.has_value()) << "the error is announced as it shows";

    confirm->focusEditor();
    typeSecret(kStrong, "its confirmation");
    key(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return screen->step() == Step::recovery; }, 20000));
    settle();

    // The recovery step: the tick before Continue.
    checkTree("recovery step");
    auto* saved = named<QmCheckbox>(QStringLiteral("onboarding-saved"));
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(treeHas(QStringLiteral("check box"), en().vaultRecoverySavedCheck()));
    saved->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(saved->hasFocus());
    QTest::keyClick(saved, Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return saved->value(); }));
    named(QStringLiteral("onboarding-saved"))->setFocus(Qt::TabFocusReason);
    const QStringList recoveryStops = tabWalk();
    ASSERT_FALSE(recoveryStops.isEmpty());
    EXPECT_EQ(recoveryStops.first(), en().actionContinue()) << recoveryStops.join(u'|').toStdString();
    QTest::mouseClick(named(QStringLiteral("onboarding-continue")), Qt::LeftButton);
    settle();
    ASSERT_EQ(screen->step(), Step::confirm);

    checkTree("confirm step");
    const QStringList groups = screen->recoveryKey().value_or(QString()).split(QLatin1Char('-'));
    named<QmTextField>(QStringLiteral("onboarding-group"))->controller()->setText(groups.value(screen->groupNumber() - 1));
    ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
    QTest::mouseClick(named(QStringLiteral("onboarding-done")), Qt::LeftButton);
    settle();
    ASSERT_EQ(screen->step(), Step::quickUnlock);
    checkTree("quick unlock step");
    EXPECT_TRUE(std::any_of(lastTree.begin(), lastTree.end(), [](const Node& n) {
        return n.name == en().vaultQuickUnlock() && n.description == en().vaultQuickUnlockOnboardingBody();
    })) << "the step is read by its title and instructions";
    reader.events();
    QTest::mouseClick(named(QStringLiteral("onboarding-enable")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<HostsSection*>() != nullptr; }, 10000));
    // The toast that ends the flow is heard once, after the page change: no focus event follows
    // it, which would cut it off.
    {
        std::vector<Node> burst;
        const auto isToast = [](const Node& e) {
            return e.type.startsWith(QLatin1String("object:state-changed:showing")) && e.detail1 == 1 &&
                   e.role == QLatin1String("notification") && e.name == en().vaultQuickUnlockEnabled();
        };
        EXPECT_TRUE(test::waitUntil(
            [&] {
                for (Node& e : reader.events()) {
                    burst.push_back(std::move(e));
                }
                return std::any_of(burst.begin(), burst.end(), isToast);
            },
            10000))
            << "the toast after the vault's creation is never heard";
        QTest::qWait(1000);
        for (Node& e : reader.events()) {
            burst.push_back(std::move(e));
        }
        const auto toast = std::find_if(burst.begin(), burst.end(), isToast);
        EXPECT_EQ(std::count_if(burst.begin(), burst.end(), isToast), 1);
        EXPECT_TRUE(std::any_of(burst.begin(), toast, isFocusEvent)) << "heard before the shell took the keyboard";
        for (auto it = toast; it != burst.end(); ++it) {
            EXPECT_FALSE(isFocusEvent(*it)) << "a focus event after the toast cuts it off: " << it->show();
        }
    }

    // A toast is a notification, heard as it shows.
    reader.events();
    QmToasts::show(window.get(), en().vaultUnlocked());
    ASSERT_TRUE(holdToast());
    EXPECT_TRUE(reader.waitForEvent([](const Node& e) {
        return e.type.startsWith(QLatin1String("object:state-changed:showing")) && e.detail1 == 1 &&
               e.role == QLatin1String("notification") && e.name == en().vaultUnlocked();
    })) << "the toast is announced";
    checkTree("library with a toast");
    EXPECT_TRUE(treeHas(QStringLiteral("notification"), en().vaultUnlocked()));
    QmToasts::dismiss();

    // The library with two hosts: arrowing the list names each host.
    for (const auto& [label, address] : {std::pair{QStringLiteral("alpha"), QStringLiteral("10.0.0.5")},
                                         std::pair{QStringLiteral("bravo"), QStringLiteral("10.0.0.6")}}) {
        HostItem host;
        host.id = services.vault->newId();
        host.label = label;
        host.address = address;
        host.port = 22;
        test::waitForTask(services.vault->upsert(VaultItem(host)));
    }
    auto* section = window->findChild<HostsSection*>();
    ASSERT_TRUE(test::waitUntil([&] { return section->list()->accessibleItemCount() >= 2; }));
    checkTree("library");
    EXPECT_TRUE(treeHas(QStringLiteral("list"), QString()));
    section->list()->setFocus(Qt::TabFocusReason);
    reader.events();
    key(Qt::Key_Down);
    EXPECT_TRUE(reader.waitForEvent([](const Node& e) { return namesItem(e, QStringLiteral("alpha")); }))
        << "arrowing the list names the host";
    key(Qt::Key_Down);
    EXPECT_TRUE(reader.waitForEvent([](const Node& e) { return namesItem(e, QStringLiteral("bravo")); }));

    // Its context menu from the keyboard; arrowing the menu names each entry.
    key(Qt::Key_Menu);
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QmMenuList*>() != nullptr; }));
    auto* menu = window->findChild<QmMenuList*>();
    ASSERT_TRUE(test::waitUntil([&] { return menu->hasFocus(); }));
    checkTree("host menu");
    reader.events();
    key(Qt::Key_Down);
    const QString first = menu->accessibleItem(0).name;
    EXPECT_TRUE(reader.waitForEvent([&](const Node& e) { return namesItem(e, first); }))
        << "arrowing the menu names " << first.toStdString();
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QmMenuList*>() == nullptr || !menu->isVisible(); }));
    settle();

    // The host editor (the wide library opens it beside the list): Address and Port before Save.
    ASSERT_TRUE(test::waitUntil([&] { return section->editor() != nullptr; }));
    HostEditor* editor = section->editor();
    settle();
    checkTree("host editor");
    auto* nameField = editor->findChild<QmTextField*>();
    ASSERT_NE(nameField, nullptr);
    nameField->focusEditor();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" prod"));
    settle();

    const QStringList editorStops = tabWalk(60);
    const auto at = [&](const QString& name) { return editorStops.indexOf(name); };
    ASSERT_GE(at(en().actionSave()), 0) << editorStops.join(u'|').toStdString();
    ASSERT_GE(at(en().fieldAddress()), 0) << editorStops.join(u'|').toStdString();
    EXPECT_LT(at(en().fieldAddress()), at(en().actionSave())) << editorStops.join(u'|').toStdString();
    EXPECT_LT(at(en().fieldPort()), at(en().actionSave())) << editorStops.join(u'|').toStdString();

    ASSERT_NE(editor->passwordField(), nullptr);
    editor->passwordField()->focusEditor();
    typeSecret(QStringLiteral("Tr0ub4dor&3xQ"), "the host's password");

    // A confirmation is a dialog read by its question.
    auto confirmTask = confirmQm(window.get(), en().actionCancel(), en().actionDelete(), QStringLiteral("Delete alpha?"),
                                 QStringLiteral("This cannot be undone."));
    checkTree("confirmation");
    EXPECT_TRUE(treeHas(QStringLiteral("dialog"), QStringLiteral("Delete alpha?")));
    key(Qt::Key_Escape);
    EXPECT_FALSE(test::waitForTask(std::move(confirmTask)));
    settle();

    // A key sheet.
    auto sheetTask = showGenerateKeySheet(window.get(), *container, QmSheetSide::right);
    settle();
    checkTree("key sheet");
    EXPECT_TRUE(std::any_of(lastTree.begin(), lastTree.end(),
                            [](const Node& n) { return n.role == QLatin1String("dialog") && !n.name.isEmpty(); }));
    for (QmRoute* route : window->findChildren<QmRoute*>()) {
        route->pop();
    }
    EXPECT_EQ(test::waitForTask(std::move(sheetTask)), nullptr);
    settle();

    // The palette: arrowing names the row Enter would run.
    CommandPaletteRoute* palette = openCommandPalette(window.get(), *container);
    ASSERT_NE(palette, nullptr);
    settle();
    checkTree("palette");
    EXPECT_TRUE(treeHas(QStringLiteral("dialog"), en().commandPlaceholder()));
    EXPECT_TRUE(treeHas(QStringLiteral("list"), en().commandPlaceholder())) << "the results are a list";
    ASSERT_GE(palette->palette()->rows().size(), 2u);
    const QString second = palette->palette()->rows()[1].title;
    palette->palette()->field()->focusEditor();
    reader.events();
    key(Qt::Key_Down);
    std::vector<Node> arrowed;
    EXPECT_TRUE(test::waitUntil([&] {
        for (Node& e : reader.events()) {
            arrowed.push_back(std::move(e));
        }
        return std::any_of(arrowed.begin(), arrowed.end(), [&](const Node& e) { return namesItem(e, second); });
    })) << "arrowing the palette names " << second.toStdString();
    for (const Node& e : arrowed) {
        EXPECT_FALSE(e.type.contains(QLatin1String("accessible-description"))) << "a description change: " << e.show();
    }
    key(Qt::Key_Escape);
    settle();

    // The lock screen: the password typed to open the vault again (no quick unlock opens it first).
    test::waitForTask(services.vault->setQuickUnlockMode(QuickUnlockMode::off));
    test::waitForTask(services.vault->lock());
    QPointer<QmTextField> unlock;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            settle();
            unlock = named<QmTextField>(QStringLiteral("unlock-password"));
            return unlock != nullptr && unlock->isVisible();
        },
        10000));
    checkTree("lock screen");
    ASSERT_NE(unlock, nullptr);
    // A wrong password is heard as an error.
    unlock->focusEditor();
    typeSecret(QStringLiteral("Zq7Xv9Kw2Jm4"), "a wrong password");
    key(Qt::Key_Return);
    EXPECT_TRUE(reader.waitForEvent(
        [](const Node& e) {
            return e.type.startsWith(QLatin1String("object:state-changed:showing")) && e.detail1 == 1 &&
                   e.role == QLatin1String("notification") && e.name == en().vaultUnlockWrongPassword();
        },
        20000))
        << "the wrong password is announced";
    unlock->controller()->setText(QString());
    unlock->focusEditor();
    typeSecret(kStrong, "the lock screen's password");
    key(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return services.vault->status().value() == VaultStatus::unlocked; }, 20000));

    // A local terminal, read as a terminal: named, its leaving keys told, new output heard as
    // inserted text and its screen read line by line.
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    TerminalView* term = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            term = window->findChild<TerminalView*>();
            return term != nullptr && term->isVisible();
        },
        20000));
    term->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return term->hasFocus(); }));
    ASSERT_TRUE(test::waitUntil([&] { return term->model() != nullptr && !term->model()->allText().trimmed().isEmpty(); },
                                20000))
        << "no prompt";
    // Opening the session changed hundreds of nodes, and the reader asks the program about each
    // event it hears: the output's events would queue behind them.
    ASSERT_TRUE(reader.drain());
    QTest::keyClicks(term, QStringLiteral("echo road-$((6*7))"));
    QTest::keyClick(term, Qt::Key_Return);
    // The shell's output may come in more than one piece, each heard as an insertion of its own.
    QString inserted;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const Node& e : reader.events()) {
                if (e.type.startsWith(QLatin1String("object:text-changed:insert")) && e.role == QLatin1String("terminal")) {
                    inserted += e.data;
                }
            }
            return inserted.contains(QStringLiteral("road-42"));
        },
        15000))
        << "the output is heard: " << inserted.toStdString();
    const QJsonObject termNode = reader.focused();
    EXPECT_EQ(termNode.value(u"role").toString(), QStringLiteral("terminal"));
    EXPECT_FALSE(termNode.value(u"name").toString().isEmpty());
    EXPECT_TRUE(termNode.value(u"description").toString().contains(QStringLiteral("Ctrl")))
        << termNode.value(u"description").toString().toStdString();
    QStringList termLines;
    for (const auto& line : termNode.value(u"lines").toArray()) {
        termLines << line.toString();
    }
    EXPECT_TRUE(std::any_of(termLines.begin(), termLines.end(),
                            [](const QString& line) { return line.trimmed() == QLatin1String("road-42"); }))
        << termLines.join(u'|').toStdString();
}

// The pages beyond the first road, composed as the program composes them: the settings page with
// an AI provider's key typed into its dialog, the data screen with a connection's password typed
// into its editor, and the editor on a folder of this computer.
class AtspiRoadPagesTest : public AtspiRoadTest {
protected:
    AtspiRoadPagesTest() { composed = true; }

    // A new vault of this computer only, through the welcome and the vault steps.
    void createVault()
    {
        ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("welcome-choice-local")) != nullptr; }));
        named<QmInteractive>(QStringLiteral("welcome-choice-local"))->activate();
        ASSERT_TRUE(test::waitUntil([&] { return window->findChild<VaultOnboardingScreen*>() != nullptr; }));
        auto* screen = window->findChild<VaultOnboardingScreen*>();
        ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("onboarding-password")) != nullptr; }));
        named<QmTextField>(QStringLiteral("onboarding-password"))->controller()->setText(kStrong);
        named<QmTextField>(QStringLiteral("onboarding-confirm"))->controller()->setText(kStrong);
        named<QmInteractive>(QStringLiteral("onboarding-create"))->activate();
        ASSERT_TRUE(test::waitUntil([&] { return screen->step() == Step::recovery; }, 20000));
        settle();
        named<QmInteractive>(QStringLiteral("onboarding-saved"))->activate();
        named<QmInteractive>(QStringLiteral("onboarding-continue"))->activate();
        settle();
        const QStringList groups = screen->recoveryKey().value_or(QString()).split(QLatin1Char('-'));
        named<QmTextField>(QStringLiteral("onboarding-group"))->controller()->setText(groups.value(screen->groupNumber() - 1));
        ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
        named<QmInteractive>(QStringLiteral("onboarding-done"))->activate();
        settle();
        named<QmInteractive>(QStringLiteral("onboarding-later"))->activate();
        ASSERT_TRUE(test::waitUntil([&] { return window->findChild<HostsSection*>() != nullptr; }, 10000));
        settle();
    }

    // The shown control of that name, once it is there.
    template <class T = QWidget>
    T* shown(const QString& name)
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
            8000);
        return found;
    }
};

TEST_F(AtspiRoadPagesTest, SettingsDataAndEditorAreSpokenAndTypedSecretsStayUnsaid)
{
    createVault();
    ASSERT_FALSE(HasFatalFailure());

    // The settings page: buttons of one label are told apart by what they act on.
    container->notifier(navProvider).openSettings();
    ASSERT_NE(shown(QStringLiteral("settings-screen")), nullptr);
    auto* setKey = shown<QmInteractive>(QStringLiteral("integration-ai-anthropic-set"));
    ASSERT_NE(setKey, nullptr);
    checkTree("settings page");
    const auto described = [&](const QString& name, const QString& description) {
        return std::any_of(lastTree.begin(), lastTree.end(),
                           [&](const Node& n) { return n.name == name && n.description == description; });
    };
    EXPECT_TRUE(described(en().integrationsAddKey(), QStringLiteral("Anthropic (Claude Code)")));
    EXPECT_TRUE(described(en().integrationsAddKey(), QStringLiteral("Z.ai (GLM)")));
    EXPECT_TRUE(described(en().githubConnect(), QStringLiteral("GitHub")));
    // A provider's key typed into its dialog is never said.
    setKey->activate();
    auto* keyField = shown<QmTextField>(QStringLiteral("ai-key"));
    ASSERT_NE(keyField, nullptr);
    settle();
    checkTree("AI key dialog");
    keyField->focusEditor();
    typeSecret(QStringLiteral("sk-ant-Zq7Xv9Kw2Jm4Lp"), "an AI provider's key");
    named<QmInteractive>(QStringLiteral("ai-key-cancel"))->activate();
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("ai-key-dialog")) == nullptr; }));
    settle();

    // The data screen and a new connection's editor, its password typed.
    container->notifier(navProvider).openData(std::nullopt);
    auto* empty = shown<QmEmptyState>(QStringLiteral("data-empty"));
    ASSERT_NE(empty, nullptr);
    checkTree("data screen");
    ASSERT_NE(empty->primaryButton(), nullptr);
    empty->primaryButton()->activate();
    auto* dbPassword = shown<QmTextField>(QStringLiteral("db-password"));
    ASSERT_NE(dbPassword, nullptr);
    settle();
    checkTree("connection editor");
    dbPassword->focusEditor();
    typeSecret(QStringLiteral("Pg5Wq8Lr3Tz6Nb"), "a database password");
    named<QmInteractive>(QStringLiteral("db-cancel"))->activate();
    settle();

    // The editor on a folder of this computer.
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    QFile file(project.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("road\n");
    file.close();
    const EditorSessionPtr editor = test::waitForTask(openLocalFolderInEditor(window.get(), *container, project.path()));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(shown(QStringLiteral("editor-session-view")), nullptr);
    checkTree("editor");
}

// A connected terminal on the sshd fixture with real tmux, its output heard, and the host's files
// beside it.
TEST_F(AtspiRoadPagesTest, AConnectedTerminalAndItsFilesAreSpoken)
{
    test::SshdServer sshd{test::SshdServer::Options{true}};
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    createVault();
    ASSERT_FALSE(HasFatalFailure());
    HostItem host;
    host.id = services.vault->newId();
    host.label = QStringLiteral("roadhost");
    host.address = sshd.host();
    host.port = sshd.port();
    host.username = sshd.passwordUser();
    host.password = sshd.password();
    test::waitForTask(services.vault->upsert(VaultItem(host)));

    // Connected from the palette, the new host key accepted.
    window->findChild<AdaptiveShell*>()->setFocus();
    key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_NE(shown(QStringLiteral("palette-field")), nullptr);
    settle();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("roadhost"));
    QCoreApplication::processEvents();
    key(Qt::Key_Return);
    auto* accept = shown<QmInteractive>(QStringLiteral("host-key-accept"));
    ASSERT_TRUE(test::waitUntil([&] { return (accept = shown<QmInteractive>(QStringLiteral("host-key-accept"))) != nullptr; }, 30000));
    settle();
    checkTree("host key prompt");
    accept->activate();
    TerminalSessionPtr session;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto list = container->read(sessionsProvider);
            session = list.empty() ? nullptr : list.front();
            return session != nullptr && session->link().value().state == LinkState::connected;
        },
        30000));
    const QString kept = session->sessionId();
    TerminalView* term = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto* v : window->findChildren<TerminalView*>()) {
            term = v->isVisible() ? v : term;
        }
        return term != nullptr && term->hasFocus();
    }, 10000)) << "the terminal has the keyboard once connected";
    checkTree("connected terminal");

    // Typed until tmux has taken over; the answer is heard as the terminal's inserted text.
    std::vector<Node> output;
    const auto heard = [&] {
        for (Node& e : reader.events()) {
            output.push_back(std::move(e));
        }
        return std::any_of(output.begin(), output.end(), [](const Node& e) {
            return e.type.startsWith(QLatin1String("object:text-changed:insert")) && e.role == QLatin1String("terminal") &&
                   e.data.contains(QStringLiteral("road-42"));
        });
    };
    reader.events();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            QTest::keyClicks(term, QStringLiteral("[ -n \"$TMUX\" ] && echo road-$((6*7))"));
            QTest::keyClick(term, Qt::Key_Return);
            return test::waitUntil(heard, 2000);
        },
        30000))
        << "the output is heard";

    // The host's files beside it: the pane has the keyboard, and its controls are named.
    container->notifier(navProvider).toggleSftp();
    QPointer<FilesPane> files;
    ASSERT_TRUE(test::waitUntil([&] {
        files = window->findChild<FilesPane*>();
        return files && (files->listing() == FilesPane::Listing::list || files->listing() == FilesPane::Listing::empty);
    }, 30000));
    ASSERT_TRUE(test::waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return files && focus != nullptr && files->isAncestorOf(focus);
    }));
    checkTree("files pane");
    // Tab goes through the pane's controls and on to the terminal, which is heard as one.
    reader.events();
    std::vector<Node> walked;
    bool inTerminal = false;
    for (int i = 0; i < 40 && !inTerminal; ++i) {
        QWidget* before = QApplication::focusWidget();
        key(Qt::Key_Tab);
        test::waitUntil([&] { return QApplication::focusWidget() != before; }, 2000);
        inTerminal = QApplication::focusWidget() == term;
    }
    ASSERT_TRUE(inTerminal) << "Tab from the files pane reaches the terminal";
    const bool terminalHeard = test::waitUntil([&] {
        for (Node& e : reader.events()) {
            walked.push_back(std::move(e));
        }
        return std::any_of(walked.begin(), walked.end(),
                           [](const Node& e) { return isFocusEvent(e) && e.role == QLatin1String("terminal"); });
    });
    QStringList focusEvents;
    for (const Node& e : walked) {
        if (isFocusEvent(e)) {
            focusEvents << e.role + QLatin1Char(' ') + e.name;
        }
    }
    EXPECT_TRUE(terminalHeard) << focusEvents.join(u'|').toStdString();

    test::waitForTask(services.sessions->closeAll());
    QProcess sh;
    sshd.startAsSessionUser(sh, QStringLiteral("tmux"),
                            {QStringLiteral("-L"), QStringLiteral("quillmere"), QStringLiteral("kill-session"),
                             QStringLiteral("-t"), QStringLiteral("qm-") + kept});
    sh.waitForFinished(10000);
}

} // namespace
} // namespace qm

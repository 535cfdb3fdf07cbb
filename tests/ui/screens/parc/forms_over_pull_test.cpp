// The library's forms on a device that syncs: a form opens on an item, another device changes the
// item and this device pulls that version (during its run or before the save), then the user saves
// the form. Three devices on the fake account server, through the real account service: the
// user's edit and the other device's version are both there on every device, and the form says so.

#include "../../../api/account_test_device.h"
#include "parc_fixture.h"
#include "parc_panel_fixture.h"

#include "core/group_ops.h"
#include "support/english.h"
#include "ui/screens/parc/groups_screens.h"
#include "ui/screens/parc/parc_panel.h"
#include "ui/screens/parc/snippet_editor.h"
#include "ui/screens/parc/snippets_section.h"
#include "ui/kit/qm_toasts.h"
#include "vault/codecs.h"

#include <map>

namespace qm::test {
namespace {

// Gives the edits a fixed order that doesn't depend on the real clock: the desk stores the first
// version at 0, the laptop changes it at 10 and the desk saves its form at 20, so the desk's edit
// is the newest.
UtcTime at(int seconds)
{
    return *parseIsoTime(u"2026-03-01T10:00:00Z") + std::chrono::seconds(seconds);
}

// Where the save falls against the desk's own sync. With afterTheRun the vault already holds the
// laptop's version when the form is saved; with duringThePush the save starts inside a request of
// a run that is still going.
enum class SaveAt { afterTheRun, duringThePush };

// The name becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct Case {
    const char* name;
    VaultItemType form;
    SaveAt saveAt;
};

class FormsOverPullTest : public ParcVaultTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        // The base set-up is called past ParcVaultTest's own, because the vault here is device
        // a's. The order matters: the account is joined first, then a's vault is taken, then the
        // container is built on it, so that forms and sync work on the same vault.
        KitTest::SetUp();
        window->resize(1200, 800);
        joinOneAccount(a, {&b, &c});
        vault = a.vault;
        makeContainer(bundleWith(vault));
    }

    void TearDown() override
    {
        // The hook captures locals of the test body by reference, so it must not stay set once the
        // body has ended.
        server.onRequest = nullptr;
        // Both are QPointers: if deleting the section already takes the shown panel with it, the
        // second delete gets null and does nothing.
        delete snippets.data();
        delete shown.data();
        ParcVaultTest::TearDown();
    }

    static void sync(TestDevice& device) { syncIdle(device); }

    // Opens the form of the item as the vault holds it now, the way the user does.
    void openForm(VaultItemType form)
    {
        switch (form) {
        case VaultItemType::host:
            openSection(WidthClass::wide, {1200, 800});
            section->openEditor(*vault->byId<HostItem>(kId));
            editor = qobject_cast<HostEditor*>(panel.data());
            ASSERT_NE(editor, nullptr);
            break;
        case VaultItemType::snippet: {
            snippets = new SnippetsSection(*container, columnPanel(window, shown), window.get());
            snippets->setGeometry(0, 0, 840, window->height());
            snippets->show();
            snippets->open(*vault->byId<SnippetItem>(kId));
            ASSERT_NE(qobject_cast<SnippetEditor*>(shown.data()), nullptr);
            break;
        }
        default:
            // The group form hands its result back through this task, which is kept until
            // startSave() takes it.
            groupEditing.emplace(showGroupEditor(window.get(), *container, *vault->byId<GroupItem>(kId)));
            ASSERT_TRUE(waitForAnimations(*window));
            ASSERT_NE(window->findChild<GroupEditor*>(QStringLiteral("group-editor")), nullptr);
            break;
        }
    }

    // The user types the new label into the open form.
    void typeLabel(VaultItemType form, const QString& label)
    {
        QmTextField* field = nullptr;
        switch (form) {
        case VaultItemType::host:
            field = editor->nameField();
            break;
        case VaultItemType::snippet:
            field = qobject_cast<SnippetEditor*>(shown.data())->labelField();
            break;
        default:
            field = window->findChild<GroupEditor*>(QStringLiteral("group-editor"))->nameField();
            break;
        }
        // Replaces the whole text, so "first" becomes "desk's" and not "firstdesk's".
        field->controller()->setText(label);
    }

    // Saves the form; the task ends once the save is stored.
    QCoro::Task<> startSave(VaultItemType form)
    {
        switch (form) {
        case VaultItemType::host:
            return editor->save();
        case VaultItemType::snippet:
            return qobject_cast<SnippetEditor*>(shown.data())->saveNow();
        default:
            break;
        }
        // Nothing is awaited from this call: the end of the group's save shows through the task
        // that opened the form, so that task is wrapped and returned in its place.
        window->findChild<GroupEditor*>(QStringLiteral("group-editor"))->save();
        // The task is a parameter and not a capture, because a coroutine keeps its parameters in
        // its own frame, while captures would die with the temporary lambda.
        return [](QCoro::Task<std::optional<GroupItem>> editing) -> QCoro::Task<> {
            co_await editing;
        }(std::move(*std::exchange(groupEditing, std::nullopt)));
    }

    static inline const QString kId = QStringLiteral("90000000-0000-4000-8000-0000000000e5");
    // Declared before the devices, which are built on it and so must be destroyed before it.
    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    TestDevice b{server, QStringLiteral("laptop")};
    TestDevice c{server, QStringLiteral("tablet")};
    QPointer<SnippetsSection> snippets;
    QPointer<QWidget> shown;
    std::optional<QCoro::Task<std::optional<GroupItem>>> groupEditing;
};

TEST_P(FormsOverPullTest, SavingKeepsTheOtherDevicesVersionAndSaysSo)
{
    const Case& param = GetParam();
    a.vaultNow = at(0);
    waitForTask(a.vault->upsert(labelledItem(param.form, kId, QStringLiteral("first"))));
    sync(a);
    sync(b);
    sync(c);

    openForm(param.form);
    typeLabel(param.form, QStringLiteral("desk's"));

    b.vaultNow = at(10);
    // Same id, new label: both devices have now changed one item starting from the same stored
    // version.
    waitForTask(b.vault->upsert(VaultItemCopies::withIdAndLabel(*b.vault->find(kId), kId, QStringLiteral("laptop's"))));
    sync(b);

    a.vaultNow = at(20);
    if (param.saveAt == SaveAt::afterTheRun) {
        sync(a);
        // Makes sure the pull has really happened: the vault says "laptop's" while the open form
        // still holds "desk's".
        ASSERT_EQ(VaultItemCodec::labelOf(*a.vault->find(kId)), QStringLiteral("laptop's"));
        waitForTask(startSave(param.form));
    } else {
        // Another change of the desk's (of a kind no form here edits), so that its run pushes after
        // it has pulled.
        waitForTask(a.vault->upsert(
            labelledItem(VaultItemType::identity, QStringLiteral("90000000-0000-4000-8000-0000000000f6"), QStringLiteral("x"))));
        std::optional<QCoro::Task<>> saving;
        server.onRequest = [&](const FakeAccountRequest& request) {
            // Only the first push starts the save. Without the check on saving, a later POST,
            // perhaps the save's own, would start it again.
            if (!saving && request.method == "POST" && request.path == QLatin1String("/vault/items")) {
                saving.emplace(startSave(param.form));
            }
        };
        sync(a);
        server.onRequest = nullptr;
        ASSERT_TRUE(saving);
        // The hook only starts the save; it is waited for here, after the run has returned.
        waitForTask(std::move(*saving));
    }
    const QString copy = QStringLiteral("laptop's") + kConflictSuffix;
    ASSERT_TRUE(waitUntil([] { return QmToasts::current() != nullptr; }, 2000));
    EXPECT_EQ(QmToasts::current()->accessibleName(), en().editKeptOtherVersion(copy));

    // One pass is not enough for every order: what a later device pushes in the first pass reaches
    // an earlier one only in the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (TestDevice* device : {&a, &b, &c}) {
            sync(*device);
        }
    }
    // Each version must be there exactly once: a lost one would be missing from the map, a copy
    // made twice would count 2. The original id keeps the user's edit, and the laptop's version
    // lives on under the suffixed label.
    const std::map<QString, int> expected{{QStringLiteral("desk's"), 1}, {copy, 1}};
    for (TestDevice* device : {&a, &b, &c}) {
        EXPECT_EQ(labelCounts(*device, param.form), expected) << device->name.toStdString();
        ASSERT_TRUE(device->vault->find(kId)) << device->name.toStdString();
        EXPECT_EQ(VaultItemCodec::labelOf(*device->vault->find(kId)), QStringLiteral("desk's")) << device->name.toStdString();
    }
}

// The last argument turns a case into a readable name, such as
// Forms/FormsOverPullTest.SavingKeepsTheOtherDevicesVersionAndSaysSo/HostAfterTheRun.
INSTANTIATE_TEST_SUITE_P(Forms, FormsOverPullTest,
                         ::testing::Values(Case{"HostAfterTheRun", VaultItemType::host, SaveAt::afterTheRun},
                                           Case{"HostDuringThePush", VaultItemType::host, SaveAt::duringThePush},
                                           Case{"SnippetAfterTheRun", VaultItemType::snippet, SaveAt::afterTheRun},
                                           Case{"SnippetDuringThePush", VaultItemType::snippet, SaveAt::duringThePush},
                                           Case{"GroupAfterTheRun", VaultItemType::group, SaveAt::afterTheRun}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qm::test

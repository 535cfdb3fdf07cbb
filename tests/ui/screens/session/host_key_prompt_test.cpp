/*
 * Drives the host key prompt in both of its forms: a first contact, and a key that differs from
 * the pinned one. Two tests go through showHostKeyPrompt(), which returns a task that yields true
 * for accept and false for refuse; they find the view in the window, act on it with keys and
 * clicks, then wait for the task. The others check the host label and the button layout directly
 * on HostKeyPromptView. The helpers firstContact() and changedKey() differ only in the pinned
 * fields and the port.
 */
#include "ui/screens/common/host_key_prompt.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"

#include <QLabel>

namespace qm {
namespace {

class HostKeyPromptTest : public test::KitTest {};

// Both pinned fields stay empty, which is what makes this a first contact.
HostKeyPrompt firstContact(int port = 22)
{
    return HostKeyPrompt{QStringLiteral("files.example"), port, QStringLiteral("ssh-ed25519"),
                         QStringLiteral("SHA256:AbCdEf0123456789abcdef0123456789ABCDEFghijk"), std::nullopt, std::nullopt};
}

// A pinned fingerprint unlike the offered one selects the blocking form. The time is optional
// because a pin may lack one, and the text must cope with that.
HostKeyPrompt changedKey(std::optional<UtcTime> since)
{
    HostKeyPrompt prompt = firstContact(2222);
    prompt.pinnedFingerprint = QStringLiteral("SHA256:OldOldOld0123456789abcdef0123456789ABCDEF");
    prompt.pinnedSince = since;
    return prompt;
}

TEST_F(HostKeyPromptTest, HostLabelShowsThePortUnless22)
{
    EXPECT_EQ(HostKeyPromptView::hostLabel(firstContact(22)), QStringLiteral("files.example"));
    EXPECT_EQ(HostKeyPromptView::hostLabel(firstContact(2222)), QStringLiteral("files.example:2222"));
}

TEST_F(HostKeyPromptTest, FirstContactIsDismissibleAndTrustIsFocused)
{
    auto answer = showHostKeyPrompt(window.get(), firstContact());
    HostKeyPromptView* view = nullptr;
    // The view appears some time after the call, so it is polled for. The ASSERT ends the test on
    // a timeout, before the null pointer could be used.
    ASSERT_TRUE(test::waitUntil([&] { return (view = window->findChild<HostKeyPromptView*>()) != nullptr; }));
    EXPECT_EQ(view->titleText(), QStringLiteral("Unknown host key"));
    EXPECT_EQ(view->bodyText(), QStringLiteral("First connection to files.example. Check the fingerprint with the "
                                               "administrator before continuing."));
    // Focus also arrives late, and the key press below goes to whichever widget holds it, so
    // sending the key earlier could miss the prompt.
    ASSERT_TRUE(test::waitUntil([&] { return view->acceptButton()->hasFocus(); }));
    EXPECT_EQ(view->acceptButton()->label(), QStringLiteral("Trust and continue"));
    EXPECT_EQ(view->refuseButton()->label(), QStringLiteral("Refuse"));
    // Escape (like a tap outside) dismisses it: that refuses.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(test::waitForTask(std::move(answer)));

    auto trusted = showHostKeyPrompt(window.get(), firstContact());
    ASSERT_TRUE(test::waitUntil([&] {
        // Looked up afresh because this is a second prompt; the pointer from the answered one must
        // not be reused.
        auto* v = window->findChild<HostKeyPromptView*>();
        return v != nullptr && v->acceptButton()->hasFocus();
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(test::waitForTask(std::move(trusted)));
}

TEST_F(HostKeyPromptTest, ChangedKeyCannotBeDismissedAndAcceptsOnlyOnceTicked)
{
    auto answer = showHostKeyPrompt(window.get(), changedKey(std::nullopt));
    HostKeyPromptView* view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (view = window->findChild<HostKeyPromptView*>()) != nullptr; }));
    EXPECT_EQ(view->titleText(), QStringLiteral("Host key differs. Connection blocked."));
    // With no recorded time the date in the sentence becomes "?".
    EXPECT_TRUE(view->bodyText().contains(QStringLiteral("The key of files.example:2222 does not match the one recorded on ?.")));
    // Focus is reversed from the first contact: it rests on refusing, so accepting a changed key
    // takes a deliberate move.
    ASSERT_TRUE(test::waitUntil([&] { return view->refuseButton()->hasFocus(); }));
    EXPECT_EQ(view->refuseButton()->label(), QStringLiteral("Keep blocked"));
    EXPECT_EQ(view->refuseButton()->variant(), QmButtonVariant::primary);
    EXPECT_EQ(view->acceptButton()->variant(), QmButtonVariant::danger);
    // Without a time the recorded block's label ends after the separator.
    bool recordedLabel = false;
    for (auto* label : view->findChildren<QLabel*>()) {
        recordedLabel = recordedLabel || label->text() == QStringLiteral("Recorded · ");
    }
    EXPECT_TRUE(recordedLabel);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Running the event loop for a moment gives a wrongly accepted Escape time to close the view;
    // checking at once could pass too early.
    QTest::qWait(50);
    EXPECT_NE(window->findChild<HostKeyPromptView*>(), nullptr);

    EXPECT_FALSE(view->acceptButton()->isEnabledButton());
    // A click on the disabled button must neither answer nor close the prompt.
    QTest::mouseClick(view->acceptButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_NE(window->findChild<HostKeyPromptView*>(), nullptr);
    // Each activate() flips the box: ticked enables accepting, unticked disables it again, and the
    // third call leaves it ticked for the click that finally answers true.
    view->confirmBox()->activate();
    EXPECT_TRUE(view->acceptButton()->isEnabledButton());
    view->confirmBox()->activate();
    EXPECT_FALSE(view->acceptButton()->isEnabledButton());
    view->confirmBox()->activate();
    QTest::mouseClick(view->acceptButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitForTask(std::move(answer)));
}

TEST_F(HostKeyPromptTest, ChangedKeyButtonsStackWhenNarrow)
{
    // A stack object with a parent is fine here: it is destroyed at the end of the test, before
    // the window, and removes itself from the window's children.
    HostKeyPromptView wide(changedKey(UtcTime{}), window.get());
    wide.resize(560, 600);
    wide.show();
    EXPECT_TRUE(wide.buttonsInRow());
    wide.resize(380, 700);
    // At 560 wide the buttons share a row; at 380 they stack at equal width, where a smaller y
    // means higher up.
    EXPECT_FALSE(wide.buttonsInRow());
    EXPECT_LT(wide.refuseButton()->y(), wide.acceptButton()->y()); // keep blocked first
    EXPECT_EQ(wide.refuseButton()->width(), wide.acceptButton()->width());
}

} // namespace
} // namespace qm

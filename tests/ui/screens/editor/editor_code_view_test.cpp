// The code view's change counting and its accessible interface, with assistive technology
// listening and without.

#include "support/wait.h"
#include "ui/screens/editor/editor_code_view.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Qt's record of whether assistive technology listens, put back when the test ends.
struct Listening {
    explicit Listening(bool on) { QAccessible::setActive(on); }
    ~Listening() { QAccessible::setActive(false); }
};

TEST(EditorCodeView, EveryChangeIsCountedAtOnceAndHeardWithOrWithoutAssistiveTechnology)
{
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "assistive technology listening" : "none listening");
        const Listening state(listening);
        ScintillaTextController code(QStringLiteral("a = 1\n"), 4);
        QString heard;
        const Subscription subscription = code.onChanged([&] { heard = code.text(); });
        const auto typed = [&](Qt::Key key, const QString& text) {
            const quint64 revision = code.revision();
            QTest::keyClick(code.editor(), key);
            // A dirty mark asked right after the key sees the change.
            EXPECT_GT(code.revision(), revision);
            EXPECT_EQ(code.text(), text);
            EXPECT_TRUE(test::waitUntil([&] { return heard == text; }));
        };
        code.putCursor(0, true);
        typed(Qt::Key_X, QStringLiteral("a = 1x\n"));
        typed(Qt::Key_Backspace, QStringLiteral("a = 1\n"));

        // The controller's own calls are heard before they return.
        struct Call {
            const char* name;
            std::function<void()> run;
            QString text;
        };
        const std::vector<Call> calls{
            {"replace", [&] { code.replaceAll(QStringLiteral("b = 2\n")); }, QStringLiteral("b = 2\n")},
            {"undo", [&] { code.undo(); }, QStringLiteral("a = 1\n")},
            {"redo", [&] { code.redo(); }, QStringLiteral("b = 2\n")},
        };
        for (const Call& call : calls) {
            SCOPED_TRACE(call.name);
            const quint64 revision = code.revision();
            call.run();
            EXPECT_GT(code.revision(), revision);
            EXPECT_EQ(heard, call.text);
        }
    }
}

TEST(EditorCodeView, CodeViewsBuildTheTextInterfaceOnlyWhileAssistiveTechnologyListens)
{
    ScintillaTextController code(QStringLiteral("a = 1\n"), 4);
    code.editor()->setAccessibleName(QStringLiteral("a.py"));
    const auto check = [&](QsciScintilla* view, bool full) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), QAccessible::EditableText);
        EXPECT_EQ(iface->text(QAccessible::Name), view->accessibleName());
        if (!full) {
            EXPECT_EQ(iface->textInterface(), nullptr);
            return;
        }
        ASSERT_TRUE(iface->textInterface());
        EXPECT_EQ(iface->textInterface()->text(0, 5), QStringLiteral("a = 1"));
    };
    check(code.editor(), false);
    // A QScintilla view of another owner keeps its interface and its text signals.
    QsciScintilla other;
    other.setAccessibleName(QStringLiteral("other"));
    other.setText(QStringLiteral("a = 1\n"));
    check(&other, true);
    int otherChanges = 0;
    QObject::connect(&other, &QsciScintilla::textChanged, &other, [&] { ++otherChanges; });
    QTest::keyClick(&other, Qt::Key_X);
    EXPECT_EQ(otherChanges, 1);
    {
        const Listening state(true);
        // The view's plain interface is replaced; a view made now gets the full one at once.
        check(code.editor(), true);
        ScintillaTextController later(QStringLiteral("a = 1\n"), 4);
        later.editor()->setAccessibleName(QStringLiteral("b.py"));
        check(later.editor(), true);
    }
    check(code.editor(), false);
}

} // namespace
} // namespace qm

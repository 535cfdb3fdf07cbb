/*
 * Checks that a failure the program swallows can still be traced through its logging category,
 * without exposing what the failure carries. Each test passes a throwing function to
 * DeviceInfo::detect, which falls back to the name linux and may log a line. CapturedLog redirects
 * Qt's messages into a list for the length of a test. Filter rules and the message handler are
 * global to the process, so its destructor resets both.
 */
#include "core/contracts/exceptions.h"
#include "core/device_info.h"
#include "core/json.h"
#include "core/log_categories.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace qm {
namespace {

// Qt takes a plain function as message handler, which cannot hold a list of its own, so it finds
// the current one here. That allows one CapturedLog at a time.
QStringList* capturedLines = nullptr;

void captureLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // Lines from Qt's own categories are dropped, so they cannot upset the exact line counts.
    if (capturedLines != nullptr && context.category != nullptr
        && QByteArray(context.category).startsWith("quillmere.")) {
        capturedLines->append(text);
    }
}

// Collects what the program's categories print while it lives; puts the rules back after.
struct CapturedLog {
    QStringList lines;
    QtMessageHandler previous = nullptr;

    CapturedLog()
    {
        capturedLines = &lines;
        previous = qInstallMessageHandler(captureLine);
    }
    ~CapturedLog()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        // Cleared because the list is destroyed along with this object.
        capturedLines = nullptr;
    }
};

// The host name that cannot be read is one failure the program drops on purpose: it falls back to
// "linux" and, with its category on, says why.
QString detectedWith(const std::function<QString()>& failing)
{
    return DeviceInfo::detect(failing).name;
}

TEST(LogCategories, ADroppedFailureWritesItsLineOnlyWhenItsCategoryIsOn)
{
    CapturedLog log;
    const auto failing = []() -> QString { throw std::runtime_error("no host name"); };

    EXPECT_EQ(detectedWith(failing), QStringLiteral("linux"));
    // No rule is set yet, so this shows that the category's warnings are off by default.
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();

    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.core.warning=true"));
    EXPECT_EQ(detectedWith(failing), QStringLiteral("linux"));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines.front(), QStringLiteral("reading the host name failed: no host name"));

    // Another folder's category on says nothing for this one.
    log.lines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.ssh.warning=true"));
    detectedWith(failing);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(LogCategories, TheLineNamesTheFailureButNeverWhatItCarries)
{
    struct Case {
        const char* name;
        std::function<QString()> failing;
        QString shown;
        QString hidden;
    };
    // The last case throws an int, which has no what() to ask, so the line can only say unknown.
    const std::vector<Case> cases{
        {"coded error: class and code, not its message",
         []() -> QString { throw VaultException(VaultError::wrongPassword, QStringLiteral("hunter2")); },
         QStringLiteral("VaultException(wrong_password)"), QStringLiteral("hunter2")},
        {"JSON error: its kind, not the text it quotes",
         []() -> QString { return jsonString(parseJson(QByteArrayLiteral("{\"password\": \"hunter2"))); },
         QStringLiteral("json error 101"), QStringLiteral("hunter2")},
        {"not a standard error", []() -> QString { throw 42; }, QStringLiteral("unknown"), QStringLiteral("42")},
    };
    CapturedLog log;
    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.*=true"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one line, so those of the previous case have to go.
        log.lines.clear();
        EXPECT_EQ(detectedWith(c.failing), QStringLiteral("linux"));
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_EQ(log.lines.front(), QStringLiteral("reading the host name failed: ") + c.shown);
        EXPECT_FALSE(log.lines.front().contains(c.hidden));
    }
}

} // namespace
} // namespace qm

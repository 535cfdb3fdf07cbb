/*
 * Checks what traceDropped() writes to the quillmere.ui logging category: the operation and the
 * kind of failure, never the failure's own message, and nothing at all unless the category is
 * turned on. LinesSeen swaps in a message handler and collects the lines for the length of a
 * scope.
 */
#include "ui/kit/ui_log.h"

#include "core/contracts/exceptions.h"
#include "ui/kit/error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

// A Qt message handler is a plain function without state, so the live LinesSeen is reached through
// this pointer. Only one may live at a time.
QStringList* seenLines = nullptr;

void keepLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // Compares the text of the category name, not its address, and drops messages from other
    // categories.
    if (seenLines != nullptr && QLatin1String(context.category) == QLatin1String("quillmere.ui")) {
        seenLines->append(text);
    }
}

// Catches what the category writes while it lives, with the category's rules as given.
class LinesSeen {
public:
    explicit LinesSeen(const QString& rules)
    {
        QLoggingCategory::setFilterRules(rules);
        seenLines = &lines;
        previous_ = qInstallMessageHandler(keepLine);
    }
    ~LinesSeen()
    {
        // The handler goes back before the pointer is cleared; both steps run while lines still
        // exists.
        qInstallMessageHandler(previous_);
        seenLines = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines;

private:
    QtMessageHandler previous_ = nullptr;
};

TEST(UiLog, NamesADroppedFailureWithoutItsMessage)
{
    const QString secret = QStringLiteral("hunter2-secret");
    const struct {
        const char* name;
        // Holding exception_ptr lets one table carry unrelated types, even the int 42, which has
        // no what() to read.
        std::exception_ptr failure;
        QString named;
    } cases[] = {
        {"coded failure by class and code",
         std::make_exception_ptr(VaultException(VaultError::wrongPassword, secret)),
         QStringLiteral("VaultException(wrong_password)")},
        {"other failure by its type", std::make_exception_ptr(std::runtime_error(secret.toStdString())),
         QStringLiteral("std::runtime_error")},
        {"not an exception", std::make_exception_ptr(42), QStringLiteral("unknown failure")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinesSeen seen(QStringLiteral("quillmere.ui.warning=true"));
        traceDropped("unlock", Failure(c.failure));
        // Must be fatal, because front() below needs a line to exist.
        ASSERT_EQ(seen.lines.size(), 1);
        EXPECT_EQ(seen.lines.front(), QStringLiteral("unlock: ") + c.named);
        EXPECT_FALSE(seen.lines.front().contains(secret));
    }
}

TEST(UiLog, IsQuietUnlessTurnedOn)
{
    // Braces are needed: with parentheses this would declare a function and install nothing.
    LinesSeen seen{QString()};
    try {
        throw VaultException(VaultError::locked, QString());
    } catch (...) {
        // No failure is passed, so the call belongs inside the handler, while the exception is
        // still current.
        traceDropped("unlock");
    }
    EXPECT_TRUE(seen.lines.isEmpty());
}

} // namespace
} // namespace qm

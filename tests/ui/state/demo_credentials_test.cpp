// A build with the default settings opens the demo with the sign-in that README gives a new user.
#include "ui/state/demo_mode.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(DemoCredentials, ADefaultBuildOpensTheDemoWithTheSignInReadmeNames)
{
    if (!QM_DEMO_DEFAULT_BUILD) {
        GTEST_SKIP() << "this build sets demo credentials of its own";
    }
    QFile readme(QStringLiteral(QM_README_PATH));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll()).simplified();
    static const QRegularExpression signIn(QStringLiteral("e-mail `([^`]+)`, password `([^`]+)`"));
    const QRegularExpressionMatch match = signIn.match(text);
    ASSERT_TRUE(match.hasMatch()) << "README names the demo sign-in";
    const QString email = match.captured(1);
    const QString password = match.captured(2);

    DemoMode::useBuildCredentials();
    EXPECT_TRUE(DemoMode::matches(email, password));
    EXPECT_TRUE(DemoMode::matches(QStringLiteral("  ") + email.toUpper() + QStringLiteral(" "), password));
    EXPECT_EQ(DemoMode::accountEmail(), email);
    // The password exactly as typed, and nothing else.
    for (const QString& other : {password.toUpper(), password + QLatin1Char(' '), QString(), password.chopped(1)}) {
        EXPECT_FALSE(DemoMode::matches(email, other)) << other.toStdString();
    }
    EXPECT_FALSE(DemoMode::matches(QStringLiteral("someone@example.org"), password));
}

} // namespace
} // namespace qm

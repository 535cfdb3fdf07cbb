#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <csignal>

#include "drain_events.h"
#include "l10n/app_locales.h"

// Widget tests run offscreen unless a display is asked for explicitly.
int main(int argc, char** argv)
{
    // As the program does: a closed peer gives the writer an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The local shells a test opens start in a home of their own: the machine's start-up files
    // may be slow or wait on a lock another shell left behind (a version manager's rehash waits a
    // minute), and are no part of what a test checks. Caches stay where they were.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME")) {
        qputenv("XDG_CACHE_HOME", QDir::home().filePath(QStringLiteral(".cache")).toUtf8());
    }
    if (home.isValid()) {
        qputenv("HOME", home.path().toUtf8());
    }
    // Set before the application exists, as the program does: the browser's web engine draws
    // through shared contexts (under Xvfb; offscreen it draws nothing).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The program sets the language at start-up, before any view exists; widget tests read their
    // texts in English.
    qm::setAmbientLocale(qm::AppLocale(QStringLiteral("en")));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qm::test::DrainEventsAfterEachTest);
    const int failed = RUN_ALL_TESTS();
    // Let the pool threads end before the leak check: what they keep per thread (OpenSSL's random
    // generator state after a key generation) is freed when they exit, not while they are parked.
    QThreadPool::globalInstance()->waitForDone();
    qm::test::waitForQtWorkerThreadsToExit();
    return failed;
}

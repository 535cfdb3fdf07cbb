// Starts of the real program, each in its own home and runtime folders, on the offscreen display
// unless a test takes the display away.
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "support/program_runs.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qm {
namespace {

class RunnerProcessTest : public ::testing::Test {
protected:
    RunnerProcessTest()
    {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QM_RUNNER_PROBE"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        return env;
    }

    std::unique_ptr<QProcess> launch(const QProcessEnvironment& env, const QStringList& arguments = {},
                                     const QString& program = QStringLiteral(QM_QUILLMERE_EXE))
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(elsewhere.path());
        process->start(program, arguments);
        return process;
    }

    // The program's output until `marker` appears in it; empty when it does not within 20 s.
    static QByteArray outputUntil(QProcess& process, const char* marker)
    {
        QByteArray out;
        const bool seen = test::waitUntil(
            [&] {
                out += process.readAllStandardOutput();
                return out.contains(marker);
            },
            20000);
        return seen ? out : QByteArray();
    }

    // The value of `key=` on the probe line that starts with `prefix`; -1 when absent.
    static int probed(const QByteArray& out, const QString& prefix, const QString& key)
    {
        for (const QByteArray& raw : out.split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (!line.startsWith(prefix)) {
                continue;
            }
            const auto match = QRegularExpression(QStringLiteral("\\b%1=(\\d+)").arg(key)).match(line);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        }
        return -1;
    }

    QTemporaryDir runtime;
    QTemporaryDir home;
    QTemporaryDir elsewhere;
};

TEST_F(RunnerProcessTest, TheWindowIsScaledByTheScreenFactorAndAppearsWithTheFirstFrame)
{
    struct Case {
        const char* factor;
        int x, y, width, height;
    };
    for (const Case c : {Case{"1", 10, 10, 1280, 720}, Case{"1.5", 15, 15, 1920, 1080}, Case{"2", 20, 20, 2560, 1440}}) {
        SCOPED_TRACE(c.factor);
        QTemporaryDir freshHome;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HOME"), freshHome.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), freshHome.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), freshHome.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.factor));
        // The program leaves by itself once the welcome screen has painted.
        env.insert(QStringLiteral("QM_STARTUP_PROBE"), QStringLiteral("1"));
        auto process = launch(env);
        ASSERT_TRUE(test::finishes(*process));
        const QByteArray out = process->readAllStandardOutput();
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().constData();

        const QString window = QStringLiteral("runner window");
        EXPECT_EQ(probed(out, window, QStringLiteral("x")), 10) << out.constData();
        EXPECT_EQ(probed(out, window, QStringLiteral("y")), 10);
        EXPECT_EQ(probed(out, window, QStringLiteral("width")), 1280);
        EXPECT_EQ(probed(out, window, QStringLiteral("height")), 720);
        EXPECT_EQ(probed(out, window, QStringLiteral("physical-x")), c.x);
        EXPECT_EQ(probed(out, window, QStringLiteral("physical-y")), c.y);
        EXPECT_EQ(probed(out, window, QStringLiteral("physical-width")), c.width);
        EXPECT_EQ(probed(out, window, QStringLiteral("physical-height")), c.height);
        // Shown once, with the application's view already in it, and before the first paint.
        EXPECT_EQ(probed(out, QStringLiteral("runner shown"), QStringLiteral("root")), 1);
        EXPECT_LT(out.indexOf("runner shown"), out.indexOf("first-frame"));
    }
}

TEST_F(RunnerProcessTest, WithoutADisplayTheProgramEndsWithOne)
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    auto process = launch(env);
    ASSERT_TRUE(test::finishes(*process));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 1);
    EXPECT_TRUE(process->readAllStandardError().contains("Quillmere: no window can be opened"));
    EXPECT_FALSE(process->readAllStandardOutput().contains("runner window"));
}

TEST_F(RunnerProcessTest, ASecondStartHandsItsLinkToTheRunningProgramWithoutAWindow)
{
    auto first = launch(environment());
    ASSERT_TRUE(test::waitUntil(
        [&] { return first->state() == QProcess::NotRunning || first->peek(4096).contains("runner window"); }, 30000));
    ASSERT_EQ(first->state(), QProcess::Running);

    const QString link = QStringLiteral("quillmere://CLI/Activate?code=WXYZ");
    auto second = launch(environment(), {link});
    ASSERT_TRUE(test::finishes(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(second->readAllStandardOutput().contains("runner window"));
    // An address's host is case-free: it arrives lower-cased.
    EXPECT_TRUE(test::waitUntil(
        [&] { return first->peek(1 << 16).contains("runner link quillmere://cli/Activate?code=WXYZ"); }, 10000))
        << first->peek(1 << 16).constData();
    test::stop(*first);
}

TEST_F(RunnerProcessTest, TheProgramFindsItsLibraryBesideItselfWhereverItIsStartedFrom)
{
    QTemporaryDir moved;
    const QString program = moved.filePath(QStringLiteral("quillmere"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QM_QUILLMERE_EXE), program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QM_QUILLMERE_APP_LIBRARY),
                            moved.filePath(QFileInfo(QStringLiteral(QM_QUILLMERE_APP_LIBRARY)).fileName())));
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QM_STARTUP_PROBE"), QStringLiteral("1"));
    auto process = launch(env, {}, program);
    ASSERT_TRUE(test::finishes(*process));
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().constData();
    EXPECT_TRUE(process->readAllStandardOutput().contains("first-frame"));
}

// Two desktop sessions of one user, or a container sharing the home, each have a runtime folder of
// their own: a second copy cannot hand over to the first there, and must not run a second engine
// on the one data folder. It says why and ends having written nothing; once the first copy is
// gone (even killed), a copy from the other session starts.
TEST_F(RunnerProcessTest, ACopyThatCannotReachTheRunningOneLeavesItsDataFolderAlone)
{
    auto first = launch(environment());
    ASSERT_FALSE(outputUntil(*first, "runner after-first-paint").isEmpty()) << first->readAllStandardError().constData();
    const QString data = home.filePath(QStringLiteral("data"));
    const QString dataFolder = QDir(data).filePath(QStringLiteral("Quillmere/quillmere"));
    ASSERT_TRUE(QFileInfo(dataFolder).isDir());
    // What the first copy has written once it has settled.
    const QMap<QString, QByteArray> before = test::settledFilesUnder(data);

    QTemporaryDir otherRuntime;
    QFile::setPermissions(otherRuntime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment otherSession = environment();
    otherSession.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
    otherSession.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    auto second = launch(otherSession);
    ASSERT_TRUE(test::finishes(*second)) << "a second engine runs on the data folder";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    const QString said = QString::fromUtf8(second->readAllStandardError());
    const auto english = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    EXPECT_TRUE(said.contains(QStringLiteral("Quillmere: ") + english->startDataFolderInUse(dataFolder))) << said.toStdString();
    EXPECT_FALSE(second->readAllStandardOutput().contains("runner window"));
    EXPECT_EQ(test::filesUnder(data), before);
    EXPECT_EQ(first->state(), QProcess::Running);

    first->kill();
    first->waitForFinished();
    auto third = launch(otherSession);
    EXPECT_FALSE(outputUntil(*third, "runner shown").isEmpty()) << third->readAllStandardError().constData();
    test::stop(*third);
}

// The web engine (and the OpenGL renderer it brings) is mapped only once the browser opens, the
// database libraries (and the TLS and LDAP libraries below libpq) once a database is opened: an
// idle program holds none of them.
TEST_F(RunnerProcessTest, AnIdleProgramMapsNoWebEngineNorDatabaseLibraries)
{
    auto process = launch(environment());
    ASSERT_FALSE(outputUntil(*process, "runner shown").isEmpty()) << process->readAllStandardError().constData();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    process->kill();
    process->waitForFinished();
    EXPECT_TRUE(mapped.contains("libQt6Widgets")); // the check reads the right process
    for (const char* library : {"libQt6WebEngineCore", "libQt6Quick.so", "libLLVM", "swrast_dri", "libpq.so",
                                "libmariadb.so", "libldap", "libgnutls"}) {
        EXPECT_FALSE(mapped.contains(library)) << library;
    }
}

// A sanitized module needs the sanitizer's run-time loaded before anything else, and python is not
// built with it: preload the one this test maps. Python's own leaks at exit are not ours to find.
QProcessEnvironment loaderEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return env;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.mid(at).contains("/libasan.so")) {
            env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(line.mid(at).trimmed()));
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
            break;
        }
    }
    return env;
}

// The application library exports only what its modules take from it: each module, loaded as
// the browser's first page opens or a database is first opened, must still find every name it
// needs there. Loaded by a process of its own (a clean one: this test binary holds the same code),
// with every name bound at once.
class ModuleLoadTest : public RunnerProcessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ModuleLoadTest, FindsEverythingItNeedsInTheApplicationLibrary)
{
    QProcess loader;
    loader.setProcessChannelMode(QProcess::MergedChannels);
    loader.setProcessEnvironment(loaderEnvironment());
    loader.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import ctypes, os, sys\n"
                                 "ctypes.CDLL(sys.argv[1], mode=os.RTLD_NOW)\n"
                                 "print('loaded')\n"),
                  QString::fromLocal8Bit(GetParam())});
    ASSERT_TRUE(loader.waitForStarted(10000)) << "python3 is needed to load the module alone";
    ASSERT_TRUE(test::finishes(loader));
    const QByteArray said = loader.readAll();
    EXPECT_EQ(loader.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("loaded")) << said.constData();
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleLoadTest, ::testing::Values(QM_QUILLMERE_WEB_MODULE, QM_QUILLMERE_DB_MODULE),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QFileInfo(QString::fromLocal8Bit(info.param)).baseName().toStdString();
                         });

// What the first screen does not need waits for the first frame, and still starts once it is out:
// the network backend (a plug-in and the libraries it maps), the tray icon (every image plug-in and
// the desktop's tray host), the watch of the desktop's screen lock (bus connections) and the
// theme's monospaced family (its font files).
TEST_F(RunnerProcessTest, WorkTheFirstScreenDoesNotNeedStartsOnceTheFirstFrameIsOut)
{
    auto process = launch(environment());
    const QByteArray out = outputUntil(*process, "runner after-first-paint");
    ASSERT_FALSE(out.isEmpty()) << process->readAllStandardError().constData();
    for (const char* work : {"network-backend", "tray-icon", "screen-lock", "mono-font"}) {
        SCOPED_TRACE(work);
        EXPECT_EQ(probed(out, QStringLiteral("runner first-paint"), QString::fromLatin1(work)), 0) << out.constData();
        EXPECT_EQ(probed(out, QStringLiteral("runner after-first-paint"), QString::fromLatin1(work)), 1)
            << out.constData();
    }
    process->kill();
    process->waitForFinished();
}

} // namespace
} // namespace qm

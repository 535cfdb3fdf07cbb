// Memory of the program with the browser open on one local page, side by side with the floor any
// program of this toolkit pays for a page: this bench's own binary showing one bare web view
// window with the same page.
//
// The program side starts as the runner starts the program (the allocator's setting, the
// single-instance start, the data folder, the platform plug-ins over the hidden main window,
// AppStartup over the real engine with the program's provider overrides), in a process of its own
// (this binary started again with "--browser"), in a fresh home without a session bus, on the
// offscreen platform, and without the release check. It makes a local vault, opens the browser
// and loads the page. The floor ("--web-view") is a QWebEngineView window loading the same page.
// Once the page has loaded, each is left alone for a few seconds; then every process of its tree
// (the web engine's zygote, renderer and utility processes included) is counted: the sum of their
// proportional set sizes (each shared page divided among the processes that map it, so a library
// both map is not counted twice) is the measure, the sum of their resident sizes is printed too.
//
// The two programs take turns, the order swapped every round; the medians, their spread and the
// ratio of the medians are printed, with the machine's load.
//
//   browser_rss_bench [--rounds N] [--settle SECONDS]
#include "support/process_turns.h"
#include "support/runner_program.h"

#include "ui/screens/browser/browser_actions.h"
#include "ui/state/browser_state.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <map>
#include <optional>

#include <unistd.h>

namespace {

using namespace qm;

int fail(const char* what)
{
    std::fprintf(stderr, "browser: %s\n", what);
    return 1;
}

// The "--browser URL" process: the program as the runner starts it, the browser showing the page;
// prints "browser-ready" once it has loaded and runs until it is ended.
int runBrowser(int argc, char** argv, const QString& url)
{
    return bench::runAsRunnerStarts(
        argc, argv, "browser", [&](MainWindow& window, providers::ProviderContainer& container) -> std::optional<QString> {
            test::waitForTask(container.read(engineProvider).vault->create(QStringLiteral("correct horse battery staple")));
            if (!bench::shellShown(window)) {
                return QStringLiteral("the shell did not come");
            }
            test::waitForTask(openBrowserPage(container, url));
            const auto loaded = [&] {
                const WebPagePtr page = container.read(browserTabsProvider).active();
                return page && !page->loading.value() && QUrl(page->url.value()) == QUrl(url);
            };
            if (!test::waitUntil(loaded, 60000)) {
                return QStringLiteral("the page did not load");
            }
            std::printf("browser-ready\n");
            std::fflush(stdout);
            return std::nullopt;
        });
}

// The "--web-view URL" process: one bare web view window with the page; prints "web-ready" once
// it has loaded.
int runWebView(int argc, char** argv, const QString& url)
{
    // What any web engine program of this toolkit sets up, as the program's web engine does too.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1280, 800);
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [](bool ok) {
        std::printf(ok ? "web-ready\n" : "web-failed\n");
        std::fflush(stdout);
    });
    view.load(QUrl(url));
    view.show();
    return QApplication::exec();
}

// The processes of the tree under `root`, itself included.
std::vector<qint64> processTree(qint64 root)
{
    std::multimap<qint64, qint64> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The parent is the second field after the command, which is in parentheses and may hold
        // spaces.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children.emplace(fields.at(1).toLongLong(), pid);
        }
    }
    std::vector<qint64> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) {
            tree.push_back(it->second);
        }
    }
    return tree;
}

// A field of /proc/PID/smaps_rollup in kB.
long rollupKb(qint64 pid, const char* key)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

struct Sample {
    double pssKb = 0;
    long rssKb = 0;
    int processes = 0;
};

// Every process of the tree `settleSeconds` after its line `ready`.
std::optional<Sample> treeAfterReady(const QStringList& arguments, const QByteArray& ready, int settleSeconds)
{
    std::optional<Sample> sample =
        bench::measureAfterReady<Sample>(arguments, ready, settleSeconds, 90000, [](qint64 root) {
            Sample counted;
            for (const qint64 pid : processTree(root)) {
                counted.pssKb += double(rollupKb(pid, "Pss:"));
                counted.rssKb += rollupKb(pid, "Rss:");
                ++counted.processes;
            }
            return counted;
        });
    if (sample && sample->pssKb <= 0) {
        sample.reset();
    }
    return sample;
}

// The page both load: a file of its own, with some text and style, as a user's local page has.
QString writePage(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("page.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    QByteArray body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Local page</title>"
                      "<style>body{font-family:sans-serif;margin:2em} p{line-height:1.5}</style></head><body>"
                      "<h1>Local page</h1>";
    for (int i = 0; i < 40; ++i) {
        body += "<p>A paragraph of the local page, long enough to wrap over a line or two at the "
                "width of the window, as the notes a user keeps beside their hosts do.</p>";
    }
    body += "</body></html>";
    file.write(body);
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--web-view") == 0) {
        return runWebView(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && qstrcmp(argv[1], "--browser") == 0) {
        return runBrowser(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    int rounds = 6;
    int settle = 3;
    if (!bench::readRoundsAndSettle(argc, argv, "browser_rss_bench", rounds, settle)) {
        return 1;
    }
    QTemporaryDir pageFolder;
    const QString url = writePage(pageFolder);
    if (url.isEmpty()) {
        return fail("the page could not be written");
    }
    std::printf("browser with one local page, %d rounds, offscreen, %d s after the load, load %s\n", rounds, settle,
                qPrintable(bench::loadAverage()));
    Sample lastOurs;
    Sample lastBare;
    const int failed = bench::compareInTurns(
        "browser-pss", "kB", rounds,
        [&]() -> std::optional<double> {
            const auto sample = treeAfterReady({QStringLiteral("--browser"), url}, "browser-ready", settle);
            if (!sample) {
                return std::nullopt;
            }
            lastOurs = *sample;
            return sample->pssKb;
        },
        [&]() -> std::optional<double> {
            const auto sample = treeAfterReady({QStringLiteral("--web-view"), url}, "web-ready", settle);
            if (!sample) {
                return std::nullopt;
            }
            lastBare = *sample;
            return sample->pssKb;
        },
        "bare web view");
    std::printf("program        %d processes, resident %ld kB in all\nbare web view  %d processes, resident %ld kB in all\n",
                lastOurs.processes, lastOurs.rssKb, lastBare.processes, lastBare.rssKb);
    std::printf("load after %s\n", qPrintable(bench::loadAverage()));
    return failed;
}

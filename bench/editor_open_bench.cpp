// A 5 MiB file of a host in the code editor, against the same sshd (one cipher, one key exchange)
// in the same run:
// - Open: the editor's document load path (the workspace opens a tab: the SFTP-backed browser's
//   read, decoding, language detection and the code view holding the text) beside OpenSSH's
//   `sftp -b` getting the same file, the order of the two rotated every round; the median time of
//   an empty sftp batch (connect, login, quit) is taken off. Counters: milliseconds per open on each
//   side, ratio = OpenSSH time / editor time with its lowest and highest round.
// - Keystroke: the editor screen shown with that file (and, for comparison, one of 64 KiB), the
//   cursor at its end; one key typed, the screen's reaction run and the code view painted.
//   Counters: median, 95th percentile and highest milliseconds from the key to the end of the
//   paint (16 ms wanted: one frame). The second argument 1 runs it as if assistive technology
//   listened (Qt told so; the platform still drops the events): the code view then hands its
//   changes to QScintilla's own accessible interface, which counts characters from the start of
//   the document on every key and every paint.
// - Find-bar keystroke: the same screen with the find bar open over the 5 MiB file; a query typed
//   into the find field key by key, as the program does it (the search waits for the keys to
//   pause), beside the same keys each followed by a search of the whole text (what the field did
//   before it waited), the order rotated every round. Counters: median milliseconds per key on
//   each side, ratio = searching on every key / the program's, with its lowest and highest round,
//   and the milliseconds of the one search run once the keys pause.
#include "support/bench_sshd.h"

#include "core/connection_log.h"
#include "editor/files_contract.h"
#include "files/engine_sftp_browser.h"
#include "support/minimal_services.h"
#include "platform/memory_preferences.h"
#include "ssh/sys_sftp_browser.h"
#include "editor/editor_sessions.h"
#include "ui/kit/app_themes.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_screen.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kFileBytes = 5 * 1024 * 1024;

// A connection to the bench's sshd, its SFTP client and the host's file: lines of code until
// exactly 5 MiB (the largest the editor takes for editing), removed at the end.
struct HostFile {
    explicit HostFile(qint64 bytes = kFileBytes) : sshd(kChacha)
    {
        if (!fixture()->isRunning() || !sshd.ok()) {
            return;
        }
        transport = sshd.connect(connector);
        sftp = std::make_shared<qm::SysSftpBrowser>(QCoro::waitFor(transport->openSftp()));
        path = QStringLiteral("/dev/shm/qm-bench-open-%1.py").arg(QCoreApplication::applicationPid());
        const QString make =
            QStringLiteral("yes 'def handler(request, *args): return request.get(\"value\", 0) + len(args)  # x' "
                           "| head -c %1 > %2")
                .arg(bytes)
                .arg(path);
        QCoro::waitFor(transport->exec(make, std::nullopt, 120s));
    }
    ~HostFile()
    {
        if (transport) {
            QCoro::waitFor(transport->exec(QStringLiteral("rm -f %1").arg(path)));
            sftp->close();
            QCoro::waitFor(transport->close());
        }
    }
    bool ok() const { return transport != nullptr; }

    BenchSshd sshd;
    qm::SysSshConnector connector;
    std::unique_ptr<qm::SshTransport> transport;
    std::shared_ptr<qm::SysSftpBrowser> sftp;
    QString path;
};

qm::EngineServices services()
{
    qm::EngineServices bundle;
    bundle.vault = std::make_shared<qm::StatusOnlyVault>(QString());
    bundle.account = std::make_shared<qm::LocalOnlyAccountService>();
    bundle.sessions = std::make_shared<qm::EmptySessionManager>();
    qm::ConnectionLogImpl::Options options;
    options.schedule = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
    bundle.connectionLog = std::make_shared<qm::ConnectionLogImpl>(QStringLiteral("/nonexistent/connection_log.json"), options);
    bundle.editorModels = std::make_shared<qm::EditorModelsImpl>();
    return bundle;
}

// The editor's state over an in-memory preference store, with one editor session whose files
// are the host's (read through the SFTP browser of the connection).
struct EditorOverHost {
    explicit EditorOverHost(std::shared_ptr<qm::SysSftpBrowser> sftp)
    {
        auto prefs = std::make_shared<qm::MemoryPreferences>();
        container = std::make_unique<qm::providers::ProviderContainer>(std::vector<qm::providers::Override>{
            qm::engineProvider.overrideWithValue(services()),
            qm::localPrefsProvider.overrideWithValue(std::shared_ptr<qm::LocalPrefs>(std::make_shared<qm::SharedPrefsLocalPrefs>(
                [prefs] { return std::static_pointer_cast<qm::KeyValuePreferences>(prefs); }))),
        });
        auto pane = std::make_shared<qm::EngineSftpBrowser>(qm::EngineSftpBrowser::over(std::move(sftp)), nullptr,
                                                            std::function<QString()>(), &qm::editorLanguageOf);
        session = qm::editorSessions(*container).openLocal(pane, QStringLiteral("bench"), QStringLiteral("/dev/shm"));
    }
    ~EditorOverHost()
    {
        qm::editorSessions(*container).closeAll();
        container.reset();
    }

    std::unique_ptr<qm::providers::ProviderContainer> container;
    qm::EditorSessionPtr session;
};

void BM_OpenFiveMiBFromTheHost(benchmark::State& state)
{
    HostFile host;
    if (!host.ok()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    const QString path = host.path;
    QTemporaryFile emptyBatch;
    QTemporaryFile getBatch;
    const QString empty = writeBatch(emptyBatch, QStringLiteral("pwd\n"));
    const QString get = writeBatch(getBatch, QStringLiteral("get %1 /dev/null\n").arg(path));
    std::vector<double> connects;
    for (int i = 0; i < 7; ++i) {
        connects.push_back(runClient(QStringLiteral("sftp"), host.sshd.sftpArgs(kChacha, empty)).seconds);
    }
    const double connectTime = median(connects);

    EditorOverHost editor(host.sftp);
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        const qm::EditorTabPtr tab = QCoro::waitFor(editor.session->workspace()->open(path));
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!tab || tab->document().readOnlyReason != qm::ReadOnlyReason::none || tab->controller()->text().size() < kFileBytes / 2) {
            std::cerr << "the file did not open for editing\n";
        }
        editor.session->workspace()->close(tab);
        return seconds;
    };
    const auto theirs = [&] { return runClient(QStringLiteral("sftp"), host.sshd.sftpArgs(kChacha, get)).seconds - connectTime; };
    compareRotated(state, "editor_ms", ours, theirs);
    state.SetLabel((kChacha + QStringLiteral(" / ") + kKex).toStdString());
}
BENCHMARK(BM_OpenFiveMiBFromTheHost)->Iterations(8)->Unit(benchmark::kMillisecond);

// Qt told that assistive technology listens, or not, for the life of the object.
struct AssistiveTechnology {
    explicit AssistiveTechnology(bool listening) { QAccessible::setActive(listening); }
    ~AssistiveTechnology() { QAccessible::setActive(false); }
};

// The editor screen shown at 1280 x 800 in the graphite theme, motion on.
struct ShownScreen {
    explicit ShownScreen(EditorOverHost& editor)
    {
        window.resize(1280, 800);
        qm::QmThemeHost::setScopedTheme(&window, std::make_shared<qm::AppTheme>(qm::buildAppTheme(
                                                     qm::colorsForThemeId(QStringLiteral("graphite"), qm::Brightness::dark),
                                                     qm::QmDensity::desktop, true, false, QStringLiteral("Geist"))));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new qm::EditorScreen(*editor.container, editor.session->workspace(), editor.session, &window));
        window.show();
        QCoreApplication::processEvents();
    }
    ~ShownScreen() { window.hide(); }

    QWidget window;
};

void BM_KeystrokeToPaintAtTheEnd(benchmark::State& state)
{
    HostFile host(state.range(0));
    if (!host.ok()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    const QString path = host.path;
    {
        EditorOverHost editor(host.sftp);
        const qm::EditorTabPtr tab = QCoro::waitFor(editor.session->workspace()->open(path));
        const AssistiveTechnology listening(state.range(1) != 0);
        ShownScreen shown(editor);
        auto* code = dynamic_cast<qm::ScintillaTextController*>(tab->controller());
        QsciScintilla* view = code != nullptr ? code->editor() : nullptr;
        if (view == nullptr || !view->isVisible()) {
            state.SkipWithError("the code view is not shown");
            return;
        }
        code->putCursor(code->lineCount() - 1, true);
        view->setFocus();
        QCoreApplication::processEvents();
        std::vector<double> times;
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(view, &press);
            QApplication::sendEvent(view, &release);
            // What the key set off (the dirty mark, the status bar), then the paint it asked for.
            QCoreApplication::processEvents();
            view->viewport()->repaint();
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        state.counters["key_ms"] = times[times.size() / 2];
        state.counters["key_p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
        state.counters["key_max_ms"] = times.back();
        state.counters["at_line"] = code->cursor().first + 1;
    }
}
// The 64 KiB file shows what the size of the document costs.
BENCHMARK(BM_KeystrokeToPaintAtTheEnd)
    ->Args({64 * 1024, 0})
    ->Args({kFileBytes, 0})
    ->Args({kFileBytes, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void BM_FindBarKeystroke(benchmark::State& state)
{
    HostFile host;
    if (!host.ok()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    EditorOverHost editor(host.sftp);
    const qm::EditorTabPtr tab = QCoro::waitFor(editor.session->workspace()->open(host.path));
    auto* find = tab ? dynamic_cast<qm::EditorFind*>(tab->findController()) : nullptr;
    if (find == nullptr) {
        state.SkipWithError("the file did not open");
        return;
    }
    ShownScreen shown(editor);
    find->findMode();
    // The screen builds the bar on its next turn of the event loop.
    qm::QmTextField* field = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (field == nullptr && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (auto* f : shown.window.findChildren<qm::QmTextField*>(QStringLiteral("find-field"))) {
            field = f->isVisible() ? f : field;
        }
    }
    if (field == nullptr) {
        state.SkipWithError("the find bar is not shown");
        return;
    }
    QWidget* input = field->editor();
    input->setFocus();
    const QString word = QStringLiteral("request.get");
    // Milliseconds per key of one query typed from an empty field; `searchEveryKey` searches the
    // whole text after each key, as the field did before it waited for a pause.
    std::vector<double> settles;
    qsizetype found = -1;
    const auto typeWord = [&](bool searchEveryKey) {
        // An empty field and no query: every round searches the word anew.
        field->controller()->setText(QString());
        find->setQuery(QString());
        QCoreApplication::processEvents();
        std::vector<double> keys;
        for (const QChar c : word) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(input, &press);
            QApplication::sendEvent(input, &release);
            if (searchEveryKey) {
                find->setQuery(field->text());
            }
            QCoreApplication::processEvents();
            keys.push_back(timer.nsecsElapsed() / 1e6);
        }
        QElapsedTimer timer;
        timer.start();
        find->settle();
        QCoreApplication::processEvents();
        if (!searchEveryKey) {
            settles.push_back(timer.nsecsElapsed() / 1e6);
        }
        const qsizetype matches = static_cast<qsizetype>(find->matches().size());
        if (field->text() != word || matches == 0 || (found >= 0 && matches != found)) {
            std::cerr << "the find bar did not find the word\n";
        }
        found = matches;
        return median(keys);
    };
    std::vector<double> ours;
    std::vector<double> everyKey;
    std::vector<double> ratios;
    int round = 0;
    for (auto _ : state) {
        double o = 0;
        double e = 0;
        if (round++ % 2 == 0) {
            o = typeWord(false);
            e = typeWord(true);
        } else {
            e = typeWord(true);
            o = typeWord(false);
        }
        ours.push_back(o);
        everyKey.push_back(e);
        ratios.push_back(e / o);
    }
    state.counters["key_ms"] = median(ours);
    state.counters["search_every_key_ms"] = median(everyKey);
    state.counters["ratio"] = median(everyKey) / median(ours);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["pause_search_ms"] = median(settles);
    state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_FindBarKeystroke)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The code view paints offscreen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete fixture();
    return 0;
}

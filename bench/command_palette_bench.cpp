// The command palette's rows recomputed for every keystroke of a query, over 5,000 hosts and 20
// open sessions with 2,000 lines of scrollback each: the goal is one frame at 120 Hz (8 ms). Side
// by side, the plain way of searching the same scrollback: every line's text built, then a
// case-insensitive find.
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "support/fake_terminal_session.h"
#include "ui/shell/command_palette.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

using namespace qm;

constexpr int kHosts = 5000;
constexpr int kSessions = 20;
constexpr int kLines = 2000;

// A session that only carries a terminal full of ordinary shell output.
std::shared_ptr<test::FakeTerminalSession> benchSession(int n)
{
    auto s = std::make_shared<test::FakeTerminalSession>(
        QStringLiteral("s%1").arg(n), test::FakeTerminalShape{.wordSeparators = QString(), .columns = 120, .rows = 40, .scrollback = kLines});
    s->ownTitle = QStringLiteral("session s%1").arg(n);
    s->endpointText = QStringLiteral("ada@node.example");
    QString text;
    for (int l = 0; l < kLines + 40; ++l) {
        text += QStringLiteral("drwxr-xr-x  2 ada staff 4096 Mar %1 10:%2 build-%3-%4/\r\n")
                    .arg(l % 28 + 1)
                    .arg(l % 60, 2, 10, QChar(u'0'))
                    .arg(n)
                    .arg(l);
    }
    s->model().write(text.toUtf8());
    return s;
}

const PaletteSources& sources()
{
    static const PaletteSources s = [] {
        PaletteSources out;
        for (int i = 0; i < kHosts; ++i) {
            HostItem h;
            h.id = QStringLiteral("host-%1").arg(i);
            h.label = QStringLiteral("%1-%2").arg(i % 3 == 0 ? QStringLiteral("web") : QStringLiteral("db")).arg(i);
            h.address = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
            h.username = QStringLiteral("deploy");
            h.tags = {QStringLiteral("prod"), QStringLiteral("eu-west")};
            out.hosts.push_back(std::make_shared<const HostItem>(h));
        }
        for (int i = 0; i < kSessions; ++i) {
            out.sessions.push_back(benchSession(i));
        }
        out.activeSessionId = QStringLiteral("s0");
        return out;
    }();
    return s;
}

// The prefixes a user types on the way to each query: one computation per keystroke. The last
// query matches nothing in the scrollback, so every line of every session is read.
const QStringList& keystrokes()
{
    static const QStringList all = [] {
        QStringList out;
        for (const QString& query : {QStringLiteral("web-4711"), QStringLiteral("build-7-1999"), QStringLiteral("qzxj")}) {
            for (int n = 1; n <= query.size(); ++n) {
                out.append(query.left(n));
            }
        }
        return out;
    }();
    return all;
}

void BM_PaletteKeystroke(benchmark::State& state)
{
    const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const auto actions = std::make_shared<const PaletteActions>();
    const PaletteSources& s = sources();
    const QStringList& keys = keystrokes();
    qsizetype k = 0;
    for (auto _ : state) {
        auto rows = paletteCommands(*l10n, s, keys[k], actions);
        benchmark::DoNotOptimize(rows);
        k = (k + 1) % keys.size();
    }
}
BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMillisecond);

// The scrollback alone: the palette's search against building each line's text and finding in it.
void BM_ScrollbackSearch(benchmark::State& state)
{
    const PaletteSources& s = sources();
    const QString query = QStringLiteral("qzxj");
    for (auto _ : state) {
        int hits = 0;
        for (const auto& session : s.sessions) {
            hits += static_cast<int>(searchTerminalText(session->terminal(), query).size());
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_ScrollbackSearch)->Unit(benchmark::kMillisecond);

void BM_ScrollbackSearchByLineText(benchmark::State& state)
{
    const PaletteSources& s = sources();
    const QString query = QStringLiteral("qzxj");
    for (auto _ : state) {
        int hits = 0;
        for (const auto& session : s.sessions) {
            const TerminalModel& model = session->terminal();
            for (int l = model.lineCount() - 1; l >= std::max(0, model.lineCount() - kLines) && hits < 3; --l) {
                hits += model.lineText(l).contains(query, Qt::CaseInsensitive) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_ScrollbackSearchByLineText)->Unit(benchmark::kMillisecond);

} // namespace

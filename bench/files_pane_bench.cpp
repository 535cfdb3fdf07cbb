// A host folder of 1,000, 10,000 and 100,000 entries in the files pane: the list applied and
// painted once the listing is in, and one filter keystroke, beside a QTreeView over a filtered
// QStandardItemModel with the same rows and columns. The benchmark's argument is the entry count.
#include "files/engine_sftp_browser.h"
#include "files/memory_sftp_browser.h"
#include "support/fake_terminal_session.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/screens/files/files_pane.h"
#include "support/widget_bench.h"

#include <QCoreApplication>
#include <QImage>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Each case runs at these sizes of the folder.
void entryCounts(benchmark::internal::Benchmark* bench)
{
    bench->Arg(1000)->Arg(10000)->Arg(100000);
}
constexpr QSize paneSize(560, 700);

QString nameOf(int i) { return QStringLiteral("file-%1.log").arg(i, 5, 10, QLatin1Char('0')); }

struct Pane {
    std::unique_ptr<qm::providers::ProviderContainer> container = std::make_unique<qm::providers::ProviderContainer>();
    std::unique_ptr<qm::FilesPane> pane;

    explicit Pane(int entryCount)
    {
        using namespace std::chrono_literals;
        auto host = std::make_shared<qm::MemorySftpBrowser>(QStringLiteral("/data"), 0ms);
        for (int i = 0; i < entryCount; ++i) {
            host->addFile(QStringLiteral("/data/") + nameOf(i), QByteArray(i % 4096, 'x'),
                          qm::MemorySftpBrowser::referenceTime());
        }
        pane = std::make_unique<qm::FilesPane>(*container, std::make_shared<qm::test::FakeTerminalSession>(),
                                               std::make_unique<qm::EngineSftpBrowser>(std::static_pointer_cast<qm::SftpBrowser>(host)));
        pane->resize(paneSize);
        while (pane->listing() == qm::FilesPane::Listing::loading) {
            QCoreApplication::processEvents();
        }
    }
};

using qm::bench::render;

// The listing is in: visible entries worked out, the list given its rows, sorted and painted.
void BM_FilesPaneListingPaint(benchmark::State& state)
{
    Pane p(int(state.range(0)));
    QImage target(paneSize, QImage::Format_ARGB32_Premultiplied);
    bool hidden = false;
    for (auto _ : state) {
        hidden = !hidden;
        p.pane->setShowHidden(hidden);  // rebuilds the list from the entries, as a new listing does
        render(*p.pane, target);
    }
}
BENCHMARK(BM_FilesPaneListingPaint)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// One keystroke in the filter field and the repaint.
void BM_FilesPaneFilterKeystroke(benchmark::State& state)
{
    Pane p(int(state.range(0)));
    QImage target(paneSize, QImage::Format_ARGB32_Premultiplied);
    bool on = false;
    for (auto _ : state) {
        on = !on;
        p.pane->setFilterText(on ? QStringLiteral("7") : QString());
        render(*p.pane, target);
    }
}
BENCHMARK(BM_FilesPaneFilterKeystroke)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

struct Tree {
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    QTreeView tree;

    Tree()
    {
        model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Mode"),
                                         QStringLiteral("Owner"), QStringLiteral("Modified")});
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        tree.setModel(&proxy);
        tree.setRootIsDecorated(false);
        tree.setUniformRowHeights(true);
        tree.setSortingEnabled(true);
        tree.resize(paneSize);
    }
    void fill(int entryCount)
    {
        model.removeRows(0, model.rowCount());
        for (int i = 0; i < entryCount; ++i) {
            model.appendRow({new QStandardItem(nameOf(i)), new QStandardItem(qm::humanSize(i % 4096)),
                             new QStandardItem(QStringLiteral("-rw-r--r--")), new QStandardItem(QStringLiteral("1000:1000")),
                             new QStandardItem(QStringLiteral("21/09 10:00"))});
        }
    }
};

void BM_TreeViewListingPaint(benchmark::State& state)
{
    Tree t;
    QImage target(paneSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        t.fill(int(state.range(0)));
        t.tree.sortByColumn(0, Qt::AscendingOrder);
        render(t.tree, target);
    }
}
BENCHMARK(BM_TreeViewListingPaint)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_TreeViewFilterKeystroke(benchmark::State& state)
{
    Tree t;
    t.fill(int(state.range(0)));
    QImage target(paneSize, QImage::Format_ARGB32_Premultiplied);
    bool on = false;
    for (auto _ : state) {
        on = !on;
        t.proxy.setFilterFixedString(on ? QStringLiteral("7") : QString());
        render(t.tree, target);
    }
}
BENCHMARK(BM_TreeViewFilterKeystroke)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

} // namespace

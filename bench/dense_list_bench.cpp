// Library and file screens show up to tens of thousands of rows in a QmDenseList. Layout and paint
// of a 10,000-row list, beside the stock item view a Qt program would use instead (QTreeView over
// a QStandardItemModel with the same rows and columns), in the same run.
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_panels.h"
#include "support/widget_bench.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Row {
    QString id;
    QString name;
    QString address;
    int port = 22;
};

constexpr int rowCount = 10000;
constexpr QSize listSize(1000, 700);

// Built once, on the first call, and handed out by const reference, so every benchmark here works
// on the same rows.
const QList<Row>& rows()
{
    static const QList<Row> list = [] {
        QList<Row> out;
        out.reserve(rowCount);
        for (int i = 0; i < rowCount; ++i) {
            out.append({QString::number(i), QStringLiteral("host-%1.build.example.net").arg(i),
                        QStringLiteral("deploy@10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256),
                        22 + i % 7});
        }
        return out;
    }();
    return list;
}

std::unique_ptr<qm::QmDenseList<Row>> makeList()
{
    // Rows are keyed by their id, the decimal index, which is unique in the list.
    auto list = std::make_unique<qm::QmDenseList<Row>>([](const Row& r) { return r.id; });
    // The column painters keep this raw pointer. It stays valid after the return because moving
    // the unique_ptr does not move the widget, while a reference to the local `list` would dangle.
    auto* self = list.get();
    list->setColumns({
        {"name", "NAME",
         [self](QPainter& p, const QRectF& r, const Row& row, const qm::QmCellState&) {
             qm::paintCellText(p, r, self, row.name, false, false);
         },
         std::nullopt, 2, [](const Row& r) { return QVariant(r.name); }},
        {"address", "ADDRESS",
         [self](QPainter& p, const QRectF& r, const Row& row, const qm::QmCellState&) {
             qm::paintCellText(p, r, self, row.address, true, true);
         },
         std::nullopt, 2},
        {"port", "PORT",
         [self](QPainter& p, const QRectF& r, const Row& row, const qm::QmCellState&) {
             qm::paintCellText(p, r, self, QString::number(row.port), true, false, true);
         },
         72, 1, [](const Row& r) { return QVariant(r.port); }, true},
    });
    list->setMultiSelect(true);
    list->resize(listSize);
    return list;
}

// The tree does not own the model, so callers declare the model first and it is destroyed last.
std::unique_ptr<QTreeView> makeTree(QStandardItemModel& model)
{
    auto tree = std::make_unique<QTreeView>();
    tree->setModel(&model);
    tree->setRootIsDecorated(false);
    // Spares the view from measuring each row, which would otherwise weigh on a list of this
    // length.
    tree->setUniformRowHeights(true);
    // Switching this on sorts at once by the header's current indicator. Rows added later are not
    // sorted by it, hence the explicit sortByColumn after a refill.
    tree->setSortingEnabled(true);
    tree->resize(listSize);
    return tree;
}

void fillModel(QStandardItemModel& model)
{
    // Also drops the header labels, so they are set again on each fill, and deletes the items that
    // appendRow handed to the model.
    model.clear();
    model.setHorizontalHeaderLabels({QStringLiteral("NAME"), QStringLiteral("ADDRESS"), QStringLiteral("PORT")});
    for (const Row& r : rows()) {
        model.appendRow({new QStandardItem(r.name), new QStandardItem(r.address),
                         new QStandardItem(QString::number(r.port))});
    }
}

using qm::bench::render;

// Giving the list its rows, laying it out and painting the first screen.
void BM_DenseListLoadAndPaint(benchmark::State& state)
{
    auto list = makeList();
    QImage target(listSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list->setGroups({{"all", "", rows(), {}, {}}});
        list->setSort(QStringLiteral("name"), true);
        render(*list, target);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_DenseListLoadAndPaint)->Unit(benchmark::kMillisecond);

void BM_TreeViewLoadAndPaint(benchmark::State& state)
{
    QStandardItemModel model;
    auto tree = makeTree(model);
    QImage target(listSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        fillModel(model);
        tree->sortByColumn(0, Qt::AscendingOrder);
        render(*tree, target);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_TreeViewLoadAndPaint)->Unit(benchmark::kMillisecond);

// Scrolling a loaded list by a page and painting what comes into view.
void BM_DenseListScrollAndPaint(benchmark::State& state)
{
    auto list = makeList();
    list->setGroups({{"all", "", rows(), {}, {}}});
    QImage target(listSize, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = list->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Wraps to the top near the end: with a page of 30 and a maximum of 100, 90 is followed by
        // 120 % 100 = 20. The lower bound of 1 avoids a modulo by zero when there is nothing to
        // scroll.
        value = (value + bar->pageStep()) % std::max(1, bar->maximum());
        bar->setValue(value);
        render(*list, target);
    }
}
BENCHMARK(BM_DenseListScrollAndPaint)->Unit(benchmark::kMicrosecond);

void BM_TreeViewScrollAndPaint(benchmark::State& state)
{
    QStandardItemModel model;
    fillModel(model);
    auto tree = makeTree(model);
    QImage target(listSize, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = tree->verticalScrollBar();
    // The view defers its item layout; painting once here keeps that work out of the timed loop.
    render(*tree, target);
    int value = 0;
    for (auto _ : state) {
        value = (value + bar->pageStep()) % std::max(1, bar->maximum());
        bar->setValue(value);
        render(*tree, target);
    }
}
BENCHMARK(BM_TreeViewScrollAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

// The database client's result grid with a page of 1,000 rows of six columns: painting the page
// once it arrives (measuring its widths included) and scrolling down by one screen. Beside it, in
// the same run, the stock view a Qt program would use instead: a QTableView over a
// QStandardItemModel holding the same rows.

#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"
#include "ui/kit/app_themes.h"
#include "ui/kit/qm.h"
#include "ui/screens/data/db_grid.h"
#include "support/widget_bench.h"

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

namespace qm {
namespace {

constexpr int kRows = 1000;
constexpr QSize kSize(1100, 700);

// Kept as a client keeps what a server sends, each cell read when the grid asks for it.
std::shared_ptr<DbResult> page()
{
    static const auto result = [] {
        auto out = std::make_shared<DbResult>();
        out->columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("city"),
                        QStringLiteral("balance"), QStringLiteral("note")};
        const auto cell = [&out](DbCellForm form, const QByteArray& bytes) {
            out->rows.appendCell(form, bytes.constData(), std::size_t(bytes.size()));
        };
        for (int i = 0; i < kRows; ++i) {
            cell(DbCellForm::integer, QByteArray::number(i + 1));
            cell(DbCellForm::text, "person " + QByteArray::number(i));
            cell(DbCellForm::text, "p" + QByteArray::number(i) + "@example.org");
            cell(DbCellForm::text, "Namur");
            cell(DbCellForm::number, QByteArray::number(double(i) * 1.25));
            if (i % 7 == 0) {
                out->rows.appendNull();
            } else {
                cell(DbCellForm::text, "line\nbreak");
            }
            out->rows.endRow();
        }
        return out;
    }();
    return result;
}

// The window the views live in: English, with the app theme.
QWidget& host()
{
    static QWidget* window = [] {
        auto* w = new QWidget;
        installL10nScope(w, lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(w, std::make_shared<AppTheme>(buildAppTheme(
                                           colorsForThemeId(QStringLiteral("graphite"), Brightness::dark),
                                           QmDensity::desktop, true, true, QStringLiteral("Geist"))));
        w->resize(kSize);
        return w;
    }();
    return *window;
}

using qm::bench::render;

void BM_GridPaintPage(benchmark::State& state)
{
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<DbGrid>(&host());
        grid->resize(kSize);
        state.ResumeTiming();
        grid->setResult(page());
        render(*grid, target);
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_GridPaintPage)->Unit(benchmark::kMillisecond);

void BM_GridScrollScreen(benchmark::State& state)
{
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    DbGrid grid(&host());
    grid.resize(kSize);
    grid.setResult(page());
    render(grid, target);
    QScrollBar* bar = grid.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        render(grid, target);
    }
}
BENCHMARK(BM_GridScrollScreen)->Unit(benchmark::kMillisecond);

std::unique_ptr<QStandardItemModel> peerModel()
{
    auto model = std::make_unique<QStandardItemModel>(kRows, int(page()->columns.size()));
    model->setHorizontalHeaderLabels(page()->columns);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < int(page()->columns.size()); ++c) {
            const QVariant value = page()->rows.value(std::size_t(r), std::size_t(c));
            model->setItem(r, c, new QStandardItem(value.isNull() ? QStringLiteral("NULL") : value.toString()));
        }
    }
    return model;
}

void BM_PeerTableViewPaintPage(benchmark::State& state)
{
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<QTableView>(&host());
        view->resize(kSize);
        state.ResumeTiming();
        // Filling the model is the stock view's share of taking a page in.
        auto model = peerModel();
        view->setModel(model.get());
        view->resizeColumnsToContents();
        render(*view, target);
        state.PauseTiming();
        view.reset();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_PeerTableViewPaintPage)->Unit(benchmark::kMillisecond);

void BM_PeerTableViewScrollScreen(benchmark::State& state)
{
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    auto model = peerModel();
    QTableView view(&host());
    view.resize(kSize);
    view.setModel(model.get());
    view.resizeColumnsToContents();
    render(view, target);
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        render(view, target);
    }
}
BENCHMARK(BM_PeerTableViewScrollScreen)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qm

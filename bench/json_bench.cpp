// Every JSON text the program reads (exports, the vault file, preferences, server answers) goes
// through one parser, guarded against deep nesting. Hostile files of the largest size an export
// may have (64 MiB) must parse, or be refused, in time linear in their size.
#include "core/json.h"
#include "core/vault_export_file.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kSize = qm::VaultExportFile::maxBytes;

// 64 MiB built from `open`, `unit` repeated and `close`.
QByteArray hostile(const QByteArray& open, const QByteArray& unit, const QByteArray& close)
{
    QByteArray text = open;
    text.reserve(kSize);
    while (text.size() + unit.size() + close.size() <= kSize) {
        text += unit;
    }
    text += close;
    return text;
}

// {"format":"quillmere-export","x":[{},{},…]}: what the import dialog checks as it is picked.
void BM_ExportOfEmptyObjects(benchmark::State& state)
{
    const QByteArray text = hostile(R"({"format":"quillmere-export","x":[{})", ",{}", "]}");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::VaultExportFile::looksLikeExport(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ExportOfEmptyObjects)->Unit(benchmark::kMillisecond);

// 64 MiB of "[": refused by the depth guard before the parser builds anything.
void BM_DeepNesting(benchmark::State& state)
{
    const QByteArray text(kSize, '[');
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::tryParseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DeepNesting)->Unit(benchmark::kMillisecond);

// One 64 MiB string of brackets and escaped quotes: text, not nesting.
void BM_BracketsInsideAString(benchmark::State& state)
{
    const QByteArray text = hostile("[\"", "[{\\\"", "\"]");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::tryParseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_BracketsInsideAString)->Unit(benchmark::kMillisecond);

// Nested to the limit again and again: [[[…256…]]],[[[…]]],…
void BM_ManyValuesAtTheDepthLimit(benchmark::State& state)
{
    const QByteArray unit = QByteArray(255, '[') + QByteArray(255, ']') + ',';
    const QByteArray text = hostile("[", unit, "0]");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::tryParseJson(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ManyValuesAtTheDepthLimit)->Unit(benchmark::kMillisecond);

} // namespace

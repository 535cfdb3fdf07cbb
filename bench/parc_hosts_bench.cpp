// The library's hosts section with 10,000 hosts in 200 groups: building and painting the section's
// first screen, and filtering it again on each keystroke. The section reads the unlocked vault's
// decrypted items; they are held here in memory as the vault's cache holds them (storing 10,000
// items one by one into a vault file would take minutes and is not what is measured). Beside it, in
// the same run, the stock view a Qt program would use instead: a QTreeView over a
// QSortFilterProxyModel of a QStandardItemModel holding the same hosts, filtered by substring.

#include "core/connection_log.h"
#include "support/minimal_services.h"
#include "ui/state/providers.h"
#include "ui/screens/parc/hosts_section.h"
#include "ui/screens/parc/inspector_host.h"
#include "support/widget_bench.h"

#include <QImage>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>

namespace qm {
namespace {

constexpr int kHosts = 10000;
constexpr int kGroups = 200;
constexpr QSize kSize(1000, 700);
// What a user types into the filter, one keystroke at a time.
const QStringList kKeystrokes{"w", "we", "web", "web-", "web-1", "web-12", "web-1", "web-", "web", "we", "w", ""};

// The unlocked vault's decrypted items.
class MemoryVault final : public StatusOnlyVault {
public:
    MemoryVault() : StatusOnlyVault(QString()) { status().set(VaultStatus::unlocked); }
    std::vector<ItemPtr> all() const override { return items; }
    ItemPtr find(const QString& id) const override
    {
        const auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }
    QCoro::Task<> upsert(ItemPtr item) override
    {
        items.push_back(item);
        byId[std::visit([](const auto& i) { return i.id; }, *item)] = item;
        co_return;
    }
    using VaultRepository::upsert;

    std::vector<ItemPtr> items;
    std::map<QString, ItemPtr> byId;
};

// The hosts and groups, built once for every benchmark.
struct Library {
    Library() : vault(std::make_shared<MemoryVault>())
    {
        QStringList groupIds;
        for (int g = 0; g < kGroups; ++g) {
            GroupItem group;
            group.id = vault->newId();
            group.label = QStringLiteral("group-%1").arg(g, 3, 10, QLatin1Char('0'));
            group.color = static_cast<GroupColor>(g % 8);
            groupIds.append(group.id);
            QCoro::waitFor(vault->upsert(VaultItem(group)));
        }
        for (int n = 0; n < kHosts; ++n) {
            HostItem host;
            host.id = vault->newId();
            host.label = QStringLiteral("web-%1").arg(n);
            host.address = QStringLiteral("10.%1.%2.%3").arg(n / 65536).arg(n / 256 % 256).arg(n % 256);
            host.port = n % 5 == 0 ? 2222 : 22;
            host.username = QStringLiteral("deploy");
            host.groupId = groupIds[n % kGroups];
            host.tags = {QStringLiteral("prod"), QStringLiteral("eu-west-%1").arg(n % 3)};
            QCoro::waitFor(vault->upsert(VaultItem(host)));
        }
        EngineServices services;
        services.vault = vault;
        services.account = std::make_shared<LocalOnlyAccountService>();
        services.sessions = std::make_shared<EmptySessionManager>();
        ConnectionLogImpl::Options options;
        options.schedule = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
        services.connectionLog = std::make_shared<ConnectionLogImpl>(dir.filePath(QStringLiteral("log.json")), options);
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
        inspector = std::make_shared<InspectorHost>(WidthClass::wide, [](QWidget* view) { delete view; });
    }

    QTemporaryDir dir;
    std::shared_ptr<MemoryVault> vault;
    std::unique_ptr<providers::ProviderContainer> container;
    std::shared_ptr<InspectorHost> inspector;
};

Library& library()
{
    static Library instance;
    return instance;
}

using qm::bench::render;

// Reading the vault, grouping, building the list and painting its first screen.
void BM_HostsSectionFirstPaint(benchmark::State& state)
{
    Library& lib = library();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto section = std::make_unique<HostsSection>(*lib.container, lib.inspector, WidthClass::wide);
        section->resize(kSize);
        render(*section, target);
        // Taking the view down again is not part of showing it.
        state.PauseTiming();
        section.reset();
        state.ResumeTiming();
    }
    state.counters["hosts"] = kHosts;
}
BENCHMARK(BM_HostsSectionFirstPaint)->Unit(benchmark::kMillisecond);

// One keystroke in the filter: the section rebuilds its groups and paints again.
void BM_HostsSectionFilterKeystroke(benchmark::State& state)
{
    Library& lib = library();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    HostsSection section(*lib.container, lib.inspector, WidthClass::wide);
    section.resize(kSize);
    render(section, target);
    int i = 0;
    for (auto _ : state) {
        section.setFilter(kKeystrokes[i++ % kKeystrokes.size()]);
        render(section, target);
    }
    state.counters["hosts"] = kHosts;
}
BENCHMARK(BM_HostsSectionFilterKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke after a fresh section: the rows' filter text is worked out on first use, so
// this one pays for it once.
void BM_HostsSectionFirstKeystroke(benchmark::State& state)
{
    Library& lib = library();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto section = std::make_unique<HostsSection>(*lib.container, lib.inspector, WidthClass::wide);
        section->resize(kSize);
        render(*section, target);
        state.ResumeTiming();
        section->setFilter(kKeystrokes.front());
        render(*section, target);
        state.PauseTiming();
        section.reset();
        state.ResumeTiming();
    }
    state.counters["hosts"] = kHosts;
}
BENCHMARK(BM_HostsSectionFirstKeystroke)->Unit(benchmark::kMillisecond);

struct Peer {
    Peer()
    {
        model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Address"), QStringLiteral("Tags")});
        for (const auto& host : library().vault->allOf<HostItem>()) {
            model.appendRow({new QStandardItem(host->label), new QStandardItem(host->address),
                             new QStandardItem(host->tags.join(u' '))});
        }
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterKeyColumn(-1);
        tree.setModel(&proxy);
        tree.setUniformRowHeights(true);
        tree.setRootIsDecorated(false);
        tree.setSortingEnabled(true);
        tree.resize(kSize);
    }
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    QTreeView tree;
};

void BM_PeerTreeViewFirstPaint(benchmark::State& state)
{
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    library();
    for (auto _ : state) {
        auto peer = std::make_unique<Peer>();
        render(peer->tree, target);
        state.PauseTiming();
        peer.reset();
        state.ResumeTiming();
    }
    state.counters["hosts"] = kHosts;
}
BENCHMARK(BM_PeerTreeViewFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PeerTreeViewFilterKeystroke(benchmark::State& state)
{
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    Peer peer;
    render(peer.tree, target);
    int i = 0;
    for (auto _ : state) {
        peer.proxy.setFilterFixedString(kKeystrokes[i++ % kKeystrokes.size()]);
        render(peer.tree, target);
    }
    state.counters["hosts"] = kHosts;
}
BENCHMARK(BM_PeerTreeViewFilterKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qm

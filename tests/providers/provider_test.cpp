/*
 * Exercises the provider container: builders that watch one another, overrides, listeners,
 * disposal and asynchronous values. Provider objects are constant descriptions and each container
 * holds its own values, so the tests can share the ones declared at the top. Watching or listening
 * links a provider to its user; an auto-disposing provider goes when its last link does. Several
 * tests cut such links in the middle of a notification or a rebuild, where the container must
 * neither use a freed element nor dispose one twice.
 */
#include "providers/provider.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include "support/wait.h"

#include <gtest/gtest.h>

namespace qm::providers {
namespace {

const Provider<int> baseProvider("base", [](Ref&) { return 1; });
// Watching makes this follow the base value: 1 * 2 = 2 by default, and 21 * 2 = 42 in a container
// that overrides the base with 21.
const Provider<int> doubledProvider("doubled", [](Ref& ref) { return ref.watch(baseProvider) * 2; });

class Counter : public Notifier<int> {
public:
    int build(Ref&) override { return 0; }
    // Going through setState is what makes watchers rebuild and listeners hear of the change.
    void increment() { setState(state() + 1); }
};
const NotifierProvider<Counter> counterProvider("counter", [] { return std::make_shared<Counter>(); });
const Provider<int> counterPlusTen("counterPlusTen", [](Ref& ref) { return ref.watch(counterProvider) + 10; });

TEST(ProviderContainer, OverridesWin)
{
    ProviderContainer plain;
    EXPECT_EQ(plain.read(doubledProvider), 2);
    ProviderContainer overridden({baseProvider.overrideWithValue(21)});
    EXPECT_EQ(overridden.read(doubledProvider), 42);
}

TEST(ProviderContainer, WatcherRebuildsWhenDependencyChanges)
{
    ProviderContainer container;
    // Builds the value before listening, so the first change has 10 as its previous value.
    EXPECT_EQ(container.read(counterPlusTen), 10);
    std::vector<std::pair<std::optional<int>, int>> changes;
    auto sub = container.listen(counterPlusTen, [&](const std::optional<int>& prev, const int& next) {
        changes.emplace_back(prev, next);
    });
    // Each increment reaches the listener on its own: 10 to 11, then 11 to 12. The two changes are
    // not merged, and the listen call itself reports nothing.
    container.notifier(counterProvider).increment();
    container.notifier(counterProvider).increment();
    EXPECT_EQ(container.read(counterPlusTen), 12);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].first, 10);
    EXPECT_EQ(changes[0].second, 11);
    EXPECT_EQ(changes[1].second, 12);
}

// A notifier made from another provider's value (the engine's factories) is made in each container
// from that container's value.
TEST(ProviderContainer, NotifierMadeFromAnotherProvidersValue)
{
    class Seeded : public Notifier<int> {
    public:
        explicit Seeded(int seed) : seed_(seed) {}
        int build(Ref&) override { return seed_; }

    private:
        int seed_;
    };
    // The factory takes its seed from the container that builds it, so one provider object gives 2
    // in the plain container and 42 in the overridden one.
    const NotifierProvider<Seeded> seeded("seeded", [](Ref& ref) { return std::make_shared<Seeded>(ref.read(doubledProvider)); });
    ProviderContainer plain;
    ProviderContainer overridden({baseProvider.overrideWithValue(21)});
    EXPECT_EQ(plain.read(seeded), 2);
    EXPECT_EQ(overridden.read(seeded), 42);
}

TEST(ProviderContainer, DisposalRunsActionsAndRemovesListeners)
{
    int disposed = 0;
    Observable<int> source(5);
    const Provider<int> mirror("mirror", [&](Ref& ref) {
        // A Subscription stops listening when it is destroyed. Sharing it with the dispose action
        // keeps it alive past the end of the builder.
        auto sub = std::make_shared<Subscription>(source.subscribe([](const int&) {}));
        ref.onDispose([&disposed, sub] {
            ++disposed;
            sub->cancel();
        });
        return source.value();
    });
    {
        ProviderContainer container;
        EXPECT_EQ(container.read(mirror), 5);
        EXPECT_EQ(source.listenerCount(), 1u);
        container.dispose();
        EXPECT_EQ(disposed, 1);
        EXPECT_EQ(source.listenerCount(), 0u);
        EXPECT_TRUE(container.isDisposed());
        // A disposed container refuses reads by throwing, even for a value it had built before.
        EXPECT_THROW(container.read(mirror), std::logic_error);
    }
    // The container's destructor has run by now; after an explicit dispose it must not run the
    // actions a second time.
    EXPECT_EQ(disposed, 1);
}

TEST(ProviderContainer, AutoDisposingProviderGoesWhenNobodyWatches)
{
    int builds = 0;
    int disposals = 0;
    const Provider<int> transient(
        "transient",
        [&](Ref& ref) {
            ++builds;
            ref.onDispose([&] { ++disposals; });
            return 7;
        },
        /*autoDispose=*/true);
    ProviderContainer container;
    {
        // The subscription is the sole link to the provider, so leaving this block disposes it.
        auto sub = container.listen(transient, [](const std::optional<int>&, const int&) {});
        EXPECT_TRUE(container.exists(transient));
    }
    EXPECT_FALSE(container.exists(transient));
    EXPECT_EQ(disposals, 1);

    // A watcher keeps it alive; when the watcher stops watching it goes.
    bool watch = true;
    // Dependencies are gathered anew on each build: a build that doesn't call watch drops the link
    // that the previous one made.
    const Provider<int> watcher("watcher", [&](Ref& ref) { return watch ? ref.watch(transient) : 0; });
    EXPECT_EQ(container.read(watcher), 7);
    EXPECT_TRUE(container.exists(transient));
    watch = false;
    // The flag is a plain variable the container can't observe, so the watcher has to be
    // invalidated by hand.
    container.invalidate(watcher);
    EXPECT_FALSE(container.exists(transient));
    EXPECT_EQ(disposals, 2);
    // One build for the listener's turn and one for the watcher's: reading it again after disposal
    // starts from nothing.
    EXPECT_EQ(builds, 2);
}

// A change that makes an auto-disposing provider lose its last watcher or listener must not free
// it while the change is still being propagated from it.
TEST(ProviderContainer, ElementLosingItsLastWatcherDuringItsOwnChangeOutlivesTheChange)
{
    const NotifierProvider<Counter> source("source", [] { return std::make_shared<Counter>(); }, /*autoDispose=*/true);
    bool keepWatching = true;
    const Provider<int> watcher("watcher", [&](Ref& ref) { return keepWatching ? ref.watch(source) : -1; });
    ProviderContainer container;
    EXPECT_EQ(container.read(watcher), 0);
    // Takes effect on the rebuild that the increment causes: the watcher then returns -1 and lets
    // go of the source, whose change set off that rebuild.
    keepWatching = false;
    container.notifier(source).increment();
    EXPECT_EQ(container.read(watcher), -1);
    EXPECT_FALSE(container.exists(source));
}

TEST(ProviderContainer, ListenerCancellingEverySubscriptionDuringNotification)
{
    const NotifierProvider<Counter> source("source", [] { return std::make_shared<Counter>(); }, /*autoDispose=*/true);
    ProviderContainer container;
    // Both are declared ahead of the listeners so that the first callback can cancel the second,
    // and itself, while it runs.
    Subscription first;
    Subscription second;
    int calls = 0;
    first = container.listen(source, [&](const auto&, const int&) {
        ++calls;
        first.cancel();
        second.cancel();
    });
    second = container.listen(source, [&](const auto&, const int&) { ++calls; });
    container.notifier(source).increment();
    // The second listener was cancelled before its turn, so it must not be called, even though it
    // was registered when the change began.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(container.exists(source));
}

// Letting go of one dependency can dispose others of the same watcher with it (a chain that the
// watcher also watches link by link): each is disposed once and nothing freed is touched again.
TEST(ProviderContainer, DisposingAWatcherOfAWholeChainDisposesEachLinkOnce)
{
    constexpr int links = 6;
    int disposals = 0;
    // Holding each provider by pointer keeps its address fixed while the vector grows.
    std::vector<std::unique_ptr<Provider<int>>> chain;
    for (int i = 0; i < links; ++i) {
        chain.push_back(std::make_unique<Provider<int>>(
            "link" + std::to_string(i),
            [&, i](Ref& ref) {
                ref.onDispose([&] { ++disposals; });
                return i + 1 < links ? ref.watch(*chain[i + 1]) + 1 : 0;
            },
            /*autoDispose=*/true));
    }
    // Watches each link directly, so links 1 to 5 have two watchers: this one and the link before
    // them.
    const Provider<int> all(
        "all",
        [&](Ref& ref) {
            int sum = 0;
            for (const auto& link : chain) {
                sum += ref.watch(*link);
            }
            return sum;
        },
        /*autoDispose=*/true);
    ProviderContainer container;
    {
        auto sub = container.listen(all, [](const auto&, const int&) {});
        // The last link gives 0 and each earlier one adds 1, so the values are 5, 4, 3, 2, 1 and
        // 0, which sum to 15.
        EXPECT_EQ(container.read(all), 15);
    }
    EXPECT_FALSE(container.exists(all));
    for (const auto& link : chain) {
        EXPECT_FALSE(container.exists(*link));
    }
    EXPECT_EQ(disposals, links);
}

TEST(ProviderContainer, BuilderFailingOnRebuildLeavesNoDanglingLinks)
{
    bool fail = false;
    const Provider<int> flaky(
        "flaky",
        [&](Ref& ref) {
            if (fail) {
                throw std::runtime_error("builder failed");
            }
            return ref.watch(counterProvider);
        },
        /*autoDispose=*/true);
    ProviderContainer container;
    {
        auto sub = container.listen(flaky, [](const auto&, const int&) {});
        // Set after listening, so the first build succeeds and links to the counter; the failure
        // then hits the rebuild.
        fail = true;
        // The builder's exception comes out of the increment that triggered the rebuild, yet the
        // counter's new value stays.
        EXPECT_THROW(container.notifier(counterProvider).increment(), std::runtime_error);
    }
    EXPECT_FALSE(container.exists(flaky));
    // The counter must not try to rebuild the disposed watcher.
    container.notifier(counterProvider).increment();
    // Both increments count, including the one that threw.
    EXPECT_EQ(container.read(counterProvider), 2);
}

TEST(ProviderContainer, AsyncProviderMovesFromLoadingToData)
{
    const FutureProvider<int> answer("answer", [](Ref& ref) -> QCoro::Task<int> {
        // The watch comes before the first suspension, while the builder is still running
        // synchronously.
        const int base = ref.watch(baseProvider);
        QTimer timer;
        timer.start(5);
        co_await timer;
        co_return base + 41;
    });
    ProviderContainer container;
    std::optional<AsyncValue<int>> last;
    // The final argument asks for a call with the current value at once, which is why the loading
    // state is already there on the next line, before the event loop has run.
    auto sub = container.listen(answer, [&](const auto&, const AsyncValue<int>& next) { last = next; }, true);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return !last->isLoading(); }));
    ASSERT_TRUE(last->hasValue());
    EXPECT_EQ(*last->value, 42);
}

TEST(ProviderContainer, AsyncProviderReportsErrors)
{
    const FutureProvider<int> failing("failing", [](Ref&) -> QCoro::Task<int> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine, so
        // the exception lands in the task instead of leaving the call.
        throw std::runtime_error("boom");
        co_return 0;
    });
    ProviderContainer container;
    auto sub = container.listen(failing, [](const auto&, const auto&) {});
    // No waiting is needed: the body throws before it suspends, so the error is already stored.
    EXPECT_TRUE(container.read(failing).hasError());
}

} // namespace
} // namespace qm::providers

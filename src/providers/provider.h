#pragma once

// A small provider container: typed provider keys with lazy creation, dependency tracking
// (a provider that watches another is rebuilt when that one changes), listeners with previous and
// next values, disposal actions, overrides given at container creation, auto-disposal of providers
// nobody watches, and asynchronous providers whose state is loading, data or error.

#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <any>
#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace qm::providers {

class ProviderContainer;
class Ref;
struct Element;

// The identity of a provider; providers are usually long-lived constants.
class ProviderBase {
public:
    explicit ProviderBase(std::string name, bool autoDispose) : name_(std::move(name)), autoDispose_(autoDispose) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const std::string& name() const { return name_; }
    bool autoDispose() const { return autoDispose_; }

    // Builds the element's first state. Called with a ref bound to the element.
    virtual void build(Ref& ref, Element& element) const = 0;

private:
    std::string name_;
    bool autoDispose_;
};

// How an override builds a provider's value instead of its own builder.
struct Override {
    const ProviderBase* provider;
    std::function<void(Ref&, Element&)> build;
};

// The live state of one provider inside one container.
struct Element {
    const ProviderBase* provider = nullptr;
    std::any state;
    std::function<bool(const std::any&, const std::any&)> equal;
    std::shared_ptr<void> notifier; // notifier providers keep their notifier object here
    std::set<Element*> dependencies;
    std::set<Element*> dependents;
    std::vector<std::function<void()>> disposeActions;
    ListenerList<const std::any*, const std::any&> listeners;
    std::vector<Subscription> ownSubscriptions; // listens made through this element's ref
    unsigned generation = 0;
    bool building = false;
    bool disposed = false;
};

// What a builder sees: watch, read, listen and disposal actions, bound to one element.
class Ref {
public:
    Ref(ProviderContainer& container, Element* element) : container_(container), element_(element) {}

    template <typename P>
    auto watch(const P& provider) -> typename P::State;
    template <typename P>
    auto read(const P& provider) -> typename P::State;
    template <typename P>
    auto notifier(const P& provider) -> typename P::NotifierType&;
    template <typename P>
    void listen(const P& provider, std::function<void(const std::optional<typename P::State>&, const typename P::State&)> fn);

    void onDispose(std::function<void()> action);
    // Rebuilds this ref's provider at once.
    void invalidateSelf();

    ProviderContainer& container() { return container_; }

private:
    friend class ProviderContainer;
    ProviderContainer& container_;
    Element* element_;
};

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    template <typename P>
    auto read(const P& provider) -> typename P::State
    {
        return std::any_cast<typename P::State>(elementFor(provider).state);
    }

    template <typename P>
    auto notifier(const P& provider) -> typename P::NotifierType&
    {
        return *std::static_pointer_cast<typename P::NotifierType>(elementFor(provider).notifier);
    }

    // Calls `fn(previous, next)` on every change; with `fireImmediately` once at once with no previous.
    template <typename P>
    [[nodiscard]] Subscription listen(const P& provider,
                                      std::function<void(const std::optional<typename P::State>&, const typename P::State&)> fn,
                                      bool fireImmediately = false)
    {
        using S = typename P::State;
        Element& element = elementFor(provider);
        if (fireImmediately) {
            fn(std::nullopt, std::any_cast<S>(element.state));
        }
        auto sub = element.listeners.add([fn](const std::any* previous, const std::any& next) {
            std::optional<S> prev;
            if (previous != nullptr && previous->has_value()) {
                prev = std::any_cast<S>(*previous);
            }
            fn(prev, std::any_cast<S>(next));
        });
        Element* raw = &element;
        auto shared = std::make_shared<Subscription>(std::move(sub));
        return Subscription([this, raw, shared, alive = alive_]() mutable {
            shared->cancel();
            if (*alive) {
                maybeAutoDispose(raw);
            }
        });
    }

    // Rebuilds a provider (and, through change notification, its dependents).
    void invalidate(const ProviderBase& provider);
    // Whether the provider currently has a live element.
    bool exists(const ProviderBase& provider) const;
    // Disposes every element: disposal actions run, listeners are removed.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // Internal: used by notifiers and asynchronous providers to publish a new state.
    void setState(Element& element, std::any next);

private:
    friend class Ref;
    Element& elementFor(const ProviderBase& provider);
    void buildElement(Element& element);
    void rebuild(Element& element);
    void disposeElement(Element& element, bool removeFromMap);
    void runDisposeActions(Element& element);
    void dependOn(Element& dependent, Element& dependency);
    void maybeAutoDispose(Element* element);
    void flushAutoDispose();

    // While a change propagates (rebuilds, notifications), elements are still on the stack: an
    // element that loses its last watcher or listener then is disposed only once the change is done.
    class ChangeScope {
    public:
        explicit ChangeScope(ProviderContainer& container) : container_(container) { ++container_.changeDepth_; }
        // A disposal action that throws reaches the caller, as it would without the deferral.
        ~ChangeScope() noexcept(false)
        {
            if (--container_.changeDepth_ == 0 && std::uncaught_exceptions() == 0) {
                container_.flushAutoDispose();
            }
        }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        ProviderContainer& container_;
    };

    std::map<const ProviderBase*, Override> overrides_;
    std::map<const ProviderBase*, std::unique_ptr<Element>> elements_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool disposed_ = false;
    int changeDepth_ = 0;
    std::vector<const ProviderBase*> pendingAutoDispose_;
};

// ---- Plain providers -------------------------------------------------------------------------

template <typename T>
class Provider : public ProviderBase {
public:
    using State = T;
    using Builder = std::function<T(Ref&)>;

    Provider(std::string name, Builder builder, bool autoDispose = false)
        : ProviderBase(std::move(name), autoDispose), builder_(std::move(builder))
    {
    }

    void build(Ref& ref, Element& element) const override
    {
        element.equal = equality();
        element.state = builder_(ref);
    }

    // Overrides the value with a constant.
    Override overrideWithValue(T value) const
    {
        return Override{this, [value = std::move(value)](Ref&, Element& element) {
                            element.equal = equality();
                            element.state = value;
                        }};
    }

    // Overrides the builder.
    Override overrideWith(Builder builder) const
    {
        return Override{this, [builder = std::move(builder)](Ref& ref, Element& element) {
                            element.equal = equality();
                            element.state = builder(ref);
                        }};
    }

    static std::function<bool(const std::any&, const std::any&)> equality()
    {
        return [](const std::any& a, const std::any& b) {
            if constexpr (std::equality_comparable<T>) {
                return a.has_value() && b.has_value() && std::any_cast<const T&>(a) == std::any_cast<const T&>(b);
            } else {
                return false;
            }
        };
    }

private:
    Builder builder_;
};

// ---- Notifier providers ----------------------------------------------------------------------

// Base of notifiers: holds state that the notifier changes with `setState`.
template <typename S>
class Notifier {
public:
    using StateType = S;
    virtual ~Notifier() = default;

    // Builds the initial state; may watch other providers through `ref`.
    virtual S build(Ref& ref) = 0;

    const S& state() const { return std::any_cast<const S&>(element_->state); }
    void setState(S next) { container_->setState(*element_, std::any(std::move(next))); }

protected:
    Ref& ref() { return *ref_; }

private:
    template <typename, typename>
    friend class NotifierProvider;
    ProviderContainer* container_ = nullptr;
    Element* element_ = nullptr;
    std::unique_ptr<Ref> ref_;
};

template <typename N, typename S = typename N::StateType>
class NotifierProvider : public ProviderBase {
public:
    using State = S;
    using NotifierType = N;
    using Factory = std::function<std::shared_ptr<N>()>;
    // For a notifier made by another provider's value (a factory the engine hands out).
    using RefFactory = std::function<std::shared_ptr<N>(Ref&)>;

    NotifierProvider(std::string name, Factory factory, bool autoDispose = false)
        : NotifierProvider(std::move(name), RefFactory([factory = std::move(factory)](Ref&) { return factory(); }),
                           autoDispose)
    {
    }
    NotifierProvider(std::string name, RefFactory factory, bool autoDispose = false)
        : ProviderBase(std::move(name), autoDispose), factory_(std::move(factory))
    {
    }

    void build(Ref& ref, Element& element) const override { buildWith(factory_, ref, element); }

    Override overrideWith(Factory factory) const
    {
        return Override{this, [factory = std::move(factory)](Ref& ref, Element& element) {
                            buildWith([&factory](Ref&) { return factory(); }, ref, element);
                        }};
    }

private:
    static void buildWith(const RefFactory& factory, Ref& ref, Element& element)
    {
        // A rebuild keeps no notifier: the old one is dropped with its state.
        auto notifier = factory(ref);
        notifier->container_ = &ref.container();
        notifier->element_ = &element;
        notifier->ref_ = std::make_unique<Ref>(ref);
        element.notifier = notifier;
        element.equal = Provider<S>::equality();
        element.state = std::any(notifier->build(*notifier->ref_));
    }

    RefFactory factory_;
};

// ---- Asynchronous providers ------------------------------------------------------------------

template <typename T>
struct AsyncValue {
    enum class Kind { loading, data, error };
    Kind kind = Kind::loading;
    std::optional<T> value;
    std::exception_ptr error;

    static AsyncValue loading() { return {}; }
    static AsyncValue data(T v) { return {Kind::data, std::move(v), nullptr}; }
    static AsyncValue failure(std::exception_ptr e) { return {Kind::error, std::nullopt, std::move(e)}; }

    bool isLoading() const { return kind == Kind::loading; }
    bool hasValue() const { return kind == Kind::data; }
    bool hasError() const { return kind == Kind::error; }
};

template <typename T>
class FutureProvider : public ProviderBase {
public:
    using State = AsyncValue<T>;
    using Builder = std::function<QCoro::Task<T>(Ref&)>;

    // Asynchronous providers are auto-disposing unless told otherwise.
    FutureProvider(std::string name, Builder builder, bool autoDispose = true)
        : ProviderBase(std::move(name), autoDispose), builder_(std::move(builder))
    {
    }

    void build(Ref& ref, Element& element) const override { buildWith(builder_, ref, element); }

    Override overrideWith(Builder builder) const
    {
        return Override{this, [builder = std::move(builder)](Ref& ref, Element& element) { buildWith(builder, ref, element); }};
    }

private:
    static void buildWith(const Builder& builder, Ref& ref, Element& element)
    {
        element.equal = [](const std::any&, const std::any&) { return false; };
        element.state = std::any(State::loading());
        const unsigned generation = element.generation;
        ProviderContainer* container = &ref.container();
        Element* target = &element;
        auto alive = std::make_shared<bool>(true);
        element.disposeActions.push_back([alive] { *alive = false; });
        runTask(builder(ref), container, target, generation, alive);
    }

    static QCoro::Task<> runTask(QCoro::Task<T> task, ProviderContainer* container, Element* element, unsigned generation,
                                 std::shared_ptr<bool> alive)
    {
        State result;
        try {
            result = State::data(co_await std::move(task));
        } catch (...) {
            result = State::failure(std::current_exception());
        }
        if (*alive && !element->disposed && element->generation == generation) {
            container->setState(*element, std::any(std::move(result)));
        }
    }

    Builder builder_;
};

// ---- Ref templates ---------------------------------------------------------------------------

template <typename P>
auto Ref::watch(const P& provider) -> typename P::State
{
    Element& dependency = container_.elementFor(provider);
    if (element_ != nullptr) {
        container_.dependOn(*element_, dependency);
    }
    return std::any_cast<typename P::State>(dependency.state);
}

template <typename P>
auto Ref::read(const P& provider) -> typename P::State
{
    return container_.read(provider);
}

template <typename P>
auto Ref::notifier(const P& provider) -> typename P::NotifierType&
{
    return container_.notifier(provider);
}

template <typename P>
void Ref::listen(const P& provider,
                 std::function<void(const std::optional<typename P::State>&, const typename P::State&)> fn)
{
    auto sub = container_.listen(provider, std::move(fn));
    if (element_ != nullptr) {
        element_->ownSubscriptions.push_back(std::move(sub));
    }
}

} // namespace qm::providers

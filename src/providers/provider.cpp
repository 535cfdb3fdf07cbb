#include "providers/provider.h"

#include <stdexcept>

namespace qm::providers {

void Ref::onDispose(std::function<void()> action)
{
    if (element_ != nullptr) {
        element_->disposeActions.push_back(std::move(action));
    }
}

void Ref::invalidateSelf()
{
    if (element_ != nullptr && !element_->disposed) {
        container_.rebuild(*element_);
    }
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
{
    for (auto& o : overrides) {
        overrides_[o.provider] = std::move(o);
    }
}

ProviderContainer::~ProviderContainer()
{
    dispose();
    *alive_ = false;
}

Element& ProviderContainer::elementFor(const ProviderBase& provider)
{
    if (disposed_) {
        throw std::logic_error("provider container is disposed: " + provider.name());
    }
    auto it = elements_.find(&provider);
    if (it != elements_.end()) {
        if (it->second->building) {
            throw std::logic_error("provider depends on itself: " + provider.name());
        }
        return *it->second;
    }
    auto element = std::make_unique<Element>();
    element->provider = &provider;
    Element& ref = *element;
    elements_.emplace(&provider, std::move(element));
    try {
        buildElement(ref);
    } catch (...) {
        disposeElement(ref, true);
        throw;
    }
    return ref;
}

void ProviderContainer::buildElement(Element& element)
{
    element.building = true;
    Ref ref(*this, &element);
    try {
        auto it = overrides_.find(element.provider);
        if (it != overrides_.end()) {
            it->second.build(ref, element);
        } else {
            element.provider->build(ref, element);
        }
    } catch (...) {
        element.building = false;
        throw;
    }
    element.building = false;
}

void ProviderContainer::rebuild(Element& element)
{
    ChangeScope scope(*this);
    std::any previous = std::move(element.state);
    runDisposeActions(element);
    // Keep the old dependencies alive while the builder watches again, so an auto-disposing
    // dependency that is watched again is not dropped in between.
    auto oldDependencies = std::move(element.dependencies);
    element.dependencies.clear();
    ++element.generation;
    try {
        buildElement(element);
    } catch (...) {
        // The old dependencies still list this element as their dependent: keep the links both ways,
        // or disposing this element later would leave them pointing at freed memory.
        element.dependencies.merge(oldDependencies);
        throw;
    }
    for (Element* old : oldDependencies) {
        if (!element.dependencies.contains(old)) {
            old->dependents.erase(&element);
            maybeAutoDispose(old);
        }
    }
    const bool same = element.equal && previous.has_value() && element.equal(previous, element.state);
    if (!same) {
        auto dependents = element.dependents;
        for (Element* dependent : dependents) {
            if (!dependent->disposed && element.dependents.contains(dependent)) {
                rebuild(*dependent);
            }
        }
        element.listeners.notify(&previous, element.state);
    }
}

void ProviderContainer::setState(Element& element, std::any next)
{
    if (element.disposed) {
        return;
    }
    if (element.equal && element.state.has_value() && element.equal(element.state, next)) {
        return;
    }
    ChangeScope scope(*this);
    std::any previous = std::exchange(element.state, std::move(next));
    auto dependents = element.dependents;
    for (Element* dependent : dependents) {
        if (!dependent->disposed && element.dependents.contains(dependent)) {
            rebuild(*dependent);
        }
    }
    element.listeners.notify(&previous, element.state);
}

void ProviderContainer::dependOn(Element& dependent, Element& dependency)
{
    dependent.dependencies.insert(&dependency);
    dependency.dependents.insert(&dependent);
}

void ProviderContainer::runDisposeActions(Element& element)
{
    auto actions = std::move(element.disposeActions);
    element.disposeActions.clear();
    element.ownSubscriptions.clear();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        (*it)();
    }
    element.notifier.reset();
}

void ProviderContainer::maybeAutoDispose(Element* element)
{
    if (disposed_ || element->disposed || !element->provider->autoDispose()) {
        return;
    }
    if (changeDepth_ > 0) {
        pendingAutoDispose_.push_back(element->provider);
        return;
    }
    if (element->listeners.size() == 0 && element->dependents.empty()) {
        disposeElement(*element, true);
    }
}

void ProviderContainer::flushAutoDispose()
{
    // Looked up again by provider: an element put on the list may have gone in the meantime.
    while (!pendingAutoDispose_.empty() && changeDepth_ == 0) {
        const ProviderBase* provider = pendingAutoDispose_.back();
        pendingAutoDispose_.pop_back();
        auto it = elements_.find(provider);
        if (it != elements_.end()) {
            maybeAutoDispose(it->second.get());
        }
    }
}

void ProviderContainer::disposeElement(Element& element, bool removeFromMap)
{
    if (element.disposed) {
        return;
    }
    // Letting go of a dependency may take others of this element's dependencies with it: they are
    // looked at once this disposal is done.
    ChangeScope scope(*this);
    element.disposed = true;
    runDisposeActions(element);
    for (Element* dependency : element.dependencies) {
        dependency->dependents.erase(&element);
    }
    auto dependencies = std::move(element.dependencies);
    element.dependencies.clear();
    // Dependents of a disposed provider would hold a dangling reference; rebuild them lazily by
    // disposing them too.
    auto dependents = std::move(element.dependents);
    element.dependents.clear();
    element.listeners = {};
    if (removeFromMap) {
        auto node = elements_.extract(element.provider);
        // Disposing one dependent may dispose another of the list: each is looked up again.
        std::vector<const ProviderBase*> dependentProviders;
        for (Element* dependent : dependents) {
            dependentProviders.push_back(dependent->provider);
        }
        for (const ProviderBase* provider : dependentProviders) {
            const auto it = elements_.find(provider);
            if (it != elements_.end() && !it->second->disposed) {
                it->second->dependencies.erase(&element);
                disposeElement(*it->second, true);
            }
        }
        for (Element* dependency : dependencies) {
            maybeAutoDispose(dependency);
        }
        // node goes out of scope here, freeing the element.
    }
}

void ProviderContainer::invalidate(const ProviderBase& provider)
{
    auto it = elements_.find(&provider);
    if (it != elements_.end()) {
        rebuild(*it->second);
    }
}

bool ProviderContainer::exists(const ProviderBase& provider) const
{
    return elements_.contains(&provider);
}

void ProviderContainer::dispose()
{
    if (disposed_) {
        return;
    }
    disposed_ = true;
    for (auto& [provider, element] : elements_) {
        disposeElement(*element, false);
    }
    elements_.clear();
}

} // namespace qm::providers

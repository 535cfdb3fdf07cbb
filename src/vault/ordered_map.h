#pragma once

#include <QHash>
#include <QString>

#include <iterator>
#include <list>
#include <utility>

namespace qm {

// A map from text keys that keeps insertion order, as the vault file's maps must: assigning to a
// key that exists keeps its place; lookups, inserts and removals take constant time.
template <typename V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;
    using const_iterator = typename std::list<Entry>::const_iterator;
    using iterator = typename std::list<Entry>::iterator;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& other) : entries_(other.entries_) { reindex(); }
    OrderedMap& operator=(const OrderedMap& other)
    {
        if (this != &other) {
            entries_ = other.entries_;
            reindex();
        }
        return *this;
    }
    // std::list keeps its nodes on move, so the index stays valid.
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    bool contains(const QString& key) const { return index_.contains(key); }

    V* find(const QString& key)
    {
        const auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &(*it)->second;
    }
    const V* find(const QString& key) const
    {
        const auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &(*it)->second;
    }

    // Replaces the value of an existing key in its place, else appends. Do not pass a key that
    // lives inside the value being moved in: the move may happen first.
    V& insert(const QString& key, V value)
    {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        entries_.emplace_back(key, std::move(value));
        const auto last = std::prev(entries_.end());
        index_.insert(key, last);
        return last->second;
    }

    bool remove(const QString& key)
    {
        const auto it = index_.constFind(key);
        if (it == index_.constEnd()) {
            return false;
        }
        entries_.erase(*it);
        index_.erase(it);
        return true;
    }

    void clear()
    {
        entries_.clear();
        index_.clear();
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

private:
    void reindex()
    {
        index_.clear();
        index_.reserve(static_cast<qsizetype>(entries_.size()));
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            index_.insert(it->first, it);
        }
    }

    std::list<Entry> entries_;
    QHash<QString, iterator> index_;
};

} // namespace qm

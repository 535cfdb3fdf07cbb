#include "core/secret_bytes.h"

#include <sodium.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>

namespace qm {

namespace {

// Locks do not nest: the first unlock of a page frees it for every buffer on it. Small secrets
// share pages (the vault key beside a passphrase being derived), so each page is counted and
// let go only when its last secret goes.
struct PageLocks {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, int> counts;
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));

    template <typename Each>
    void forEachPage(const void* data, std::size_t size, Each each)
    {
        const auto start = reinterpret_cast<std::uintptr_t>(data) & ~(pageSize - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
        for (std::uintptr_t page = start; page < end; page += pageSize) {
            each(page);
        }
    }
};

std::atomic<long> liveBuffers{0};

PageLocks& pageLocks()
{
    // Never destroyed: secrets held by static objects are freed after it would be.
    static auto* locks = new PageLocks;
    return *locks;
}

} // namespace

long liveSecretBuffers() noexcept
{
    return liveBuffers.load();
}

void lockSecretPages(void* data, std::size_t size) noexcept
{
    if (size == 0) {
        return;
    }
    ++liveBuffers;
    PageLocks& locks = pageLocks();
    const std::lock_guard guard(locks.mutex);
    locks.forEachPage(data, size, [&](std::uintptr_t page) {
        if (++locks.counts[page] == 1) {
            // Also keeps the page out of core dumps. Refusals (a small RLIMIT_MEMLOCK) are
            // ignored: the secret still works, unlocked.
            (void)sodium_mlock(reinterpret_cast<void*>(page), locks.pageSize);
        }
    });
}

void unlockSecretPages(void* data, std::size_t size) noexcept
{
    if (size == 0) {
        return;
    }
    sodium_memzero(data, size);
    --liveBuffers;
    PageLocks& locks = pageLocks();
    const std::lock_guard guard(locks.mutex);
    locks.forEachPage(data, size, [&](std::uintptr_t page) {
        const auto found = locks.counts.find(page);
        if (found != locks.counts.end() && --found->second == 0) {
            locks.counts.erase(found);
            // Not sodium_munlock: it wipes the whole range, and other heap data shares the page.
            (void)::madvise(reinterpret_cast<void*>(page), locks.pageSize, MADV_DODUMP);
            (void)::munlock(reinterpret_cast<void*>(page), locks.pageSize);
        }
    });
}

SecretBytes::SecretBytes(std::size_t size) : bytes_(size, 0) {}

SecretBytes::SecretBytes(const unsigned char* data, std::size_t size) : bytes_(data, data + size) {}

SecretBytes SecretBytes::fromByteArray(const QByteArray& bytes)
{
    return SecretBytes(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

SecretBytes SecretBytes::fromUtf8(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    SecretBytes out = fromByteArray(utf8);
    wipe(utf8);
    return out;
}

SecretBytes::SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other)
{
    if (this != &other) {
        clear();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_))
{
    other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    clear();
}

void SecretBytes::clear()
{
    if (!bytes_.empty()) {
        sodium_memzero(bytes_.data(), bytes_.size());
    }
    bytes_.clear();
}

QByteArray SecretBytes::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()), static_cast<qsizetype>(bytes_.size()));
}

bool SecretBytes::equals(const SecretBytes& other) const
{
    if (bytes_.size() != other.bytes_.size()) {
        return false;
    }
    return bytes_.empty() || sodium_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        bytes.detach();
        sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

void wipe(QString& text)
{
    if (!text.isEmpty()) {
        text.detach();
        sodium_memzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

} // namespace qm

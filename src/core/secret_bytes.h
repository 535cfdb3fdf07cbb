#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

namespace qm {

// Locks the pages of `size` bytes at `data` in memory and out of core dumps where the system
// allows it (RLIMIT_MEMLOCK may be small: a refusal is ignored); the unlock wipes the bytes first.
void lockSecretPages(void* data, std::size_t size) noexcept;
void unlockSecretPages(void* data, std::size_t size) noexcept;
// How many secret buffers are allocated (and not yet wiped and freed) in this process: tests use
// it to see that an operation leaves no key behind.
long liveSecretBuffers() noexcept;

// The allocator of secret buffers: their pages stay out of swap and core dumps while they live,
// and are wiped when freed.
template <typename T>
struct SecretAllocator {
    using value_type = T;
    SecretAllocator() = default;
    template <typename U>
    SecretAllocator(const SecretAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        T* p = std::allocator<T>().allocate(n);
        lockSecretPages(p, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        unlockSecretPages(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const SecretAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Secret bytes (keys, passwords as UTF-8) that wipe themselves when dropped and never print.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    SecretBytes(const unsigned char* data, std::size_t size);
    static SecretBytes fromByteArray(const QByteArray& bytes);
    static SecretBytes fromUtf8(const QString& text);

    SecretBytes(const SecretBytes& other);
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

    // Wipes and empties.
    void clear();
    // A copy in a QByteArray: the caller owns wiping it.
    QByteArray toByteArray() const;
    // Constant-time comparison.
    bool equals(const SecretBytes& other) const;

    QString toString() const { return QStringLiteral("redacted"); }

private:
    std::vector<unsigned char, SecretAllocator<unsigned char>> bytes_;
};

inline std::ostream& operator<<(std::ostream& out, const SecretBytes&)
{
    return out << "redacted";
}

// Wipes a QByteArray in place (its detached buffer).
void wipe(QByteArray& bytes);
void wipe(QString& text);

} // namespace qm

#include "runner/runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <malloc.h>

namespace qm::runner {
namespace {

// Bytes the allocator holds in mappings of their own.
[[maybe_unused]] size_t mappedBytes()
{
    return mallinfo2().hblkhd;
}

// Allocates and touches `bytes`; the volatile pointer keeps the compiler from dropping the pair.
[[maybe_unused]] void* touched(size_t bytes)
{
    void* volatile block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    return block;
}

TEST(Allocator, AfterALargeFreeAnImageSizedBlockStillGetsAMappingOfItsOwn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator has no such threshold";
#else
    keepLargeBlocksMapped();
    // Left alone, glibc would take this free as its new threshold, and the next block below it
    // would come from the heap, staying there once freed.
    std::free(touched(16u << 20));
    const size_t before = mappedBytes();
    void* image = touched(4u << 20);
    EXPECT_GE(mappedBytes(), before + (4u << 20));
    std::free(image);
    EXPECT_EQ(mappedBytes(), before);
#endif
}

} // namespace
} // namespace qm::runner

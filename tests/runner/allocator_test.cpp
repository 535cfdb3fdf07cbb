#include "runner/runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

TEST(Allocator, AFreedMegabyteOfSmallerBlocksStaysInTheHeapForTheNext)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator has no such threshold";
#else
    keepLargeBlocksMapped();
    // A page of query results: many blocks below the mapping size, freed together.
    std::vector<void*> blocks;
    for (int i = 0; i < 16; ++i) {
        blocks.push_back(touched(64u << 10));
    }
    const size_t held = mallinfo2().arena;
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        std::free(*block);
    }
    // Given back, the next page would fault every one of its pages in again.
    EXPECT_EQ(mallinfo2().arena, held);
#endif
}

} // namespace
} // namespace qm::runner

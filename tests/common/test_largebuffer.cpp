#include "common/LargeBuffer.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Every byte of a buffer is usable (a mapping cut short at either end faults here), the
// buffers do not overlap, and each goes back whole (a wrong size would unmap a neighbour).
TEST(LargeBuffer, SizesAroundTheThresholdAndHugePages)
{
    constexpr std::size_t kMB = std::size_t(1) << 20;
    const std::size_t sizes[] = {1, 63, 4096, kLargeBufferThreshold - 1, kLargeBufferThreshold,
                                 2 * kMB - 1, 2 * kMB, 2 * kMB + 1, 7 * kMB + 3};
    void* held[std::size(sizes)] = {};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        held[i] = AllocateLargeBuffer(sizes[i]);
        ASSERT_NE(held[i], nullptr) << sizes[i];
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held[i]) % 64, 0u) << sizes[i];
        std::memset(held[i], int(i + 1), sizes[i]);
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(held[i]);
        EXPECT_EQ(bytes[0], i + 1) << sizes[i];
        EXPECT_EQ(bytes[sizes[i] - 1], i + 1) << sizes[i];
        FreeLargeBuffer(held[i], sizes[i]);
    }
    EXPECT_EQ(AllocateLargeBuffer(0), nullptr);
    FreeLargeBuffer(nullptr, 0);
    FreeLargeBuffer(nullptr, 8 * kMB);
}

} // namespace

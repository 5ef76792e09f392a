#include "plotter/chart/GraphDataStore.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

TEST(GraphDataStore, ValuesByGroupAndIndexAcrossBlocks)
{
    CGraphDataStore store;
    const int n = 3 * CGraphDataStore::kBlockSize + 5;
    for (int i = 0; i < n; ++i)
        for (int g = 0; g < 4; ++g)
            store.SetValue(i, g, i * 10.0 + g);
    store.SetValue(7, 1, -1.0);  // overwriting
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(store.GroupSize(g), n);
    EXPECT_EQ(store.GetValue(7, 1), -1.0);
    EXPECT_EQ(store.GetValue(n - 1, 3), (n - 1) * 10.0 + 3);
    EXPECT_EQ(store.GetValue(CGraphDataStore::kBlockSize, 2), CGraphDataStore::kBlockSize * 10.0 + 2);

    // The runs cover every value once, in order.
    int next = 0;
    bool inOrder = true;
    store.ForEachRun(0, [&](const double* v, int first, int count) {
        inOrder &= first == next;
        for (int i = 0; i < count; ++i)
            inOrder &= v[i] == (first + i) * 10.0;
        next = first + count;
    });
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, n);

    // 32 bytes per point for the four groups, plus at most one part-filled block each.
    EXPECT_LE(store.MemoryBytes(), 32u * n + 4u * CGraphDataStore::kBlockSize * sizeof(double) + 1024u);

    store.ClearValues();
    EXPECT_EQ(store.GroupSize(0), 0);
    store.SetValue(2, 0, 5.0);  // reused block: the gap reads 0, not the old values
    EXPECT_EQ(store.GetValue(0, 0), 0.0);
    EXPECT_EQ(store.GetValue(1, 0), 0.0);
    store.Trim();
    EXPECT_EQ(store.MemoryBytes(), CGraphDataStore::kBlockSize * sizeof(double) + sizeof(void*));
    store.ClearValues();
    store.Trim();
    EXPECT_EQ(store.MemoryBytes(), 0u);
}

// Past 32 blocks a group grows by slabs of 32 (one huge page each): values across every slab
// boundary, a reload into the slabs already held, and Trim giving back whole slabs only.
TEST(GraphDataStore, LargeGroupsAcrossSlabs)
{
    constexpr int B = CGraphDataStore::kBlockSize;
    const int n = 100 * B + 17;
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = i + 0.25;
    CGraphDataStore store;
    for (int i = 0; i < 40 * B; ++i)  // slabs of 1, 1, 2, 4, 8, 16 and 32 blocks
        store.SetValue(i, 1, v[std::size_t(i)]);
    store.SetValues(40 * B, 1, v.data() + 40 * B, n - 40 * B);  // and two more of 32
    ASSERT_EQ(store.GroupSize(1), n);
    for (int i : {0, B - 1, B, 2 * B, 4 * B - 1, 32 * B, 64 * B - 1, 64 * B, 96 * B, n - 1})
        EXPECT_EQ(store.GetValue(i, 1), i + 0.25) << i;
    EXPECT_EQ(store.MemoryBytes(), std::size_t(128) * B * sizeof(double) + 128 * sizeof(double*));

    store.ClearValues();
    store.SetValues(0, 1, v.data() + 1, 40 * B);
    EXPECT_EQ(store.GetValue(40 * B - 1, 1), 40 * B + 0.25);
    store.Trim();  // blocks 0..39 are in use: the last slab goes, the one of blocks 32..63 stays
    EXPECT_EQ(store.MemoryBytes(), std::size_t(64) * B * sizeof(double) + 64 * sizeof(double*));
    EXPECT_EQ(store.GetValue(33 * B, 1), 33 * B + 1.25);
    store.SetValue(64 * B + 2, 1, -3.0);  // grows again, the gap zeroed
    EXPECT_EQ(store.GetValue(64 * B + 1, 1), 0.0);
    EXPECT_EQ(store.GetValue(64 * B + 2, 1), -3.0);
    EXPECT_EQ(store.GetValue(40 * B - 1, 1), 40 * B + 0.25);

    // Reserved room comes in slabs of 32 from the first block, and goes back unused.
    CGraphDataStore reserved;
    reserved.Reserve(0, 33 * B);
    reserved.Reserve(2, -1);
    EXPECT_EQ(reserved.GroupSize(0), 0);
    EXPECT_EQ(reserved.MemoryBytes(), std::size_t(64) * B * sizeof(double) + 64 * sizeof(double*));
    reserved.SetValues(0, 0, v.data(), 2);
    EXPECT_EQ(reserved.GetValue(1, 0), 1.25);
    reserved.ClearValues();
    reserved.Trim();
    EXPECT_EQ(reserved.MemoryBytes(), 0u);
}

TEST(GraphDataStore, GapsOutOfRangeAndStyles)
{
    CGraphDataStore store;
    store.SetValue(5, 2, 1.5);
    EXPECT_EQ(store.GroupSize(2), 6);
    EXPECT_EQ(store.GetValue(3, 2), 0.0);
    store.SetValue(-1, 0, 1.0);
    store.SetValue(0, 4, 1.0);
    store.SetValue(0, -1, 1.0);
    EXPECT_EQ(store.GroupSize(0), 0);
    EXPECT_EQ(store.GetValue(100, 2), 0.0);
    EXPECT_EQ(store.GetValue(0, 9), 0.0);

    SRGraphStyle style = store.GroupStyle(2);
    style.m_LineColor = 0xFF0000;
    style.m_LineWidth = 3;
    style.m_dwStyle = (style.m_dwStyle & ~0xFu) | 4u;
    store.ApplyStyleToGroups(2, 3, -1, -1, style);
    EXPECT_EQ(store.GroupStyle(3).m_LineWidth, 3);
    EXPECT_EQ(store.GroupStyle(2).m_dwStyle & 0xFu, 4u);
    EXPECT_EQ(store.GroupStyle(1).m_LineWidth, 1);
}

TEST(GraphDataStore, ASharedGroupReadsItsSourceUntilCleared)
{
    CGraphDataStore store;
    store.ShareGroup(2, 0);
    const int n = CGraphDataStore::kBlockSize + 3;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i * 0.5;
        y[i] = -i;
    }
    store.SetValues(0, 0, x.data(), n);
    store.SetValues(0, 3, y.data(), n);
    store.SetValue(1, 2, 99.0);  // dropped: the group holds no values of its own
    EXPECT_EQ(store.GroupSize(2), n);
    EXPECT_EQ(store.GetValue(1, 2), 0.5);
    EXPECT_EQ(store.GetValue(n - 1, 2), (n - 1) * 0.5);
    int pairs = 0;
    bool same = true;
    store.ForEachPairRun(2, 3, 0, -1, [&](const double* xs, const double* ys, int first, int count) {
        for (int i = 0; i < count; ++i)
            same &= xs[i] == x[first + i] && ys[i] == y[first + i];
        pairs += count;
    });
    EXPECT_EQ(pairs, n);
    EXPECT_TRUE(same);
    // Held once: three groups' worth of blocks, not four.
    EXPECT_LT(store.MemoryBytes(), std::size_t(3 * 2 * CGraphDataStore::kBlockSize * sizeof(double) + 4096));

    store.ClearValues();
    store.SetValue(0, 0, 1.0);
    store.SetValue(0, 2, 2.0);
    EXPECT_EQ(store.GetValue(0, 2), 2.0);  // its own values again
}

// The spans after each kind of write read as a scan of the values would: lowest and highest,
// NaN where a value is not finite, and of 0 and -0 the first one.
TEST(GraphDataStore, SpansFollowEveryWrite)
{
    constexpr int S = CGraphDataStore::kSpanSize;
    auto expectSpans = [](const CGraphDataStore& store, int group, const char* after) {
        const int n = store.GroupSize(group) / S;
        const CGraphDataStore::ValueSpan* spans = store.Spans(group);
        for (int k = 0; k < n; ++k) {
            double lo = store.GetValue(k * S, group), hi = lo;
            bool finite = true;
            for (int i = k * S; i < (k + 1) * S; ++i) {
                const double v = store.GetValue(i, group);
                finite &= std::isfinite(v);
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            if (!finite) {
                EXPECT_TRUE(std::isnan(spans[k].lo)) << after << " span " << k;
                continue;
            }
            EXPECT_EQ(spans[k].lo, lo) << after << " span " << k;
            EXPECT_EQ(spans[k].hi, hi) << after << " span " << k;
            EXPECT_EQ(std::signbit(spans[k].lo), std::signbit(lo)) << after << " span " << k;
            EXPECT_EQ(std::signbit(spans[k].hi), std::signbit(hi)) << after << " span " << k;
        }
    };
    CGraphDataStore store;
    store.ShareGroup(2, 0);
    const int n = CGraphDataStore::kBlockSize + 5 * S + 7;
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = std::sin(i * 0.37) * 100;
    store.SetValues(0, 0, v.data(), n);
    expectSpans(store, 0, "SetValues");
    store.SetValue(3 * S + 5, 0, 1e6);  // a span already made: the new highest
    store.SetValue(S, 0, -1e6);
    expectSpans(store, 2, "SetValue into made spans, read through the shared group");
    store.SetValue(4 * S + 1, 0, std::numeric_limits<double>::quiet_NaN());
    store.SetValue(5 * S + 2, 0, -std::numeric_limits<double>::infinity());
    const double zeros[S] = {1.0, 0.0, -0.0, 2.0};  // the rest 0: the first 0 stands for them
    store.SetValues(6 * S, 0, zeros, S);
    const double negZeros[S] = {-0.0, 3.0, 0.0};
    store.SetValues(7 * S, 0, negZeros, S);
    expectSpans(store, 0, "not numbers and zeros");
    store.SetValue(n + 2 * S, 0, 5.0);  // past the end: the gap reads 0
    expectSpans(store, 0, "a gap");
    store.ClearValues();
    store.SetValues(0, 0, v.data() + 3, 2 * S);  // the old blocks and spans reused
    expectSpans(store, 0, "after ClearValues");
    store.Trim();
    expectSpans(store, 0, "after Trim");
}

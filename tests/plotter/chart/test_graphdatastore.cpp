#include "plotter/chart/GraphDataStore.h"

#include <gtest/gtest.h>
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

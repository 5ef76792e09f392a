// The chart's data store: doubles by (group, index) and one style record per group. The
// plotter uses groups 0 to 3 (left X, left Y, right X, right Y); index n is the n-th
// accepted sample. Values sit in fixed blocks, so a group grows without copying and costs
// 8 bytes per value plus one small block list (about 32 bytes per point for four groups).
// Blocks are taken in slabs that double up to 32 blocks (2 MB, in huge pages where the
// system has them: a large file's values would otherwise fault in 4 KB at a time); a large
// write or Reserve takes slabs of 32 straight away.
#pragma once
#include "common/WinTypes.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// The style of a group pair as the series drawing reads it.
struct SRGraphStyle {
    COLORREF m_LineColor = 0;
    int m_LineWidth = 1;
    DWORD m_dwStyle = 0;   // first flag word; bits 0 to 3 select the line style
    DWORD m_dwStyle2 = 0;  // second flag word
};

class CGraphDataStore {
public:
    static constexpr int kGroups = 4;
    static constexpr int kBlockShift = 13;  // 8192 values (64 KB) per block
    static constexpr int kBlockSize = 1 << kBlockShift;

    // Stores value at (group, index). Writing at the end grows the group; writing further
    // out fills the gap with 0; a negative index or a group outside 0..3 is ignored.
    void SetValue(int index, int group, double value)
    {
        if (group >= 0 && group < kGroups && index >= 0 && m_alias[group] < 0) {
            Group& g = m_groups[group];
            if (index < g.size || (index == g.size && index < int(g.blocks.size()) * kBlockSize)) {
                g.blocks[std::size_t(index) >> kBlockShift][index & (kBlockSize - 1)] = value;
                g.size = std::max(g.size, index + 1);
                g.Touched(index);
                return;
            }
        }
        SetValueSlow(index, group, value);
    }
    // Takes over the values of other (which is left empty); the styles stay.
    void TakeValues(CGraphDataStore& other)
    {
        for (int g = 0; g < kGroups; ++g) {
            m_groups[g] = std::move(other.m_groups[g]);
            other.m_groups[g] = Group();
            m_alias[g] = other.m_alias[g];
            other.m_alias[g] = -1;
        }
    }
    // Until ClearValues, group reads the values of source, which it holds no copy of, and
    // writes to it are dropped: the X values of the two series are the same numbers, and a
    // large file should not hold them twice.
    void ShareGroup(int group, int source)
    {
        if (group >= 0 && group < kGroups && source >= 0 && source < kGroups && group != source && m_alias[source] < 0) {
            m_groups[group] = Group();
            m_alias[group] = source;
        }
    }
    bool IsShared(int group) const { return group >= 0 && group < kGroups && m_alias[group] >= 0; }
    // Room for n values in group, so that a load of known size grows in 2 MB slabs from the
    // start; the values themselves are not set (GroupSize stays).
    void Reserve(int group, int n);
    // n values at index..index + n - 1 of group, as n SetValue calls would store them.
    void SetValues(int index, int group, const double* values, int n);
    // 0 outside the stored values.
    double GetValue(int index, int group) const;
    int GroupSize(int group) const;
    // Drops every value (keeps the styles). The blocks stay for the next load, which is
    // usually the same file again; Trim gives back what that load did not use.
    void ClearValues();
    void Trim();

    SRGraphStyle& GroupStyle(int group);
    const SRGraphStyle& GroupStyle(int group) const;
    // Gives style to groups firstGroup..lastGroup. The plotter styles whole groups only
    // (indices -1, -1), which is all this store keeps.
    void ApplyStyleToGroups(int firstGroup, int lastGroup, int firstIndex, int lastIndex,
                            const SRGraphStyle& style, int flag = 0);

    // The values of a group in contiguous runs, in index order: f(const double* values,
    // int firstIndex, int count). For drawing and for range scans without a lookup per value.
    template <class F>
    void ForEachRun(int group, F&& f) const
    {
        if (group < 0 || group >= kGroups)
            return;
        const Group& g = m_groups[Source(group)];
        for (int done = 0, b = 0; done < g.size; ++b) {
            int n = std::min(kBlockSize, g.size - done);
            f(g.blocks[b], done, n);
            done += n;
        }
    }

    // The values of two groups side by side (X and Y of a series) for the indices first..last
    // (last -1: to the end) that both groups hold, in contiguous runs:
    // f(const double* xs, const double* ys, int firstIndex, int count).
    template <class F>
    void ForEachPairRun(int groupX, int groupY, int first, int last, F&& f) const
    {
        if (groupX < 0 || groupX >= kGroups || groupY < 0 || groupY >= kGroups)
            return;
        const Group& gx = m_groups[Source(groupX)];
        const Group& gy = m_groups[Source(groupY)];
        int end = std::min(gx.size, gy.size);
        if (last >= 0)
            end = std::min(end, last + 1);
        for (int i = std::max(first, 0); i < end;) {
            const int b = i >> kBlockShift, o = i & (kBlockSize - 1);
            const int n = std::min(kBlockSize - o, end - i);
            f(gx.blocks[b] + o, gy.blocks[b] + o, i, n);
            i += n;
        }
    }

    // The lowest and highest value of every whole span of kSpanSize values of a group (span k:
    // indices k * kSpanSize onwards; spans never cross blocks), so that drawing and range scans
    // can settle a span by its ends instead of visiting every value. lo is NaN where the span
    // holds a value that is not a finite number. Of equal values (0 and -0) the first in index
    // order stands for them, as a value-by-value scan would find it. GroupSize(group) >>
    // kSpanShift spans; brought up to date on the first call after a change, so the store must
    // not be read from another thread meanwhile.
    struct ValueSpan {
        double lo, hi;
    };
    static constexpr int kSpanShift = 6;
    static constexpr int kSpanSize = 1 << kSpanShift;
    const ValueSpan* Spans(int group) const;

    // Heap bytes held by the values (the spans add 1/32 of that once made).
    std::size_t MemoryBytes() const;

private:
    // Consecutive blocks in one buffer (LargeBuffer.h), given back as a whole.
    class Slab {
    public:
        Slab(int firstBlock, int blocks);
        Slab(Slab&& other) noexcept : m_values(other.m_values), m_firstBlock(other.m_firstBlock), m_blocks(other.m_blocks)
        {
            other.m_values = nullptr;
        }
        Slab& operator=(Slab&& other) noexcept
        {
            std::swap(m_values, other.m_values);
            std::swap(m_firstBlock, other.m_firstBlock);
            std::swap(m_blocks, other.m_blocks);
            return *this;
        }
        ~Slab();
        double* Values() const { return m_values; }
        int FirstBlock() const { return m_firstBlock; }
        int Blocks() const { return m_blocks; }

    private:
        double* m_values;
        int m_firstBlock, m_blocks;
    };
    static constexpr int kSlabBlocks = 32;  // 2 MB: one huge page

    struct Group {
        std::vector<double*> blocks;  // into the slabs, every block they hold
        std::vector<Slab> slabs;
        int size = 0;
        mutable std::vector<ValueSpan> spans;
        mutable int spanned = 0;  // spans up to date
        // A write at index makes its span and those after it stale.
        void Touched(int index)
        {
            if ((index >> kSpanShift) < spanned)
                spanned = index >> kSpanShift;
        }
    };
    void Grow(Group& g, int size);
    void SetValueSlow(int index, int group, double value);

    int Source(int group) const { return m_alias[group] < 0 ? group : m_alias[group]; }

    Group m_groups[kGroups];
    int m_alias[kGroups] = {-1, -1, -1, -1};  // the group whose values a group shares, or -1
    SRGraphStyle m_styles[kGroups];
};

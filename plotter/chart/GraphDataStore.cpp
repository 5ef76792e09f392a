#include "GraphDataStore.h"

#include <algorithm>
#include <limits>

void CGraphDataStore::Grow(Group& g, int size)
{
    // Blocks are not cleared on allocation (that would touch every byte twice on a large
    // load); values between the old end and the new index are zeroed below.
    while (size > int(g.blocks.size()) * kBlockSize)
        g.blocks.push_back(std::make_unique_for_overwrite<double[]>(kBlockSize));
}

void CGraphDataStore::SetValueSlow(int index, int group, double value)
{
    if (group < 0 || group >= kGroups || index < 0 || index == std::numeric_limits<int>::max() || m_alias[group] >= 0)
        return;
    Group& g = m_groups[group];
    if (index >= g.size) {
        Grow(g, index + 1);
        for (int i = g.size; i < index; ++i)
            g.blocks[i >> kBlockShift][i & (kBlockSize - 1)] = 0.0;
        g.size = index + 1;
    }
    g.blocks[index >> kBlockShift][index & (kBlockSize - 1)] = value;
}

void CGraphDataStore::SetValues(int index, int group, const double* values, int n)
{
    if (group < 0 || group >= kGroups || index < 0 || n <= 0 || n > std::numeric_limits<int>::max() - index
        || m_alias[group] >= 0)
        return;
    Group& g = m_groups[group];
    const int end = index + n;
    if (index > g.size)
        SetValueSlow(index, group, values[0]);  // zeroes the gap as SetValue does
    Grow(g, end);
    for (int i = index; i < end;) {
        const int o = i & (kBlockSize - 1);
        const int run = std::min(kBlockSize - o, end - i);
        std::copy_n(values + (i - index), run, g.blocks[std::size_t(i) >> kBlockShift].get() + o);
        i += run;
    }
    g.size = std::max(g.size, end);
}

double CGraphDataStore::GetValue(int index, int group) const
{
    if (group < 0 || group >= kGroups)
        return 0.0;
    group = Source(group);
    if (index < 0 || index >= m_groups[group].size)
        return 0.0;
    return m_groups[group].blocks[index >> kBlockShift][index & (kBlockSize - 1)];
}

int CGraphDataStore::GroupSize(int group) const
{
    return group >= 0 && group < kGroups ? m_groups[Source(group)].size : 0;
}

void CGraphDataStore::ClearValues()
{
    for (int g = 0; g < kGroups; ++g) {
        m_groups[g].size = 0;
        m_alias[g] = -1;
    }
}

void CGraphDataStore::Trim()
{
    for (Group& g : m_groups) {
        g.blocks.resize(std::size_t(g.size + kBlockSize - 1) / kBlockSize);
        g.blocks.shrink_to_fit();
    }
}

SRGraphStyle& CGraphDataStore::GroupStyle(int group) { return m_styles[std::clamp(group, 0, kGroups - 1)]; }

const SRGraphStyle& CGraphDataStore::GroupStyle(int group) const
{
    return m_styles[std::clamp(group, 0, kGroups - 1)];
}

void CGraphDataStore::ApplyStyleToGroups(int firstGroup, int lastGroup, int, int, const SRGraphStyle& style, int)
{
    for (int g = std::max(firstGroup, 0); g <= std::min(lastGroup, kGroups - 1); ++g)
        m_styles[g] = style;
}

std::size_t CGraphDataStore::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const Group& g : m_groups)
        bytes += g.blocks.size() * kBlockSize * sizeof(double) + g.blocks.capacity() * sizeof(g.blocks[0]);
    return bytes;
}

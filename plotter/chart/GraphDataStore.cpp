#include "GraphDataStore.h"

#include <algorithm>
#include <cstring>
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
    if (group < 0 || group >= kGroups || index < 0 || index == std::numeric_limits<int>::max())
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

void CGraphDataStore::SetValues(int index, int group, const double* values, int count)
{
    for (int i = 0; i < count;) {
        // The first value of a run grows the group (or is ignored) as SetValue decides; the
        // rest of its block then follows in one copy.
        const int at = index + i;
        SetValue(at, group, values[i++]);
        if (group < 0 || group >= kGroups || at < 0 || at == std::numeric_limits<int>::max())
            continue;
        const int next = at + 1;
        const int run = std::min({count - i, kBlockSize - (next & (kBlockSize - 1)),
                                  std::numeric_limits<int>::max() - next});
        if (run <= 0 || (next & (kBlockSize - 1)) == 0)
            continue;
        Group& g = m_groups[group];
        std::memcpy(&g.blocks[std::size_t(next) >> kBlockShift][next & (kBlockSize - 1)], values + i,
                    std::size_t(run) * sizeof(double));
        g.size = std::max(g.size, next + run);
        i += run;
    }
}

double CGraphDataStore::GetValue(int index, int group) const
{
    if (group < 0 || group >= kGroups || index < 0 || index >= m_groups[group].size)
        return 0.0;
    return m_groups[group].blocks[index >> kBlockShift][index & (kBlockSize - 1)];
}

int CGraphDataStore::GroupSize(int group) const
{
    return group >= 0 && group < kGroups ? m_groups[group].size : 0;
}

void CGraphDataStore::ClearValues()
{
    for (Group& g : m_groups)
        g.size = 0;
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

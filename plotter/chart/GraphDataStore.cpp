/*
 * Stores doubles per group in 8192-value blocks cut from larger slabs, and caches the minimum and
 * maximum of whole runs of 64 values for quick scans. A write grows the block list if needed,
 * moves the group's end and marks cached spans stale through Touched; Spans recomputes the stale
 * ones when next asked. Reads resolve sharing through Source first, while writes to a sharing
 * group are dropped. ClearValues empties the groups but keeps their buffers, so blocks past a
 * group's size can hold old numbers until they are overwritten or Trim releases them.
 */
#include "GraphDataStore.h"

#include "common/LargeBuffer.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <new>

CGraphDataStore::Slab::Slab(int firstBlock, int blocks)
    : m_values(static_cast<double*>(AllocateLargeBuffer(std::size_t(blocks) * kBlockSize * sizeof(double))))
    , m_firstBlock(firstBlock)
    , m_blocks(blocks)
{
    if (!m_values)
        throw std::bad_alloc();
}

CGraphDataStore::Slab::~Slab()
{
    // The byte count must match the one the constructor allocated. A moved-from slab keeps its
    // block count but has a null buffer, so this call is also made with null.
    FreeLargeBuffer(m_values, std::size_t(m_blocks) * kBlockSize * sizeof(double));
}

void CGraphDataStore::Grow(Group& g, int size)
{
    // Blocks are not cleared on allocation (that would touch every byte twice on a large
    // load); values between the old end and the new index are zeroed below.
    const int want = int((std::size_t(size) + kBlockSize - 1) / kBlockSize);
    // Each pass adds a slab as large as the blocks already held or the blocks still missing,
    // whichever is greater, up to 32. Growing one value at a time gives slabs of 1, 1, 2, 4, 8,
    // 16, 32, 32 blocks; a request for 1,000,000 values on an empty group wants 123 blocks and
    // takes four slabs of 32.
    while (size > int(g.blocks.size()) * kBlockSize) {
        const int first = int(g.blocks.size());
        const int n = std::clamp(std::max(first, want - first), 1, kSlabBlocks);
        const Slab& slab = g.slabs.emplace_back(first, n);
        // These pointers stay good when the slab vector reallocates, because moving a Slab hands
        // over its buffer without copying the values.
        for (int b = 0; b < n; ++b)
            g.blocks.push_back(slab.Values() + std::size_t(b) * kBlockSize);
    }
}

void CGraphDataStore::Reserve(int group, int n)
{
    if (group >= 0 && group < kGroups && m_alias[group] < 0 && n > 0)
        Grow(m_groups[group], n);
}

void CGraphDataStore::SetValueSlow(int index, int group, double value)
{
    // The largest int is refused because index + 1 below would overflow.
    if (group < 0 || group >= kGroups || index < 0 || index == std::numeric_limits<int>::max() || m_alias[group] >= 0)
        return;
    Group& g = m_groups[group];
    if (index >= g.size) {
        Grow(g, index + 1);
        // The gap has to be zeroed here, as its blocks may be fresh or still hold values from
        // before ClearValues.
        for (int i = g.size; i < index; ++i)
            g.blocks[i >> kBlockShift][i & (kBlockSize - 1)] = 0.0;
        g.size = index + 1;
    }
    g.blocks[index >> kBlockShift][index & (kBlockSize - 1)] = value;
    g.Touched(index);
}

void CGraphDataStore::SetValues(int index, int group, const double* values, int n)
{
    // Comparing n with the room left above index keeps index + n from overflowing.
    if (group < 0 || group >= kGroups || index < 0 || n <= 0 || n > std::numeric_limits<int>::max() - index
        || m_alias[group] >= 0)
        return;
    Group& g = m_groups[group];
    const int end = index + n;
    // One call is enough for the whole write, since it makes the span of index and all later ones
    // stale.
    g.Touched(index);
    if (index > g.size)
        SetValueSlow(index, group, values[0]);  // zeroes the gap as SetValue does
    Grow(g, end);
    // Copies up to the next block boundary on each pass, because neighbouring blocks need not be
    // adjacent in memory. With index 8190 and n 5, two values end block 0 and three begin block 1.
    for (int i = index; i < end;) {
        const int o = i & (kBlockSize - 1);
        const int run = std::min(kBlockSize - o, end - i);
        std::copy_n(values + (i - index), run, g.blocks[std::size_t(i) >> kBlockShift] + o);
        i += run;
    }
    // Overwriting values in the middle must not shorten the group.
    g.size = std::max(g.size, end);
}

double CGraphDataStore::GetValue(int index, int group) const
{
    if (group < 0 || group >= kGroups)
        return 0.0;
    // Sharing is resolved before the size check, since a sharing group's own size is 0.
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
        m_groups[g].spanned = 0;
        // Ends sharing too, so the group accepts writes again.
        m_alias[g] = -1;
    }
}

void CGraphDataStore::Trim()
{
    for (Group& g : m_groups) {
        // Whole slabs only: the last one in use keeps its unused blocks.
        const int used = int((std::size_t(g.size) + kBlockSize - 1) / kBlockSize);
        // With 20000 values, 3 blocks are in use. If the slabs start at blocks 0, 1, 2 and 4, the
        // one at 4 goes, while the one at 2 stays with its unused block 3.
        while (!g.slabs.empty() && g.slabs.back().FirstBlock() >= used) {
            // The block pointers go before their slab, or the list would point into freed memory.
            g.blocks.resize(std::size_t(g.slabs.back().FirstBlock()));
            g.slabs.pop_back();
        }
        g.blocks.shrink_to_fit();
        g.slabs.shrink_to_fit();
        // Only spans that are up to date and lie within the group are kept; Spans enlarges the
        // list again when needed.
        g.spans.resize(std::size_t(std::min(g.spanned, g.size >> kSpanShift)));
        g.spans.shrink_to_fit();
        g.spanned = int(g.spans.size());
    }
}

namespace {
// Running minima and maxima side by side, so that the comparisons do not wait on one another.
CGraphDataStore::ValueSpan SpanOf(const double* v)
{
    constexpr int n = CGraphDataStore::kSpanSize;
    constexpr int kLanes = 8;
    double lo[kLanes], hi[kLanes];
    bool finite = true;
#if defined(__SSE2__)
    // minpd and maxpd are x < lo ? x : lo and x > hi ? x : hi, as below.
    __m128d mn[4], mx[4];
    for (int j = 0; j < 4; ++j)
        mn[j] = mx[j] = _mm_loadu_pd(v + 2 * j);
    // Clears the sign bit, which gives the absolute value. The not-less-or-equal comparison below
    // is also true for NaN, so one test catches both NaN and the infinities.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    __m128d notFinite = _mm_setzero_pd();
    for (int i = 0; i < n; i += kLanes)
        for (int j = 0; j < 4; ++j) {
            const __m128d x = _mm_loadu_pd(v + i + 2 * j);
            mn[j] = _mm_min_pd(x, mn[j]);
            mx[j] = _mm_max_pd(x, mx[j]);
            notFinite = _mm_or_pd(notFinite, _mm_cmpnle_pd(_mm_and_pd(x, magnitude), largest));
        }
    finite = _mm_movemask_pd(notFinite) == 0;
    for (int j = 0; j < 4; ++j) {
        _mm_storeu_pd(lo + 2 * j, mn[j]);
        _mm_storeu_pd(hi + 2 * j, mx[j]);
    }
#else
    for (int j = 0; j < kLanes; ++j)
        lo[j] = hi[j] = v[j];
    for (int i = 0; i < n; i += kLanes)
        for (int j = 0; j < kLanes; ++j) {
            const double x = v[i + j];
            lo[j] = x < lo[j] ? x : lo[j];
            hi[j] = x > hi[j] ? x : hi[j];
            finite &= std::fabs(x) <= std::numeric_limits<double>::max();
        }
#endif
    if (!finite)
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    CGraphDataStore::ValueSpan s{lo[0], hi[0]};
    for (int j = 1; j < kLanes; ++j) {
        s.lo = lo[j] < s.lo ? lo[j] : s.lo;
        s.hi = hi[j] > s.hi ? hi[j] : s.hi;
    }
    // 0 and -0 compare equal: the first one in order stands for both, as in a plain scan.
    if (s.lo == 0.0)
        s.lo = *std::find(v, v + n, 0.0);
    if (s.hi == 0.0)
        s.hi = *std::find(v, v + n, 0.0);
    return s;
}
} // namespace

// Although const, this refreshes the mutable cache, and for a sharing group it does so in the
// source, so both use one set. Only whole spans get an entry: 200 values give 3 spans, and the
// caller has to visit values 192 to 199 itself. The pointer must not be kept across a change to
// the store.
const CGraphDataStore::ValueSpan* CGraphDataStore::Spans(int group) const
{
    if (group < 0 || group >= kGroups)
        return nullptr;
    const Group& g = m_groups[Source(group)];
    const int want = g.size >> kSpanShift;
    if (g.spanned < want) {
        if (int(g.spans.size()) < want)
            g.spans.resize(std::size_t(want));
        for (int k = g.spanned; k < want; ++k) {
            const int i = k << kSpanShift;
            // A span lies within one block because 64 divides 8192, so SpanOf can read it as one
            // contiguous array.
            g.spans[std::size_t(k)] = SpanOf(g.blocks[std::size_t(i) >> kBlockShift] + (i & (kBlockSize - 1)));
        }
        g.spanned = want;
    }
    return g.spans.data();
}

// Unlike the value functions, an out-of-range group is clamped rather than ignored: a style
// written through group 7 lands on group 3.
SRGraphStyle& CGraphDataStore::GroupStyle(int group) { return m_styles[std::clamp(group, 0, kGroups - 1)]; }

const SRGraphStyle& CGraphDataStore::GroupStyle(int group) const
{
    return m_styles[std::clamp(group, 0, kGroups - 1)];
}

// The index range and flag are ignored. Groups outside the store are clipped away, and a reversed
// range changes nothing.
void CGraphDataStore::ApplyStyleToGroups(int firstGroup, int lastGroup, int, int, const SRGraphStyle& style, int)
{
    for (int g = std::max(firstGroup, 0); g <= std::min(lastGroup, kGroups - 1); ++g)
        m_styles[g] = style;
}

// Counts the blocks held, not the values stored, so the figure does not drop after ClearValues
// until Trim runs. Shared values are counted once, at their source.
std::size_t CGraphDataStore::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const Group& g : m_groups)
        bytes += g.blocks.size() * kBlockSize * sizeof(double) + g.blocks.capacity() * sizeof(g.blocks[0]);
    return bytes;
}

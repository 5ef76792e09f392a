/*
 * Folds bytes into a running CRC register, one table lookup for each byte, with the table built at
 * compile time.
 */
#include "CRC32.h"

namespace {
struct CrcTable {
    DWORD t[256];
    constexpr CrcTable() : t()
    {
        for (DWORD i = 0; i < 256; ++i) {
            DWORD c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable kTable;
} // namespace

const DWORD* CCRC32::Table() { return kTable.t; }

void CCRC32::Update(const void* data, std::size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Splitting the data over several calls gives the same result as one call, and a count of 0
    // changes nothing.
    DWORD r = m_nRegister;
    for (std::size_t i = 0; i < count; ++i)
        r = kTable.t[(r ^ p[i]) & 0xFFu] ^ (r >> 8);
    m_nRegister = r;
}

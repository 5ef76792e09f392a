// The running checksum of the upload checks: the reflected CRC-32 register (polynomial
// 0xEDB88320) without the final inversion, as the instrument reports it in DataCRC. It is the
// bitwise complement of the usual CRC-32 of the same bytes ("abc" gives 0xCADBBE3D).
#pragma once
#include "common/WinTypes.h"

#include <cstddef>

class CCRC32 {
public:
    void Update(unsigned char byte) { m_nRegister = Table()[(m_nRegister ^ byte) & 0xFFu] ^ (m_nRegister >> 8); }
    void Update(const void* data, std::size_t count);
    DWORD Value() const { return m_nRegister; }
    void Reset() { m_nRegister = 0xFFFFFFFFu; }

private:
    static const DWORD* Table();
    DWORD m_nRegister = 0xFFFFFFFFu;
};

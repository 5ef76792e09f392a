/*
 * Resets and fills the upload options, and holds the one program-wide record, which is built on
 * the first call of UploadParameters().
 */
#include "UploadParameters.h"

#include "common/Trace.h"

#include <cstring>

void CUploadParameters::Initialize()
{
    m_nFormat = 0;
    m_nBytesStored = 0;
    m_nFirstByte = 0;
    m_nLastByte = 0;
    m_nBlockSize = kDefaultBlockSize;
    TRACE("CUploadParameters::Initialize() - about to do a memset\n");
    std::memset(m_szFilePath, 0, sizeof m_szFilePath);
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    TRACE("CUploadParameters::Initialize() - all done with memset\n");
    m_bCancel = 0;
}

void CUploadParameters::SetFile(const char* path, const char* name)
{
    // strncpy adds no terminator when the source has 259 characters or more; the zeroed last byte
    // supplies it. A null argument leaves its buffer empty.
    std::memset(m_szFilePath, 0, sizeof m_szFilePath);
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    if (path)
        std::strncpy(m_szFilePath, path, kMaxPath - 1);
    if (name)
        std::strncpy(m_szFileName, name, kMaxPath - 1);
}

CUploadParameters& UploadParameters()
{
    static CUploadParameters parameters;
    return parameters;
}

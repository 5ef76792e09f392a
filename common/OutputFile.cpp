/*
 * Writes a file through a POSIX descriptor. SetPath stores the name, Create opens it, and then
 * data goes out either directly through Write or one character at a time through PutChar, whose
 * buffer Flush empties. Write does not flush that buffer first, so a caller mixing the two must
 * call Flush before Write to keep the order.
 */
#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

COutputFile::~COutputFile()
{
    m_pBuffer.reset();
    Close();
}

BOOL COutputFile::SetPath(const char* path, int length)
{
    if (!path || length <= 0)
        return FALSE;
    // Anything that does not fit the buffer has more characters than the limit as well.
    const size_t len = strnlen(path, sizeof m_szPath);
    // The buffer holds 259 * 3 + 1 = 778 bytes, so a len of 778 means no terminating zero was
    // found within it.
    if (len >= sizeof m_szPath || PathCharacterCount(path, len) >= static_cast<size_t>(kMaxPath))
        return FALSE;
    // Zeroing everything supplies the terminator that the memcpy below does not copy.
    std::memset(m_szPath, 0, sizeof m_szPath);
    std::memcpy(m_szPath, path, PathPrefixBytes(path, len, static_cast<size_t>(length)));
    return TRUE;
}

BOOL COutputFile::Create(DWORD& error)
{
    Close();
    // Characters still buffered for the previous file must not end up in the new one.
    m_nBuffered = 0;
    m_nHandle = ::open(m_szPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_nHandle < 0) {
        error = static_cast<DWORD>(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL COutputFile::Write(const void* data, DWORD count, DWORD& written)
{
    written = 0;
    if (m_nHandle < 0) {
        errno = EBADF;
        return FALSE;
    }
    // write() may take less than asked (signals, pipes); a short write is not a failure.
    const char* p = static_cast<const char*>(data);
    while (written < count) {
        ssize_t n = ::write(m_nHandle, p + written, count - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FALSE;
        }
        if (n == 0) {
            errno = EIO;
            return FALSE;
        }
        written += static_cast<DWORD>(n);
    }
    return TRUE;
}

BOOL COutputFile::AllocBuffer()
{
    if (!m_pBuffer) {
        m_pBuffer.reset(new (std::nothrow) char[kBufferSize]);
        m_nBuffered = 0;
    }
    return m_pBuffer ? TRUE : FALSE;
}

BOOL COutputFile::PutChar(char c)
{
    if (!AllocBuffer())
        return FALSE;
    m_pBuffer[m_nBuffered++] = c;
    if (m_nBuffered >= kBufferSize)
        return Flush();
    return TRUE;
}

BOOL COutputFile::Flush()
{
    if (m_nBuffered == 0)
        return TRUE;
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(m_nBuffered);
    // Reset before writing: if the write fails these characters are dropped, but the next PutChar
    // still stores inside the buffer.
    m_nBuffered = 0;
    return Write(m_pBuffer.get(), count, written);
}

bool COutputFile::Close()
{
    bool ok = true;
    if (m_nHandle >= 0)
        ok = ::close(m_nHandle) == 0;
    // Forgotten even when close fails, since Linux has released the descriptor by then and its
    // number may be reused.
    m_nHandle = -1;
    return ok;
}

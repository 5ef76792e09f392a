// A write-only file: unbuffered Write for blocks, and a 4096-byte buffer behind PutChar for
// output that comes one character at a time. Used by capture, the reply nodes and the upload.
// One thread at a time.
#pragma once
#include "PathLength.h"
#include "WinTypes.h"

#include <cstddef>
#include <memory>

class COutputFile {
public:
    COutputFile() = default;
    ~COutputFile();  // frees the buffer and closes; buffered characters are not flushed
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // FALSE for a missing path, a zero length, or a path of 260 characters or more (characters,
    // not bytes: see PathLength.h); otherwise stores at most length characters of it.
    BOOL SetPath(const char* path, int length);
    const char* GetPath() const { return m_szPath; }

    // Creates (or empties) the file at the stored path for writing; error gets errno on failure.
    BOOL Create(DWORD& error);
    // Writes count bytes at once; written gets the number actually written.
    BOOL Write(const void* data, DWORD count, DWORD& written);
    BOOL AllocBuffer();
    BOOL PutChar(char c);
    BOOL Flush();
    // False when the system reports an error on closing (data may not have reached the disk).
    bool Close();
    bool IsOpen() const { return m_nHandle >= 0; }

    static constexpr int kBufferSize = 4096;
    static constexpr int kMaxPath = 260;

private:
    int m_nHandle = -1;
    char m_szPath[PathBufferBytes(kMaxPath - 1)] = {};
    int m_nBuffered = 0;
    std::unique_ptr<char[]> m_pBuffer;
};

// A read-only text file read in large blocks, line by line (ReadLine in NimboSettings.h).
// Shared by the settings file and the data file reader, whose files can hold millions of
// lines: one read call per block, no allocation per line.
#pragma once
#include <QString>
#include <cstddef>
#include <cstdio>
#include <memory>

class CLineFile {
public:
    CLineFile() = default;
    ~CLineFile();
    CLineFile(const CLineFile&) = delete;
    CLineFile& operator=(const CLineFile&) = delete;

    bool Open(const QString& path);
    bool IsOpen() const { return m_file != nullptr; }
    void Close();

    // See ReadLine.
    int ReadLine(char* buffer, int size);
    // Characters stored by the last ReadLine (saves the reader a strlen per line).
    std::size_t LastLength() const { return m_lastLength; }

private:
    bool Fill();                   // false at end of file (or on a read error)
    bool Ensure(std::size_t bytes);  // at least that many unread bytes buffered

    static constexpr std::size_t kBlock = 256 * 1024;
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buf;
    std::size_t m_pos = 0, m_end = 0;
    bool m_eof = false;
    std::size_t m_lastLength = 0;
};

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

    // False for a file that cannot be opened for reading, and for a folder (which the C
    // library opens but cannot read).
    bool Open(const QString& path);
    bool IsOpen() const { return m_file != nullptr; }
    // A read failed (a vanished device, an I/O error): ReadLine then returns 0 as at the end
    // of the file, so a reader asks here before taking the end for the whole file.
    bool Failed() const { return m_nError != 0; }
    int ErrorCode() const { return m_nError; }  // errno of the failed read
    void Close();

    // See ReadLine.
    int ReadLine(char* buffer, int size);
    // The open file's descriptor (other threads read the same file with pread) and a jump to
    // a byte offset, after which ReadLine goes on from there.
    int Descriptor() const;
    bool Seek(unsigned long long offset);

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
    int m_nError = 0;
    std::size_t m_lastLength = 0;
};

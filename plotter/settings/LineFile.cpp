/*
 * Reads a file line by line through one block buffer, where the bytes from m_pos up to m_end are
 * read but not yet handed out. ReadLine takes lines from that window and calls Fill when it runs
 * dry; Open and Seek empty it. End of file and a read error both end the lines, and only m_nError
 * tells them apart.
 */
#include "LineFile.h"
#include "NimboSettings.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CLineFile::~CLineFile() { Close(); }

bool CLineFile::Open(const QString& path)
{
    Close();
    m_nError = 0;
    m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!m_file)
        return false;
    // fopen can succeed on a folder in read mode, so the type is checked here.
    struct stat st;
    if (::fstat(fileno(m_file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(m_file);
        m_file = nullptr;
        // Set after fclose, which may itself change errno.
        errno = EISDIR;
        return false;
    }
    if (!m_buf)
        m_buf = std::make_unique<char[]>(kBlock);
    m_pos = m_end = 0;
    m_eof = false;
    return true;
}

int CLineFile::Descriptor() const { return m_file ? fileno(m_file) : -1; }

bool CLineFile::Seek(unsigned long long offset)
{
    if (!m_file || ::fseeko(m_file, off_t(offset), SEEK_SET) != 0) {
        if (m_file)
            m_nError = errno ? errno : EIO;
        return false;
    }
    // The buffered bytes belong to the old offset, and m_eof would stop Fill from reading again
    // after a move back from the end.
    m_pos = m_end = 0;
    m_eof = false;
    return true;
}

void CLineFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_pos = m_end = 0;
}

// Moves the unread bytes to the front and reads behind them, so pointers into m_buf do not survive
// a call. It needs room in the block: a read of zero bytes counts as the end.
bool CLineFile::Fill()
{
    if (!m_file || m_eof)
        return false;
    if (m_pos > 0) {
        std::memmove(m_buf.get(), m_buf.get() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
    }
    std::size_t got = std::fread(m_buf.get() + m_end, 1, kBlock - m_end, m_file);
    if (got == 0) {
        if (std::ferror(m_file))
            m_nError = errno ? errno : EIO;
        m_eof = true;
        return false;
    }
    m_end += got;
    return true;
}

bool CLineFile::Ensure(std::size_t bytes)
{
    while (m_end - m_pos < bytes)
        if (!Fill())
            return false;
    return true;
}

// Returns the bytes consumed including the line end, while m_lastLength counts the text alone:
// "ab\r\n" gives 4 and 2. A blank line thus gives at least 1, and the end of the file 0.
int CLineFile::ReadLine(char* buffer, int size)
{
    m_lastLength = 0;
    if (size <= 0 || !buffer)
        return 0;
    const std::size_t cap = std::size_t(size) - 1;
    std::size_t n = 0, consumed = 0;
    auto finish = [&] {
        if (n > 0 && buffer[n - 1] == '\r')
            --n;
        buffer[n] = '\0';
        m_lastLength = n;
        return int(consumed);
    };
#if defined(__SSE2__)
    if (m_end - m_pos >= 64 && cap >= 64) {
        // A line of a data file is some 40 characters: looked for and copied sixteen at a
        // time, without a library call for either.
        const char* p = m_buf.get() + m_pos;
        const __m128i newline = _mm_set1_epi8('\n');
        for (std::size_t i = 0; i < 64; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // Stores before testing, so bytes past the newline may land in buffer; cap >= 64
            // leaves room for them. Without a newline in 64 bytes, n and m_pos are still unchanged
            // and the loop below starts the line afresh.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), v);
            if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)))) {
                n = i + unsigned(__builtin_ctz(mask));
                consumed = n + 1;
                m_pos += consumed;
                return finish();
            }
        }
    }
#endif
    for (;;) {
        if (m_pos == m_end && !Fill())
            return finish();
        const char* p = m_buf.get() + m_pos;
        std::size_t look = std::min(m_end - m_pos, cap - n);
        if (const void* nl = std::memchr(p, '\n', look)) {
            std::size_t i = static_cast<const char*>(nl) - p;
            std::memcpy(buffer + n, p, i);
            n += i;
            m_pos += i + 1;
            consumed += i + 1;
            return finish();
        }
        std::memcpy(buffer + n, p, look);
        n += look;
        m_pos += look;
        consumed += look;
        // With size 5, "abcd\r\n" fills the buffer at 4 characters, then the line end is skipped
        // and 6 is returned. A longer line continues in the next call.
        if (n == cap) {
            // The buffer is full; a line end right here still belongs to this line, so a
            // line of exactly size - 1 characters does not come back as two.
            if (Ensure(1) && m_buf[m_pos] == '\n') {
                ++m_pos;
                ++consumed;
            } else if (Ensure(2) && m_buf[m_pos] == '\r' && m_buf[m_pos + 1] == '\n') {
                m_pos += 2;
                consumed += 2;
            }
            return finish();
        }
    }
}

int ReadLine(char* buffer, int size, CLineFile& file) { return file.ReadLine(buffer, size); }

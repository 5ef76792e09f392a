#include "LineFile.h"
#include "NimboSettings.h"

#include <QFile>
#include <algorithm>
#include <cstring>

CLineFile::~CLineFile() { Close(); }

bool CLineFile::Open(const QString& path)
{
    Close();
    m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!m_file)
        return false;
    if (!m_buf)
        m_buf = std::make_unique<char[]>(kBlock);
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

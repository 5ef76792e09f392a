/*
 * Walks UTF-8 text one character at a time. Counting and cutting share NextCharacter, so they
 * agree on where a character ends, and as it yields at least one byte, both loops finish on
 * malformed input too.
 */
#include "PathLength.h"

namespace {
// The length in bytes and in characters of the character at text[0] (at least one byte).
void NextCharacter(const unsigned char* p, size_t left, size_t& bytes, size_t& chars)
{
    bytes = 1;
    chars = 1;
    const unsigned char c = p[0];
    size_t need = 0;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1;
    else if (c >= 0xE0 && c <= 0xEF)
        need = 2;
    else if (c >= 0xF0 && c <= 0xF4)
        need = 3;
    // A sequence cut off by the end of the text counts byte by byte: E2 82 with left 2 has need 2,
    // so E2 stands alone.
    if (need == 0 || need >= left)
        return;
    for (size_t i = 1; i <= need; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return;
    bytes = need + 1;
    chars = need == 3 ? 2 : 1;
}
} // namespace

size_t PathCharacterCount(const char* text, size_t len)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    for (size_t at = 0; at < len;) {
        size_t bytes, chars;
        NextCharacter(p + at, len - at, bytes, chars);
        at += bytes;
        count += chars;
    }
    return count;
}

size_t PathPrefixBytes(const char* text, size_t len, size_t maxChars)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0, at = 0;
    while (at < len) {
        size_t bytes, chars;
        NextCharacter(p + at, len - at, bytes, chars);
        // With maxChars 3, "ab" and a four-byte character stop here at 2 + 2 > 3, giving 2 bytes.
        if (count + chars > maxChars)
            break;
        at += bytes;
        count += chars;
    }
    return at;
}

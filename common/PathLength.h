// Path limits (259 characters and the like) count characters as the user sees them, not the
// bytes of their UTF-8 form, so a folder with non-ASCII letters in its name is no shorter
// limit. A character outside the basic plane counts twice (as in UTF-16, where such limits
// come from); a byte that is not valid UTF-8 counts as one character.
#pragma once
#include <cstddef>

// The number of characters of text[0, len).
size_t PathCharacterCount(const char* text, size_t len);
// The length in bytes of the longest start of text[0, len) with at most maxChars characters;
// it never ends inside a character.
size_t PathPrefixBytes(const char* text, size_t len, size_t maxChars);
// Room for a path of at most maxChars characters and its terminating zero.
constexpr size_t PathBufferBytes(size_t maxChars) { return maxChars * 3 + 1; }

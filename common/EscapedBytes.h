// Bytes as the command-line tools print them: CR, LF, TAB and backslash as \r \n \t \\, other
// bytes outside 0x20-0x7E as \xHH, so every line of output stays one printable line.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// Plain std::string_view, so that tools without Qt (the simulator) use the same escaping.
inline std::string EscapedBytes(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 0x20 && c <= 0x7E) {
                out += static_cast<char>(c);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            }
        }
    }
    return out;
}

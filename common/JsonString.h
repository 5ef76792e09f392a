// A JSON string literal as the command-line tools print it: quotes, backslashes and control
// characters (DEL too) escaped; bytes that are not UTF-8 become U+FFFD, so the output always
// parses.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <string>

inline std::string JsonString(const std::string& bytes)
{
    const QByteArray utf8 = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

inline std::string JsonString(const QString& s) { return JsonString(s.toStdString()); }

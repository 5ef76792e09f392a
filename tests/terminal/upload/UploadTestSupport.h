// Helpers of the upload tests: reading an upload file back, checking it is well-formed XML
// and turning its raw-data section into bytes.
#pragma once
#include <QFile>
#include <QString>
#include <libxml/parser.h>
#include <string>

// A program of the build, in $QM_BIN_DIR.
inline QString Bin(const char* name)
{
    return qEnvironmentVariable("QM_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
}

inline std::string ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// libxml2 accepts the text as a whole document.
inline bool WellFormed(const std::string& text)
{
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "upload.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

// What lies between <InstrumentRawData>CR LF and </InstrumentRawData>; "<none>" without it.
inline std::string RawSection(const std::string& file)
{
    const std::string open = "<InstrumentRawData>\r\n", close = "</InstrumentRawData>";
    const size_t a = file.find(open);
    const size_t b = file.find(close);
    if (a == std::string::npos || b == std::string::npos || b < a)
        return "<none>";
    return file.substr(a + open.size(), b - a - open.size());
}

// The bytes that hex digits (with any white space between them) stand for.
inline std::string HexToBytes(const std::string& hex)
{
    std::string digits, out;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

#include "NimboSettings.h"

#include "CNumber.h"
#include "LineFile.h"
#include "common/UserInterface.h"

#include <QByteArray>
#include <QDir>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <limits>

const char* const kXAxisTypeNames[5] = {"DATE / TIME", "DAYS", "HOURS", "MINUTES", "SCANS"};
const char* const kYAxisTypeNames[3] = {"NONE", "TEMPERATURE", "PRESSURE"};
const char* const kGridStyleNames[6] = {"NONE", "DOT", "DASH", "DASHDOT", "DASHDOTDOT", "SOLID"};

namespace {
// One line of the file: which member, and how it is written.
struct Field {
    enum Kind { Text, Int, Color } kind;
    QString CNimboSettings::*text = nullptr;
    int CNimboSettings::*integer = nullptr;
    COLORREF CNimboSettings::*color = nullptr;
};
constexpr Field T(QString CNimboSettings::*m) { return {Field::Text, m, nullptr, nullptr}; }
constexpr Field I(int CNimboSettings::*m) { return {Field::Int, nullptr, m, nullptr}; }
constexpr Field C(COLORREF CNimboSettings::*m) { return {Field::Color, nullptr, nullptr, m}; }

using S = CNimboSettings;
const Field kFields[44] = {
    T(&S::m_GraphTitle), I(&S::m_TitleFontSize), I(&S::m_AxisTitleFontSize),
    I(&S::m_AxisLabelFontSize), C(&S::m_TitleColor), C(&S::m_BackgroundColor),
    I(&S::m_PlotAllData), I(&S::m_ScansToSkip),
    // X axis
    I(&S::m_XAxisType), I(&S::m_XGridStyle), T(&S::m_XAxisLabel), C(&S::m_XLabelColor),
    C(&S::m_XGridColor), I(&S::m_XAutoScale), T(&S::m_XMaximum), T(&S::m_XMinimum),
    I(&S::m_XSigDigits), I(&S::m_XMajorDivisions), I(&S::m_XMinorDivisions),
    // left Y axis
    I(&S::m_LeftYAxisType), I(&S::m_LeftYGridStyle), T(&S::m_LeftYAxisLabel),
    C(&S::m_LeftYPlotColor), C(&S::m_LeftYGridColor), I(&S::m_LeftYAutoScale),
    T(&S::m_LeftYMaximum), T(&S::m_LeftYMinimum), I(&S::m_LeftYSigDigits),
    I(&S::m_LeftYMajorDivisions), I(&S::m_LeftYMinorDivisions), I(&S::m_LeftYLineWidth),
    // right Y axis
    I(&S::m_RightYAxisType), I(&S::m_RightYGridStyle), T(&S::m_RightYAxisLabel),
    C(&S::m_RightYPlotColor), C(&S::m_RightYGridColor), I(&S::m_RightYAutoScale),
    T(&S::m_RightYMaximum), T(&S::m_RightYMinimum), I(&S::m_RightYSigDigits),
    I(&S::m_RightYMajorDivisions), I(&S::m_RightYMinorDivisions), I(&S::m_RightYLineWidth),
    T(&S::m_DataFilePath),
};

constexpr int kLineBuffer = 1024;

// The length of text without a UTF-8 character cut off at its end: a line longer than the
// line buffer is cut at a byte count, which may fall inside a character.
std::size_t WithoutCutCharacter(const char* text, std::size_t n)
{
    std::size_t p = n;
    for (int back = 0; p > 0 && back < 3 && (static_cast<unsigned char>(text[p - 1]) & 0xC0) == 0x80; ++back)
        --p;
    if (p == 0)
        return n;
    const unsigned char lead = static_cast<unsigned char>(text[p - 1]);
    const std::size_t need = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    return need > 0 && p - 1 + need > n ? p - 1 : n;
}

bool IsUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);  // the decoding runs on conversion
    return !utf8.hasError();
}
} // namespace

CNimboSettings::CNimboSettings() { SetDefaults(); }

void CNimboSettings::SetDefaults()
{
    m_GraphTitle = QStringLiteral("QMX 12 Data");
    m_TitleFontSize = 24;
    m_AxisTitleFontSize = 12;
    m_AxisLabelFontSize = 9;
    m_TitleColor = 0;
    m_BackgroundColor = 0xFFFFFF;
    m_PlotAllData = 0;
    m_ScansToSkip = 0;
    m_XAxisType = X_DATE_TIME;
    m_XGridStyle = GRID_NONE;
    m_XAxisLabel = QStringLiteral("Time");
    m_XLabelColor = 0;
    m_XGridColor = 0;
    m_XAutoScale = 1;
    m_XMaximum = QStringLiteral("1000.0");
    m_XMinimum = QStringLiteral("0.0");
    m_XSigDigits = 0;
    m_XMajorDivisions = 1;
    m_XMinorDivisions = 1;
    m_LeftYAxisType = Y_TEMPERATURE;
    m_LeftYGridStyle = GRID_NONE;
    m_LeftYAxisLabel = QStringLiteral("Temperature");
    m_LeftYPlotColor = 255;
    m_LeftYGridColor = 255;
    m_LeftYAutoScale = 1;
    m_LeftYMaximum = QStringLiteral("35.0");
    m_LeftYMinimum = QStringLiteral("0.0");
    m_LeftYSigDigits = 1;
    m_LeftYMajorDivisions = 1;
    m_LeftYMinorDivisions = 1;
    m_LeftYLineWidth = 1;
    m_RightYAxisType = Y_PRESSURE;
    m_RightYGridStyle = GRID_NONE;
    m_RightYAxisLabel = QStringLiteral("Pressure");
    m_RightYPlotColor = 16711680;
    m_RightYGridColor = 16711680;
    m_RightYAutoScale = 1;
    m_RightYMaximum = QStringLiteral("1000.0");
    m_RightYMinimum = QStringLiteral("0.0");
    m_RightYSigDigits = 1;
    m_RightYMajorDivisions = 1;
    m_RightYMinorDivisions = 1;
    m_RightYLineWidth = 1;
    m_DataFilePath.clear();
}

void CNimboSettings::ReadSettings()
{
    QString dir = QDir::currentPath();
    ReadSettingsFrom(dir.isEmpty() ? QString::fromLatin1(kSettingsFileName)
                                   : QDir(dir).filePath(QString::fromLatin1(kSettingsFileName)));
}

void CNimboSettings::ReadSettingsFrom(const QString& path)
{
    m_SettingsFilePath = path;
    m_Latin1Lines = 0;
    CLineFile file;
    if (!file.Open(path)) {
        SetDefaults();
        return;
    }
    ReadFrom(file);
    // A file that opens but cannot be read (an I/O error) is an unreadable file too: all
    // defaults rather than a mixture of its first lines and what the members held.
    if (file.Failed()) {
        SetDefaults();
        m_Latin1Lines = 0;
    }
}

void CNimboSettings::ReadFrom(CLineFile& file)
{
    char line[kLineBuffer];
    for (int index = 0; index < 44; ++index) {
        const Field& f = kFields[index];
        int got = ReadLine(line, sizeof line, file);
        if (got == 0)
            break;  // a short file leaves the remaining settings as they are
        const bool cut = std::strlen(line) == sizeof line - 1 && got == int(sizeof line - 1);
        if (cut) {
            // An overlong line: drop its rest so that the following settings stay on
            // their own lines.
            char rest[kLineBuffer];
            while (ReadLine(rest, sizeof rest, file) == int(sizeof rest - 1)
                   && std::strlen(rest) == sizeof rest - 1) {
            }
        }
        // A numeric line is read as atoi/strtoul read it: one that does not begin with a
        // number (empty, a word, a sign alone) is 0, never the value the member had before.
        std::int64_t v = 0;
        switch (f.kind) {
        case Field::Text: {
            const std::size_t length = std::strlen(line);
            const QByteArrayView bytes(line, qsizetype(cut ? WithoutCutCharacter(line, length) : length));
            const quint64 bit = quint64(1) << index;
            if (IsUtf8(bytes)) {
                this->*f.text = QString::fromUtf8(bytes);
                m_Latin1Lines &= ~bit;
            } else {
                // Not UTF-8: a file of the Windows program or a Latin-1 editor.
                this->*f.text = QString::fromLatin1(line, qsizetype(length));
                m_Latin1Lines |= bit;
            }
            break;
        }
        case Field::Int:
            if (!ParseCInteger(line, &v))
                v = 0;
            this->*f.integer = int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max()));
            break;
        case Field::Color:
            if (!ParseCInteger(line, &v))
                v = 0;
            this->*f.color = v < 0 ? COLORREF(std::uint32_t(std::max<std::int64_t>(v, -0xFFFFFFFFLL)))
                                   : COLORREF(std::min<std::int64_t>(v, 0xFFFFFFFFLL));
            break;
        }
    }
}

bool CNimboSettings::SaveSettings(QWidget* owner)
{
    QByteArray out;
    out.reserve(1024);
    for (int index = 0; index < 44; ++index) {
        const Field& f = kFields[index];
        switch (f.kind) {
        case Field::Text: {
            const QString& text = this->*f.text;
            // A line read as Latin-1 goes back as Latin-1 while its text fits in it and reads
            // back the same (Latin-1 bytes that happen to be UTF-8 would not).
            QByteArray t;
            if (m_Latin1Lines & (quint64(1) << index)) {
                t = text.toLatin1();
                const bool ascii = std::all_of(t.cbegin(), t.cend(), [](char c) { return (c & 0x80) == 0; });
                if (QString::fromLatin1(t) != text || (!ascii && IsUtf8(t)))
                    t.clear();
            }
            if (t.isEmpty())
                t = text.toUtf8();
            // A line end inside a text would shift every later setting by a line.
            t.replace('\r', ' ').replace('\n', ' ');
            out += t;
            break;
        }
        case Field::Int:
            out += QByteArray::number(this->*f.integer);
            break;
        case Field::Color:
            out += QByteArray::number(qulonglong(this->*f.color));
            break;
        }
        out += "\r\n";
    }
    // Written beside the old file and then swapped in, so a full disk cannot leave a
    // half-written file in place of good settings.
    QSaveFile file(m_SettingsFilePath);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        AfxMessageBox(QStringLiteral("Could not Open ") + m_SettingsFilePath + QStringLiteral(" for writing"), MB_OK, owner);
        return false;
    }
    return true;
}

bool CNimboSettings::SaveSettingsOnExit(QWidget* owner)
{
    if (!m_bExitFromMenu
        && AfxMessageBox(QStringLiteral("Save plot settings to disk?"), MB_YESNO | MB_ICONQUESTION, owner) != IDYES)
        return false;
    return SaveSettings(owner);
}

double ParseSettingNumber(const char* text) { return text ? ParseCDouble(text) : 0.0; }

double ParseSettingNumber(const QString& text)
{
    QByteArray b = text.toUtf8();
    return ParseCDouble(b.constData());
}

Qt::PenStyle GridStyleToPenStyle(int index)
{
    switch (index) {
    case GRID_DOT: return Qt::DotLine;
    case GRID_DASH: return Qt::DashLine;
    case GRID_DASHDOT: return Qt::DashDotLine;
    case GRID_DASHDOTDOT: return Qt::DashDotDotLine;
    case GRID_SOLID: return Qt::SolidLine;
    default: return Qt::NoPen;
    }
}

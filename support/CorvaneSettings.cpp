/*
 * Keeps the serial-port and diagnostics settings in Corvane's INI file and the command-line
 * identity in one process-wide object. Nothing read from the file is cached: the read and write
 * functions go through the profile functions each time, so a stored value is seen by the next
 * read. Numbers travel as text and are converted by TextToInt, with ReadConfiguredInt in front of
 * it where a missing value must be told apart from 0.
 */
#include "CorvaneSettings.h"

#include "ProfileFile.h"

#include <climits>

const char* const kPathNotFound = "<path not found>";

namespace {
const QString kSerial = QStringLiteral("SerialPortSettings");
const QString kDiagnostics = QStringLiteral("Diagnostics");

// The key as an integer, or -1 when it is absent or holds no number.
int ReadConfiguredInt(const QString& key)
{
    QString text;
    // The default is empty as well, so a count of 0 covers both an absent key and a key with no
    // text.
    if (GetPrivateProfileString(kSerial, key, QString(), text, kProfileBufferSize, CorvaneIniPath()) == 0)
        return -1;
    const QString t = text.trimmed();
    // TextToInt answers 0 for text without a number, so a digit after the optional sign is
    // required here first: "abc" and "-" give -1, while "+3" gives 3.
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    // isDigit also accepts the digits of other scripts, which TextToInt does not read; the bound
    // at '9' leaves the ASCII ones.
    if (i >= t.size() || !t[i].isDigit() || t[i].unicode() > '9')
        return -1;
    return TextToInt(t);
}
} // namespace

QString CorvaneIniPath()
{
    return ProfilePath(QStringLiteral("Corvane.ini"));
}

int TextToInt(const QString& text)
{
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || (text[i].unicode() >= 9 && text[i].unicode() <= 13)))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    long long v = 0;
    for (; i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i) {
        v = v * 10 + (text[i].unicode() - '0');
        // The cap is one above INT_MAX so that the most negative int can still be reached after
        // the sign is applied, and it keeps v * 10 far inside long long. "99999999999" becomes
        // 2147483647, and with a minus sign -2147483648.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

SSerialPortSettings ReadSerialPortSettings()
{
    SSerialPortSettings s;
    s.nBaudRate = ReadConfiguredInt(QStringLiteral("BaudRate"));
    s.nPortIndex = ReadConfiguredInt(QStringLiteral("Port"));
    GetPrivateProfileString(kSerial, QStringLiteral("Device"), QString(), s.strDevice,
                            kProfileBufferSize, CorvaneIniPath());
    QString text;
    // The default "1" applies to an absent key; a key that is present but empty converts to 0 and
    // switches reconnecting off.
    GetPrivateProfileString(kSerial, QStringLiteral("AutoReconnect"), QStringLiteral("1"), text,
                            kProfileBufferSize, CorvaneIniPath());
    s.bAutoReconnect = TextToInt(text) != 0;
    return s;
}

bool WriteAutoReconnect(bool on)
{
    return WritePrivateProfileString(kSerial, QStringLiteral("AutoReconnect"),
                                     QString(on ? QStringLiteral("1") : QStringLiteral("0")), CorvaneIniPath());
}

bool WriteSerialPortSettings(const SSerialPortSettings& s)
{
    const QString file = CorvaneIniPath();
    bool ok = WritePrivateProfileString(kSerial, QStringLiteral("BaudRate"), QString::number(s.nBaudRate), file);
    // Each further write stands before "&& ok", so an earlier failure does not skip it and the
    // result is true only when all succeeded.
    ok = WritePrivateProfileString(kSerial, QStringLiteral("Port"), QString::number(s.nPortIndex), file) && ok;
    // Left without a value, the optional makes the profile function remove the line; an empty
    // string would leave "Device=" behind.
    std::optional<QString> device;
    if (!s.strDevice.isEmpty())
        device = s.strDevice;
    ok = WritePrivateProfileString(kSerial, QStringLiteral("Device"), device, file) && ok;
    ok = WriteAutoReconnect(s.bAutoReconnect) && ok;
    return ok;
}

SDiagnosticsSettings ReadDiagnosticsSettings(const QString& defaultLogFile)
{
    const QString file = CorvaneIniPath();
    SDiagnosticsSettings s;
    QString text;
    // The marker doubles as the default, so an absent key and a file that holds the marker itself
    // both lead to defaultLogFile.
    const int n = GetPrivateProfileString(kDiagnostics, QStringLiteral("Path"),
                                          QString::fromLatin1(kPathNotFound), text, kProfileBufferSize, file);
    s.strPath = (n > 0 && text != QLatin1String(kPathNotFound)) ? text : defaultLogFile;

    if (GetPrivateProfileString(kDiagnostics, QStringLiteral("LogDiagnostics"), QStringLiteral("1"), text,
                                kProfileBufferSize, file) == 0)
        s.bLogging = FALSE;
    else
        s.bLogging = TextToInt(text) != 0 ? TRUE : FALSE;

    // The number is not limited to 0..2 here: a stored "7" is returned as 7.
    if (GetPrivateProfileString(kDiagnostics, QStringLiteral("Level"), QStringLiteral("2"), text,
                                kProfileBufferSize, file) > 0)
        s.nLevel = TextToInt(text);
    else
        s.nLevel = 2;
    return s;
}

bool WriteDiagnosticsSettings(const QString& path, BOOL logging, int level)
{
    const QString file = CorvaneIniPath();
    const char* levelText = level == 0 ? "0" : level == 1 ? "1" : "2";
    bool ok = WritePrivateProfileString(kDiagnostics, QStringLiteral("Path"), path, file);
    ok = WritePrivateProfileString(kDiagnostics, QStringLiteral("LogDiagnostics"),
                                   QString::fromLatin1(logging ? "1" : "0"), file) && ok;
    ok = WritePrivateProfileString(kDiagnostics, QStringLiteral("Level"), QString::fromLatin1(levelText), file) && ok;
    return ok;
}

SCommandLineIdentity& CommandLineIdentity()
{
    static SCommandLineIdentity identity;
    return identity;
}

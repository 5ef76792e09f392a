// Corvane's settings file "Corvane.ini" in the user's configuration directory, and the
// identity given on Corvane's command line. Every key has its default; nothing here shows a
// message.
#pragma once
#include "common/WinTypes.h"

#include <QString>

constexpr int kProfileBufferSize = 260;  // values are read with a 260-character buffer
extern const char* const kPathNotFound;  // "<path not found>"

QString CorvaneIniPath();

// C atoi over the text, in the C locale: leading blanks, a sign, digits; 0 when there is no
// number. Out-of-range values are clamped instead of overflowing.
int TextToInt(const QString& text);

// "SerialPortSettings": -1 means not configured. "Device" (a device path) wins over the port
// number when present.
struct SSerialPortSettings {
    int nBaudRate = -1;
    int nPortIndex = -1;  // COM n is index n-1
    QString strDevice;
    bool bAutoReconnect = true;  // "AutoReconnect": "1" (the default) or "0"
};
SSerialPortSettings ReadSerialPortSettings();
// Writes "AutoReconnect" alone ("1" or "0"), for the menu item that switches it.
bool WriteAutoReconnect(bool on);
// Writes "BaudRate" and "Port" as "%d"; "Device" is written when set and removed when empty;
// "AutoReconnect" as "1" or "0".
bool WriteSerialPortSettings(const SSerialPortSettings& settings);

// "Diagnostics", read as the application does at start-up.
struct SDiagnosticsSettings {
    QString strPath;      // the log file; defaultLogFile when the key is empty or "<path not found>"
    BOOL bLogging = TRUE; // no characters read: off; otherwise on when the text is non-zero
    int nLevel = 2;       // the text as an integer, 2 when empty
};
SDiagnosticsSettings ReadDiagnosticsSettings(const QString& defaultLogFile);
// "Path" as given, "LogDiagnostics" "1"/"0", "Level" "0", "1", or "2" for any other level.
bool WriteDiagnosticsSettings(const QString& path, BOOL logging, int level);

// Identity flags of the command line (empty when not given); set once at start-up.
struct SCommandLineIdentity {
    QString strDeviceType;
    QString strVersion;
    QString strFirmwareVersion;
};
SCommandLineIdentity& CommandLineIdentity();

// Who the instrument is: the identity record filled from its HardwareData reply (or from the
// command line when it does not answer), and the command file chosen from that identity.
#pragma once
#include "common/PathLength.h"
#include "common/WinTypes.h"

#include <QString>
#include <functional>

class CXMLNodeContainer;

struct CInstrumentIdentity {
    static constexpr int kFieldSize = 128;  // at most 127 characters, always zero-terminated
    char szDeviceType[kFieldSize] = {};
    char szVersion[kFieldSize] = {};
    char szSerialNumber[kFieldSize] = {};
    char szFirmwareVersion[kFieldSize] = {};
    void Clear() { *this = CInstrumentIdentity(); }
};

class CIdentification {
public:
    static constexpr int kPathSize = 260;  // at most 259 characters (not bytes)

    // startDirectory: where command files live (ends in the separator). commandFileReady is
    // called when the identity names a command file that exists (the panel then loads it).
    CIdentification(std::function<QString()> startDirectory, std::function<void()> commandFileReady = {});

    void SetCommandFileReady(std::function<void()> f) { m_commandFileReady = std::move(f); }
    void SetStartDirectory(std::function<QString()> f) { m_startDirectory = std::move(f); }

    // success: reply is the parser's tree of a HardwareData answer; otherwise the command line
    // identity is used (reply is not read).
    void OnIdentification(BOOL success, const CXMLNodeContainer* reply);
    // Builds the command file path from the identity; TRUE when that file exists. The start
    // directory comes first: a file there that differs only in letter case (copied from
    // another system) is taken when it is the only one. When it holds none, the file that
    // comes with the program: next to it (a build tree), else in the installed data directory.
    BOOL SelectCommandFile();

    const char* GetFirmwareVersion() const { return m_identity.szFirmwareVersion; }
    const char* GetCommandFilePath() const { return m_szCommandFilePath; }
    const CInstrumentIdentity& Identity() const { return m_identity; }
    CInstrumentIdentity& Identity() { return m_identity; }

    // The program's folder, from which the command file that comes with it is found (default:
    // this program's own).
    void SetProgramDirectory(const QString& dir) { m_programDirectory = dir; }

    // The command file name for a device type and version, e.g. "A B"/"2" -> "A_B_2_CommandSet.XML".
    static QByteArray CommandFileName(const char* deviceType, const char* version);

private:
    // Corvane started from a folder without the command file uses the one that comes with it.
    void UseBundledCommandFileIfMissing();

    std::function<QString()> m_startDirectory;
    std::function<void()> m_commandFileReady;
    CInstrumentIdentity m_identity;
    char m_szCommandFilePath[PathBufferBytes(kPathSize - 1)] = {};
    QString m_programDirectory;
};

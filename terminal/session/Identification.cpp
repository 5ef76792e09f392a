/*
 * Turns an instrument's HardwareData reply, or the command line identity when there is no usable
 * reply, into an identity record and then into the path of a matching command file.
 * OnIdentification drives it: it clears the record, fills it, and has SelectCommandFile build and
 * check the path, falling back to a bundled file. The ready callback runs only after that check
 * succeeds. Identity and path stay in fixed-size buffers between calls, so the record must be
 * filled before a path is selected.
 */
#include "Identification.h"

#include "common/InstalledFiles.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "support/CorvaneSettings.h"
#include "support/Diagnostics.h"
#include "terminal/reply/XMLNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {
// Copies at most size-1 bytes and always terminates.
void CopyCut(char* dst, size_t size, const char* src, size_t len)
{
    // size must be at least 1, since size - 1 would wrap at zero. With a 128-byte field and 200
    // bytes of source, 127 are copied and the terminator goes to index 127.
    const size_t n = std::min(len, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

template <size_t N>
void CopyCut(char (&dst)[N], const std::string& src) { CopyCut(dst, N, src.data(), src.size()); }

template <size_t N>
void CopyCut(char (&dst)[N], const QString& src)
{
    const QByteArray bytes = src.toLocal8Bit();
    CopyCut(dst, N, bytes.constData(), static_cast<size_t>(bytes.size()));
}
} // namespace

CIdentification::CIdentification(std::function<QString()> startDirectory, std::function<void()> commandFileReady)
    : m_startDirectory(std::move(startDirectory)), m_commandFileReady(std::move(commandFileReady))
{
}

QByteArray CIdentification::CommandFileName(const char* deviceType, const char* version)
{
    QByteArray name(deviceType);
    // A null or empty version adds no separator either: "A B" alone gives "A_B_CommandSet.XML".
    if (version && *version)
        name += QByteArray("_") + version;
    name += "_CommandSet.XML";
    // Two full 127-byte fields make 127 + 1 + 127 + 15 = 270 bytes, so the name alone can pass the
    // 259-character limit.
    name.truncate(static_cast<qsizetype>(PathPrefixBytes(name.constData(), static_cast<size_t>(name.size()), kPathSize - 1)));
    // The name must stay a plain file name in the start directory.
    for (char& c : name)
        if (c == ' ' || c == '\\' || c == '/' || c == ':')
            c = '_';
    return name;
}

BOOL CIdentification::SelectCommandFile()
{
    // Without a device type no new path is built; the buffer keeps what it held, and an empty one
    // makes the result FALSE.
    if (m_identity.szDeviceType[0] != '\0') {
        const QString dir = m_startDirectory ? m_startDirectory() : QString();
        QByteArray name = CommandFileName(m_identity.szDeviceType, m_identity.szVersion);
        if (!QMUtility::IsFile(dir + QFile::decodeName(name))) {
            // Copied from another system, the file may differ in letter case only. The one
            // such file is taken; with several, none is preferred and the exact name stays.
            const QString wanted = QFile::decodeName(name);
            QStringList matches;
            for (const QString& entry : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
                    matches << entry;
            if (matches.size() == 1)
                name = QFile::encodeName(matches.front());
        }
        // Joined without adding a separator, which is why the start directory has to end in one.
        const QByteArray path = QFile::encodeName(dir) + name;
        // Cut to the limit in characters, never inside one.
        const size_t n = PathPrefixBytes(path.constData(), static_cast<size_t>(path.size()), kPathSize - 1);
        CopyCut(m_szCommandFilePath, sizeof m_szCommandFilePath, path.constData(), n);
    }
    UseBundledCommandFileIfMissing();
    // Tested again because the fallback may have found nothing; the path tried then stays in the
    // buffer for the caller's message.
    return m_szCommandFilePath[0] != '\0' && QMUtility::IsFile(QFile::decodeName(m_szCommandFilePath));
}

void CIdentification::UseBundledCommandFileIfMissing()
{
    if (m_szCommandFilePath[0] == '\0' || QMUtility::IsFile(QFile::decodeName(m_szCommandFilePath)))
        return;
    // Taken from the path already built, so the fallback looks for the same file name in another
    // place.
    const QString name = QFileInfo(QFile::decodeName(m_szCommandFilePath)).fileName();
    const QString found = QmFindBundledFile(name, m_programDirectory);
    const QByteArray bundled = QFile::encodeName(found);
    if (!found.isEmpty() && found.size() < kPathSize && QMUtility::IsFile(found))
        CopyCut(m_szCommandFilePath, sizeof m_szCommandFilePath, bundled.constData(), static_cast<size_t>(bundled.size()));
}

void CIdentification::OnIdentification(BOOL success, const CXMLNodeContainer* reply)
{
    // Cleared first, so an attribute absent from this reply does not keep the value of the
    // previous instrument.
    m_identity.Clear();
    if (!success || !reply) {
        const SCommandLineIdentity& cmd = CommandLineIdentity();
        CopyCut(m_identity.szDeviceType, cmd.strDeviceType);
        CopyCut(m_identity.szFirmwareVersion, cmd.strFirmwareVersion);
        CopyCut(m_identity.szVersion, cmd.strVersion);
        if (SelectCommandFile()) {
            TRACE("Loading a command file from command line parameters.\n");
            if (m_commandFileReady)
                m_commandFileReady();
        }
        // A missing file is passed over silently here; only the reply branch below shows a message
        // box.
        return;
    }

    for (int i = 0; i < reply->GetChildCount(); ++i) {
        CXMLElementNode* element = reply->GetChild(i)->AsElement();
        if (!element || element->Name() != "HardwareData")
            continue;
        TRACE("Found the HardwareData node!!!\n");
        for (int a = 0; a < element->GetAttributeCount(); ++a) {
            const CXMLAttribute* attr = element->GetAttribute(a);
            if (attr->GetName() == "DeviceType")
                CopyCut(m_identity.szDeviceType, attr->GetValue());
            else if (attr->GetName() == "SerialNumber")
                CopyCut(m_identity.szSerialNumber, attr->GetValue());
            else if (attr->GetName() == "Version")
                CopyCut(m_identity.szVersion, attr->GetValue());
        }
        CXMLElementNode* firmware = element->FindChild("FirmwareVersion");
        CXMLNode* first = firmware && firmware->GetChildCount() > 0 ? firmware->GetChild(0) : nullptr;
        // Only the first child of FirmwareVersion is read, as text or as CDATA; the limit of 127
        // leaves room for the terminator.
        if (first && first->GetType() == CXMLNode::TEXT)
            CopyCut(m_identity.szFirmwareVersion, static_cast<CXMLTextNode*>(first)->GetText(CInstrumentIdentity::kFieldSize - 1));
        else if (first && first->GetType() == CXMLNode::CDATA) {
            const auto& bytes = static_cast<CXMLCDataNode*>(first)->Bytes();
            CopyCut(m_identity.szFirmwareVersion, sizeof m_identity.szFirmwareVersion, bytes.data(), bytes.size());
        } else
            TRACE("No firmware version!!!!!\n");

        // Runs after the attribute loop because the file name needs both device type and version,
        // in whatever order they came.
        if (SelectCommandFile()) {
            TRACE("Loading command file found from GetHD results: path = %s.\n", m_szCommandFilePath);
            if (m_commandFileReady)
                m_commandFileReady();
        } else {
            AfxMessageBox(QStringLiteral("Failed to find command file:\n\n\t%1.").arg(QFile::decodeName(m_szCommandFilePath)),
                          MB_ICONINFORMATION);
        }
    }
}

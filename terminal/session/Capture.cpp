/*
 * Collects received bytes in a fixed buffer and passes them to the chosen file in blocks. The
 * reader thread appends under the mutex, while the GUI thread opens and closes the file. A full
 * buffer is written only when more data arrives, and the remainder when the capture ends, so the
 * file lags behind the link until then.
 */
#include "Capture.h"

#include "common/Clock.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "support/Diagnostics.h"

#include <algorithm>
#include <cstring>

#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>

CCapture::CCapture(std::function<void(const QString&)> statusText, std::function<void()> displayOn)
    : m_statusText(std::move(statusText)), m_displayOn(std::move(displayOn))
{
}

CCapture::~CCapture() = default;

void CCapture::OnCapture()
{
    switch (m_nState.load()) {
    case Off: BeginCapture(Capturing); break;
    case Capturing: EndCapture(); break;
    default: break;  // ending
    }
}

// With both variables unset the result is a bare file name without a folder.
QString CCapture::DefaultCapturePath()
{
    QString folder = qEnvironmentVariable("USERPROFILE");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("HOME");
    if (!folder.isEmpty() && !folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder + Clock().LocalNow().toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral("_capture.cap");
}

BOOL CCapture::BeginCapture(int state)
{
    FileDialogRequest request;
    request.save = true;
    const QString defaultPath = DefaultCapturePath();
    request.initialDir = QFileInfo(defaultPath).path();
    request.initialName = defaultPath;
    request.defaultSuffix = QStringLiteral("cap");
    request.filter = QStringLiteral("Text Files (*.cap)");
    request.overwritePrompt = true;
    TRACE("CAlgorithm::BeginCapture()\n");
    std::optional<QString> chosen = UI().FileDialog(nullptr, request);
    if (!chosen)
        return FALSE;

    const QString status = QStringLiteral("%1 %2.").arg(QStringLiteral("Capturing to"), QFileInfo(*chosen).fileName());
    auto file = std::make_unique<COutputFile>();
    const QByteArray path = QFile::encodeName(*chosen);
    DWORD error = 0;
    file->SetPath(path.constData(), static_cast<int>(path.size()));
    if (!file->Create(error)) {
        AfxMessageBox(QStringLiteral("Failed to initialize the archive for capture."));
        return FALSE;
    }
    {
        // The dialog and the file creation are done before the lock is taken, so they never hold
        // up the reader thread. File, count, failure flag and state change together, so
        // AddCaptureChars sees either no new capture or a complete one.
        std::lock_guard lock(m_mutex);
        m_pFile = std::move(file);
        m_nCount = 0;
        m_bWriteFailed = false;
        m_nState = state;
    }
    if (m_statusText)
        m_statusText(status);
    return TRUE;
}

// The caller must hold m_mutex. A short write counts as a failure too. The count is reset either
// way, so bytes that could not be written are dropped, not retried.
void CCapture::WriteBufferLocked()
{
    if (m_nCount > 0 && m_pFile) {
        DWORD written = 0;
        const BOOL ok = m_pFile->Write(m_buffer, static_cast<DWORD>(m_nCount), written);
        if ((!ok || written != static_cast<DWORD>(m_nCount)) && !m_bWriteFailed) {
            // A full disk or a vanished drive: the capture goes on, but the user's record is
            // incomplete and the log must say so.
            m_bWriteFailed = true;
            QMUtility::CDiagnostics::LogError(
                QStringLiteral("Failed to write to the capture file %1.").arg(QString::fromLocal8Bit(m_pFile->GetPath())).toLocal8Bit().constData(),
                QMUtility::GetLastError(), 0);
        }
    }
    m_nCount = 0;
}

void CCapture::AddCaptureChars(const char* data, size_t n)
{
    std::lock_guard lock(m_mutex);
    if (!m_pFile || m_nState.load() == Off)
        return;  // the capture has ended: the bytes are not part of it
    // With 500 bytes buffered and 600 arriving, 12 fill the buffer, a block of 512 is written, 512
    // more fill it and are written, and 76 remain. Emptying a full buffer first keeps take above
    // zero, so the loop ends.
    while (n > 0) {
        if (m_nCount == kBufferSize)
            WriteBufferLocked();
        const size_t take = std::min(n, static_cast<size_t>(kBufferSize - m_nCount));
        std::memcpy(m_buffer + m_nCount, data, take);
        m_nCount += static_cast<int>(take);
        data += take;
        n -= take;
    }
}

void CCapture::EndCapture()
{
    TRACE("CAlgorithm::EndCapture()\n");
    // Set before the lock so that a further OnCapture does nothing. AddCaptureChars refuses only
    // Off, so it still accepts bytes until the file is closed below.
    m_nState = Ending;
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    {
        // Every byte appended before this point is written; later ones see no file.
        std::lock_guard lock(m_mutex);
        if (m_pFile) {
            WriteBufferLocked();
            m_pFile->Close();
            m_pFile.reset();
        }
        m_nState = Off;
    }
    // The callbacks run after the lock is released, so the reader thread does not wait for them.
    if (m_displayOn)
        m_displayOn();
    if (m_statusText)
        m_statusText(QString());
    if (gui)
        QGuiApplication::restoreOverrideCursor();
}

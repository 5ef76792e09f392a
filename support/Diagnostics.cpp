/*
 * Appends timestamped, levelled entries to one log file shared by the whole process. Initialize
 * sets the file, the level limit and the path together, Log and LogError prepare the text for
 * WriteEntry, and Cleanup closes the file. A non-null g_file is the sign that logging is on, and
 * the functions that touch this state hold g_logMutex while they do.
 */
#include "Diagnostics.h"

#include "common/Clock.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace QMUtility {

namespace {
// One lock serialises the GUI thread, the serial reader and the upload worker.
std::mutex g_logMutex;
std::FILE* g_file = nullptr;
int g_level = 0;
QString g_path;

int WriteEntry(const std::string& text, int level)
{
    std::lock_guard lock(g_logMutex);
    // Tested under the lock so that Cleanup cannot close the file between the test and the write.
    // With a limit of 1, levels 0 and 1 are recorded and 2 is dropped.
    if (!g_file || level > g_level)
        return 0;
    const QByteArray stamp =
        Clock().LocalNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    std::fprintf(g_file, "%s [%d] %s\n", stamp.constData(), level, text.c_str());
    // Flushed at once: the log is the record of what happened before a crash.
    std::fflush(g_file);
    return 1;
}
} // namespace

int CDiagnostics::Initialize(const char* path, int level, int)
{
    std::lock_guard lock(g_logMutex);
    // The old log is closed before the new path is looked at, so a null, empty or unopenable path
    // leaves logging off.
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
        g_path.clear();
    }
    if (!path || !*path)
        return 0;
    g_file = std::fopen(path, "a");
    if (!g_file)
        return 0;
    g_level = level;
    g_path = QString::fromLocal8Bit(path);
    return 1;
}

int CDiagnostics::Log(const char* text, int level)
{
    return WriteEntry(text ? text : "", level);
}

int CDiagnostics::LogError(const char* text, unsigned long error, int level)
{
    std::string entry = text ? text : "";
    char reason[256] = "unknown error";
    // strerror_r is the thread-safe form; the GNU variant may return a static string.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* r = strerror_r(static_cast<int>(error), reason, sizeof reason);
#else
    const char* r = strerror_r(static_cast<int>(error), reason, sizeof reason) == 0 ? reason : "unknown error";
#endif
    // On Linux, text "open" with code 2 gives "open (error 2: No such file or directory)".
    entry += " (error " + std::to_string(error) + ": " + (r ? r : "unknown error") + ")";
    return WriteEntry(entry, level);
}

void CDiagnostics::Cleanup()
{
    std::lock_guard lock(g_logMutex);
    if (g_file) {
        std::fflush(g_file);
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_path.clear();
}

bool CDiagnostics::IsOpen()
{
    std::lock_guard lock(g_logMutex);
    return g_file != nullptr;
}

QString CDiagnostics::Path()
{
    std::lock_guard lock(g_logMutex);
    return g_path;
}

int IsFile(const QString& path)
{
    if (path.isEmpty())
        return 0;
    QFileInfo info(path);
    return info.exists() && info.isFile() ? 1 : 0;
}

unsigned long GetLastError()
{
    // Later library calls may overwrite errno, so fetch it directly after the failing call.
    return static_cast<unsigned long>(errno);
}

} // namespace QMUtility

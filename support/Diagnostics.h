// The maker's utility library: the diagnostics log and a file test.
// Every member is static and may be called at any time from any thread: before Initialize,
// after Cleanup, or while logging is switched off, a call simply records nothing.
#pragma once
#include <QString>

namespace QMUtility {

class CDiagnostics {
public:
    // Opens (creating if needed) the log at path, appending. Entries whose level is above
    // `level` are not recorded. Returns 1 when the log is open, 0 otherwise.
    static int Initialize(const char* path, int level, int reserved);
    // Records one entry "<local time> [<level>] <text>". Returns 1 when it was written.
    static int Log(const char* text, int level);
    // As Log, followed by " (error <code>: <system text for the code>)".
    static int LogError(const char* text, unsigned long error, int level);
    // Flushes and closes the log; a later Initialize may open it again.
    static void Cleanup();

    static bool IsOpen();
    static QString Path();  // the open log's path, empty when closed
};

// Non-zero when a regular file exists at path.
int IsFile(const QString& path);

// The error code of the last failed system call on this thread (errno), for LogError.
unsigned long GetLastError();

} // namespace QMUtility

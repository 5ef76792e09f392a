/*
 * Passes each log line to the installed sink or, without one, to the diagnostics log in the local
 * 8-bit encoding.
 */
#include "LogLine.h"

#include "Diagnostics.h"

#include <mutex>

namespace QMUtility {

namespace {
std::mutex g_sinkMutex;
LogSink g_sink;
} // namespace

LogSink SetLogSink(LogSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    std::swap(g_sink, sink);
    return sink;
}

void LogLine(int level, const QString& text)
{
    // Copied so that the sink runs outside the lock and may itself call LogLine or SetLogSink.
    LogSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(level, text);
    else
        CDiagnostics::Log(text.toLocal8Bit().constData(), level);
}

} // namespace QMUtility

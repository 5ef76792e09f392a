/*
 * Passes each log line to one process-wide sink, which is copied under the mutex and called after
 * its release, so a sink may itself log or be replaced.
 */
#include "CommandLog.h"

#include "common/Trace.h"

#include <mutex>

namespace {
std::mutex g_sinkMutex;
CommandLogSink g_sink;
} // namespace

CommandLogSink SetCommandLogSink(CommandLogSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    std::swap(g_sink, sink);
    return sink;
}

void CommandLog(const QString& text, int level)
{
    CommandLogSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(level, text);
    else
        TRACE("log %d: %s\n", level, text.toUtf8().constData());
}

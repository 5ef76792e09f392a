/*
 * Sends log lines to a replaceable sink, else to diagnostics.
 */
#include "SerialLog.h"

#include "support/Diagnostics.h"

#include <mutex>

namespace {
std::mutex g_sinkMutex;
SerialLogSink g_sink;
}

void SetSerialLogSink(SerialLogSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void SerialLog(int level, const QString& text)
{
    // The sink is called on a copy, outside the lock, so it may log or replace itself.
    SerialLogSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(level, text);
    else
        QMUtility::CDiagnostics::Log(text.toUtf8().constData(), level);
}

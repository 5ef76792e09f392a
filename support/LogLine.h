// Where the programs' log lines go: the diagnostics log, unless a tool or a test installs a
// sink that takes them instead. Safe from any thread.
#pragma once
#include <QString>

#include <functional>

namespace QMUtility {

using LogSink = std::function<void(int level, const QString& text)>;

// Installs sink (empty: the diagnostics log again). Returns the previous sink.
LogSink SetLogSink(LogSink sink);
void LogLine(int level, const QString& text);

} // namespace QMUtility

// Where the command-set loader's log lines go. The application points this at the
// diagnostics log; tools and tests capture the lines. Level 0 is a failure, 2 a routine event.
#pragma once
#include <QString>

#include <functional>

using CommandLogSink = std::function<void(int level, const QString& text)>;

// Installs sink (empty: lines go to the trace output only). Returns the previous one.
CommandLogSink SetCommandLogSink(CommandLogSink sink);
void CommandLog(const QString& text, int level);

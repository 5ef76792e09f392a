// Lasting log lines of the serial link (level 0 failures, 2 routine events). They go to the
// diagnostics log; tests put a sink of their own in its place.
#pragma once
#include <QString>
#include <functional>

using SerialLogSink = std::function<void(int level, const QString& text)>;
void SetSerialLogSink(SerialLogSink sink);  // empty: the diagnostics log
void SerialLog(int level, const QString& text);

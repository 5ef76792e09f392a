// Lasting log lines of the serial link (level 0 failures, 2 routine events). They go to a sink
// the application points at its diagnostics log; until then to Qt's warning output.
#pragma once
#include <QString>
#include <functional>

using SerialLogSink = std::function<void(int level, const QString& text)>;
void SetSerialLogSink(SerialLogSink sink);  // empty: Qt's warning output
void SerialLog(int level, const QString& text);

/*
 * Formats a trace line into a stack buffer, cut to 1023 characters, and logs it only while debug
 * output is enabled.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcTrace, "qm.trace", QtWarningMsg)

void TRACE(const char* format, ...)
{
    if (!lcTrace().isDebugEnabled())
        return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    qCDebug(lcTrace, "%s", buf);
}

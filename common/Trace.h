// Debug trace lines: a logging category that is off by default
// (QT_LOGGING_RULES="qm.trace=true" shows them). Never shown to the user.
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTrace)

// printf-style: TRACE("CAlgorithm::OnEditCopy()\n");
void TRACE(const char* format, ...) __attribute__((format(printf, 1, 2)));

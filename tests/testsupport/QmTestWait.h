// Waiting on an event in a GoogleTest test.
//
// QTest's own QTRY_* macros record a timeout in QTest's result, which GoogleTest never reads:
// the macro just returns and the test passes. Here they wait the same way (events are
// processed while waiting) but a timeout is a fatal GoogleTest failure that names the
// expression. Include this header after <QTest>; a helper that waits is called through
// ASSERT_NO_FATAL_FAILURE so that its failure ends the test.
#pragma once

#include <QSize>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }

// Long enough for a loaded machine or a sanitizer build; a wait ends as soon as it holds.
#define QM_DEFAULT_WAIT_MS 10000

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                  \
    do {                                                                                         \
        if (!QTest::qWaitFor([&]() -> bool { return static_cast<bool>(expr); }, (timeout))) {    \
            FAIL() << "still false after waiting " << (timeout) << " ms: " #expr;               \
        }                                                                                        \
    } while (false)

#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, QM_DEFAULT_WAIT_MS)

// On a timeout the two sides are compared once more, so the message shows their values.
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                     \
    do {                                                                                         \
        if (!QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, (timeout))) {    \
            ASSERT_EQ(actual, expected) << "still unequal after waiting " << (timeout) << " ms"; \
        }                                                                                        \
    } while (false)

#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, QM_DEFAULT_WAIT_MS)

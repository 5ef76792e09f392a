// Test entry: a QApplication (offscreen in CI) so that widget and event-loop tests can run.
#include <QApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Qt is not built for ThreadSanitizer: its own worker threads synchronise in ways the tool
// cannot see, so accesses made from inside Qt's libraries are left out of the reports.
// glibc guards its time zone state with an internal lock the tool cannot see either, and
// GLib (the event dispatcher of every QThread) its allocator and main-loop state with its own
// futex-based locks: memory one thread's event loop frees after another allocated it shows as
// a race inside libglib, with no frame of ours on either side.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "race:tzset_internal\n"
           "race:libglib-2.0.so\n";
}
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QM_SOURCE_DIR"))
        qputenv("QM_SOURCE_DIR", QM_DEFAULT_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("QM_BIN_DIR"))
        qputenv("QM_BIN_DIR", QM_DEFAULT_BIN_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

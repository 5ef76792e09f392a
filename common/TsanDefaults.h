// ThreadSanitizer's built-in suppressions for a program that runs Qt's event loop (the tests,
// the soak drivers). Include it in exactly one source file of the program: it defines the
// function the tool looks up. A suppressions file is not used: a run as an ordinary user could
// not read one inside a private checkout.
#pragma once

#if defined(__SANITIZE_THREAD__)
// Qt is not built for ThreadSanitizer: its own worker threads synchronise in ways the tool
// cannot see, so accesses made from inside Qt's libraries are left out of the reports.
// glibc guards its time zone state with an internal lock the tool cannot see either, and
// GLib (the event dispatcher of every QThread) its allocator and main-loop state with its own
// futex-based locks: memory one thread's event loop frees after another allocated it shows as
// a race inside libglib, with no frame of ours on either side.
// The keyboard-lock watch filters the application's events and reads the type of each, among
// them events another thread posted: Qt's event queue hands them over under its own lock,
// which the tool cannot see.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6PrintSupport.so.6\n"
           "race:CKeyboardLockWatch::eventFilter\n"
           "race:tzset_internal\n"
           "race:libglib-2.0.so\n";
}
#endif

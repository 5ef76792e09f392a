// What the NimboDev window tests share: the bundled sample and a wait on the event loop.
#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

inline QString SamplePath()
{
    return qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/plotter/res/QMX12_sample.asc");
}

// Runs the event loop until done() holds; false when ms passed first.
template <class F>
bool WaitFor(F done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

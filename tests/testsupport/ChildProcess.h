// A program run as a child of the test, started by plain fork and exec: ThreadSanitizer follows
// those, while QProcess's start-up in a process that has threads leaves it with a false
// picture of the locks (races reported that are none, or the process ended). The test
// programs whose tests start threads use this one, not QProcess.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

class CChildProcess {
public:
    CChildProcess() = default;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess();  // a child still running is killed

    // Starts program (looked up in PATH unless it names a path) with args, in workingDir when
    // given; its standard input is a pipe. False when it could not be started. A child still
    // running from an earlier start is killed first; the output gathered is cleared.
    bool Start(const QString& program, const QStringList& args, const QString& workingDir = {});
    void Write(const QByteArray& bytes);  // to its standard input
    void CloseInput();
    // Gathers its output until it has ended, at most ms; true when it ended.
    bool WaitForFinished(int ms);

    pid_t Pid() const { return m_pid; }
    // Its exit status once it has ended by exiting; -1 when a signal ended it or it runs still.
    int ExitCode() const { return m_exitCode; }
    const QByteArray& Output() const { return m_out; }  // its standard output so far
    const QByteArray& Errors() const { return m_err; }  // its standard error so far

private:
    void Reap(bool kill);
    void CloseFds();

    pid_t m_pid = -1;
    int m_in = -1, m_outFd = -1, m_errFd = -1;
    int m_exitCode = -1;
    QByteArray m_out, m_err;
};

/*
 * Runs a program through fork and exec with pipes on its three standard streams, and gathers what
 * it prints. Start sets up the pipes and the child, Write and CloseInput feed it, and
 * WaitForFinished drains both outputs until they end and then collects the exit status. Reap is
 * the common end of a child's life: the destructor, a new Start, a failed start and a finished
 * wait all go through it.
 */
#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

CChildProcess::~CChildProcess() { Reap(true); }

void CChildProcess::CloseFds()
{
    // Each descriptor becomes -1 once closed, so a repeated call cannot close a number that has
    // since been reused.
    for (int* fd : {&m_in, &m_outFd, &m_errFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void CChildProcess::Reap(bool kill)
{
    if (m_pid > 0) {
        if (kill)
            ::kill(m_pid, SIGKILL);
        int status = 0;
        // A child that calls exit(2) gives 2; one ended by SIGTERM gives -1.
        if (::waitpid(m_pid, &status, 0) == m_pid)
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    CloseFds();
}

bool CChildProcess::Start(const QString& program, const QStringList& args, const QString& workingDir)
{
    Reap(true);
    m_exitCode = -1;
    m_out.clear();
    m_err.clear();
    // A write to a child that has ended fails instead of ending the test program.
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> strings{program.toStdString()};
    for (const QString& a : args)
        strings.push_back(a.toStdString());
    // Pointers are taken only once strings is complete, since growing it would move the texts. All
    // of this precedes the fork, so the child needs no allocation before exec.
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string dir = workingDir.toStdString();

    // The fifth pipe tells the parent why exec failed; it closes unread when exec succeeds.
    int in[2], out[2], err[2], failed[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(failed, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        return false;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        int error = 0;
        if (!dir.empty() && ::chdir(dir.c_str()) != 0)
            error = errno;
        else {
            ::execvp(argv[0], argv.data());
            error = errno;
        }
        [[maybe_unused]] ssize_t n = ::write(failed[1], &error, sizeof error);
        ::_exit(127);
    }
    // The parent must drop its copies of the child's ends: a write end kept open here would hold
    // back the end of file that the read below and WaitForFinished rely on.
    for (int fd : {in[0], out[1], err[1], failed[1]})
        ::close(fd);
    m_in = in[1];
    m_outFd = out[0];
    m_errFd = err[0];
    int error = 0;
    // Zero bytes means exec succeeded and closed the pipe; a failed chdir or exec sends its errno
    // instead.
    const bool started = m_pid > 0 && ::read(failed[0], &error, sizeof error) == 0;
    ::close(failed[0]);
    if (!started)
        Reap(false);
    return started;
}

void CChildProcess::Write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (m_in >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_in, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            return;
    }
}

void CChildProcess::CloseInput()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

bool CChildProcess::WaitForFinished(int ms)
{
    if (m_pid <= 0)
        return false;
    // Its output ends when it exits; both pipes are read meanwhile, so that it never waits
    // on a full one.
    QDeadlineTimer deadline(ms);
    while (m_outFd >= 0 || m_errFd >= 0) {
        // poll skips a negative descriptor, so an output that has already ended is ignored while
        // the other is still read.
        pollfd p[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        const int ready = ::poll(p, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? m_out : m_err).append(buf, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(p[i].fd);
                (i == 0 ? m_outFd : m_errFd) = -1;
            }
        }
    }
    Reap(false);
    return true;
}

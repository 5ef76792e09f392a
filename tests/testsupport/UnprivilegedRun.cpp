#include "UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

bool RunAsUnprivilegedUser(const std::string& gtestFilter, UnprivilegedRun& run)
{
    const char* setpriv = "/usr/bin/setpriv";
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0)
        return false;
    char self[4096];
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return false;
    self[len] = '\0';

    // setpriv still holds root's capabilities when it starts this program, so the program
    // starts even from a folder only root may enter (a checkout in a fresh `mktemp -d`); the
    // simulator it starts in turn would not. Both run from copies in a folder open to all.
    QTemporaryDir bin;
    ::chmod(bin.path().toLocal8Bit().constData(), 0755);
    auto copy = [&](const QString& file) {
        const QString to = bin.filePath(QFileInfo(file).fileName());
        return QFile::copy(file, to) && ::chmod(to.toLocal8Bit().constData(), 0755) == 0 ? to.toStdString()
                                                                                        : std::string();
    };
    const std::string program = copy(QString::fromLocal8Bit(self));
    const QString sim = qEnvironmentVariable("QM_BIN_DIR") + "/qmx64-sim";
    // The command files a build tree keeps next to its programs come along.
    const QDir selfDir = QFileInfo(QString::fromLocal8Bit(self)).dir();
    bool filesCopied = true;
    for (const QString& name : selfDir.entryList({QStringLiteral("*_CommandSet.XML")}, QDir::Files))
        filesCopied = filesCopied && !copy(selfDir.filePath(name)).empty();
    if (program.empty() || !filesCopied || (QFileInfo::exists(sim) && copy(sim).empty())) {
        run.output = "could not copy the test program, its command files or the simulator to " + bin.path().toStdString();
        return true;
    }
    const std::string binDir = bin.path().toStdString();

    // A home and configuration folder the other user may write, as a real user has.
    QTemporaryDir home;
    const std::string homePath = home.path().toStdString();
    ::chown(homePath.c_str(), kUnprivilegedId, kUnprivilegedId);

    const std::string filter = "--gtest_filter=" + gtestFilter;
    std::vector<std::string> args = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", program, filter};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::setenv("HOME", homePath.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (homePath + "/.config").c_str(), 1);
        ::setenv("QM_BIN_DIR", binDir.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return false;
    }
    // Its output ends when it exits; a generous bound keeps a hung child from hanging the suite.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ::kill(pid, SIGKILL);
            run.output += "\n[killed: no end within the bound]";
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        run.output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

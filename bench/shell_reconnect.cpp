// The instrument plugged in again: Corvane's whole window against qmx64-sim on a stable link.
// Each run stops the simulator (its link goes away), waits until Corvane shows the loss, starts
// it again on the same link and times from the moment the link is back (the link's own
// creation time) to the moment the command tree is loaded again (identified: GetHD, command
// file, tree). The median of the runs is the figure; the goal is under a second.
#include "common/UserInterface.h"
#include "support/CorvaneSettings.h"
#include "terminal/session/Algorithm.h"
#include "terminal/session/CorvaneEdit.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CommandView.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CQuietUI : public IUserInterface {
public:
    int MessageBox(QWidget*, const QString& text, const QString&, UINT) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return IDOK;
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return {}; }
    std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return {}; }
};

// qmx64-sim on a link; it ends (and removes its link) when its input closes.
class CSim {
public:
    explicit CSim(const std::string& link)
    {
        const std::string bin = QCoreApplication::applicationDirPath().toStdString() + "/qmx64-sim";
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execl(bin.c_str(), bin.c_str(), "--link", link.c_str(), "--exit-on-stdin-eof", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        m_stdin = in[1];
    }
    ~CSim()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

private:
    int m_pid = -1;
    int m_stdin = -1;
};

// Runs the event loop until done() holds; false after boundMs.
bool RunUntil(const std::function<bool()>& done, int boundMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

void BM_ReconnectUntilTreeLoaded(benchmark::State& state)
{
    QTemporaryDir config, work;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(work.path());
    QFile cmd(work.filePath("QMX_64_2_CommandSet.XML"));
    if (!cmd.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no command file");
        return;
    }
    cmd.write("<?xml version=\"1.0\"?>\r\n<CommandSet/>\r\n");
    cmd.close();
    const std::string link = work.filePath("qmx64").toStdString();
    WriteSerialPortSettings({115200, 0, QString::fromStdString(link)});
    CQuietUI ui;
    SetUI(&ui);

    auto sim = std::make_unique<CSim>(link);
    if (!RunUntil([&] { return ::access(link.c_str(), F_OK) == 0; })) {
        state.SkipWithError("qmx64-sim did not start");
        return;
    }
    auto app = std::make_unique<CCorvaneApp>();
    app->InitInstance({});
    auto tree = [&] {
        CCorvaneMainFrm* frame = app->MainFrame();
        CCommandView* panel = frame ? frame->GetCommandPanel() : nullptr;
        return panel ? panel->Tree()->topLevelItemCount() : -1;
    };
    auto alg = [&] { return app->MainFrame() ? app->MainFrame()->GetAlgorithm() : nullptr; };
    if (!RunUntil([&] { return tree() == 1 && alg() && alg()->Session().CommandFlags() == 0; })) {
        state.SkipWithError("not identified at the start");
        return;
    }

    for (auto _ : state) {
        sim.reset();  // unplugged
        if (!RunUntil([&] { return alg()->Session().GetState() == CTerminalSession::State::WaitingForDevice && tree() == 0; })) {
            state.SkipWithError("the loss was not seen");
            break;
        }
        sim = std::make_unique<CSim>(link);  // plugged in again
        if (!RunUntil([&] { return tree() == 1 && alg()->Session().CommandFlags() == 0; })) {
            state.SkipWithError("not identified again");
            break;
        }
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        struct stat st {};
        if (::lstat(link.c_str(), &st) != 0) {
            state.SkipWithError("no link");
            break;
        }
        state.SetIterationTime(Seconds(now) - Seconds(st.st_mtim));
    }
    app.reset();
    sim.reset();
    SetUI(nullptr);
    QDir::setCurrent(oldDir);
}

BENCHMARK(BM_ReconnectUntilTreeLoaded)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(false)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

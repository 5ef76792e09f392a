// NimboDev's resident memory over a day's work: the window opens files of 2,000 to 240,000
// lines one after another, and between loads is resized and saves its plot as a bitmap and a
// JPEG and copies it, and stops to look at every eighth plot for a moment, as a user working
// through a day's files would; the resident memory is read after each round. Loads read on threads of their own and pictures come and go, so what
// they freed stays with the heaps unless it is given back. Goal: the memory levels off; the
// floor of the last half of the loads is within 2 % of the floor of the half before.
#include "BenchSupport.h"
#include "ScriptedUI.h"
#include "common/LargeBuffer.h"
#include "plotter/config/ConfigurePlotSheet.h"
#include "plotter/res/resource.h"
#include "plotter/shell/MainFrame.h"
#include "plotter/shell/NimboDevApp.h"
#include "plotter/shell/NimboDevDoc.h"
#include "plotter/shell/NimboDevView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
        if (key == "VmRSS:" && status >> kb)
            return kb;
    return 0;
}

void BM_ManyLoadsLevelOff(benchmark::State& state)
{
    const long lineCounts[] = {2'000, 240'000, 30'000, 120'000, 8'000, 60'000, 180'000, 15'000};
    std::vector<QString> files;
    for (long lines : lineCounts) {
        const std::string name = "qm_bench_load_memory_" + std::to_string(lines) + "_v1.asc";
        files.push_back(QString::fromStdString(BenchAscFile(name.c_str(), lines, std::uintmax_t(lines) * 20)));
    }
    QTemporaryDir work;
    QDir::setCurrent(work.path());  // nimbo.cfg of the run stays there
    CScriptedUI ui;
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDOK; });
    CNimboDevApp app;
    if (!app.InitInstance({})) {
        state.SkipWithError("NimboDev did not start");
        return;
    }
    CMainFrame* frame = app.MainFrame();
    frame->resize(1000, 700);
    const int loads = static_cast<int>(state.range(0));
    std::vector<long> rss;
    for (auto _ : state) {
        for (int i = 0; i < loads; ++i) {
            ui.QueueFile(files[(i * 5 + i / 8) % files.size()]);
            frame->OnCommand(ID_FILE_OPEN);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!app.Document()->IsLoading())
                    loop.quit();
            });
            poll.start(5);
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // a bound, never reached
            loop.exec();
            frame->resize(600 + (i * 370) % 1000, 400 + (i * 230) % 800);
            frame->View()->repaint();
            ui.QueueFile(work.filePath(QStringLiteral("plot.bmp")));
            frame->OnCommand(ID_SAVE_BITMAP);
            ui.QueueFile(work.filePath(QStringLiteral("plot.jpg")));
            frame->OnCommand(ID_SAVE_JPEG);
            frame->OnCommand(ID_EDIT_COPY);
            // Every eighth file the user stops to look at the plot for a moment.
            if (i % 8 == 0) {
                QEventLoop look;
                QTimer::singleShot(kGiveBackPauseMs + 200, &look, &QEventLoop::quit);
                look.exec();
            }
            rss.push_back(RssKb());
        }
    }
    // The floor of each half of the loads: a sample right after a large load holds its
    // values, the floor is what a leak or kept memory raises.
    const size_t half = rss.size() / 2;
    const long first = *std::min_element(rss.begin() + static_cast<long>(half / 2), rss.begin() + static_cast<long>(half));
    const long last = *std::min_element(rss.begin() + static_cast<long>(half), rss.end());
    const struct mallinfo2 heap = mallinfo2();
    // What one give-back costs the GUI thread after the last round (whose pause has not come).
    QElapsedTimer giveBack;
    giveBack.start();
    GiveBackFreedMemory();
    state.counters["give_back_ms"] = giveBack.nsecsElapsed() / 1e6;
    state.counters["rss_floor_2nd_quarter_kb"] = static_cast<double>(first);
    state.counters["rss_floor_2nd_half_kb"] = static_cast<double>(last);
    state.counters["growth_pct"] = (last - first) * 100.0 / static_cast<double>(first);
    state.counters["rss_end_kb"] = static_cast<double>(rss.back());
    state.counters["heap_in_use_kb"] = static_cast<double>(heap.uordblks / 1024);
    state.counters["heap_free_kb"] = static_cast<double>(heap.fordblks / 1024);
    app.OnAppExit();
    CConfigurePlotSheet::SetModalRunner(nullptr);
}

}  // namespace

BENCHMARK(BM_ManyLoadsLevelOff)->Arg(160)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toLocal8Bit());
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// NimboDev's window while a 10,000,000-line file loads (File > Open, the real window
// offscreen): how long the GUI thread is ever kept from its events, how long a repaint of the
// view and opening the File menu take meanwhile, and the load's wall time. Goal: the window
// answers within 100 ms throughout, the swap of the new chart included.
#include "BenchSupport.h"
#include "ScriptedUI.h"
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
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const std::string& TenMillionLineAscFile()
{
    static const std::string path = BenchAscFile("qm_bench_datafile_10M_v1.asc", 10 * kMillionLines, 300'000'000);
    return path;
}

void BM_WindowWhileTenMillionLoad(benchmark::State& state)
{
    const QString file = QString::fromStdString(TenMillionLineAscFile());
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
    QMenu* fileMenu = frame->menuBar()->actions().value(0) ? frame->menuBar()->actions().value(0)->menu() : nullptr;
    double maxGap = 0, maxRepaint = 0, maxMenu = 0, loadSeconds = 0;
    for (auto _ : state) {
        ui.QueueFile(file);
        QElapsedTimer load, sinceTick, probe;
        load.start();
        sinceTick.start();
        frame->OnCommand(ID_FILE_OPEN);  // returns once the read has started
        // Every 10 ms: how long since the last tick; every 50 ms a repaint and the File menu opened and closed, as a user would meanwhile.
        QEventLoop loop;
        QTimer tick;
        int ticks = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // From the start of one tick to the next: the 10 ms period, whatever held the loop
            // and the probes' own work.
            maxGap = std::max(maxGap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.start();
            if (++ticks % 5 == 0) {
                probe.start();
                frame->View()->repaint();
                maxRepaint = std::max(maxRepaint, probe.nsecsElapsed() / 1e6);
                if (fileMenu) {
                    probe.start();
                    fileMenu->popup(frame->mapToGlobal(QPoint(0, 0)));
                    fileMenu->hide();
                    maxMenu = std::max(maxMenu, probe.nsecsElapsed() / 1e6);
                }
            }
            if (!app.Document()->IsLoading() && ticks > 1) {
                loadSeconds = load.nsecsElapsed() / 1e9;
                loop.quit();
            }
        });
        tick.start(10);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // a bound, never reached
        loop.exec();
        if (app.Document()->chart.Store().GroupSize(1) < 10'000'000)
            state.SkipWithError("the file was not loaded");
    }
    state.counters["max_gui_gap_ms"] = maxGap;
    state.counters["max_repaint_ms"] = maxRepaint;
    state.counters["max_menu_ms"] = maxMenu;
    state.counters["load_s"] = loadSeconds;
    app.OnAppExit();
    CConfigurePlotSheet::SetModalRunner(nullptr);
}

}  // namespace

BENCHMARK(BM_WindowWhileTenMillionLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toLocal8Bit());
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

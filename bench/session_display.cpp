// Received characters through CAlgorithm::OnReceivedChar into the terminal display, with a
// thread acting as the serial reader and the GUI thread running its event loop, as in the
// program. Reports characters per second; a 115200-baud line delivers 11,520 a second.
// Every run checks that the display holds exactly what was sent, in order.
#include "terminal/session/Algorithm.h"
#include "terminal/session/CorvaneEdit.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <atomic>
#include <thread>

namespace {

struct NoHost : ITerminalHost {
    QObject dummy;
    QObject* MainWindow() override { return &dummy; }
    QObject* CommandPanel() override { return &dummy; }
    void FocusCommandPanel() override {}
    void SetStatusText(int, const QString&) override {}
};

void BM_ReceivedCharsToDisplay(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool withLines = state.range(1) != 0;
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (withLines && i % 64 == 63) ? '\r' : static_cast<char>('!' + i % 90);

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    NoHost host;
    QString expected;
    for (char c : text)
        expected += c == '\r' ? QChar('\n') : QChar(c);

    for (auto _ : state) {
        // A fresh window each time, so the display stays below its trim threshold.
        state.PauseTiming();
        auto frame = std::make_unique<QWidget>();
        auto* alg = new CAlgorithm(frame.get(), &host);
        alg->resize(640, 480);
        frame->show();
        alg->OnFinalConstruct();
        state.ResumeTiming();
        QEventLoop loop;
        std::thread reader([&] {
            for (char c : text)
                alg->OnReceivedChar(c);
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        reader.join();
        state.PauseTiming();
        const bool intact = alg->Display()->Text() == expected;
        frame.reset();
        if (!intact) {
            state.SkipWithError("characters lost or reordered");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["chars_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceivedCharsToDisplay)->Args({11520, 0})->Args({11520, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

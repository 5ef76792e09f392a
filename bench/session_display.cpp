// Received characters through the terminal session into the terminal display, one at a time, with a
// thread acting as the serial reader and the GUI thread running its event loop, as in the
// program. Reports characters per second through to the display's text (a 115200-baud line
// delivers 11,520 a second). Every run checks that the display holds exactly what was sent,
// in order, after the trimming rule.
//
// BM_ReaderWithBusyWindow paces the reader at 20 times a 115200-baud line and makes the
// window's thread busy for 500 ms in the middle: reader_max_wait_us is the longest the reader
// spent handing over one character (a reader held up by the window would show the 500 ms).
#include "terminal/session/Algorithm.h"
#include "terminal/session/CorvaneEdit.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// What the display shows after the text: carriage returns break the line, line feeds are
// dropped, and past the threshold the oldest half-threshold characters go first.
QString ExpectedDisplay(const std::string& text, int threshold)
{
    std::string shown;
    int added = 0;
    for (char c : text) {
        if (c == '\n')
            continue;
        if (++added > threshold) {
            added = threshold / 2;
            shown.erase(0, std::min<size_t>(static_cast<size_t>(threshold / 2), shown.size()));
        }
        shown += c == '\r' ? '\n' : c;
    }
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
}

void BM_ReceivedCharsToDisplay(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool withLines = state.range(1) != 0;
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (withLines && i % 64 == 63) ? '\r' : static_cast<char>('!' + i % 90);

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    for (auto _ : state) {
        // A fresh window each time, so every run starts from an empty display.
        state.PauseTiming();
        auto frame = std::make_unique<QWidget>();
        auto* alg = new CAlgorithm(frame.get());
        alg->resize(640, 480);
        frame->show();
        alg->OnFinalConstruct();
        const QString expected = ExpectedDisplay(text, alg->Display()->TrimThreshold());
        state.ResumeTiming();
        QEventLoop loop;
        std::thread reader([&] {
            for (char c : text)
                alg->Session().OnReceivedChar(c);
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        reader.join();
        alg->Display()->FlushPending();  // through to the display's text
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
BENCHMARK(BM_ReceivedCharsToDisplay)->Args({11520, 0})->Args({11520, 1})->Args({115200, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReaderWithBusyWindow(benchmark::State& state)
{
    constexpr double kRate = 230400;  // characters a second: 20 times a 115200-baud line
    constexpr auto kBusy = std::chrono::milliseconds(500);
    const int count = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i % 64 == 63 ? '\r' : static_cast<char>('!' + i % 90);

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    double maxWaitUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto frame = std::make_unique<QWidget>();
        auto* alg = new CAlgorithm(frame.get());
        alg->resize(640, 480);
        frame->show();
        alg->OnFinalConstruct();
        const QString expected = ExpectedDisplay(text, alg->Display()->TrimThreshold());
        state.ResumeTiming();
        QEventLoop loop;
        std::thread reader([&] {
            using Clock = std::chrono::steady_clock;
            const auto start = Clock::now();
            for (int i = 0; i < count; ++i) {
                if (i % 256 == 0)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(i * 1e6 / kRate)));
                if (i == count / 2)
                    QMetaObject::invokeMethod(&loop, [kBusy] { std::this_thread::sleep_for(kBusy); }, Qt::QueuedConnection);
                const auto before = Clock::now();
                alg->Session().OnReceivedChar(text[static_cast<size_t>(i)]);
                maxWaitUs = std::max(maxWaitUs, std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            }
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        reader.join();
        alg->Display()->FlushPending();
        state.PauseTiming();
        const bool intact = alg->Display()->Text() == expected;
        frame.reset();
        if (!intact) {
            state.SkipWithError("characters lost or reordered");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["chars_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["reader_max_wait_us"] = maxWaitUs;
}
// Two seconds of the line; the display trims several times on the way.
BENCHMARK(BM_ReaderWithBusyWindow)->Arg(460800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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

// Reading a 1,000,000-line ".asc" file (temperature, pressure, date, time) into the four data
// groups with the default settings (DATE / TIME axis, temperature left, pressure right), and
// the same file's two series through gnuplot with its own time parsing, for comparison.
// Counters: heap allocations per line and bytes held per accepted point.
#include "BenchSupport.h"
#include "common/UserInterface.h"
#include "plotter/datafile/DataFileReader.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>

namespace {
std::atomic<long long> g_allocations{0};

constexpr long long kLines = kMillionLines;
double g_readerSeconds = 0;  // mean time of one read, for the gnuplot ratio

const std::string& DataFile() { return MillionLineAscFile(); }


void BM_ReadDataFile(benchmark::State& state)
{
    CQuietUI ui;
    SetUI(&ui);
    CNimboSettings settings;
    settings.m_DataFilePath = QString::fromStdString(DataFile());
    CDataFileReader reader;
    CGraphDataStore store;
    long long allocations = 0;
    for (auto _ : state) {
        long long before = g_allocations.load();
        if (reader.ReadDataFile(settings, store) != CDataFileReader::Loaded)
            state.SkipWithError("nothing read");
        allocations += g_allocations.load() - before;
    }
    const double points = reader.AcceptedPoints();
    state.counters["points"] = points;
    state.counters["MB"] = double(std::filesystem::file_size(DataFile())) / 1e6;
    state.counters["bytes_per_point"] = double(store.MemoryBytes()) / points;
    state.counters["allocs_per_line"] = double(allocations) / double(state.iterations()) / double(kLines);
    state.counters["lines_per_s"] = benchmark::Counter(double(kLines) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    SetUI(nullptr);
}

void BM_ReadDataFileTimed(benchmark::State& state)
{
    // Same as above, recording the mean for the ratio below.
    CQuietUI ui;
    SetUI(&ui);
    CNimboSettings settings;
    settings.m_DataFilePath = QString::fromStdString(DataFile());
    CDataFileReader reader;
    CGraphDataStore store;
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (reader.ReadDataFile(settings, store) != CDataFileReader::Loaded)
            state.SkipWithError("nothing read");
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    g_readerSeconds = total / double(state.iterations());
    SetUI(nullptr);
}

void BM_Gnuplot(benchmark::State& state)
{
    const std::string cmd =
        "gnuplot -e 'set terminal unknown; set xdata time; set timefmt \"%Y-%m-%d, %H:%M:%S\"; "
        "plot \"" + DataFile() + "\" using 3:1, \"\" using 3:2' >/dev/null 2>&1";
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("gnuplot failed (is gnuplot-nox installed?)");
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    if (g_readerSeconds > 0)
        state.counters["times_slower_than_reader"] = total / double(state.iterations()) / g_readerSeconds;
}
} // namespace

void* operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The reading runs on several threads: the CPU column counts the whole process, the rates
// real time.
BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ReadDataFileTimed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Gnuplot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

BENCHMARK_MAIN();

// Drawing the plot of a 1,000,000-line ".asc" file (temperature, pressure, date, time; the
// default settings: DATE / TIME axis, temperature left, pressure right) at 1000 x 700:
//  - the whole chart (layout, scales, both series) onto an image, the collapsed pixel columns
//    against drawing every segment;
//  - nimbo-render from the file to a PNG, beside gnuplot (pngcairo, time axis, both series
//    with lines) and pandas + matplotlib (read_csv with the date, two axes, savefig PNG).
// The comparisons are skipped when gnuplot or Python's pandas and matplotlib are missing.
#include "BenchSupport.h"
#include "common/UserInterface.h"
#include "plotter/chart/Chart.h"
#include "plotter/chart/ChartImage.h"
#include "plotter/chart/ScatterGraph.h"
#include "plotter/datafile/DataFileReader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
constexpr long long kLines = kMillionLines;
const QSize kSize(1000, 700);

double g_renderSeconds = 0;  // mean of one nimbo-render run, for the ratios

const std::string& DataFile() { return MillionLineAscFile(); }

std::string OutFile(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}


struct Loaded {
    CNimboSettings settings;
    SRGraph chart;
    bool ok = false;
};

Loaded& Chart()
{
    static Loaded* loaded = [] {
        auto* l = new Loaded;
        CQuietUI ui;
        SetUI(&ui);
        l->settings.m_DataFilePath = QString::fromStdString(DataFile());
        l->chart.Compose(l->settings);
        CDataFileReader reader;
        l->ok = reader.ReadDataFile(l->settings, l->chart.Store()) == CDataFileReader::Loaded &&
                reader.AcceptedPoints() == kLines;
        l->chart.StyleAndAttach();
        SetUI(nullptr);
        return l;
    }();
    return *loaded;
}

void BM_DrawChart(benchmark::State& state)
{
    Loaded& l = Chart();
    if (!l.ok) {
        state.SkipWithError("the data file did not load");
        return;
    }
    QImage image(kSize, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        l.chart.Draw(painter, QRect(QPoint(0, 0), kSize));
    }
    state.counters["samples_per_series"] = double(l.chart.Store().GroupSize(0));
}

// One series with its frame, collapsed (0) or every segment (1), on the chart's last layout.
void BM_DrawSeries(benchmark::State& state)
{
    Loaded& l = Chart();
    if (!l.ok) {
        state.SkipWithError("the data file did not load");
        return;
    }
    QImage image(kSize, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        l.chart.Draw(painter, QRect(QPoint(0, 0), kSize));
    }
    const SRDisplayState st = l.chart.DisplayState(0);
    QMXScatterGraph g;
    g.SetDataRange(-1, -1, 0, 1);
    g.SetRect(l.chart.DisplayRect(0));
    CScale x, y;
    x.Add(st.drawX.low);
    x.Add(st.drawX.high);
    y.Add(st.drawY.low);
    y.Add(st.drawY.high);
    g.SetDrawRanges(x, y);
    g.SetLine(RGB(255, 0, 0), 1);
    g.SetDrawEverySegment(state.range(0) == 1);
    for (auto _ : state) {
        QPainter painter(&image);
        g.Draw(painter, l.chart.Store());
    }
}

// Runs cmd once per iteration, timing the whole process.
void RunCommand(benchmark::State& state, const std::string& cmd, const char* missing, double* mean = nullptr)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0) {
            state.SkipWithError(missing);
            return;
        }
        state.SetIterationTime(s);
        total += s;
    }
    const double m = total / double(state.iterations());
    if (mean)
        *mean = m;
    else if (g_renderSeconds > 0)
        state.counters["times_slower_than_nimbo_render"] = m / g_renderSeconds;
}

// Zoom (Arg 0: the middle tenth of both axes) and Zoom Out (Arg 1: back to the whole data)
// on 10,000,000 samples per series, redrawn at 1000 x 700 as the view repaints after either:
// the display state the zoom sets, then the whole chart drawn.
// 10,000,000 samples per series on the default settings' two series.
Loaded* BigChart()
{
    static Loaded* big = [] {
        auto* l = new Loaded;
        l->chart.Compose(l->settings);
        constexpr int n = 10'000'000;
        std::vector<double> x(8192), t(8192), p(8192);
        for (int i = 0; i < n; i += 8192) {
            const int k = std::min(8192, n - i);
            for (int j = 0; j < k; ++j) {
                const int idx = i + j;
                x[j] = 35820.0 + idx * (30.0 / 86400.0);
                t[j] = 20.0 + 5.0 * std::sin(idx * 1e-4) + (idx % 7) * 0.01;
                p[j] = 1013.0 + 3.0 * std::cos(idx * 3e-5) + (idx % 5) * 0.02;
            }
            l->chart.Store().SetValues(i, 0, x.data(), k);
            l->chart.Store().SetValues(i, 1, t.data(), k);
            l->chart.Store().SetValues(i, 2, x.data(), k);
            l->chart.Store().SetValues(i, 3, p.data(), k);
        }
        l->chart.StyleAndAttach();
        l->ok = true;
        return l;
    }();
    return big;
}

void BM_ZoomRedraw10M(benchmark::State& state)
{
    Loaded* big = BigChart();
    QImage image(kSize, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        big->chart.Draw(painter, QRect(QPoint(0, 0), kSize));  // the whole plot, as before a zoom
    }
    std::vector<SRDisplayState> whole, zoomed;
    for (int d = 0; d < big->chart.DisplayCount(); ++d) {
        SRDisplayState s = big->chart.DisplayState(d);
        whole.push_back(s);
        const double xw = s.drawX.high - s.drawX.low, yw = s.drawY.high - s.drawY.low;
        s.fixedX = {s.drawX.low + 0.45 * xw, s.drawX.low + 0.55 * xw};
        s.fixedY = {s.drawY.low + 0.45 * yw, s.drawY.low + 0.55 * yw};
        s.fixedRange = true;
        zoomed.push_back(s);
    }
    const bool zoomOut = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int d = 0; d < big->chart.DisplayCount(); ++d)
            big->chart.SetDisplayState(d, zoomOut ? zoomed[d] : whole[d]);
        {
            QPainter painter(&image);
            big->chart.Draw(painter, QRect(QPoint(0, 0), kSize));
        }
        state.ResumeTiming();
        for (int d = 0; d < big->chart.DisplayCount(); ++d)
            big->chart.SetDisplayState(d, zoomOut ? whole[d] : zoomed[d]);
        QPainter painter(&image);
        big->chart.Draw(painter, QRect(QPoint(0, 0), kSize));
    }
    state.counters["samples_per_series"] = double(big->chart.Store().GroupSize(1));
}

// The data tip's search for the drawn sample nearest to the mouse on 10,000,000 samples per
// series, the whole data shown: at the plot's centre and near its corners.
void BM_DataTip10M(benchmark::State& state)
{
    Loaded* big = BigChart();
    QImage image(kSize, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        big->chart.Draw(painter, QRect(QPoint(0, 0), kSize));
    }
    const QRect plot = big->chart.DisplayRect(0);
    const QPoint points[] = {plot.center(), plot.topLeft() + QPoint(5, 5), plot.bottomRight() - QPoint(5, 5),
                             QPoint(plot.left() + plot.width() / 3, plot.bottom() - 10)};
    int display = 0, index = 0;
    for (auto _ : state)
        for (const QPoint& p : points)
            benchmark::DoNotOptimize(big->chart.NearestPoint(p, display, index));
    state.counters["searches"] = double(std::size(points));
}

void BM_NimboRenderPng(benchmark::State& state)
{
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath("nimbo-render");
    if (!QFile::exists(tool)) {
        state.SkipWithError("build the nimbo-render target first");
        return;
    }
    const std::string cmd = "'" + tool.toStdString() + "' --size 1000x700 '" + DataFile() + "' '" +
                            OutFile("qm_bench_nimbo_render.png") + "' 2>/dev/null";
    RunCommand(state, cmd, "nimbo-render failed", &g_renderSeconds);
}

void BM_GnuplotPng(benchmark::State& state)
{
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
        state.SkipWithError("gnuplot is not installed");
        return;
    }
    const std::string cmd =
        "gnuplot -e 'set terminal pngcairo size 1000,700; set output \"" + OutFile("qm_bench_gnuplot.png") +
        "\"; set datafile commentschars \"*s#\"; set xdata time; set timefmt \"%Y-%m-%d, %H:%M:%S\"; "
        "set format x \"%m/%d\"; set y2tics; set ytics nomirror; "
        "plot \"" + DataFile() + "\" using 3:1 with lines lc rgb \"red\" title \"Temperature\", "
        "\"\" using 3:2 axes x1y2 with lines lc rgb \"blue\" title \"Pressure\"' >/dev/null 2>&1";
    RunCommand(state, cmd, "gnuplot failed");
}

const char kMatplotlibScript[] = R"(import sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import pandas as pd
src, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(src, skiprows=6, header=None, names=["t", "p", "d", "h"], skipinitialspace=True)
when = pd.to_datetime(df["d"] + " " + df["h"], format="%Y-%m-%d %H:%M:%S")
fig, ax = plt.subplots(figsize=(10, 7), dpi=100)
ax.plot(when, df["t"], color="red", linewidth=1)
ax.set_ylabel("Temperature")
ax2 = ax.twinx()
ax2.plot(when, df["p"], color="blue", linewidth=1)
ax2.set_ylabel("Pressure")
ax.set_title("QMX 12 Data")
fig.savefig(out)
)";

void BM_PandasMatplotlibPng(benchmark::State& state)
{
    // Debian's interpreter first: a Python of its own in PATH may lack the packages.
    std::string python;
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import pandas, matplotlib' >/dev/null 2>&1").c_str()) == 0) {
            python = p;
            break;
        }
    if (python.empty()) {
        state.SkipWithError("Python's pandas and matplotlib are not installed");
        return;
    }
    const std::string script = OutFile("qm_bench_matplotlib.py");
    std::ofstream(script) << kMatplotlibScript;
    const std::string cmd = python + " '" + script + "' '" + DataFile() + "' '" +
                            OutFile("qm_bench_matplotlib.png") + "' >/dev/null 2>&1";
    RunCommand(state, cmd, "pandas + matplotlib failed");
}
} // namespace

BENCHMARK(BM_DrawChart)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DrawSeries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZoomRedraw10M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DataTip10M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NimboRenderPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_GnuplotPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_PandasMatplotlibPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts need it
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

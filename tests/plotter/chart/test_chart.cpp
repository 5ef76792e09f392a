// The chart composed from the settings and drawn: which axes appear, how the plot rectangle is
// laid out, the series ranges, settings that must not break the drawing, and the collapsed
// pixel columns against drawing every segment.
#include "plotter/chart/Chart.h"
#include "plotter/chart/ChartImage.h"
#include "plotter/chart/CompoundDisplay.h"
#include "plotter/chart/GraphLabel.h"
#include "plotter/chart/ScatterGraph.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {
QImage NewImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);  // 96 dots per inch
    image.setDotsPerMeterY(3780);
    image.fill(Qt::white);
    return image;
}

// Settings with the SCANS axis, so X values are plain numbers.
CNimboSettings ScanSettings(int left = Y_TEMPERATURE, int right = Y_PRESSURE)
{
    CNimboSettings s;
    s.m_XAxisType = X_SCANS;
    s.m_LeftYAxisType = left;
    s.m_RightYAxisType = right;
    return s;
}

// Composes chart from s with n samples: X = i, left Y = 10 + i % 7, right Y = 1000 + i.
void Load(SRGraph& chart, const CNimboSettings& s, int n)
{
    chart.Compose(s);
    for (int i = 0; i < n; ++i) {
        if (s.m_LeftYAxisType) {
            chart.Store().SetValue(i, 0, i);
            chart.Store().SetValue(i, 1, 10 + i % 7);
        }
        if (s.m_RightYAxisType) {
            chart.Store().SetValue(i, 2, i);
            chart.Store().SetValue(i, 3, 1000 + i);
        }
    }
    chart.StyleAndAttach();
}

SRChartLayout DrawAt(SRGraph& chart, QSize size, QImage* out = nullptr)
{
    QImage image = NewImage(size);
    QPainter painter(&image);
    chart.Draw(painter, QRect(QPoint(0, 0), size));
    painter.end();
    if (out)
        *out = image;
    return chart.LastLayout();
}

bool HasColor(const QImage& image, const QRect& area, QRgb color)
{
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                return true;
    return false;
}
} // namespace

TEST(ChartComposition, AxesFollowTheYTypes)
{
    SRGraph chart;
    chart.NewDocument();
    EXPECT_FALSE(chart.HasDisplay());
    QImage image;
    SRChartLayout l = DrawAt(chart, QSize(300, 200), &image);
    EXPECT_FALSE(l.hasChart);
    EXPECT_EQ(image.pixel(150, 100) & 0xFFFFFF, 0xFFFFFFu);  // the white chart of a new document

    // Both axes: the bottom axis shows the left display's X range.
    const CNimboSettings both = ScanSettings();  // the chart reads its settings while drawing
    Load(chart, both, 50);
    ASSERT_TRUE(chart.HasDisplay());
    EXPECT_EQ(chart.DisplayCount(), 2);
    l = DrawAt(chart, QSize(1000, 700), &image);
    EXPECT_TRUE(l.hasChart);
    EXPECT_EQ(l.title, "QMX 12 Data");
    EXPECT_TRUE(l.left.drawn && l.right.drawn && l.bottom.drawn);
    EXPECT_EQ(l.left.title, "Temperature");
    EXPECT_EQ(l.right.title, "Pressure");
    ASSERT_FALSE(l.bottom.labels.isEmpty());
    EXPECT_EQ(l.bottom.labels.front().text, "0 ");
    EXPECT_EQ(l.left.labels.front().text, " 10 ");
    EXPECT_EQ(l.right.labels.front().text, " 1000 ");
    EXPECT_TRUE(HasColor(image, l.plot, qRgb(255, 0, 0)));
    EXPECT_TRUE(HasColor(image, l.plot, qRgb(0, 0, 255)));

    // Left NONE, right PRESSURE: only the right axis, and the bottom axis follows it.
    CNimboSettings s = ScanSettings(Y_NONE, Y_PRESSURE);
    chart.Compose(s);
    for (int i = 0; i < 30; ++i) {
        chart.Store().SetValue(i, 2, 100 + i);
        chart.Store().SetValue(i, 3, 1000 + i);
    }
    chart.StyleAndAttach();
    EXPECT_EQ(chart.DisplayCount(), 1);
    l = DrawAt(chart, QSize(1000, 700), &image);
    EXPECT_FALSE(l.left.drawn);
    EXPECT_TRUE(l.right.drawn);
    EXPECT_EQ(l.bottom.labels.front().text, " 100 ");
    EXPECT_FALSE(HasColor(image, l.plot, qRgb(255, 0, 0)));
    EXPECT_TRUE(HasColor(image, l.plot, qRgb(0, 0, 255)));

    // Both NONE: nothing attached, no title, no axes.
    const CNimboSettings none = ScanSettings(Y_NONE, Y_NONE);
    Load(chart, none, 0);
    EXPECT_FALSE(chart.HasDisplay());
    EXPECT_EQ(chart.DisplayCount(), 0);
    l = DrawAt(chart, QSize(400, 300));
    EXPECT_FALSE(l.hasChart);
    EXPECT_FALSE(l.bottom.drawn || l.left.drawn || l.right.drawn);
}

TEST(ChartComposition, TitleFontTakesItsHeightFromThePlot)
{
    SRGraph chart;
    CNimboSettings s = ScanSettings();
    for (int size : {24, 60}) {
        s.m_TitleFontSize = size;
        Load(chart, s, 20);
        const SRChartLayout l = DrawAt(chart, QSize(1000, 700));
        QImage probe = NewImage(QSize(1, 1));
        const int h = QFontMetrics(MakeLabelFont(size, 96), &probe).height();
        EXPECT_EQ(l.plot.top(), 35 + int(1.25 * (h / 2 * 2))) << size;  // 5 % margin of 700, then the title
    }
}

TEST(ChartComposition, TinyAreaCollapsesToTheCentre)
{
    SRGraph chart;
    const CNimboSettings s = ScanSettings();
    Load(chart, s, 20);
    SRChartLayout l = DrawAt(chart, QSize(60, 40));
    EXPECT_EQ(l.plot.left(), l.plot.right());
    EXPECT_EQ(l.plot.top(), l.plot.bottom());
    EXPECT_TRUE(QRect(0, 0, 60, 40).contains(l.plot.topLeft()));
    EXPECT_EQ(l.title, "QMX 12 Data");
    // Too narrow only: the Y axes keep their labels.
    QImage image;
    l = DrawAt(chart, QSize(100, 500), &image);
    EXPECT_EQ(l.plot.left(), l.plot.right());
    EXPECT_GT(l.plot.height(), 100);
    EXPECT_FALSE(l.left.labels.isEmpty());
    EXPECT_TRUE(HasColor(image, QRect(0, 0, 100, 500), qRgb(255, 0, 0)));
}

TEST(ChartComposition, TurnedBottomLabelsStayInsideThePicture)
{
    // Turned X labels reach sideways past the axis ends; narrow left labels (or none) left
    // no room for the first of them.
    struct Case {
        int x, left, right;
        QSize size;
    } cases[] = {
        {X_DATE_TIME, Y_TEMPERATURE, Y_PRESSURE, QSize(224, 1079)},
        {X_DATE_TIME, Y_NONE, Y_PRESSURE, QSize(662, 547)},
        {X_SCANS, Y_TEMPERATURE, Y_NONE, QSize(300, 400)},
        {X_HOURS, Y_PRESSURE, Y_TEMPERATURE, QSize(1249, 264)},
    };
    for (const Case& c : cases) {
        SRGraph chart;
        CNimboSettings s = ScanSettings(c.left, c.right);
        s.m_XAxisType = c.x;
        Load(chart, s, 40);
        const SRChartLayout l = DrawAt(chart, c.size);
        ASSERT_TRUE(l.bottom.drawn);
        for (const auto& label : l.bottom.labels)
            EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(label.box.boundingRect()))
                << c.x << " " << c.size.width() << "x" << c.size.height() << " \"" << label.text.toStdString() << "\"";
    }
}

TEST(ChartComposition, LargeYLabelsStayInsideThePicture)
{
    // The top and bottom labels of a Y axis stand centred on the axis ends: in a large font
    // half of them reaches past a small vertical margin (no title above the plot).
    for (int fontSize : {60, 100}) {
        for (QSize size : {QSize(1000, 700), QSize(1358, 941), QSize(600, 600)}) {
            SRGraph chart;
            CNimboSettings s = ScanSettings(Y_TEMPERATURE, Y_PRESSURE);
            s.m_AxisLabelFontSize = fontSize;
            s.m_GraphTitle.clear();
            // Fixed ranges whose ends are labelled.
            s.m_LeftYAutoScale = s.m_RightYAutoScale = 0;
            s.m_LeftYMinimum = s.m_RightYMinimum = QStringLiteral("0");
            s.m_LeftYMaximum = s.m_RightYMaximum = QStringLiteral("2000");
            Load(chart, s, 40);
            const SRChartLayout l = DrawAt(chart, size);
            ASSERT_GE(l.plot.height(), 50) << fontSize << " " << size.width() << "x" << size.height();
            for (const auto* axis : {&l.left, &l.right}) {
                ASSERT_TRUE(axis->drawn);
                for (const auto& label : axis->labels)
                    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(label.box.boundingRect()))
                        << fontSize << " " << size.width() << "x" << size.height() << " \"" << label.text.toStdString() << "\"";
            }
        }
    }
}

TEST(ChartComposition, LabelsOfTheFinalRectangleStayInside)
{
    // Found by the soak run: the bottom labels laid out on the final plot rectangle began
    // with another date than those measured to find it, and the first one reached past the
    // left edge. One division, large axis titles, a year's gap, only the right axis.
    CNimboSettings s = ScanSettings(Y_NONE, Y_TEMPERATURE);
    s.m_XAxisType = X_DATE_TIME;
    s.m_GraphTitle.clear();
    s.m_TitleFontSize = 10;
    s.m_AxisTitleFontSize = 37;
    s.m_AxisLabelFontSize = 10;
    s.m_XMajorDivisions = 1;
    s.m_XMinorDivisions = 5;
    s.m_XSigDigits = 1;
    s.m_XAxisLabel = QStringLiteral("3.14159");
    s.m_RightYAxisLabel = QStringLiteral("26 January 1998 8:00:00");
    s.m_RightYMajorDivisions = s.m_RightYMinorDivisions = 1;
    s.m_RightYLineWidth = 37;
    SRGraph chart;
    chart.Compose(s);
    const double start = 44853 + 8 / 24.0;  // 19 October 2022 08:00
    const double x[] = {0, 10, 20, 365 * 86400.0 + 30, 365 * 86400.0 + 40, 365 * 86400.0 + 50};
    for (int i = 0; i < 6; ++i) {
        chart.Store().SetValue(i, 2, start + x[i] / 86400);
        chart.Store().SetValue(i, 3, 10.5 + i * 0.1);
    }
    chart.StyleAndAttach();
    for (QSize size : {QSize(512, 319), QSize(512, 390), QSize(700, 319), QSize(420, 300)}) {
        const SRChartLayout l = DrawAt(chart, size);
        ASSERT_GE(l.plot.width(), 50);
        for (const auto* axis : {&l.bottom, &l.right})
            for (const auto& label : axis->labels)
                EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(label.box.boundingRect()))
                    << size.width() << "x" << size.height() << " \"" << label.text.toStdString() << "\"";
    }
}

TEST(ChartComposition, LabelsOfTheFinalRectanglePastTheRightEdgeComeInside)
{
    // On the final, shorter axis a coarser step brings a label the measuring pass did not
    // have: " 10 " after " 5 ", " 7 ", " 9 " on the right axis, or a last X label at the very
    // end of the axis, whose turned box reaches past it. Large label fonts, no titles.
    struct Case {
        const char* what;
        int x, left, right, font;
        double x0, x1, y0, y1;
        QSize size;
    } cases[] = {
        {"wide right-axis label", X_SCANS, Y_NONE, Y_PRESSURE, 50, 5, 10.5, 5, 10.5, QSize(300, 500)},
        {"turned bottom label", X_HOURS, Y_TEMPERATURE, Y_NONE, 72, 0, 5, 10, 15, QSize(600, 500)},
    };
    for (const Case& c : cases) {
        CNimboSettings s = ScanSettings(c.left, c.right);
        s.m_XAxisType = c.x;
        s.m_AxisLabelFontSize = c.font;
        s.m_GraphTitle.clear();
        s.m_XAxisLabel.clear();
        s.m_LeftYAxisLabel.clear();
        s.m_RightYAxisLabel.clear();
        SRGraph chart;
        chart.Compose(s);
        const int group = c.left ? 0 : 2;
        for (int i = 0; i < 6; ++i) {
            chart.Store().SetValue(i, group, c.x0 + (c.x1 - c.x0) * i / 5);
            chart.Store().SetValue(i, group + 1, c.y0 + (c.y1 - c.y0) * i / 5);
        }
        chart.StyleAndAttach();
        const SRChartLayout l = DrawAt(chart, c.size);
        ASSERT_GE(l.plot.width(), 50) << c.what;
        for (const auto* axis : {&l.bottom, &l.left, &l.right})
            for (const auto& label : axis->labels)
                EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(label.box.boundingRect()))
                    << c.what << " \"" << label.text.toStdString() << "\" right " << label.box.boundingRect().right();
    }
}

// The plotter's scales give fewer labels, not longer ones, on a shorter axis, so no settings
// make a turned X label reach past the bottom only on the final rectangle. A stand-in does: one
// label at the axis end, longer on any axis shorter than the one it was measured on.
namespace {
class CLongerWhenShorterScale : public QMXDecimalScale {
protected:
    void MakeLabels(QPainter&, const Geometry& g, std::vector<double>& values, std::vector<QString>& texts) override
    {
        if (m_nMeasured < 0)
            m_nMeasured = g.axisLength;
        values = {m_dMaximum};
        texts = {g.axisLength < m_nMeasured ? QStringLiteral("1 000 000 000 000") : QStringLiteral("1")};
    }

private:
    int m_nMeasured = -1;
};
} // namespace

TEST(ChartComposition, LabelsOfTheFinalRectanglePastTheBottomEdgeComeInside)
{
    QMXCompoundDisplay display;
    auto bottom = std::make_unique<CLongerWhenShorterScale>();
    bottom->SetMaximum(1);
    bottom->SetUseStyleAngle(45.0, ANCHOR_RIGHT_MIDDLE);
    display.Manager(AXIS_BOTTOM).SetScale(std::move(bottom));
    auto left = std::make_unique<QMXDecimalScale>();  // takes room from the bottom axis
    left->SetMaximum(1000);
    display.Manager(AXIS_LEFT).SetScale(std::move(left));
    const QSize size(400, 300);
    QImage image = NewImage(size);
    QPainter painter(&image);
    CGraphDataStore store;
    SRChartLayout layout;
    display.Draw(painter, QRect(QPoint(0, 0), size), store, 7, 8.0, &layout);
    ASSERT_EQ(layout.bottom.labels.size(), 1);
    EXPECT_EQ(layout.bottom.labels[0].text, "1 000 000 000 000");
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(layout.bottom.labels[0].box.boundingRect()))
        << "bottom " << layout.bottom.labels[0].box.boundingRect().bottom();
    EXPECT_GE(layout.plot.height(), 50);
}

TEST(ChartComposition, PrintScaleGrowsTicksAndLabelOffsets)
{
    SRGraph chart;
    CNimboSettings s = ScanSettings();
    Load(chart, s, 20);
    SRChartLayout l = DrawAt(chart, QSize(1000, 700));
    EXPECT_EQ(l.left.tickLength, 7);
    EXPECT_EQ(l.left.labels.front().point.x(), l.plot.left() - 8);

    s.m_bPrinting = 1;
    s.m_PrintScale = 600 * 0.015;
    l = DrawAt(chart, QSize(5000, 3500));
    EXPECT_EQ(l.left.tickLength, 63);
    EXPECT_EQ(l.bottom.tickLength, 63);
    EXPECT_EQ(l.left.labels.front().point.x(), l.plot.left() - 72);
    EXPECT_EQ(l.right.labels.front().point.x(), l.plot.right() + 72);
    EXPECT_EQ(l.bottom.labels.front().point.y(), l.plot.bottom() + 72);
}

TEST(ChartComposition, UncheckedSettingsStillDrawAPlot)
{
    // Values the sheet does not range-check, straight from a settings file.
    struct Case {
        const char* what;
        void (*apply)(CNimboSettings&);
    } cases[] = {
        {"zero divisions", [](CNimboSettings& s) { s.m_LeftYMajorDivisions = 0; s.m_XMajorDivisions = 0; }},
        {"negative divisions", [](CNimboSettings& s) { s.m_RightYMajorDivisions = -4; s.m_XMajorDivisions = -1; }},
        {"negative digits", [](CNimboSettings& s) { s.m_LeftYSigDigits = -7; s.m_XSigDigits = -1; }},
        {"huge digits", [](CNimboSettings& s) { s.m_RightYSigDigits = 100000; s.m_XSigDigits = 1 << 30; }},
        {"label font 0", [](CNimboSettings& s) { s.m_AxisLabelFontSize = 0; }},
        {"label font 500", [](CNimboSettings& s) { s.m_AxisLabelFontSize = 500; }},
        {"huge minor divisions", [](CNimboSettings& s) { s.m_LeftYMinorDivisions = 1 << 30; }},
        {"backward ranges", [](CNimboSettings& s) { s.m_LeftYMinimum = "30"; s.m_XMinimum = "50"; }},
    };
    for (const Case& c : cases) {
        CNimboSettings s = ScanSettings();
        s.m_XAutoScale = s.m_LeftYAutoScale = s.m_RightYAutoScale = 0;
        s.m_XMinimum = "0";
        s.m_XMaximum = "40";
        s.m_LeftYMinimum = "0";
        s.m_LeftYMaximum = "20";
        s.m_RightYMinimum = "990";
        s.m_RightYMaximum = "1050";
        c.apply(s);
        SRGraph chart;
        Load(chart, s, 40);
        QImage image;
        const SRChartLayout l = DrawAt(chart, QSize(1000, 700), &image);
        EXPECT_GT(l.plot.width(), 400) << c.what;
        EXPECT_GT(l.plot.height(), 250) << c.what;
        EXPECT_GE(l.left.labels.size(), 2) << c.what;
        EXPECT_LT(l.left.labels.size(), 200) << c.what;
        EXPECT_GE(l.bottom.labels.size(), 2) << c.what;
        for (const auto& label : l.right.labels)
            EXPECT_LT(label.text.size(), 40) << c.what;
        EXPECT_TRUE(HasColor(image, l.plot, qRgb(255, 0, 0))) << c.what;
    }
}

// A fixed range whose ends are equal (a settings file the sheet never checked) still shows
// its labels with the digits asked for.
TEST(ChartComposition, EqualFixedEndsKeepTheirDigits)
{
    CNimboSettings s = ScanSettings();
    s.m_LeftYAutoScale = 0;
    s.m_LeftYMinimum = "12.5";
    s.m_LeftYMaximum = "12.5";
    s.m_LeftYSigDigits = 2;
    s.m_XAutoScale = 0;
    s.m_XMinimum = "20";
    s.m_XMaximum = "20";
    s.m_XSigDigits = 1;
    SRGraph chart;
    Load(chart, s, 40);
    const SRChartLayout l = DrawAt(chart, QSize(1000, 700));
    const QRegularExpression digits[] = {QRegularExpression(QStringLiteral("^(0 |-?\\d+\\.\\d\\d)$")),
                                         QRegularExpression(QStringLiteral("^(0 |-?\\d+\\.\\d)$"))};
    const QVector<SRChartLayout::Label>* axes[] = {&l.left.labels, &l.bottom.labels};
    for (int a = 0; a < 2; ++a) {
        ASSERT_FALSE(axes[a]->isEmpty()) << a;
        for (const auto& label : *axes[a])
            EXPECT_TRUE(digits[a].match(label.text).hasMatch()) << label.text.toStdString();
    }
}

// A screen with a pixel ratio of 2 gets the pixels it shows: twice as many each way, with the
// same layout in its logical pixels.
TEST(ChartComposition, ImagesAtAScreensPixelRatio)
{
    const CNimboSettings settings = ScanSettings();  // the chart draws with them: they outlive it
    SRGraph chart;
    Load(chart, settings, 40);
    const QImage one = RenderChartImage(chart, QSize(500, 350));
    const SRChartLayout single = chart.LastLayout();
    const QImage two = RenderChartImage(chart, QSize(500, 350), 2.0, 96);
    EXPECT_EQ(one.size(), QSize(500, 350));
    EXPECT_EQ(two.size(), QSize(1000, 700));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    EXPECT_EQ(chart.LastLayout().plot, single.plot);
    ASSERT_EQ(chart.LastLayout().left.labels.size(), single.left.labels.size());
    for (int i = 0; i < single.left.labels.size(); ++i)
        EXPECT_EQ(chart.LastLayout().left.labels[i].point, single.left.labels[i].point);
}

TEST(SeriesRanges, FixedAutomaticAndZoomed)
{
    SRGraph chart;
    CNimboSettings s = ScanSettings();
    s.m_RightYAutoScale = 0;
    s.m_RightYMinimum = "900";
    s.m_RightYMaximum = "1100";
    Load(chart, s, 100);  // left Y 10..16, right Y 1000..1099
    DrawAt(chart, QSize(800, 600));
    SRDisplayState left = chart.DisplayState(0), right = chart.DisplayState(1);
    // Automatic: exactly the data, not widened.
    EXPECT_EQ(left.drawX.low, 0);
    EXPECT_EQ(left.drawX.high, 99);
    EXPECT_EQ(left.drawY.low, 10);
    EXPECT_EQ(left.drawY.high, 16);
    // Fixed Y from the settings.
    EXPECT_EQ(right.drawY.low, 900);
    EXPECT_EQ(right.drawY.high, 1100);

    // A zoom narrower than the data: only samples inside the X range widen the Y range.
    SRDisplayState zoom = left;
    zoom.fixedRange = true;
    zoom.fixedX = {20, 22};
    zoom.fixedY = {0, 0};  // Y stays automatic
    chart.SetDisplayState(0, zoom);
    QImage image;
    const SRChartLayout l = DrawAt(chart, QSize(800, 600), &image);
    left = chart.DisplayState(0);
    EXPECT_EQ(left.drawX.low, 20);
    EXPECT_EQ(left.drawX.high, 22);
    EXPECT_EQ(left.drawY.low, 10);  // samples 20, 21, 22: 16, 10, 11
    EXPECT_EQ(left.drawY.high, 16);
    EXPECT_EQ(l.bottom.labels.front().text, " 20 ");
    // The line runs through all samples but stops at the plot rectangle.
    const QRect plot = chart.DisplayRect(0);
    // (Left of the plot only the labels are red; they end 8 pixels before the axis.)
    EXPECT_FALSE(HasColor(image, QRect(plot.left() - 6, plot.top(), 5, plot.height()), qRgb(255, 0, 0)));
    EXPECT_FALSE(HasColor(image, QRect(plot.left(), plot.bottom() + 1, plot.width(), 6), qRgb(255, 0, 0)));
    EXPECT_TRUE(HasColor(image, plot, qRgb(255, 0, 0)));

    // Back to the settings' ranges.
    zoom.fixedRange = false;
    chart.SetDisplayState(0, zoom);
    DrawAt(chart, QSize(800, 600));
    EXPECT_EQ(chart.DisplayState(0).drawX.high, 99);

    // Data tips: the sample nearest to a point of the drawn line.
    int display = -1, index = -1;
    const QRect r = chart.DisplayRect(1);
    ASSERT_TRUE(chart.NearestPoint(QPoint(r.right(), r.top()), display, index));
    EXPECT_EQ(display, 1);
    EXPECT_GE(index, 95);
}

TEST(SeriesRanges, OneSampleAndNoSamples)
{
    SRGraph chart;
    const CNimboSettings s = ScanSettings();
    Load(chart, s, 1);
    QImage image;
    SRChartLayout l = DrawAt(chart, QSize(600, 400), &image);
    const SRDisplayState st = chart.DisplayState(0);
    EXPECT_EQ(st.drawX.low, st.drawX.high);
    EXPECT_EQ(st.drawY.low, 10);
    EXPECT_EQ(st.drawY.high, 10);
    EXPECT_TRUE(l.hasChart);

    // No samples at all (the document would not attach; the chart still must not fail).
    chart.Compose(s);
    chart.StyleAndAttach();
    l = DrawAt(chart, QSize(600, 400), &image);
    int display, index;
    EXPECT_FALSE(chart.NearestPoint(QPoint(300, 200), display, index));
}

namespace {
// A series drawn into a 400 x 300 image, collapsed or segment by segment.
QImage DrawSeries(const CGraphDataStore& store, bool everySegment, const CScale& x, const CScale& y)
{
    QImage image = NewImage(QSize(400, 300));
    QPainter painter(&image);
    QMXScatterGraph g;
    g.SetDataRange(-1, -1, 0, 1);
    g.SetRect(QRect(QPoint(20, 10), QPoint(380, 290)));
    g.SetDrawRanges(x, y);
    g.SetLine(RGB(200, 0, 0), 1);
    g.SetDrawEverySegment(everySegment);
    g.Draw(painter, store);
    return image;
}

int DifferentPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}
} // namespace

TEST(SeriesDrawing, CollapsedColumnsGiveTheSamePixels)
{
    struct Case {
        const char* what;
        int n;
        double (*x)(int);
        double (*y)(int);
        CScale xr, yr;
    } cases[] = {
        // 200000 samples of noise over 360 columns.
        {"dense", 200000, [](int i) { return double(i); },
         [](int i) { return std::sin(i * 0.001) * 50 + double((std::uint32_t(i) * 2654435761u) >> 24) / 8.0; },
         {199999, 0, false}, {90, -50, false}},
        // Time going back and forth: the line retraces in file order.
        {"back and forth", 50000, [](int i) { return 1000 * std::sin(i * 0.0031) + (i % 13); },
         [](int i) { return double(i % 997) + std::cos(i * 0.01) * 100; },
         {1012, -1000, false}, {1100, -100, false}},
        // Parts of the line outside the plot and beyond the coordinate range.
        {"zoomed in", 30000, [](int i) { return double(i); }, [](int i) { return double((i * 37) % 1000); },
         {15020, 15000, false}, {600, 400, false}},
    };
    for (const Case& c : cases) {
        CGraphDataStore store;
        for (int i = 0; i < c.n; ++i) {
            store.SetValue(i, 0, c.x(i));
            store.SetValue(i, 1, c.y(i));
        }
        const QImage fast = DrawSeries(store, false, c.xr, c.yr);
        const QImage full = DrawSeries(store, true, c.xr, c.yr);
        EXPECT_EQ(DifferentPixels(fast, full), 0) << c.what;
        EXPECT_TRUE(HasColor(fast, QRect(21, 11, 358, 278), qRgb(200, 0, 0))) << c.what;
    }
}

namespace {
// Noise that no smooth curve reproduces.
double Noise(int i) { return double((std::uint32_t(i) * 2654435761u) >> 24) / 16.0; }
} // namespace

// Ranges and pixels from whole spans of samples settled by their ends, against visiting every
// sample (ranges by a plain scan, columns collapsed sample by sample, the nearest sample for the
// data tip): unzoomed, zoomed on both axes with the limits on samples, zoomed on one axis; thin
// and wide pens; a painter that scales.
TEST(SeriesDrawing, SpansGiveTheRangesAndPixelsOfEverySample)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        int n;
        double (*x)(int);
        double (*y)(int);
    } cases[] = {
        {"sorted dates", 120000, [](int i) { return 35820.0 + i * (30.0 / 86400.0); },
         [](int i) { return 20 + 5 * std::sin(i * 1e-4) + Noise(i); }},
        {"dates going back", 120000, [](int i) { return 35820.0 + (i % 50000) * 0.01 + (i / 50000) * 100.0 - (i / 50000 == 1) * 400.0; },
         [](int i) { return std::cos(i * 3e-4) * 10 + Noise(i); }},
        // A smooth line, few samples per column when zoomed: a span reaches over several.
        {"smooth", 30000, [](int i) { return double(i); }, [](int i) { return 10 * std::sin(i * 0.05); }},
        {"all X equal", 20000, [](int) { return 7.0; }, [](int i) { return Noise(i); }},
        {"one sample", 1, [](int) { return 3.0; }, [](int) { return 4.0; }},
        {"values that are not numbers", 60000,
         [](int i) { return i % 9973 == 17 ? kNaN : i % 7919 == 40 ? -kInf : double(i); },
         [](int i) { return i % 4099 == 100 ? kInf : i % 6007 == 3 ? kNaN : Noise(i) - 8; }},
        {"zeros of both signs", 30000, [](int i) { return i < 100 ? -0.0 : double(i); },
         [](int i) { return i % 3 == 0 ? -0.0 : i % 3 == 1 ? 0.0 : Noise(i); }},
    };
    struct Pen {
        int width;
        double scale;
    } pens[] = {{1, 1.0}, {9, 1.0}, {0, 0.5}, {3, 2.5}};

    for (const Case& c : cases) {
        CGraphDataStore store;
        for (int i = 0; i < c.n; ++i) {
            store.SetValue(i, 0, c.x(i));
            store.SetValue(i, 1, c.y(i));
        }
        QMXScatterGraph every, spans;
        every.SetSampleBySample(true);
        for (QMXScatterGraph* g : {&every, &spans}) {
            g->SetDataRange(-1, -1, 0, 1);
            g->SetRect(QRect(QPoint(20, 10), QPoint(380, 290)));
        }
        every.ComputeRanges(store);
        const CScale wy = every.YRange();
        // The middle tenth, its X limits on the values of two samples.
        const double x0 = c.x(c.n * 45 / 100), x1 = c.x(c.n * 55 / 100);
        const double y0 = wy.m_dMin + 0.45 * wy.Extent(), y1 = wy.m_dMin + 0.55 * wy.Extent();
        struct View {
            const char* what;
            bool fixed;
            double x0, x1, y0, y1;
        } views[] = {
            {"whole", false, 0, 0, 0, 0},
            {"zoomed", true, x0, x1, y0, y1},
            {"zoomed on X", true, x0, x1, 0, 0},
            {"zoomed on Y", true, 0, 0, y0, y1},
        };
        for (const View& v : views) {
            const std::string what = std::string(c.what) + ", " + v.what;
            for (QMXScatterGraph* g : {&every, &spans}) {
                g->SetFixedX(v.x0, v.x1);
                g->SetFixedY(v.y0, v.y1);
                g->SetFixedRange(v.fixed);
                g->ComputeRanges(store);
                // What the scales would make of a range without width or with an endless end.
                auto drawn = [](CScale r, double lo, double hi) {
                    if (!(std::isfinite(r.m_dMin) && std::isfinite(r.m_dMax) && r.m_dMax > r.m_dMin))
                        r.m_dMin = lo, r.m_dMax = hi;
                    return r;
                };
                g->SetDrawRanges(drawn(g->XRange(), c.x(0) - 1, c.x(c.n - 1) + 1), drawn(g->YRange(), -10, 20));
            }
            for (auto [a, b] : {std::pair{every.XRange(), spans.XRange()}, {every.YRange(), spans.YRange()}}) {
                // Bit for bit: the sign of a zero and a NaN count.
                const bool same = a.m_bEmpty == b.m_bEmpty && std::memcmp(&a.m_dMin, &b.m_dMin, sizeof(double)) == 0 &&
                                  std::memcmp(&a.m_dMax, &b.m_dMax, sizeof(double)) == 0;
                EXPECT_TRUE(same)
                    << what << ": " << a.m_dMin << ".." << a.m_dMax << " against " << b.m_dMin << ".." << b.m_dMax;
            }
            // The data tip's nearest sample: inside the plot, on its edges, outside it.
            for (const QPoint& at : {QPoint(200, 150), QPoint(20, 10), QPoint(380, 290), QPoint(100, 280),
                                     QPoint(390, 20), QPoint(-50, 400)}) {
                int i0 = -1, i1 = -1;
                long long d0 = -1, d1 = -1;
                const bool f0 = every.NearestPoint(store, at, i0, d0), f1 = spans.NearestPoint(store, at, i1, d1);
                EXPECT_TRUE(f0 == f1 && i0 == i1 && d0 == d1)
                    << what << ", nearest to " << at.x() << "," << at.y() << ": " << f0 << " " << i0 << " " << d0
                    << " against " << f1 << " " << i1 << " " << d1;
            }
            for (const Pen& p : pens) {
                QImage images[2];
                for (int k = 0; k < 2; ++k) {
                    images[k] = NewImage(QSize(400, 300));
                    QPainter painter(&images[k]);
                    painter.scale(p.scale, p.scale);
                    QMXScatterGraph& g = k ? spans : every;
                    g.SetLine(RGB(200, 0, 0), p.width);
                    g.Draw(painter, store);
                }
                EXPECT_TRUE(images[0] == images[1])
                    << what << ", pen " << p.width << " at " << p.scale << ": "
                    << DifferentPixels(images[0], images[1]) << " pixels differ";
                if (c.n > 1 && p.scale == 1.0) {
                    EXPECT_TRUE(HasColor(images[1], QRect(21, 11, 358, 278), qRgb(200, 0, 0))) << what;
                }
            }
        }
    }
}

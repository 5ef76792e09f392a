// What a screen reader says of the plot, from the chart's data and settings: what is plotted
// against what, the X range shown, each series' lowest and highest value and its samples in
// that range; and the data tip's text.
#include "plotter/chart/ChartImage.h"
#include "plotter/chart/PlotDescription.h"
#include "plotter/settings/OleDate.h"

#include <QLocale>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace plot_description {

// 1000 samples ten minutes apart from 25 January 1998 08:00: the temperature runs from 3.7 up
// to 19.7 and back in steps of 0.1, the pressure is 1000 plus a tenth of the sample number.
class PlotDescription : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        OleDateFromParts({1998, 1, 25, 8, 0, 0}, &start);
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    double X(int i) const { return start + i * 10.0 / 1440.0; }
    void Load()
    {
        chart.Compose(settings);
        for (int i = 0; i < kSamples; ++i) {
            chart.Store().SetValue(i, 0, X(i));
            chart.Store().SetValue(i, 1, (37 + (i % 320 < 160 ? i % 320 : 320 - i % 320)) / 10.0);
            chart.Store().SetValue(i, 2, X(i));
            chart.Store().SetValue(i, 3, 1000 + i / 10.0);
        }
        chart.StyleAndAttach();
        RenderChartImage(chart, QSize(640, 480));  // the ranges a drawing uses
    }
    // Both displays fixed to samples first..last.
    void Show(int first, int last)
    {
        for (int d = 0; d < chart.DisplayCount(); ++d) {
            SRDisplayState st = chart.DisplayState(d);
            st.fixedX = {X(first), X(last)};
            st.fixedY = st.drawY;
            st.fixedRange = true;
            chart.SetDisplayState(d, st);
        }
    }
    static constexpr int kSamples = 1000;
    double start = 0;
    CNimboSettings settings;
    SRGraph chart;
};

TEST_F(PlotDescription, NamesTheSeriesTheirRangesAndTheXRangeShown)
{
    Load();
    ASSERT_EQ(chart.DisplayCount(), 2);
    SRPlotDescription d = DescribePlot(chart, settings);
    EXPECT_EQ(d.name, "Plot: QMX 12 Data");
    EXPECT_TRUE(d.description.startsWith("Temperature and Pressure against Time, shown from 1/")) << d.description.toStdString();
    EXPECT_TRUE(d.description.endsWith(". Temperature 3.7 to 19.7 over 1/25/98 08:00 to 2/1/98 06:30, 1000 samples. "
                                       "Pressure 1000.0 to 1099.9 over 1/25/98 08:00 to 2/1/98 06:30, 1000 samples."))
        << d.description.toStdString();

    // Zoomed in on samples 100 to 199: what that range shows, its ends included.
    Show(100, 199);
    d = DescribePlot(chart, settings);
    EXPECT_EQ(d.description,
              "Temperature and Pressure against Time, shown from 1/26/98 00:40 to 1/26/98 17:10. "
              "Temperature 13.7 to 19.7 over 1/26/98 00:40 to 1/26/98 17:10, 100 samples. "
              "Pressure 1010.0 to 1019.9 over 1/26/98 00:40 to 1/26/98 17:10, 100 samples.")
        << d.description.toStdString();
}

TEST_F(PlotDescription, FallsBackToTheAxisTypesAndSaysWhatIsMissing)
{
    SRPlotDescription d = DescribePlot(chart, settings);
    EXPECT_EQ(d.name, "Plot: QMX 12 Data");
    EXPECT_EQ(d.description, "Nothing plotted.");

    settings.m_GraphTitle = " ";
    settings.m_XAxisLabel.clear();
    settings.m_LeftYAxisLabel.clear();
    settings.m_RightYAxisType = Y_NONE;
    settings.m_XSigDigits = 0;
    Load();
    ASSERT_EQ(chart.DisplayCount(), 1);
    Show(0, 1);
    // A window beyond the samples.
    SRDisplayState st = chart.DisplayState(0);
    st.fixedX = {X(2000), X(3000)};
    chart.SetDisplayState(0, st);
    d = DescribePlot(chart, settings);
    EXPECT_EQ(d.name, "Plot");
    EXPECT_TRUE(d.description.startsWith("Temperature against Date / time, shown from 2/8/98 05:20 to 2/15/98 04:00. ")) << d.description.toStdString();
    EXPECT_TRUE(d.description.endsWith(". Temperature: no samples in this range.")) << d.description.toStdString();

    // Scans on X: plain numbers, one sample.
    settings.m_XAxisType = X_SCANS;
    settings.m_LeftYAxisLabel = "Tank";
    Load();
    st = chart.DisplayState(0);
    st.fixedX = {X(5) - 1e-9, X(5) + 1e-9};
    st.fixedY = st.drawY;
    st.fixedRange = true;
    chart.SetDisplayState(0, st);
    d = DescribePlot(chart, settings);
    EXPECT_TRUE(d.description.startsWith("Tank against Scans, shown from ")) << d.description.toStdString();
    EXPECT_TRUE(d.description.endsWith(", 1 sample.")) << d.description.toStdString();
}

TEST_F(PlotDescription, DataTipNamesTheSampleAndEverySeriesNearestFirst)
{
    Load();
    EXPECT_EQ(PlotDataTipText(chart, settings, 1, 6), "Time: 1/25/98 09:00:00\nPressure: 1000.6\nTemperature: 4.3");
    EXPECT_EQ(PlotDataTipText(chart, settings, 0, 0), "Time: 1/25/98 08:00:00\nTemperature: 3.7\nPressure: 1000.0");
    EXPECT_EQ(PlotDataTipText(chart, settings, 2, 0), "");
}

} // namespace plot_description

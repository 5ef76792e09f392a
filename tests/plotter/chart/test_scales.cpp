// Scale labels: decimal step search and texts, date steps, formats and stepping, the label
// box, and a scale laid on an axis line.
#include "plotter/chart/AxisScale.h"
#include "plotter/chart/GraphLabel.h"
#include "plotter/settings/OleDate.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <ctime>

namespace {
double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    double v = 0;
    EXPECT_TRUE(OleDateFromParts({y, mo, d, h, mi, s}, &v));
    return v;
}
} // namespace

TEST(DecimalScale, StepSearch)
{
    struct Case {
        double min, max, step;
        int axisLength, textHeight;
        double expected;
    } cases[] = {
        {0, 20, 0.1, 300, 15, 2.0},        // 0.1 0.2 0.5 1 1 fail 2 x 20 / s <= 20
        {0, 1000, 1000, 500, 15, 1000.0},  // one major division: both ends only
        {0, 100, 0.0, 1000, 10, 2.0},      // step 0 starts from 1
        {0, 0.2, 0.1, 1000, 10, 0.01},     // fewer than three steps: shrunk by ten
        {0, 0, 0.1, 500, 15, 0.1},         // empty range
        {1e17, 1e17, 0.1, 500, 15, 1.0},   // a step too small to move the value grows once
        {-5, 5, 0.1, 100, 15, 5.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DecimalLabelStep(c.min, c.max, c.step, c.axisLength, c.textHeight), c.expected)
            << c.min << ".." << c.max << " step " << c.step;
}

TEST(DecimalScale, TextsAndExponentShortening)
{
    struct Case {
        double v, step;
        const char* format;
        const char* expected;
    } cases[] = {
        {0.0, 1000, "%.0f", "0 "},
        {0.05, 1000, " %g ", "0 "},  // within step x 0.0001 of zero
        {1000, 1000, "%.0f", "1000"},
        {1e6, 1, " %g ", " 1e6 "},
        {2.5e-7, 1e-7, " %g ", " 2.5e-7 "},
        {-3e-5, 1e-6, " %g ", " -3e-5 "},
        {1e10, 1, " %g ", " 1e10 "},     // two-digit exponents as this C library prints them
        {-4.5e-12, 1e-13, " %g ", " -4.5e-12 "},
        {1e100, 1, " %g ", " 1e100 "},
        {12.3456, 0.1, "%.2f", "12.35"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecimalLabelText(c.v, c.step, c.format), c.expected) << c.v;

    // Three-digit exponents as some C libraries print them.
    EXPECT_EQ(ShortenExponent(" 1e+005 "), " 1e5 ");
    EXPECT_EQ(ShortenExponent("2.5e-007"), "2.5e-7");
    EXPECT_EQ(ShortenExponent("4E+010"), "4E10");
    EXPECT_EQ(ShortenExponent("1000"), "1000");
    EXPECT_EQ(ShortenExponent(" 1e+10 "), " 1e10 ");
    EXPECT_EQ(ShortenExponent("2.5e-07"), "2.5e-7");
    EXPECT_EQ(ShortenExponent("3e+00"), "3e0");

    EXPECT_EQ(FixedDigitsFormat(2), "%.2f");
    EXPECT_EQ(FixedDigitsFormat(-3), "%.0f");    // the file is not range-checked
    EXPECT_EQ(FixedDigitsFormat(1000), "%.15f");
}

TEST(DecimalScale, ValuesFromTheMinimumUnrounded)
{
    EXPECT_EQ(DecimalLabelValues(0.5, 3.0, 1.0, true), (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(DecimalLabelValues(0.5, 3.0, 1.0, false), (std::vector<double>{3.0, 2.0, 1.0}));
    // Steps that cannot advance give no endless list.
    EXPECT_TRUE(DecimalLabelValues(0, 10, -1, true).empty());
    EXPECT_TRUE(DecimalLabelValues(0, 10, 0, true).empty());
    EXPECT_EQ(DecimalLabelValues(0, 4, 0.2, true).back(), 4.0);
    EXPECT_EQ(DecimalLabelValues(1e17, 1e17 + 100, 1e-3, true).size(), 1u);
    EXPECT_LE(DecimalLabelValues(0, 1e9, 1e-9, true).size(), std::size_t(kMaxScaleLabels));
}

TEST(DateScale, FormatByRange)
{
    const double sec = 1.0 / 86400;
    EXPECT_STREQ(DateLabelFormat(45 * sec), "%S");
    EXPECT_STREQ(DateLabelFormat(600 * sec), "%M:%S");
    EXPECT_STREQ(DateLabelFormat(6 * 3600 * sec), "%H:%M:%S");
    EXPECT_STREQ(DateLabelFormat(3.0), "%x");
    // Each band holds its upper edge (one minute, one hour, one day as the step table stores them).
    EXPECT_STREQ(DateLabelFormat(0.0006944444444444), "%S");
    EXPECT_STREQ(DateLabelFormat(0.04166666666667), "%M:%S");
    EXPECT_STREQ(DateLabelFormat(1.0), "%H:%M:%S");
    EXPECT_STREQ(DateLabelFormat(1.0 + sec), "%x");

    // A step under a day across more than a day: the date and the time, so neighbours differ.
    struct Case {
        double range, step;
        const char* expected;
    } cases[] = {
        {3.0, 0.333333333333, "%x %H:%M"},
        {1.5, 0.04166666666667, "%x %H:%M"},
        {1.5, 30 * sec, "%x %H:%M:%S"},
        {1.0, 0.25, "%H:%M:%S"},  // one day: the time alone tells them apart
        {3.0, 1.0, "%x"},
        {120.0, 30.0, "%x"},
        {600 * sec, 60 * sec, "%M:%S"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DateLabelFormat(c.range, c.step), c.expected) << c.range << " by " << c.step;
}

TEST(DateScale, AutomaticStep)
{
    struct Case {
        double range;
        int lines;
        double expected;
    } cases[] = {
        {1.0, 50, 0.04166666666667},     // q = 0.02 days: one hour
        {0.0, 10, 2.314814814814e-05},   // q below a second counts as a second: two seconds
        {7.0, 49, 0.333333333333},       // a week on an ordinary axis: 8 hours
        {120.0, 10, 30.0},               // four months on a short axis: monthly
        {5.0, 0, 3650.0},                // no text line fits
        {1e6, 10, 3650.0},               // beyond the table
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DateLabelStep(c.range, c.lines), c.expected) << c.range << " over " << c.lines;
}

TEST(DateScale, CalendarSteppingOverMonths)
{
    const double min = Ole(1998, 1, 15, 10, 0, 0), max = Ole(1998, 5, 10, 6, 0, 0);
    const std::vector<double> v = DateLabelValues(min, max, 30.0, true);
    const std::vector<double> expected = {Ole(1998, 1, 15), Ole(1998, 2, 1), Ole(1998, 3, 1),
                                          Ole(1998, 4, 1),  Ole(1998, 5, 1), max};
    ASSERT_EQ(v.size(), expected.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], expected[i], 1e-9) << i;

    // Across a year end, and yearly.
    const std::vector<double> m = DateLabelValues(Ole(1998, 11, 20), Ole(1999, 2, 3), 30.0, true);
    ASSERT_EQ(m.size(), 5u);
    EXPECT_NEAR(m[2], Ole(1999, 1, 1), 1e-9);
    const std::vector<double> y = DateLabelValues(Ole(1998, 6, 10), Ole(2001, 3, 1), 365.0, true);
    ASSERT_EQ(y.size(), 4u);
    EXPECT_NEAR(y[1], Ole(1999, 6, 1), 1e-9);
    EXPECT_NEAR(y[2], Ole(2000, 6, 1), 1e-9);
    EXPECT_NEAR(y[3], Ole(2001, 3, 1), 1e-9);

    // Steps of several years move by that many years.
    struct Case {
        double step;
        int years;
    } cases[] = {{730.0, 2}, {1825.0, 5}, {3650.0, 10}};
    for (const Case& c : cases) {
        const std::vector<double> w = DateLabelValues(Ole(1998, 6, 10), Ole(1998 + 2 * c.years + 1, 3, 1), c.step, true);
        const std::vector<double> years = {Ole(1998, 6, 10), Ole(1998 + c.years, 6, 1), Ole(1998 + 2 * c.years, 6, 1),
                                           Ole(1998 + 2 * c.years + 1, 3, 1)};
        ASSERT_EQ(w.size(), years.size()) << c.step;
        for (std::size_t i = 0; i < w.size(); ++i)
            EXPECT_NEAR(w[i], years[i], 1e-9) << c.step << " " << i;
    }
}

TEST(DateScale, FixedSteppingEndsAtTheLimit)
{
    EXPECT_EQ(DateLabelValues(0.0, 1.0, 0.25, true), (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0, 1.0}));
    EXPECT_EQ(DateLabelValues(0.0, 1.0, 0.3, true).back(), 1.0);
    EXPECT_EQ(DateLabelValues(0.0, 1.0, 0.3, true).size(), 5u);
    // One division: the two ends (the end twice, as a regular step lands on it).
    EXPECT_EQ(DateLabelValues(10.0, 12.0, 2.0, true), (std::vector<double>{10.0, 12.0, 12.0}));
    // Steps that cannot move end anyway.
    EXPECT_LE(DateLabelValues(0.0, 1.0, -1.0, true).size(), 3u);
    EXPECT_LE(DateLabelValues(0.0, 1.0, 1e-300, true).size(), std::size_t(kMaxScaleLabels));
}

TEST(DateScale, TextsIgnoreTimeZones)
{
    // 02:30 on the night central Europe skips an hour still reads 02:30.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const double t = Ole(2021, 3, 28, 2, 30, 15);
    EXPECT_EQ(DateLabelText(t, "%H:%M:%S"), "02:30:15");
    EXPECT_EQ(DateLabelText(t, "%M:%S"), "30:15");
    EXPECT_EQ(DateLabelText(t, "%S"), "15");
    EXPECT_FALSE(DateLabelText(t, "%x").isEmpty());
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(GraphLabel, PolygonByAnchorAndAngle)
{
    SRGraphLabel l;
    l.SetPosition(QPoint(500, 100));
    // Chart title: anchor 2 at the top edge, the box below the point and centred.
    l.SetAnchor(ANCHOR_TOP_MIDDLE);
    EXPECT_EQ(l.Polygon(200, 40).boundingRect(), QRect(QPoint(400, 100), QPoint(600, 140)));
    // Left Y title at 90 degrees: right of the point, reading upward (its end is at the top).
    // (Corners are truncated after the turn, so they may fall one pixel short.)
    auto near = [](QRect a, QRect b) {
        return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
               std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
    };
    l.SetAngle(90);
    QPolygon p = l.Polygon(200, 40);
    EXPECT_TRUE(near(p.boundingRect(), QRect(QPoint(500, 0), QPoint(540, 200))));
    EXPECT_TRUE(near(QRect(p[0], p[0]), QRect(QPoint(500, 200), QPoint(500, 200))));  // text origin at the bottom
    // X label at 45 degrees, anchor 4: the end of the text at the point, rising from the lower left.
    l.SetAngle(45);
    l.SetAnchor(ANCHOR_RIGHT_MIDDLE);
    p = l.Polygon(100, 20);
    const QRect b = p.boundingRect();
    EXPECT_LE(b.right(), 500 + 8);
    EXPECT_GT(b.bottom(), 100 + 60);
    EXPECT_LT(b.left(), 500 - 60);
    // Right Y title at 270 degrees: left of the point.
    l.SetAngle(270);
    l.SetAnchor(ANCHOR_TOP_MIDDLE);
    EXPECT_TRUE(near(l.Polygon(200, 40).boundingRect(), QRect(QPoint(460, 0), QPoint(500, 200))));
}

TEST(GraphLabel, FontHeightFromPointsAndResolution)
{
    EXPECT_EQ(MakeLabelFont(24, 600).pixelSize(), 200);
    EXPECT_EQ(MakeLabelFont(9, 96).pixelSize(), 12);
    EXPECT_EQ(MakeLabelFont(-15, 600).pixelSize(), 15);  // negative: pixels
    EXPECT_EQ(MakeLabelFont(0, 96, false, 12).pixelSize(), 16);
    EXPECT_EQ(MakeLabelFont(1000000, 96).pixelSize(), 2000);
}

TEST(DecimalScale, LabelsBesideTheAxisLine)
{
    QImage image(400, 400, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QPainter painter(&image);

    // Fixed 0 to 1000, one division, no digits, on a left axis.
    QMXDecimalScale s;
    s.SetStartPoint(QPoint(100, 350));
    s.SetEndPoint(QPoint(100, 50));
    s.SetMinimum(0);
    s.SetMaximum(1000);
    s.SetStep(1000);
    s.SetFormat(FixedDigitsFormat(0));
    s.SetVertical(true);
    s.BuildLabels(painter);
    ASSERT_EQ(s.Labels().size(), 2u);
    EXPECT_EQ(s.Labels()[0].Text(), "0 ");
    EXPECT_EQ(s.Labels()[1].Text(), "1000");
    EXPECT_EQ(s.Labels()[0].Position(), QPoint(92, 350));
    EXPECT_EQ(s.Labels()[1].Position(), QPoint(92, 50));
    EXPECT_EQ(s.Labels()[1].Anchor(), ANCHOR_RIGHT_MIDDLE);
    EXPECT_EQ(s.Labels()[1].Angle(), 0.0);
    EXPECT_EQ(s.LabelPositions(), (QVector<QPoint>{QPoint(100, 350), QPoint(100, 50)}));
    EXPECT_LE(s.BoundingBox().right(), 92);

    // The right axis: labels to the right, anchored at their left edge.
    s.SetLabelSide(1);
    s.BuildLabels(painter);
    EXPECT_EQ(s.Labels()[1].Position(), QPoint(108, 50));
    EXPECT_EQ(s.Labels()[1].Anchor(), ANCHOR_LEFT_MIDDLE);

    // An axis shorter than a pixel has no labels, and the list shrinks to nothing.
    s.SetEndPoint(QPoint(100, 350));
    s.BuildLabels(painter);
    EXPECT_TRUE(s.Labels().empty());
    EXPECT_TRUE(s.LabelPositions().isEmpty());

    // Bottom axis with the style angle: below the line, at 45 degrees, anchor 4.
    QMXDecimalScale x;
    x.SetStartPoint(QPoint(50, 300));
    x.SetEndPoint(QPoint(350, 300));
    x.SetMinimum(0);
    x.SetMaximum(20);
    x.SetUseStyleAngle(45.0, ANCHOR_RIGHT_MIDDLE);
    x.BuildLabels(painter);
    ASSERT_FALSE(x.Labels().empty());
    EXPECT_EQ(x.Labels()[0].Position(), QPoint(50, 308));
    EXPECT_EQ(x.Labels()[0].Angle(), 45.0);
    EXPECT_EQ(x.Labels()[0].Text(), "0 ");
    EXPECT_GT(x.BoundingBox().top(), 300);
}

namespace {
// A scale laid on an axis of the given line, built on a 96 dpi image.
struct Laid {
    QImage image{1200, 1000, QImage::Format_RGB32};
    QPainter painter;
    Laid()
    {
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        painter.begin(&image);
    }
};

double LabelValue(const QString& text)
{
    return text.trimmed() == "0" ? 0.0 : std::strtod(text.trimmed().toStdString().c_str(), nullptr);
}
} // namespace

// Every label stands at its value's place along the axis, whatever the size of the range,
// and the labels of one axis are evenly spaced.
TEST(DecimalScale, LabelsStandAtTheirValuesForAnyRange)
{
    struct Case {
        double min, max;
    } cases[] = {
        {0, 5e7},            // temperatures past ten million
        {0, 1e11},           // two-digit exponents
        {-3e9, 3e9},
        {1e12, 1.5e12},      // far from zero
        {0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        Laid laid;
        QMXDecimalScale s;
        s.SetStartPoint(QPoint(100, 900));
        s.SetEndPoint(QPoint(100, 100));
        s.SetMinimum(c.min);
        s.SetMaximum(c.max);
        s.SetVertical(true);
        s.BuildLabels(laid.painter);
        ASSERT_GE(s.Labels().size(), 3u);
        const QVector<QPoint> at = s.LabelPositions();
        for (int i = 0; i < at.size(); ++i) {
            const QString text = s.Labels()[i].Text();
            EXPECT_FALSE(text.contains('+')) << text.toStdString();
            const double expected = 900 - (LabelValue(text) - c.min) * 800 / (c.max - c.min);
            EXPECT_NEAR(at[i].y(), expected, 1.0) << text.toStdString();
            EXPECT_EQ(s.Labels()[i].Position().y(), at[i].y());
            if (i >= 2)
                EXPECT_NEAR(at[i - 1].y() - at[i].y(), at[i - 2].y() - at[i - 1].y(), 1) << text.toStdString();
        }
    }
}

// Date labels across days at steps under a day: the date and the time, no two alike, and no
// label nearer to the next than the text is high (across the 45 degree text), the limit's
// label included; a regular label too close to it is left out.
TEST(DateScale, LabelsAcrossDaysDifferAndKeepApart)
{
    struct Case {
        double min, max, step;  // step 0: automatic
        int length;
    } cases[] = {
        {Ole(1998, 1, 25, 8), Ole(1998, 1, 28, 5, 30), 0.0, 900},  // 8 hour steps, the last 5.5 h short
        {Ole(1998, 1, 25, 8), Ole(1998, 1, 28, 7, 50), 0.0, 900},  // the last regular step 10 min short
        {Ole(1998, 1, 25), Ole(1998, 1, 27), 0.5, 600},            // a fixed step landing on the limit
        {Ole(1998, 1, 25, 8), Ole(1998, 1, 26, 20), 0.0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max - c.min << " days on " << c.length);
        Laid laid;
        QMXDateScale s;
        s.SetStartPoint(QPoint(100, 500));
        s.SetEndPoint(QPoint(100 + c.length, 500));
        s.SetMinimum(c.min);
        s.SetMaximum(c.max);
        s.SetStep(c.step);
        s.SetUseStyleAngle(45.0, ANCHOR_RIGHT_MIDDLE);
        s.BuildLabels(laid.painter);
        const QFontMetrics fm(MakeLabelFont(10, 96), &laid.image);
        const QVector<QPoint> at = s.LabelPositions();
        ASSERT_GE(at.size(), 3);
        EXPECT_EQ(at.back().x(), 100 + c.length);  // the limit keeps its label
        QStringList texts;
        for (int i = 0; i < at.size(); ++i) {
            texts << s.Labels()[i].Text();
            EXPECT_TRUE(texts.back().contains(':')) << texts.back().toStdString();
            if (i > 0)
                EXPECT_GE((at[i].x() - at[i - 1].x()) * 0.7071, fm.height() - 0.01) << texts.back().toStdString();
        }
        EXPECT_EQ(texts.removeDuplicates(), 0) << texts.join('|').toStdString();
    }
}

// Major ticks 7 pixels long and minor ticks 3, on every side.
TEST(TickMarks, SevenAndThreePixels)
{
    struct Case {
        QPoint start, end;  // the axis line
    } cases[] = {
        {QPoint(20, 80), QPoint(80, 80)},  // bottom: up into the plot
        {QPoint(20, 80), QPoint(20, 20)},  // left: right into the plot
        {QPoint(80, 80), QPoint(80, 20)},  // right: the same turn, away from the plot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.x() << "," << c.start.y() << " to " << c.end.x() << "," << c.end.y());
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        SRGTickMarks ticks;
        ticks.SetLength(7);
        ticks.SetMinorCount(1);
        {
            QPainter painter(&image);
            ticks.Draw(painter, {c.start, c.end}, c.start, c.end);
        }
        int black = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                black += image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_EQ(black, 7 + 7 + 3);
    }
}

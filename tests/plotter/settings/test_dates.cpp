/*
 * Checks the conversion between calendar parts and OLE day numbers in both directions, and the
 * parser that turns typed dates into such numbers. The conversion tests use mostly literal day
 * numbers, while the table of accepted texts takes its expected values from Ole(), which calls
 * OleDateFromParts, so an error there upsets both groups. The last test sets a parser that has
 * already read a date against one made afresh for each text.
 */
#include "plotter/settings/OleDate.h"

#include <gtest/gtest.h>

namespace {
// A refused date is recorded as a failure with its parts, but the caller still gets a number,
// because gtest's ASSERT macros cannot be used in a function that returns a value.
double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    double v = 0;
    EXPECT_TRUE(OleDateFromParts({y, mo, d, h, mi, s}, &v)) << y << "-" << mo << "-" << d;
    return v;
}
// One second as a fraction of a day, the unit of an OLE date.
constexpr double kSecond = 1.0 / 86400.0;
} // namespace

TEST(OleDate, KnownValuesBothWays)
{
    // The whole part counts days from 30 December 1899 and the size of the fraction gives the time
    // of day. So 06:00 on 29 December is day -1 with 0.25 of a day, written -(1 + 0.25) = -1.25.
    struct Case {
        OleDateParts parts;
        double ole;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{1899, 12, 31, 0, 0, 0}, 1.0},
        {{1900, 1, 1, 0, 0, 0}, 2.0},
        {{1899, 12, 29, 6, 0, 0}, -1.25},  // before the epoch the fraction still counts forward
        {{1899, 12, 30, 18, 0, 0}, 0.75},
        {{1998, 1, 25, 8, 30, 0}, 35820.0 + 8.5 / 24},
        {{2000, 2, 29, 12, 0, 0}, 36585.5},
        {{2000, 3, 1, 0, 0, 0}, 36586.0},
        {{100, 1, 1, 0, 0, 0}, -657434.0},
        {{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399 * kSecond},
    };
    for (const Case& c : cases) {
        double v = 0;
        ASSERT_TRUE(OleDateFromParts(c.parts, &v));
        EXPECT_NEAR(v, c.ole, 1e-9) << c.parts.year << "-" << c.parts.month << "-" << c.parts.day;
        OleDateParts back;
        ASSERT_TRUE(OleDateToParts(c.ole, &back));
        EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second),
                  std::tie(c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute, c.parts.second));
    }
}

TEST(OleDate, ImpossibleDatesAndLeapYears)
{
    // 1900 and 2100 divide by 100 but not by 400, so they have no 29 February. Years 99 and 10000
    // lie just outside the accepted 100 to 9999, and 24:00:00 is refused instead of being carried
    // into the next day.
    const OleDateParts bad[] = {
        {1900, 2, 29}, {2100, 2, 29}, {1999, 2, 29}, {1998, 4, 31}, {1998, 13, 1}, {1998, 0, 1},
        {1998, 1, 0},  {99, 12, 31},  {10000, 1, 1}, {1998, 1, 1, 24, 0, 0}, {1998, 1, 1, 0, 60, 0},
        {1998, 1, 1, 0, 0, 60},
    };
    double v = 0;
    for (const OleDateParts& p : bad)
        EXPECT_FALSE(OleDateFromParts(p, &v)) << p.year << "-" << p.month << "-" << p.day << " " << p.hour;
    EXPECT_TRUE(OleDateFromParts({2000, 2, 29}, &v));
    EXPECT_TRUE(OleDateFromParts({2004, 2, 29}, &v));
    EXPECT_TRUE(OleDateFromParts({1600, 2, 29}, &v));
}

TEST(OleDate, RoundsToTheSecondAcrossMidnight)
{
    OleDateParts p;
    // Rounding to the nearest second can change the date. Second 86399.4 stays at 23:59:59, but
    // 86399.6 becomes 86400, the next midnight. For -1.99999999 the day is -1 and the fraction
    // rounds up to a whole day, which leads to day 0, not -2.
    struct Case {
        double ole;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {0.99999999, 1899, 12, 31, 0, 0, 0},
        {1.0 - 0.6 * kSecond, 1899, 12, 30, 23, 59, 59},
        {35820.0 + 86399.6 * kSecond, 1998, 1, 26, 0, 0, 0},   // 23:59:59.6 is the next midnight
        {36585.0 + 86399.6 * kSecond, 2000, 3, 1, 0, 0, 0},    // over 29 February
        {-1.99999999, 1899, 12, 30, 0, 0, 0},                  // end of 29 December 1899
        {36584.0 + 86399.6 * kSecond, 2000, 2, 29, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(OleDateToParts(c.ole, &p)) << c.ole;
        EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second),
                  std::tie(c.y, c.mo, c.d, c.h, c.mi, c.s))
            << std::setprecision(17) << c.ole;
    }
    // NaN has no date, and 3e6 lies beyond 2958465, the last day of the year 9999.
    EXPECT_FALSE(OleDateToParts(std::numeric_limits<double>::quiet_NaN(), &p));
    EXPECT_FALSE(OleDateToParts(3e6, &p));

    // Every second of two days on either side of the epoch comes back unchanged.
    for (int day : {-2, 0, 36584}) {
        // A step of 7 has no factor in common with 60, so every value of the second field turns up
        // without trying all 86400 times.
        for (int s = 0; s < 86400; s += 7) {
            OleDateParts in;
            ASSERT_TRUE(OleDateToParts(day, &in));
            in.hour = s / 3600, in.minute = s / 60 % 60, in.second = s % 60;
            double v = 0;
            ASSERT_TRUE(OleDateFromParts(in, &v));
            ASSERT_TRUE(OleDateToParts(v, &p));
            ASSERT_EQ(p.hour * 3600 + p.minute * 60 + p.second, s) << day;
            ASSERT_EQ(p.day, in.day);
        }
    }
}

TEST(OleDate, QDateTimeConversion)
{
    QDateTime dt(QDate(2007, 6, 1), QTime(12, 0, 30));
    double v = OleDateFromQDateTime(dt);
    EXPECT_NEAR(v, Ole(2007, 6, 1, 12, 0, 30), 1e-9);
    EXPECT_EQ(OleDateToQDateTime(v), dt);
}

TEST(DateParser, AcceptedForms)
{
    // Slashed dates follow the locale, day first for en_GB and month first for en_US, while a
    // leading four-digit year is read as year, month, day in both. A date without a day means the
    // first of the month. Two-digit years turn over at 30: 29 gives 2029 and 30 gives 1930.
    struct Case {
        const char* locale;
        const char* text;
        double expected;
    } cases[] = {
        {"en_GB", "25 January 1998", Ole(1998, 1, 25)},
        {"en_GB", "25 January 1998 8:30:00", Ole(1998, 1, 25, 8, 30)},
        {"en_GB", "14:30:00 January 1998", Ole(1998, 1, 1, 14, 30)},
        {"en_GB", "25 Jan 1998 08:30:00", Ole(1998, 1, 25, 8, 30)},
        {"en_GB", "25-jan-98 08:30", Ole(1998, 1, 25, 8, 30)},
        {"en_GB", "Sunday, 25 JANUARY 1998", Ole(1998, 1, 25)},
        {"en_GB", "January 25, 1998 8:30 PM", Ole(1998, 1, 25, 20, 30)},
        {"en_GB", "25 Sept 1998 12:05am", Ole(1998, 9, 25, 0, 5)},
        {"en_GB", "1998-01-25", Ole(1998, 1, 25)},
        {"en_GB", "1998-01-25T23:59:59", Ole(1998, 1, 25, 23, 59, 59)},
        {"en_GB", " 1998-01-25  8:30 ", Ole(1998, 1, 25, 8, 30)},
        {"en_GB", "1998-01-25 8:30 pm", Ole(1998, 1, 25, 20, 30)},
        {"en_GB", "  25/01/1998   08:30:00  ", Ole(1998, 1, 25, 8, 30)},
        {"en_GB", "25/01/29", Ole(2029, 1, 25)},
        {"en_GB", "25/01/30", Ole(1930, 1, 25)},
        {"en_US", "1/25/1998 8:30:00 AM", Ole(1998, 1, 25, 8, 30)},
        {"en_US", "12:00 PM 2/29/2000", Ole(2000, 2, 29, 12, 0)},
        {"en_US", "1998/1/25", Ole(1998, 1, 25)},
        {"de_DE", "25.01.1998 08:30", Ole(1998, 1, 25, 8, 30)},
        {"de_DE", "25. Januar 1998", Ole(1998, 1, 25)},
        {"de_DE", "3. März 1998 14:00:00", Ole(1998, 3, 3, 14)},
        {"de_DE", "25 January 1998 8:30:00", Ole(1998, 1, 25, 8, 30)},  // English names everywhere
        {"fr_FR", "25 janvier 1998", Ole(1998, 1, 25)},
        {"fr_FR", "1 févr. 1998", Ole(1998, 2, 1)},
        {"C", "25 Jan 1998", Ole(1998, 1, 25)},
    };
    for (const Case& c : cases) {
        CDateParser parser{QLocale(QString::fromLatin1(c.locale))};
        double v = -1;
        EXPECT_TRUE(parser.Parse(QString::fromUtf8(c.text), &v)) << c.locale << ": " << c.text;
        EXPECT_NEAR(v, c.expected, 1e-9) << c.locale << ": " << c.text;
    }
}

TEST(DateParser, RefusedTexts)
{
    CDateParser parser{QLocale(QStringLiteral("en_GB"))};
    // A text needs a complete, possible date. A second month, a second time or leftover characters
    // make the whole text fail, even after a good date.
    const char* bad[] = {
        "", "   ", "hello", "25 January", "14:30:00", "32 January 1998", "29 Feb 1999",
        "25 January 1998 25:00", "25 January 1998 8:60", "13/13/1998", "12345-01-01",
        "1998-01-25 8:30 xyz", "25 January 1998 13:00 PM", "1998-01", "25 Jan Feb 1998",
        "8:30 8:40 25 Jan 1998", "1998-01-25T", "1998-02-30 08:00", "1998-01-25 08:00:00 x", "25/01/1998 8", "25 January 99 8:3", "1/2/3/4", "25 January 1998 ;",
    };
    double v = 0;
    for (const char* t : bad)
        EXPECT_FALSE(parser.Parse(QString::fromLatin1(t), &v)) << t;
}

// A data file repeats its date on line after line, and the parser keeps the last one; a
// text after that date must read as it does for a parser that has not seen it.
TEST(DateParser, RepeatedIsoDateReadsAsAFreshOne)
{
    const char* texts[] = {
        "1998-01-25 08:00:00", "1998-01-25  08:00:30", "1998-01-25\t23:59:59", "1998-01-25T08:01:00",
        "1998-01-25T 08:01:00", "1998-01-25 T08:01:00", "1998-01-2508:01:00", "1998-01-25 8:01:00",
        "1998-01-25 08:01", "1998-01-25 08:01:00 ", "1998-01-25 24:00:00", "1998-01-25 08:60:00",
        "1998-01-25 08:00:60", "1998-01-25 08:0a:00", "1998-01-25 08-00-00", "1998-01-25 080:00:0",
        "1998-01-25 08:00:000", "1998-01-25x08:00:00", "1998-01-25", " 1998-01-25 12:00:00",
        "1998-01-25 1:00:00 pm", "1998-01-25,08:00:00",
    };
    const QLocale locale(QStringLiteral("en_GB"));
    // This one parser reads every text in turn, so whatever it keeps from one text is still there
    // for the next.
    CDateParser primed{locale};
    double first = 0;
    ASSERT_TRUE(primed.Parse(QStringLiteral("1998-01-25 00:00:00"), &first));
    for (const char* t : texts) {
        CDateParser fresh{locale};
        double expected = -1, got = -1;
        const bool ok = fresh.Parse(QString::fromLatin1(t), &expected);
        // The fresh parser decides what is right, refusals included. Values are compared only when
        // it accepts the text, and then exactly, without a tolerance.
        EXPECT_EQ(primed.Parse(QString::fromLatin1(t), &got), ok) << t;
        if (ok) {
            EXPECT_EQ(got, expected) << t;
        }
    }
}

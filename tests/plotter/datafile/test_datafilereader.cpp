/*
 * Small data files are written to a temporary directory, loaded through CDataFileReader, and
 * checked by what arrives in the CGraphDataStore, the message boxes and the progress display.
 * Groups 0 and 1 hold X and Y of the left axis, groups 2 and 3 those of the right one. Settings,
 * store and reader belong to the fixture and last through a test, so a second load sees the
 * settings and the reference time the first one left. The later tests load one file with one
 * thread and with three, using a new reader and store for each load, and require identical
 * results.
 */
#include "ScriptedUI.h"
#include "plotter/datafile/DataFileReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Dates in these fixtures are ISO or use month names, so they read the same in any locale.
class DataFileTest : public ::testing::Test {
protected:
    // The file is closed when f goes out of scope, so the text is on disk before a reader opens
    // the path. Writing the same name again replaces the earlier text, and that is how one test
    // can call Read several times.
    QString Write(const QByteArray& text, const QString& name = QStringLiteral("data.asc"))
    {
        QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // Only the path in m_settings changes here; axis types, culling and ranges stay as the test
    // has set them.
    CDataFileReader::Result Read(const QByteArray& text)
    {
        m_settings.m_DataFilePath = Write(text);
        return m_reader.ReadDataFile(m_settings, m_store);
    }

    // Values come back in the order they were stored. GetValue takes the index first and the group
    // second.
    std::vector<double> Group(int g) const
    {
        std::vector<double> v;
        for (int i = 0; i < m_store.GroupSize(g); ++i)
            v.push_back(m_store.GetValue(i, g));
        return v;
    }

    QTemporaryDir m_dir;
    CScriptedUI m_ui;
    // The defaults matter to many tests: a DATE / TIME axis, temperature on the left and pressure
    // on the right, so a line without pressure is refused until the right axis is set to NONE.
    CNimboSettings m_settings;
    CGraphDataStore m_store;
    CDataFileReader m_reader{QLocale(QStringLiteral("en_GB"))};
};

// n four-field lines, temperature = line number (1-based), one minute apart from 1998-01-25 00:00.
QByteArray Lines(int n, int first = 1)
{
    QByteArray out;
    for (int i = first; i < first + n; ++i)
        out += QByteArray::number(i) + ".0, 1000.5, 1998-01-25, 00:" + QByteArray::number(i - 1).rightJustified(2, '0') + ":00\r\n";
    return out;
}

// The last line is the marker that ends the header. The reader drops one more line after it, so
// tests that want all their data add an empty line first.
const QByteArray kHeader =
    "* QMX 12 recorder\r\n* serial 1234\r\nsample interval 60 s\r\nstart sample number 1\r\n";

using V = std::vector<double>;
} // namespace

TEST_F(DataFileTest, HeaderRules)
{
    struct Case {
        const char* name;
        QByteArray text;
        V temperatures;
    } cases[] = {
        {"no header: the first line is data", Lines(3), {1, 2, 3}},
        {"marker, blank line, data", kHeader + "\r\n" + Lines(3), {1, 2, 3}},
        {"the line after the marker is dropped even when it is data", kHeader + Lines(3), {2, 3}},
        {"a header without the marker", "* header\r\n* more\r\n" + Lines(3), {}},
        {"the marker only counts at the start of a line", "*\r\n x start sample number\r\n\r\n" + Lines(2), {}},
        {"empty file", "", {}},
    };
    // On the scan axis the dates play no part, so the result depends on the header rules alone.
    m_settings.m_XAxisType = X_SCANS;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.Clear();
        auto result = Read(c.text);
        EXPECT_EQ(Group(1), c.temperatures);
        // In this table an empty list of temperatures stands for a failed load: it also selects
        // the expected result and the message.
        EXPECT_EQ(result, c.temperatures.empty() ? CDataFileReader::NoData : CDataFileReader::Loaded);
        EXPECT_EQ(m_ui.BoxTexts(), c.temperatures.empty() ? QStringList{"no data was read from file"} : QStringList{});
    }
}

TEST_F(DataFileTest, CullingPicksEveryThirdLineOnTheScanAxis)
{
    m_settings.m_XAxisType = X_SCANS;
    m_settings.m_ScansToSkip = 2;
    ASSERT_EQ(Read(Lines(10)), CDataFileReader::Loaded);
    EXPECT_EQ(Group(1), (V{3, 6, 9}));
    EXPECT_EQ(Group(0), (V{0, 1, 2}));
    EXPECT_EQ(Group(2), (V{0, 1, 2}));
    EXPECT_EQ(Group(3), (V{1000.5, 1000.5, 1000.5}));
}

TEST_F(DataFileTest, CullingCountsRejectedLinesAsScans)
{
    // Every second line is read; a line read and rejected is a scan all the same.
    struct Case {
        const char* name;
        QByteArray text;
        const char* xMinimum;
        V temperatures, x;
    } cases[] = {
        {"a prompt line", Lines(3) + "S> 4.0, 1000.5, 1998-01-25, 00:03:00\r\n" + Lines(4, 5), "0", {2, 6, 8}, {0, 2, 3}},
        {"a line before the fixed X range", Lines(8), "1", {4, 6, 8}, {1, 2, 3}},
    };
    m_settings.m_XAxisType = X_SCANS;
    m_settings.m_ScansToSkip = 1;
    m_settings.m_XAutoScale = 0;
    m_settings.m_XMaximum = QStringLiteral("100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.m_XMinimum = QString::fromLatin1(c.xMinimum);
        ASSERT_EQ(Read(c.text), CDataFileReader::Loaded);
        EXPECT_EQ(Group(1), c.temperatures);
        EXPECT_EQ(Group(0), c.x);
    }
}

TEST_F(DataFileTest, LineFormsAndRejectedLinesOnTheScanAxis)
{
    m_settings.m_XAxisType = X_SCANS;
    // With pressure on the right, the lines of three values would be refused for that reason and
    // hide what is tested here.
    m_settings.m_RightYAxisType = Y_NONE;
    const QByteArray pad(50, ' ');  // past 64 characters a line takes the other comma count
    const QByteArray text =
        "1.5,1998-01-25,08:30:00\n"                      // scan 0: two commas
        "  2.5 , 900 , 25 Jan 1998 , 8:31\n"              // scan 1: three commas, blanks around them
        "3.5, 1998-01-25 08:32\n"                         // scan 2: one comma
        "4.5, 1, 2, 1998-01-25, 08:33\n"                  // scan 3: four commas
        "S 5.5, 900, 1998-01-25, 08:34\n"                 // scan 4: an instrument prompt
        "6,7,8\n"                                         // scan 5: fewer than 8 characters
        "abc, 1998-01-25, 08:36\n"                        // scan 6: no number gives 0
        + pad + "7.5, 1998-01-25 08:37\n"                 // scan 7: long, one comma
        + pad + "8.5, 1998-01-25, 08:38\n"                // scan 8: long, two commas
        + pad + "9.5, 900, 1998-01-25, 08:39\n"           // scan 9: long, three commas
        + pad + "10.5, 1998-01-25, 08:4010.6, 1998-01-25, 08:41\n"  // scan 10: two samples merged
        "-7.25e1, 1998-01-25, 08:37";                     // scan 11: last line without a line end
    ASSERT_EQ(Read(text), CDataFileReader::Loaded);
    // Short lines pass with two or three commas, and so do the long ones. The 0.0 comes from
    // "abc", and -7.25e1 shows that exponents are read.
    EXPECT_EQ(Group(1), (V{1.5, 2.5, 0.0, 8.5, 9.5, -72.5}));
    EXPECT_EQ(Group(0), (V{0, 1, 6, 8, 9, 11}));  // rejected lines leave gaps in the scan numbers
    EXPECT_EQ(m_store.GroupSize(2), 0);    // right axis NONE writes nothing
}

TEST_F(DataFileTest, PressureAxisOnAFileWithoutPressure)
{
    const QByteArray text = "20.0, 1998-01-25, 08:30:00\r\n21.0, 1998-01-25, 08:31:00\r\n";
    // The defaults plot pressure on the right: no line qualifies, and the message says why.
    EXPECT_EQ(Read(text), CDataFileReader::NoData);
    EXPECT_EQ(m_ui.BoxTexts(), QStringList{"no data was read from file\nThe lines have 3 values; the Right Y axis "
                                           "expects pressure. Set its type to NONE in Configure Plot."});
    // The temperatures were readable, yet nothing may remain on the left axis either, because the
    // line as a whole was refused.
    EXPECT_EQ(m_store.GroupSize(0), 0);

    m_settings.m_RightYAxisType = Y_NONE;
    m_ui.Clear();
    ASSERT_EQ(Read(text), CDataFileReader::Loaded);
    EXPECT_EQ(Group(1), (V{20, 21}));
    // Day 35820 is 25 January 1998, counted from 30 December 1899. The second line is at 8:31,
    // that is 8.5 hours and one minute as fractions of a day. The tolerance of 1e-9 day is less
    // than a tenth of a millisecond.
    EXPECT_NEAR(m_store.GetValue(1, 0), 35820 + 8.5 / 24 + 1.0 / 1440, 1e-9);  // DATE / TIME axis
    EXPECT_TRUE(m_ui.BoxTexts().isEmpty());
}

TEST_F(DataFileTest, ALineOneAxisRejectsLeavesNoValueOnTheOther)
{
    m_settings.m_XAxisType = X_SCANS;
    m_settings.m_LeftYAxisType = Y_TEMPERATURE;
    m_settings.m_RightYAxisType = Y_PRESSURE;
    const QByteArray text =
        "10.0, 900.0, 1998-01-25, 08:30\n"
        "11.0, 1998-01-25, 08:31\n"          // no pressure: rejected by the right axis
        "12.0, 902.0, 1998-01-25, 08:32\n"
        "13.0, 1998-01-25, 08:33\n";         // rejected too, and the last line
    ASSERT_EQ(Read(text), CDataFileReader::Loaded);
    // This counts lines, not stored values: two points, although four groups received two values
    // each.
    EXPECT_EQ(m_reader.AcceptedPoints(), 2);
    EXPECT_EQ(Group(0), (V{0, 2}));
    EXPECT_EQ(Group(1), (V{10, 12}));
    EXPECT_EQ(Group(3), (V{900, 902}));
}

TEST_F(DataFileTest, UnreadableDatesAreRejectedOnTimeAxesOnly)
{
    const QByteArray text =
        "10.0, 900.0, no date, 08:30\n"
        "11.0, 901.0, 1998-01-25, 12:00\n"
        "12.0, 902.0, 1998-01-26, 00:00\n";
    m_settings.m_XAxisType = X_DAYS;
    ASSERT_EQ(Read(text), CDataFileReader::Loaded);
    EXPECT_EQ(Group(1), (V{11, 12}));
    EXPECT_EQ(Group(0), (V{0, 0.5}));  // counted from the first readable date
    // The reference is 25 January at 12:00, taken from the second line; midnight after it is half
    // a day later.
    EXPECT_NEAR(m_reader.ReferenceTime(), 35820.5, 1e-9);

    // A new reader has no reference time from the load above. It reads the same file, whose path
    // is still in m_settings, and now keeps the line without a date.
    CDataFileReader scans{QLocale(QStringLiteral("en_GB"))};
    m_settings.m_XAxisType = X_SCANS;
    ASSERT_EQ(scans.ReadDataFile(m_settings, m_store), CDataFileReader::Loaded);
    EXPECT_EQ(Group(1), (V{10, 11, 12}));
    EXPECT_EQ(Group(0), (V{0, 1, 2}));
}

TEST_F(DataFileTest, FixedXRangeIncludesBothEnds)
{
    struct Case {
        int axis;
        const char *minimum, *maximum;
        V temperatures;
    } cases[] = {
        {X_SCANS, "10", "20", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {X_MINUTES, "2.0 min", "4", {3, 4, 5}},
        {X_DATE_TIME, "25 January 1998 0:28", "1998-01-25 00:29:00", {29, 30}},
        {X_SCANS, "5", "1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        m_settings.m_XAxisType = c.axis;
        m_settings.m_XAutoScale = 0;
        m_settings.m_XMinimum = QString::fromLatin1(c.minimum);
        m_settings.m_XMaximum = QString::fromLatin1(c.maximum);
        // Zero clears the reference of the previous case, so that elapsed minutes count from the
        // first line of this file.
        m_reader.SetReferenceTime(0);
        Read(Lines(40));
        EXPECT_EQ(Group(1), c.temperatures);
    }
}

TEST_F(DataFileTest, ElapsedTimeCountsFromTheFirstSampleOfTheRun)
{
    m_settings.m_XAxisType = X_DAYS;
    ASSERT_EQ(Read("1.0, 2.0, 1998-01-25, 06:00\n1.0, 2.0, 1998-01-25, 18:00\n"), CDataFileReader::Loaded);
    EXPECT_EQ(Group(0), (V{0, 0.5}));
    ASSERT_EQ(Read("1.0, 2.0, 1998-01-27, 06:00\n"), CDataFileReader::Loaded);
    // The reference time stays in the reader from one load to the next. The second file begins on
    // 27 January at 06:00, two days after the first sample of the first file, so its X is 2 and
    // not 0. The hours axis below gives 48 from the same reference.
    EXPECT_EQ(Group(0), (V{2}));
    m_settings.m_XAxisType = X_HOURS;
    ASSERT_EQ(Read("1.0, 2.0, 1998-01-27, 06:00\n"), CDataFileReader::Loaded);
    EXPECT_EQ(Group(2), (V{48}));
    EXPECT_EQ(m_store.GroupSize(0), 1);  // each load starts from an empty store
}

TEST_F(DataFileTest, MissingFile)
{
    m_settings.m_DataFilePath = m_dir.filePath("absent.asc");
    // A file that cannot be opened has a result of its own, apart from NoData, and the message
    // gives the path in full.
    EXPECT_EQ(m_reader.ReadDataFile(m_settings, m_store), CDataFileReader::OpenFailed);
    EXPECT_EQ(m_ui.BoxTexts(), QStringList{"Could not Open " + m_dir.filePath("absent.asc")});
}

namespace {
// Keeps the calls in order, so that a test can see that the display and the wait cursor are
// switched on and then off again. The -1 limits show when no range was set.
struct RecordingProgress : IProgressDisplay {
    QStringList texts;
    std::vector<bool> shown, cursor;
    std::vector<int> positions;
    int lower = -1, upper = -1;
    void SetProgressText(const QString& t) override { texts << t; }
    void ShowProgress(bool on) override { shown.push_back(on); }
    void SetProgressRange(int l, int u) override { lower = l, upper = u; }
    void SetProgressPos(int p) override { positions.push_back(p); }
    void SetWaitCursor(bool on) override { cursor.push_back(on); }
};
} // namespace

TEST_F(DataFileTest, ProgressEveryHundredLines)
{
    RecordingProgress progress;
    m_settings.m_DataFilePath = Write(Lines(1050));
    ASSERT_EQ(m_reader.ReadDataFile(m_settings, m_store, &progress), CDataFileReader::Loaded);
    EXPECT_EQ(progress.texts, QStringList{"Loading Data From File"});
    EXPECT_EQ(progress.shown, (std::vector<bool>{true, false}));
    EXPECT_EQ(progress.cursor, (std::vector<bool>{true, false}));
    EXPECT_EQ(std::make_pair(progress.lower, progress.upper), std::make_pair(0, 100));
    ASSERT_EQ(progress.positions.size(), 10u);
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    // Progress goes by bytes, not lines. The first 1000 lines take 37793 of 39793 bytes, which
    // gives 94 percent, where counting lines would give 95. Later lines are longer because their
    // numbers have more digits.
    const int total = int(Lines(1050).size());
    EXPECT_EQ(progress.positions.front(), int(Lines(100).size()) * 100 / total);
    EXPECT_EQ(progress.positions.back(), int(Lines(1000).size()) * 100 / total);
}

TEST(ProgressPercent, NeverOverflows)
{
    // The largest 64-bit value, for which done * 100 would wrap around. 22000000 * 100 already
    // exceeds a signed 32-bit integer. Results round down, so big / 2, a little under half of an
    // odd number, gives 49. More than the total is held at 100, and a total of 0 gives 0 without a
    // division.
    const std::uint64_t big = ~std::uint64_t(0);
    struct Case {
        std::uint64_t done, total;
        int pct;
    } cases[] = {
        {0, 10, 0}, {1, 3, 33}, {50, 100, 50}, {100, 100, 100}, {150, 100, 100}, {5, 0, 0},
        {22'000'000, 44'000'000, 50}, {big / 2, big, 49}, {big, big, 100}, {big - 1, big, 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.pct) << c.done << " / " << c.total;
}

namespace {
// Everything a load leaves behind: result, points, the four groups bit for bit, the
// reference time and the messages.
struct LoadOutcome {
    CDataFileReader::Result result{};
    int points = 0;
    std::vector<std::vector<double>> groups;
    double reference = 0;
    QStringList messages;
    // Checked for rising order only, and not compared between thread counts.
    std::vector<int> positions;
};

// Reader, store and display are new for each call, so two loads share nothing but the file and the
// arguments. The path is passed directly, so the one in settings is not needed.
LoadOutcome Load(const QString& path, const CNimboSettings& settings, int threads, std::size_t chunk,
                 double reference = 0)
{
    CScriptedUI ui;
    CDataFileReader reader{QLocale(QStringLiteral("en_GB"))};
    reader.SetThreads(threads);
    reader.SetChunkBytes(chunk);
    reader.SetReferenceTime(reference);
    CGraphDataStore store;
    RecordingProgress progress;
    LoadOutcome o;
    o.result = reader.ReadDataFile(path, settings, store, &progress);
    o.points = reader.AcceptedPoints();
    for (int g = 0; g < CGraphDataStore::kGroups; ++g) {
        std::vector<double> v;
        // The store hands out a group in contiguous runs; appending them in turn gives the whole
        // group in one vector, which can be compared as a block of memory.
        store.ForEachRun(g, [&](const double* x, int, int n) { v.insert(v.end(), x, x + n); });
        o.groups.push_back(v);
    }
    o.reference = reader.ReferenceTime();
    o.messages = ui.BoxTexts();
    o.positions = progress.positions;
    return o;
}

// The load with one thread sets the expected result for the one with three. The function returns
// void because ASSERT_EQ leaves it with a plain return.
void ExpectSameLoad(const QString& path, const CNimboSettings& settings, std::size_t chunk, double reference = 0)
{
    const LoadOutcome one = Load(path, settings, 1, chunk, reference);
    const LoadOutcome many = Load(path, settings, 3, chunk, reference);
    EXPECT_EQ(many.result, one.result);
    EXPECT_EQ(many.points, one.points);
    for (int g = 0; g < CGraphDataStore::kGroups; ++g) {
        // The sizes must agree before memcmp, which takes its length from the first load and would
        // otherwise read past a shorter vector.
        ASSERT_EQ(many.groups[g].size(), one.groups[g].size()) << "group " << g;
        // Bit for bit (NaN included); an empty group has no data pointer to compare.
        if (!one.groups[g].empty()) {
            // Comparing with == would fail for two equal NaN values and would pass 0.0 against
            // -0.0; the bytes do neither.
            EXPECT_EQ(std::memcmp(many.groups[g].data(), one.groups[g].data(), one.groups[g].size() * sizeof(double)), 0)
                << "group " << g;
        }
    }
    EXPECT_EQ(many.reference, one.reference);
    EXPECT_EQ(many.messages, one.messages);
    EXPECT_TRUE(std::is_sorted(many.positions.begin(), many.positions.end()));
}
} // namespace

TEST_F(DataFileTest, ThreadsReadWhatOneThreadReads)
{
    // Files whose lines cross the split points at every place: CR LF split between two
    // chunks, lines of 1022 to 1024 characters (the one-thread reader takes 1023 or more in
    // two pieces), prompts, rejected lines, and a last line without a line end.
    QByteArray mixed = kHeader + "\r\n";
    // Hours run from 00 to 09 and minutes from 10 to 59, so the regular lines have valid times,
    // though not in rising order. Every third line ends in a bare line feed. The moduli 17, 23 and
    // 29 scatter the odd lines so that they fall at varying distances from a split.
    for (int i = 0; i < 120; ++i) {
        mixed += QByteArray::number(i) + ".25, " + QByteArray::number(1000 + i) + ".5, 1998-01-25, 0"
                 + QByteArray::number(i % 10) + ":" + QByteArray::number(10 + i % 50) + ":00";
        mixed += i % 3 ? "\r\n" : "\n";
        if (i % 17 == 5)
            mixed += "S> prompt\r\n";
        if (i % 23 == 7)
            mixed += QByteArray::number(i) + ", 1998-01-25, 08:00:00\r\n";  // no pressure
        if (i % 29 == 3)
            mixed += "garbage line without commas\r\n";
    }
    QByteArray longLines = mixed;
    // The sample text is 30 characters long, so the blanks bring the line to exactly n before its
    // CR LF. The three ordinary lines after it show whether the scan count still agrees once a
    // long line has been taken in pieces.
    for (int n : {1021, 1022, 1023, 1024, 1030})
        longLines += "1.5, 2.5, 1998-01-25, 09:00:00" + QByteArray(n - 30, ' ') + "\r\n" + Lines(3);
    const QByteArray noHeader = Lines(90) + "99.0, 1000.5, 1998-01-25, 01:39:00";
    // The run of 2000 line feeds is longer than the largest chunk used for this file, 1000 bytes,
    // so a chunk may hold no sample at all.
    const QByteArray temperatureOnly = "20.0, 1998-01-25, 08:30:00\r\n21.0, 1998-01-25, 08:31:00\r\n"
                                       + QByteArray(2000, '\n') + "22.0, 1998-01-25, 08:32:00";
    // The test needs QM_SOURCE_DIR in the environment; without it the path starts at the root and
    // the next line stops the test.
    QFile sample(qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/plotter/res/QMX12_sample.asc"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly)) << "QM_SOURCE_DIR names the source tree";
    const QByteArray sampleText = sample.readAll();

    struct Settings {
        const char* name;
        std::function<void(CNimboSettings&)> set;
        // The time an earlier load would have left in the reader. 35815.25 is 20 January 1998 at
        // 06:00, so a sample on 25 January at 09:00 lies 5.125 days or 7380 minutes after it.
        double reference = 0;
    } settings[] = {
        {"defaults", [](CNimboSettings&) {}},
        {"scans, every third", [](CNimboSettings& s) { s.m_XAxisType = X_SCANS; s.m_ScansToSkip = 2; }},
        {"minutes from an earlier file", [](CNimboSettings& s) { s.m_XAxisType = X_MINUTES; }, 35815.25},
        {"hours, fixed range", [](CNimboSettings& s) {
             s.m_XAxisType = X_HOURS; s.m_XAutoScale = 0; s.m_XMinimum = QStringLiteral("1"); s.m_XMaximum = QStringLiteral("5"); }},
        {"scans, fixed range, right NONE", [](CNimboSettings& s) {
             s.m_XAxisType = X_SCANS; s.m_XAutoScale = 0; s.m_XMinimum = QStringLiteral("20"); s.m_XMaximum = QStringLiteral("70");
             s.m_RightYAxisType = Y_NONE; }},
    };
    struct File {
        const char* name;
        QByteArray text;
    } files[] = {{"mixed", mixed}, {"long lines", longLines}, {"no header", noHeader},
                 {"temperature only", temperatureOnly}, {"sample", sampleText}};
    for (const File& f : files) {
        const QString path = Write(f.text, QString::fromLatin1(f.name) + ".asc");
        for (const Settings& s : settings) {
            // Each combination starts from the defaults, so a fixed range or axis type does not
            // carry over to the next.
            CNimboSettings cfg;
            s.set(cfg);
            // Chunk sizes that move the split points over every place of a line.
            const std::vector<std::size_t> chunks = f.text.size() > 100000
                                                        ? std::vector<std::size_t>{4096, 65536 + 7}
                                                        : std::vector<std::size_t>{64, 65, 66, 67, 97, 211, 1000};
            for (std::size_t chunk : chunks) {
                // A failure inside the helper names the file, the settings and the chunk size,
                // without which the split that caused it could not be found again.
                SCOPED_TRACE(std::string(f.name) + ", " + s.name + ", chunk " + std::to_string(chunk));
                ExpectSameLoad(path, cfg, chunk, s.reference);
            }
        }
    }
}

TEST_F(DataFileTest, TheSecondLineNamesTheCauseOnlyWhenEveryLineWasRefusedForIt)
{
    const QByteArray threeValues = "20.0, 1998-01-25, 08:30:00\r\n21.0, 1998-01-25, 08:31:00\r\n";
    // A second line appears when all refused lines share one cause. Two lines without pressure and
    // one without commas are two causes, and a file with nothing but a header has no refused line,
    // so both give the first line alone. The advice depends on the axis: TEMPERATURE for the left
    // one here, NONE for the right one in the pressure test above.
    struct Case {
        const char* name;
        std::function<void(CNimboSettings&)> set;
        QByteArray text;
        QString second;  // empty: the first line alone
    } cases[] = {
        {"left axis on pressure", [](CNimboSettings& s) { s.m_LeftYAxisType = Y_PRESSURE; s.m_RightYAxisType = Y_NONE; },
         threeValues, "The lines have 3 values; the Left Y axis expects pressure. Set its type to TEMPERATURE in Configure Plot."},
        {"outside a fixed range", [](CNimboSettings& s) {
             s.m_XAxisType = X_SCANS; s.m_XAutoScale = 0; s.m_XMinimum = QStringLiteral("50"); s.m_XMaximum = QStringLiteral("60"); },
         Lines(5), "No line lies within the fixed range of the X axis. Choose Automatic Scaling for it in Configure Plot."},
        {"dates on a time axis", [](CNimboSettings&) {}, "1.0, 2.0, someday, noon\r\n3.0, 4.0, someday, noon\r\n",
         "The dates of the lines cannot be read; a time axis needs them. Set the X axis type to SCANS in Configure Plot."},
        {"comma count", [](CNimboSettings&) {}, "1.0 2.0 1998-01-25 08:30:00\r\n", "The lines do not have 3 or 4 values separated by commas."},
        {"two causes", [](CNimboSettings&) {}, threeValues + "1.0 2.0 1998-01-25 08:30:00\r\n", ""},
        {"no data line at all", [](CNimboSettings&) {}, kHeader, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All settings return to their defaults, the path included; Read sets the path again.
        m_settings = CNimboSettings();
        c.set(m_settings);
        m_ui.Clear();
        EXPECT_EQ(Read(c.text), CDataFileReader::NoData);
        const QString first = QStringLiteral("no data was read from file");
        // Both lines belong to one box, joined by a line feed; two separate boxes would make the
        // list longer and fail.
        EXPECT_EQ(m_ui.BoxTexts(), QStringList{c.second.isEmpty() ? first : first + QLatin1Char('\n') + c.second});
    }
}

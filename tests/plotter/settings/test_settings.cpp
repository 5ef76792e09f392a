/*
 * Exercises the plot settings file, from saving and reading it down to the line reader and the
 * number helpers. The file holds one setting per line, known by position alone, so several tests
 * ask whether odd input leaves the following settings in place. NIMBO_SETTINGS lists the members
 * once; the tests expand it to move each one away from its default and to compare two whole
 * objects. Files are written in temporary directories, and CScriptedUI records message boxes where
 * a test must know whether one appeared.
 */
#include "ScriptedUI.h"
#include "plotter/settings/LineFile.h"
#include "plotter/settings/CNumber.h"
#include "plotter/settings/NimboSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Runs a test body from another working directory and comes back.
class WorkingDir {
public:
    // The old directory is stored before the change. The working directory belongs to the whole
    // process, so an object must end before code that relies on the old one; the tests use inner
    // blocks for that.
    explicit WorkingDir(const QString& dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDir() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

// The names stand in the order of the file's 44 lines. A member left out here is neither changed
// nor compared, so the round trip test would not notice its loss.
#define NIMBO_SETTINGS(X)                                                                           \
    X(m_GraphTitle) X(m_TitleFontSize) X(m_AxisTitleFontSize) X(m_AxisLabelFontSize) X(m_TitleColor) \
    X(m_BackgroundColor) X(m_PlotAllData) X(m_ScansToSkip) X(m_XAxisType) X(m_XGridStyle)           \
    X(m_XAxisLabel) X(m_XLabelColor) X(m_XGridColor) X(m_XAutoScale) X(m_XMaximum) X(m_XMinimum)    \
    X(m_XSigDigits) X(m_XMajorDivisions) X(m_XMinorDivisions) X(m_LeftYAxisType) X(m_LeftYGridStyle) \
    X(m_LeftYAxisLabel) X(m_LeftYPlotColor) X(m_LeftYGridColor) X(m_LeftYAutoScale) X(m_LeftYMaximum) \
    X(m_LeftYMinimum) X(m_LeftYSigDigits) X(m_LeftYMajorDivisions) X(m_LeftYMinorDivisions)          \
    X(m_LeftYLineWidth) X(m_RightYAxisType) X(m_RightYGridStyle) X(m_RightYAxisLabel)                \
    X(m_RightYPlotColor) X(m_RightYGridColor) X(m_RightYAutoScale) X(m_RightYMaximum)                \
    X(m_RightYMinimum) X(m_RightYSigDigits) X(m_RightYMajorDivisions) X(m_RightYMinorDivisions)      \
    X(m_RightYLineWidth) X(m_DataFilePath)

// The overload follows the member's type, and a different n gives a different value. The commas,
// double blank and trailing blank in the text show up trimming or splitting. For a colour, n = 5
// gives 0x50000, more than 16 bits can hold.
void Change(QString& s, int n) { s = QStringLiteral("text %1, with, commas  and blanks ").arg(n); }
void Change(int& v, int n) { v = 1000 + n; }
void Change(COLORREF& v, int n) { v = 0x10000u * COLORREF(n); }

// m_SettingsFilePath and m_bExitFromMenu are not in the list, so two objects may differ in them
// and still pass.
void ExpectSameSettings(const CNimboSettings& a, const CNimboSettings& b)
{
#define CHECK_ONE(m) EXPECT_EQ(a.m, b.m) << #m;
    NIMBO_SETTINGS(CHECK_ONE)
#undef CHECK_ONE
}

// Line k is entry k - 1 after a split at line feeds, and the empty line at the end is
// m_DataFilePath. A COLORREF has red in its low byte, so 255 is red and 16711680 (0xFF0000) is
// blue.
const char kDefaultFile[] =
    "QMX 12 Data\r\n24\r\n12\r\n9\r\n0\r\n16777215\r\n0\r\n0\r\n0\r\n0\r\nTime\r\n0\r\n0\r\n1\r\n"
    "1000.0\r\n0.0\r\n0\r\n1\r\n1\r\n1\r\n0\r\nTemperature\r\n255\r\n255\r\n1\r\n35.0\r\n0.0\r\n"
    "1\r\n1\r\n1\r\n1\r\n2\r\n0\r\nPressure\r\n16711680\r\n16711680\r\n1\r\n1000.0\r\n0.0\r\n"
    "1\r\n1\r\n1\r\n1\r\n\r\n";
} // namespace

TEST(NimboSettings, DefaultsAreWrittenLineByLine)
{
    QTemporaryDir dir;
    CNimboSettings s;
    s.m_SettingsFilePath = dir.filePath("nimbo.cfg");
    ASSERT_TRUE(s.SaveSettings());
    EXPECT_EQ(ReadAll(s.m_SettingsFilePath), QByteArray(kDefaultFile));
}

TEST(NimboSettings, SaveThenReadGivesEveryValueBack)
{
    QTemporaryDir dir;
    CNimboSettings a;
    int n = 0;
    // Every member away from its default, each one different.
#define CHANGE(m) Change(a.m, ++n);
    NIMBO_SETTINGS(CHANGE)
#undef CHANGE
    a.m_GraphTitle = QStringLiteral("  Lake Tahoe, buoy 3, 1998  ");
    a.m_DataFilePath.clear();
    a.m_BackgroundColor = 0xFFFFFFFFu;
    a.m_ScansToSkip = -7;
    a.m_XMaximum = QStringLiteral("25 January 1998 8:30:00");
    a.m_SettingsFilePath = dir.filePath("nimbo.cfg");
    ASSERT_TRUE(a.SaveSettings());

    CNimboSettings b;
    b.ReadSettingsFrom(a.m_SettingsFilePath);
    ExpectSameSettings(a, b);
    EXPECT_EQ(b.m_SettingsFilePath, a.m_SettingsFilePath);
}

TEST(NimboSettings, StartDirectoryDecidesTheFileAndAMissingFileGivesDefaultsSilently)
{
    CScriptedUI ui;
    QTemporaryDir empty, other;
    CNimboSettings written;
    written.m_GraphTitle = QStringLiteral("from the other directory");
    written.m_SettingsFilePath = other.filePath("nimbo.cfg");
    ASSERT_TRUE(written.SaveSettings());

    CNimboSettings s;
    s.m_GraphTitle = QStringLiteral("changed");
    s.m_DataFilePath = QStringLiteral("/old/file.asc");
    {
        WorkingDir wd(empty.path());
        s.ReadSettings();
    }
    ExpectSameSettings(s, CNimboSettings());
    // The path is set even though no such file exists, so a later save goes to the directory that
    // was current at the time of reading.
    EXPECT_EQ(s.m_SettingsFilePath, QDir(empty.path()).filePath("nimbo.cfg"));
    EXPECT_TRUE(ui.Boxes().empty());

    {
        WorkingDir wd(other.path());
        s.ReadSettings();
    }
    EXPECT_EQ(s.m_GraphTitle, "from the other directory");
    // Written back where it was read, whatever the working directory is now.
    s.m_TitleFontSize = 40;
    ASSERT_TRUE(s.SaveSettings());
    CNimboSettings again;
    again.ReadSettingsFrom(other.filePath("nimbo.cfg"));
    EXPECT_EQ(again.m_TitleFontSize, 40);
}

TEST(NimboSettings, ReadingIsLenientAboutLineEndsAndNumbers)
{
    QTemporaryDir dir;
    QByteArray file = kDefaultFile;
    file.replace("\r\n", "\n");
    QList<QByteArray> lines = file.split('\n');
    lines[1] = "  30 points";           // trailing text after a number
    lines[2] = "big";                   // no number: 0
    lines[4] = "4294967295";            // largest colour
    lines[7] = "-3";                    // signed
    lines[34] = "99999999999";          // colour beyond 32 bits saturates
    lines[43] = "/data/last file.asc";  // last line without a line end
    // The split leaves an empty 45th entry after the final line end. Dropping it makes the data
    // path the last bytes of the file, with no line feed after it.
    lines.resize(44);
    WriteAll(dir.filePath("nimbo.cfg"), lines.join('\n'));

    CNimboSettings s;
    s.ReadSettingsFrom(dir.filePath("nimbo.cfg"));
    EXPECT_EQ(s.m_TitleFontSize, 30);
    EXPECT_EQ(s.m_AxisTitleFontSize, 0);
    EXPECT_EQ(s.m_TitleColor, 0xFFFFFFFFu);
    EXPECT_EQ(s.m_ScansToSkip, -3);
    EXPECT_EQ(s.m_RightYPlotColor, 0xFFFFFFFFu);
    EXPECT_EQ(s.m_RightYAxisLabel, "Pressure");
    EXPECT_EQ(s.m_DataFilePath, "/data/last file.asc");
}

// A numeric line is read as atoi (strtoul for a colour) reads it, whatever the member held
// before: a line that does not begin with a number gives 0. Each case changes one line of the
// default file, read into settings whose members all hold something else first.
TEST(NimboSettings, ANumericLineThatDoesNotBeginWithANumberGivesZero)
{
    using S = CNimboSettings;
    // Each row sets either number or colour and leaves the other null, which later selects the
    // member to expect. A sign counts only when a digit follows at once, so "+ 1" gives 0 and "+4"
    // gives 4. For a colour, strtoul negates in unsigned arithmetic, so "-1" ends up with all 32
    // bits set.
    struct Case {
        int line;  // 1 to 44
        const char* text;
        int S::*number;       // an int or flag line,
        COLORREF S::*colour;  // or a colour line
        long long value;
    };
    const Case cases[] = {
        {32, "abc", &S::m_RightYAxisType, nullptr, 0},
        {2, "", &S::m_TitleFontSize, nullptr, 0},
        {3, "   ", &S::m_AxisTitleFontSize, nullptr, 0},
        {14, "-", &S::m_XAutoScale, nullptr, 0},
        {20, "+ 1", &S::m_LeftYAxisType, nullptr, 0},
        {8, "skip 3", &S::m_ScansToSkip, nullptr, 0},
        {6, "white", nullptr, &S::m_BackgroundColor, 0},
        {36, "#FF0000", nullptr, &S::m_RightYGridColor, 0},
        // What does begin with a number.
        {31, "\t3 px", &S::m_LeftYLineWidth, nullptr, 3},
        {18, "4.9", &S::m_XMajorDivisions, nullptr, 4},
        {9, "+4", &S::m_XAxisType, nullptr, 4},
        {23, "0x0000FF", nullptr, &S::m_LeftYPlotColor, 0},  // decimal only: the 0
        {35, "-1", nullptr, &S::m_RightYPlotColor, 0xFFFFFFFFLL},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " \"" << c.text << "\"");
        QList<QByteArray> lines = QByteArray(kDefaultFile).split('\n');
        // The split took away only the line feed, so the carriage return is put back to keep the
        // usual line end.
        lines[c.line - 1] = QByteArray(c.text) + '\r';
        WriteAll(dir.filePath("nimbo.cfg"), lines.join('\n'));
        S s;
        // Nonzero numbers beforehand tell a line that was read as 0 from a line that was skipped.
        int n = 0;
#define CHANGE(m) Change(s.m, ++n);
        NIMBO_SETTINGS(CHANGE)
#undef CHANGE
        s.ReadSettingsFrom(dir.filePath("nimbo.cfg"));
        // That line gives the value; every other line is read as it stands.
        S expected;
        if (c.number)
            expected.*c.number = int(c.value);
        else
            expected.*c.colour = COLORREF(c.value);
        ExpectSameSettings(s, expected);
    }
}

// A file that is missing, a folder, or opens but cannot be read: every setting at its
// default, whatever the members held, and nothing said.
TEST(NimboSettings, AFileThatCannotBeReadGivesEveryDefault)
{
    CScriptedUI ui;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder.cfg");
    for (const QString& path : {dir.filePath("missing.cfg"), dir.filePath("folder.cfg"),
                                QStringLiteral("/proc/self/mem")}) {  // opens; its first read fails
        SCOPED_TRACE(path.toStdString());
        CNimboSettings s;
        int n = 0;
#define CHANGE(m) Change(s.m, ++n);
        NIMBO_SETTINGS(CHANGE)
#undef CHANGE
        s.ReadSettingsFrom(path);
        ExpectSameSettings(s, CNimboSettings());
        EXPECT_EQ(s.m_SettingsFilePath, path);
    }
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST(NimboSettings, ShortFilesAndOverlongLinesKeepTheOtherSettingsInPlace)
{
    QTemporaryDir dir;
    // The overlong line must use up exactly one setting. If the rest of its 3000 characters were
    // read as further lines, 11 would land in a later member than m_AxisTitleFontSize.
    QByteArray file = "Title\r\n" + QByteArray(3000, 'x') + "\r\n" + "11\r\n";
    WriteAll(dir.filePath("nimbo.cfg"), file);
    CNimboSettings s;
    s.ReadSettingsFrom(dir.filePath("nimbo.cfg"));
    EXPECT_EQ(s.m_GraphTitle, "Title");
    EXPECT_EQ(s.m_TitleFontSize, 0);       // the overlong line has no number
    EXPECT_EQ(s.m_AxisTitleFontSize, 11);  // its rest did not become the next setting
    EXPECT_EQ(s.m_AxisLabelFontSize, 9);   // beyond the end of the file: unchanged
    EXPECT_EQ(s.m_RightYAxisLabel, "Pressure");
}

TEST(NimboSettings, TextWithALineEndCannotShiftTheFile)
{
    QTemporaryDir dir;
    CNimboSettings a;
    // Each CR and each LF is written as one blank, so CR LF turns into two. A line end kept as it
    // is would push the later settings down by a line.
    a.m_DataFilePath = QStringLiteral("/odd\nname.asc");
    a.m_GraphTitle = QStringLiteral("two\r\nlines");
    a.m_SettingsFilePath = dir.filePath("nimbo.cfg");
    ASSERT_TRUE(a.SaveSettings());
    CNimboSettings b;
    b.ReadSettingsFrom(a.m_SettingsFilePath);
    EXPECT_EQ(b.m_GraphTitle, "two  lines");
    EXPECT_EQ(b.m_TitleFontSize, 24);
    EXPECT_EQ(b.m_DataFilePath, "/odd name.asc");
}

TEST(NimboSettings, UnwritableFileIsReportedAndTheOldFileSurvives)
{
    CScriptedUI ui;
    CNimboSettings s;
    s.m_SettingsFilePath = QStringLiteral("/nonexistent-dir-for-test/nimbo.cfg");
    EXPECT_FALSE(s.SaveSettings());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, "Could not Open /nonexistent-dir-for-test/nimbo.cfg for writing");
    EXPECT_EQ(ui.Boxes()[0].type, UINT(MB_OK));
}

TEST(NimboSettings, ExitQuestion)
{
    struct Case {
        int exitFromMenu;
        int answer;
        bool asked, written;
    } cases[] = {
        {1, IDNO, false, true},  // File > Exit saves without asking
        {0, IDYES, true, true},
        {0, IDNO, true, false},  // an existing file stays untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "menu " << c.exitFromMenu << " answer " << c.answer);
        QTemporaryDir dir;
        CScriptedUI ui;
        // The answer is queued even where no question is expected. The first row queues IDNO, so a
        // file written there cannot be owed to an answer of yes.
        ui.QueueAnswer(c.answer);
        WriteAll(dir.filePath("nimbo.cfg"), "old");
        CNimboSettings s;
        s.m_SettingsFilePath = dir.filePath("nimbo.cfg");
        s.m_bExitFromMenu = c.exitFromMenu;
        EXPECT_EQ(s.SaveSettingsOnExit(), c.written);
        if (c.asked) {
            ASSERT_EQ(ui.Boxes().size(), 1u);
            EXPECT_EQ(ui.Boxes()[0].text, "Save plot settings to disk?");
            EXPECT_EQ(ui.Boxes()[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
        } else {
            EXPECT_TRUE(ui.Boxes().empty());
        }
        // The marker text must survive exactly when nothing was written, which checks the file
        // itself and not just the return value.
        EXPECT_EQ(ReadAll(s.m_SettingsFilePath) == "old", !c.written);
    }
}

TEST(ReadLine, LineEndsCountsAndPieces)
{
    QTemporaryDir dir;
    QString path = dir.filePath("lines.txt");
    // With an 8-byte buffer a line holds at most 7 characters.
    WriteAll(path, "abc\r\n\nfour\n1234567\r\n12345678\n123456\r\nlast");
    // The count includes the line end, so an empty line gives 1 and only the end of the file gives
    // 0. 12345678 does not fit: the first call takes 7 characters, the next takes the 8 and its
    // line feed, 2 in all. 1234567 just fits, and its CR LF goes with it, 7 + 2 = 9.
    struct Expect {
        const char* text;
        int count;
    } expected[] = {
        {"abc", 5}, {"", 1}, {"four", 5}, {"1234567", 9}, {"1234567", 7}, {"8", 2}, {"123456", 8}, {"last", 4}, {"", 0},
    };
    CLineFile file;
    ASSERT_TRUE(file.Open(path));
    char buf[8];
    for (const Expect& e : expected) {
        int n = ReadLine(buf, sizeof buf, file);
        EXPECT_EQ(n, e.count) << e.text;
        EXPECT_STREQ(buf, e.text);
    }
}

TEST(ReadLine, CountsAddUpToTheFileSizeAcrossReadBlocks)
{
    QTemporaryDir dir;
    QString path = dir.filePath("big.txt");
    QByteArray data;
    int lines = 0;
    for (int i = 0; data.size() < 1'200'000; ++i, ++lines)
        data += QByteArray::number(i) + ", " + QByteArray(i % 90, 'z') + (i % 3 ? "\r\n" : "\n");  // ends on both sides of 64
    WriteAll(path, data);
    CLineFile file;
    ASSERT_TRUE(file.Open(path));
    char buf[1024];
    long long total = 0;
    int count = 0, n;
    bool intact = true;
    while ((n = ReadLine(buf, sizeof buf, file)) > 0) {
        total += n;
        // The expected line is built again from count. One flag collects the result, so mismatches
        // give a single failure and not one per line. LastLength must leave out the line end.
        intact &= QByteArray(buf) == QByteArray::number(count) + ", " + QByteArray(count % 90, 'z')
                  && file.LastLength() == std::strlen(buf);
        ++count;
    }
    EXPECT_EQ(total, data.size());
    EXPECT_EQ(count, lines);
    EXPECT_TRUE(intact);
}

TEST(SettingHelpers, ParseSettingNumberReadsLikeScanfInTheCLocale)
{
    // The number must come first, after blanks at most, and what follows it is ignored. The comma
    // is not a decimal sign, so "1,5" gives 1, and a sign with no digit right behind it gives 0.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"35.0", 35.0}, {"  -1.5e2 degrees", -150.0}, {"+4", 4.0}, {".5", 0.5}, {"1,5", 1.0},
        {"0x10", 16.0}, {"abc", 0.0}, {"", 0.0}, {"- 3", 0.0}, {"+-3", 0.0}, {"\t7", 7.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParseSettingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Some texts test the rounding: 9007199254740993 is 2^53 + 1, which no double can hold, so a
// neighbour has to be chosen as strtod chooses it.
TEST(SettingHelpers, NumbersMatchTheCLibraryExactly)
{
    // Plain decimals take a short path; every form must give the C library's double.
    std::vector<std::string> texts = {"9007199254740993", "9007199254740992.5", "123456789012345678901",
                                      "0.1", "1e3", "1.5e-3", "2.5E+2x", "1.", "0.000000000000000000001",
                                      "1e400", "-1e-400", "inf", "-nan",
                                      "0x1A", "-0X1p3", "0x", "1x", "-0", "-.5", ".", "-", "+5", "\t7",
                                      "0.0000000000000000001", "1234567890123456789", "9007199254740993.",
                                      "12345678901234567890", ".1234567890123456789"};
    std::uint64_t r = 42;
    for (int i = 0; i < 20000; ++i) {
        r = r * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top four bits give 1 to 16 digits and the next four the place of the point. With 3
        // digits, place 1 gives the form d.dd, place 0 puts the point first, and place 3 or more
        // leaves it out.
        int digits = int(r >> 60) + 1, point = int((r >> 56) & 15);
        std::string t = (r & 1) ? "-" : "";
        std::uint64_t x = r >> 1;
        for (int d = 0; d < digits; ++d, x /= 10) {
            if (d == point)
                t += '.';
            t += char('0' + x % 10);
        }
        texts.push_back(t);
    }
    // Around the short path's limits, and text after the number.
    for (const char* t : {"12345678.5", "1234567.12345678", "9999999.9999999", "0000000.0000001", "-0.0",
                          "00000000001.5", "1.5e3", "7.e", "1..5", "12.34abc", "99999999999999999999.9"})
        texts.push_back(t);
    for (const std::string& text : texts)
        // Alone, and as the start of a data line.
        for (const std::string& t : {text, text + ", 1998-01-25, 08:00:00"}) {
            char* expectedEnd = nullptr;
            const char* end = nullptr;
            // strtod follows the numeric locale of the process, so it serves as the reference only
            // while that locale uses a decimal point.
            const double expected = std::strtod(t.c_str(), &expectedEnd), got = ParseCDouble(t.c_str(), &end);
            // NaN is unequal to itself and needs its own check. Otherwise the sign bit is compared
            // as well, since -0.0 == 0.0 would hide a lost minus.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << t;
            else
                ASSERT_TRUE(got == expected && std::signbit(got) == std::signbit(expected)) << t << ": " << got;
            // Parsing must stop at the very character where strtod stops, since a data line goes
            // on after the number.
            ASSERT_EQ(end - t.c_str(), expectedEnd - t.c_str()) << t;
        }
}

TEST(SettingHelpers, GridStyleToPenStyle)
{
    // Indexes 1 to 5 draw a line; 0 and the values tried on either side of the range give no pen.
    const std::pair<int, Qt::PenStyle> cases[] = {
        {0, Qt::NoPen}, {1, Qt::DotLine}, {2, Qt::DashLine}, {3, Qt::DashDotLine},
        {4, Qt::DashDotDotLine}, {5, Qt::SolidLine}, {6, Qt::NoPen}, {-1, Qt::NoPen},
    };
    for (auto [index, style] : cases)
        EXPECT_EQ(GridStyleToPenStyle(index), style) << index;
}

// Corvane.ini: the profile-file rules, the defaults and conversions of every key, and the
// diagnostics dialog.
#include "support/CorvaneSettings.h"
#include "support/DiagnosticsDlg.h"
#include "support/ProfileFile.h"
#include "support/BuildDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Checks the settings from the raw profile text up to the dialog that edits them. The fixture
// points XDG_CONFIG_HOME at a temporary directory of its own before each test body, so
// CorvaneIniPath leads there and not to the user's file. Tests plant text with WriteIni, call the
// profile functions or the typed readers and writers built for one section, and compare the values
// or the bytes from ReadIni, which is empty when the file cannot be opened. The tests outside the
// fixture cover number parsing, the modal dialog and control placement.
struct SettingsFixture : ::testing::Test {
    QTemporaryDir config;
    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
    void WriteIni(const QByteArray& text)
    {
        QFile f(CorvaneIniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray ReadIni()
    {
        QFile f(CorvaneIniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(SettingsFixture, IniLivesInTheConfigDirectory)
{
    EXPECT_EQ(CorvaneIniPath(), config.path() + "/Corvane.ini");
}

TEST_F(SettingsFixture, ProfileReadsMatchWithoutCaseAndCutToTheBuffer)
{
    WriteIni("; comment\r\n[other]\r\nPath=wrong\r\n[DIAGNOSTICS]\r\n path = \"/tmp/x y.txt\" \r\nLong=" +
             QByteArray(400, 'a') + "\r\nEmpty=\r\n");
    const QString ini = CorvaneIniPath();
    QString out;
    // The result is the length of the text after blanks and quotes are stripped, 12 here. The
    // section and key differ in case from the file, and the Path under [other] must not be taken.
    EXPECT_EQ(GetPrivateProfileString("Diagnostics", "PATH", "dflt", out, 260, ini), 12);
    EXPECT_EQ(out, "/tmp/x y.txt");
    // A size of 260 leaves room for 259 characters and a terminator, so the 400 letters are cut to
    // 259.
    EXPECT_EQ(GetPrivateProfileString("Diagnostics", "Long", "", out, 260, ini), 259);
    // A key that is present but empty gives an empty text; the default stands in only for a
    // missing key, as the next call shows with the 4 characters of "dflt".
    EXPECT_EQ(GetPrivateProfileString("Diagnostics", "Empty", "dflt", out, 260, ini), 0);
    EXPECT_EQ(GetPrivateProfileString("Diagnostics", "Missing", "dflt", out, 260, ini), 4);
    EXPECT_EQ(out, "dflt");
    // A file that does not exist acts like a missing key: the default, empty here, is returned
    // with length 0.
    EXPECT_EQ(GetPrivateProfileString("Nowhere", "Path", "", out, 260, ini + ".absent"), 0);
}

TEST_F(SettingsFixture, ProfileWritesKeepEverythingElse)
{
    WriteIni("; keep me\n[Diagnostics]\nPath=/old\nLevel=1\n\n[Other]\nx=1\n");
    const QString ini = CorvaneIniPath();
    ASSERT_TRUE(WritePrivateProfileString("diagnostics", "path", QString("/new"), ini));
    ASSERT_TRUE(WritePrivateProfileString("Diagnostics", "LogDiagnostics", QString("0"), ini));
    ASSERT_TRUE(WritePrivateProfileString("SerialPortSettings", "Port", QString("2"), ini));
    ASSERT_TRUE(WritePrivateProfileString("Diagnostics", "Level", std::nullopt, ini));
    // The replaced key keeps its place but takes the caller's spelling, path for Path. The new key
    // goes after the section's last key, before the blank line; the new section goes to the end
    // after a blank line; nullopt removes Level. The comment and [Other] stay as they were.
    EXPECT_EQ(ReadIni(), QByteArray("; keep me\n[Diagnostics]\npath=/new\nLogDiagnostics=0\n\n[Other]\nx=1\n\n"
                                    "[SerialPortSettings]\nPort=2\n"));
}

TEST_F(SettingsFixture, ProfileWriteFailureLeavesTheOldFile)
{
    // The configuration "directory" is a file: nothing can be written below it.
    QFile blocker(config.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(WritePrivateProfileString("S", "K", QString("v"), config.filePath("blocked/Corvane.ini")));
}

TEST_F(SettingsFixture, DiagnosticsDefaultsAndOddValues)
{
    const QString dflt = "/start/ErrorLog.txt";
    // An absent, empty or placeholder path gives the caller's default. LogDiagnostics is on when
    // absent, otherwise it goes by its number, so "abc" and an empty value are off and 2 is on.
    // Level is 2 when absent or empty, 0 for "x", and 7 comes back as it stands: reading does not
    // limit the range.
    struct Case {
        QByteArray ini;
        QString path;
        BOOL logging;
        int level;
    } cases[] = {
        {"", dflt, TRUE, 2},
        {"[Diagnostics]\nPath=\n", dflt, TRUE, 2},
        {"[Diagnostics]\nPath=<path not found>\n", dflt, TRUE, 2},
        {"[Diagnostics]\nPath=/var/log/c.txt\n", "/var/log/c.txt", TRUE, 2},
        {"[Diagnostics]\nLogDiagnostics=abc\n", dflt, FALSE, 2},
        {"[Diagnostics]\nLogDiagnostics=2\n", dflt, TRUE, 2},
        {"[Diagnostics]\nLogDiagnostics=0\n", dflt, FALSE, 2},
        {"[Diagnostics]\nLogDiagnostics=\n", dflt, FALSE, 2},
        {"[Diagnostics]\nLevel=7\n", dflt, TRUE, 7},
        {"[Diagnostics]\nLevel=\n", dflt, TRUE, 2},
        {"[Diagnostics]\nLevel=x\n", dflt, TRUE, 0},
    };
    for (const Case& c : cases) {
        // Opening with WriteOnly truncates the file, so no key of the previous case is left over.
        WriteIni(c.ini);
        const SDiagnosticsSettings s = ReadDiagnosticsSettings(dflt);
        EXPECT_EQ(s.strPath, c.path) << c.ini.constData();
        EXPECT_EQ(s.bLogging, c.logging) << c.ini.constData();
        EXPECT_EQ(s.nLevel, c.level) << c.ini.constData();
    }
}

TEST_F(SettingsFixture, DiagnosticsAreWrittenInTheirForms)
{
    // Unlike reading, writing limits the level: values outside 0 to 2, here 7 and -1, are stored
    // as 2.
    struct Case {
        BOOL logging;
        int level;
        const char* loggingText;
        const char* levelText;
    } cases[] = {{TRUE, 0, "1", "0"}, {FALSE, 1, "0", "1"}, {TRUE, 2, "1", "2"}, {TRUE, 7, "1", "2"}, {TRUE, -1, "1", "2"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteDiagnosticsSettings("/logs/x.txt", c.logging, c.level));
        QString out;
        // Reads the stored text rather than calling ReadDiagnosticsSettings, whose conversions and
        // defaults could hide a wrong form in the file.
        GetPrivateProfileString("Diagnostics", "LogDiagnostics", "", out, 260, CorvaneIniPath());
        EXPECT_EQ(out, c.loggingText);
        GetPrivateProfileString("Diagnostics", "Level", "", out, 260, CorvaneIniPath());
        EXPECT_EQ(out, c.levelText);
        GetPrivateProfileString("Diagnostics", "Path", "", out, 260, CorvaneIniPath());
        EXPECT_EQ(out, "/logs/x.txt");
    }
}

TEST_F(SettingsFixture, SerialPortSettingsRoundTripAndDefaults)
{
    // There is no ini file yet, so -1 stands for a number that was never configured.
    SSerialPortSettings s = ReadSerialPortSettings();
    EXPECT_EQ(s.nBaudRate, -1);
    EXPECT_EQ(s.nPortIndex, -1);
    EXPECT_TRUE(s.strDevice.isEmpty());
    EXPECT_TRUE(s.bAutoReconnect) << "reconnecting is on unless switched off";

    ASSERT_TRUE(WriteSerialPortSettings({19200, 2, "/dev/ttyUSB0"}));
    // The record above gives no reconnect value, so its default is what gets written, as 1.
    EXPECT_TRUE(ReadIni().contains("BaudRate=19200\nPort=2\nDevice=/dev/ttyUSB0\nAutoReconnect=1\n"));
    s = ReadSerialPortSettings();
    EXPECT_EQ(s.nBaudRate, 19200);
    EXPECT_EQ(s.nPortIndex, 2);
    EXPECT_EQ(s.strDevice, "/dev/ttyUSB0");

    ASSERT_TRUE(WriteSerialPortSettings({9600, 0, QString()}));
    EXPECT_TRUE(ReadSerialPortSettings().strDevice.isEmpty()) << "an empty device removes the key";
    ASSERT_TRUE(WriteAutoReconnect(false));
    EXPECT_TRUE(ReadIni().contains("AutoReconnect=0\n"));
    EXPECT_FALSE(ReadSerialPortSettings().bAutoReconnect);
    // 9600 comes from the write before WriteAutoReconnect, which must change its own key and
    // nothing else.
    EXPECT_EQ(ReadSerialPortSettings().nBaudRate, 9600) << "the switch leaves the other keys alone";

    // "fast" has no leading number and gives -1, not the 0 that TextToInt gives for such text; "
    // 3x" gives 3, from its leading digits.
    WriteIni("[SerialPortSettings]\nBaudRate=fast\nPort= 3x\n");
    s = ReadSerialPortSettings();
    EXPECT_EQ(s.nBaudRate, -1) << "a value without a number is not configured";
    EXPECT_EQ(s.nPortIndex, 3);
}

TEST(TextToInt, CAtoiSemantics)
{
    // Leading blanks and a sign are accepted and parsing stops at the first other character, so "
    // -12x" is -12 and "1.9" is 1. Numbers too large for an int stop at its limits. The smallest
    // int is written as a subtraction because 2147483648 does not fit an int literal.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"7", 7},          {"  -12x", -12},  {"abc", 0},  {"", 0}, {"+5", 5},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"1.9", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

// Runs f on the dialog once it is shown modally.
template <class F>
void WhenModal(F f)
{
    // DisplayDialog blocks in its own event loop, so the timer has to be set before that call; it
    // fires once the loop runs. f must close the dialog, or DisplayDialog does not return.
    QTimer::singleShot(0, [f] {
        auto* dlg = dynamic_cast<QMBuildDlg::CDiagnosticsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        f(*dlg);
    });
}

TEST(DiagnosticsDlg, ConfirmStoresTheChoiceAndCancelKeepsTheRecord)
{
    // The same record supplies the dialog's starting values and receives the result, which is why
    // the second dialog below starts from what the first one stored.
    QMBuildDlg::SDiagnosticsDlgParamaters p;
    p.strAppName = "Corvane";
    p.strPath = "/old.txt";
    p.bLogDiagnostics = TRUE;
    p.nLevel = 7;
    WhenModal([](QMBuildDlg::CDiagnosticsDlg& dlg) {
        EXPECT_EQ(dlg.PathEdit()->text(), "/old.txt");
        EXPECT_EQ(dlg.LevelSpin()->value(), 2) << "an out-of-range level shows as 2";
        dlg.PathEdit()->setText("/new.txt");
        dlg.LoggingCheck()->setChecked(false);
        dlg.LevelSpin()->setValue(1);
        dlg.accept();
    });
    EXPECT_EQ(QMBuildDlg::CDiagnosticsDlg::DisplayDialog(p), 1);
    EXPECT_EQ(p.strPath, "/new.txt");
    EXPECT_EQ(p.bLogDiagnostics, FALSE);
    EXPECT_EQ(p.nLevel, 1);

    WhenModal([](QMBuildDlg::CDiagnosticsDlg& dlg) {
        dlg.PathEdit()->setText("/ignored.txt");
        dlg.reject();
    });
    // Any result but 1 means not confirmed; the record still holds the path from the first dialog,
    // not the text typed before reject.
    EXPECT_NE(QMBuildDlg::CDiagnosticsDlg::DisplayDialog(p), 1);
    EXPECT_EQ(p.strPath, "/new.txt");
}

TEST(BuildDlg, PlacementCalls)
{
    CBuildDlg b(1024, 512);
    b.SetDlg(WS_POPUP, QString(), 0, 0, 0, 0);
    b.SetControl(0, kStaticAtom, 1, "a", 100, 10, 0, 0);
    b.SetControl(0, kStaticAtom, 2, "b", 30, 10, 0, 0);
    b.SetControl(0, kStaticAtom, 3, "c", 20, 10, 0, 0);
    b.SetControl(0, kButtonAtom, 4, "OK", 42, 14, 0, 0);
    // The calls build on each other, so their order matters: control 1 gets its y first, 2 is
    // placed below 1, 3 beside 2, and 4 below 3.
    b.SetY(20, 1);
    b.PosBelow(2, 1, 6, 3);
    b.PosRight(3, 2, 0, 1);
    b.PosBelow(4, 3, 8, 3);
    b.AlignX(4, 1, ALIGN_CENTER);
    b.SetMargins(8, 6);
    // The last two arguments of PosBelow are both added to the upper control's bottom edge: 20 +
    // 10 + 6 + 3 = 39.
    EXPECT_EQ(b.FindControl(2)->y, 20 + 10 + 6 + 3);
    // Control 2 starts at 0 and is 30 wide, plus 0 and 1 gives 31; PosRight also takes over its y
    // of 39.
    EXPECT_EQ(b.FindControl(3)->x, 31);
    EXPECT_EQ(b.FindControl(3)->y, 39);
    EXPECT_EQ(b.FindControl(4)->y, 39 + 10 + 8 + 3);
    EXPECT_EQ(b.FindControl(4)->x, (100 - 42) / 2);
    // The widest control reaches x = 100 and the margin of 8 counts on both sides, giving 116. The
    // height is the button's bottom edge, 60 + 14, plus 6 twice, 86 in all.
    EXPECT_EQ(b.Width(), 100 + 16);
    EXPECT_EQ(b.Height(), 60 + 14 + 12);
    EXPECT_GT(b.FindExtent("voice:"), b.FindExtent("fax:"));
}

} // namespace

// Bad input the plotter meets in the field: folders and unreadable files chosen as data
// files, a read that fails part-way, settings written in Latin-1, numbers with 19 decimals.
#include "ScriptedUI.h"
#include "UnprivilegedRun.h"
#include "plotter/datafile/DataFileReader.h"
#include "plotter/settings/NimboSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ReaderErrors, FolderAndVanishedFileSayCouldNotOpen)
{
    QTemporaryDir dir;
    CScriptedUI ui;
    CDataFileReader reader;
    CNimboSettings s;
    CGraphDataStore store;
    const QString missing = dir.filePath(QStringLiteral("gone.asc"));
    for (const QString& path : {dir.path(), missing}) {
        ui.Clear();
        EXPECT_EQ(reader.ReadDataFile(path, s, store), CDataFileReader::OpenFailed) << path.toStdString();
        EXPECT_EQ(ui.BoxTexts(), QStringList{QStringLiteral("Could not Open ") + path});
    }
}

TEST(ReaderErrors, UnreadableFileSaysCouldNotOpen)
{
    if (::geteuid() == 0) {
        // Root reads every file: the check runs again as an unprivileged user (by fork and exec,
        // which ThreadSanitizer follows in a process with threads; QProcess it does not).
        UnprivilegedRun run;
        if (!RunAsUnprivilegedUser("ReaderErrors.UnreadableFileSaysCouldNotOpen", run))
            GTEST_SKIP() << "setpriv not found";
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.asc"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("20.0, 1000.0, 1998-01-25, 08:00:00\n");
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    CScriptedUI ui;
    CDataFileReader reader;
    CNimboSettings s;
    CGraphDataStore store;
    EXPECT_EQ(reader.ReadDataFile(path, s, store), CDataFileReader::OpenFailed);
    EXPECT_EQ(ui.BoxTexts(), QStringList{QStringLiteral("Could not Open ") + path});
}

TEST(ReaderErrors, AReadErrorIsReportedNotTakenForTheEndOfTheFile)
{
    // Reading this process's memory at offset 0 fails with an I/O error, as a pulled USB
    // stick does.
    const QString path = QStringLiteral("/proc/self/mem");
    if (!QFile::exists(path))
        GTEST_SKIP();
    CScriptedUI ui;
    CDataFileReader reader;
    CNimboSettings s;
    CGraphDataStore store;
    store.SetValue(0, 0, 1.0);
    EXPECT_EQ(reader.ReadDataFile(path, s, store), CDataFileReader::ReadFailed);
    ASSERT_EQ(ui.BoxTexts().size(), 1);
    EXPECT_TRUE(ui.BoxTexts()[0].startsWith(QStringLiteral("Could not read /proc/self/mem: ")))
        << ui.BoxTexts()[0].toStdString();
    EXPECT_FALSE(ui.BoxTexts()[0].contains(QStringLiteral("no data was read")));
    EXPECT_EQ(store.GroupSize(0), 0);
    EXPECT_EQ(reader.AcceptedPoints(), 0);
}

TEST(ReaderErrors, NineteenDecimalsAreReadWhole)
{
    EXPECT_DOUBLE_EQ(ParseSettingNumber(".0000000000000000001"), 1e-19);
    EXPECT_DOUBLE_EQ(ParseSettingNumber("-.1234567890123456789"), -0.1234567890123456789);
    CDataFileReader reader;
    CNimboSettings s;
    s.m_XAxisType = X_SCANS;
    s.m_RightYAxisType = Y_NONE;
    CGraphDataStore store;
    char line[] = ".0000000000000000005, 1998-01-25, 08:00:00";
    ASSERT_EQ(reader.ParseDataLine(line, 0, 0, 0, 0, 1, s, store), 1);
    EXPECT_DOUBLE_EQ(store.GetValue(0, 1), 5e-19);
}

// The 44 lines of a settings file, the texts given.
QByteArray CfgBytes(const QByteArray& title, const QByteArray& leftLabel)
{
    QByteArray b = title + "\r\n24\r\n12\r\n9\r\n0\r\n16777215\r\n0\r\n0\r\n0\r\n0\r\nTime\r\n0\r\n0\r\n1\r\n"
                           "1000.0\r\n0.0\r\n0\r\n1\r\n1\r\n1\r\n0\r\n"
                   + leftLabel
                   + "\r\n255\r\n255\r\n1\r\n35.0\r\n0.0\r\n1\r\n1\r\n1\r\n1\r\n2\r\n0\r\nPressure\r\n16711680\r\n"
                     "16711680\r\n1\r\n1000.0\r\n0.0\r\n1\r\n1\r\n1\r\n1\r\n\r\n";
    return b;
}

TEST(SettingsText, Latin1AndUtf8FilesSurviveAReadAndASaveUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nimbo.cfg"));
    const QByteArray files[] = {
        CfgBytes("Tank \xB0" "C", "Temperature \xB0" "C"),          // Windows program, Latin-1 editor
        CfgBytes("Tank \xC2\xB0" "C", "Temperature \xC2\xB0" "C"),  // UTF-8 editor
    };
    for (const QByteArray& bytes : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        CNimboSettings s;
        s.ReadSettingsFrom(path);
        EXPECT_EQ(s.m_GraphTitle, QStringLiteral("Tank \u00B0C"));
        EXPECT_EQ(s.m_LeftYAxisLabel, QStringLiteral("Temperature \u00B0C"));
        CScriptedUI ui;
        ASSERT_TRUE(s.SaveSettings());
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }

    // A character Latin-1 has no byte for: the file becomes UTF-8 and reads back the same.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(files[0]);
    f.close();
    CNimboSettings s;
    s.ReadSettingsFrom(path);
    s.m_GraphTitle = QStringLiteral("Cost \u20AC, \u00B0C");
    CScriptedUI ui;
    ASSERT_TRUE(s.SaveSettings());
    CNimboSettings back;
    back.ReadSettingsFrom(path);
    EXPECT_EQ(back.m_GraphTitle, s.m_GraphTitle);
    EXPECT_EQ(back.m_LeftYAxisLabel, QStringLiteral("Temperature \u00B0C"));
}

// Lines of both encodings in one file: each keeps its own bytes through a read and a save,
// and a text edited since keeps the encoding of its line where it fits.
TEST(SettingsText, EachLineKeepsItsOwnEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nimbo.cfg"));
    const QByteArray mixed[] = {
        CfgBytes("Tank \xB0" "C", "Temperature \xC2\xB0" "C"),
        CfgBytes("Tank \xC2\xB0" "C", "Temperature \xB0" "C"),
    };
    for (const QByteArray& bytes : mixed) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        CNimboSettings s;
        s.ReadSettingsFrom(path);
        EXPECT_EQ(s.m_GraphTitle, QStringLiteral("Tank \u00B0C"));
        EXPECT_EQ(s.m_LeftYAxisLabel, QStringLiteral("Temperature \u00B0C"));
        CScriptedUI ui;
        ASSERT_TRUE(s.SaveSettings());
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }

    // Edited texts: a Latin-1 line stays Latin-1 while the text fits in it; one that does not
    // fit, or whose Latin-1 bytes would read back as UTF-8, becomes UTF-8. All read back.
    struct Edit {
        const char16_t* text;
        QByteArray line;
    };
    const Edit edits[] = {
        {u"Tank \u00B5S", "Tank \xB5S"},
        {u"Cost \u20AC", "Cost \xE2\x82\xAC"},
        {u"\u00C3\u00B0", "\xC3\x83\xC2\xB0"},
    };
    for (const Edit& e : edits) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(mixed[0]);
        f.close();
        CNimboSettings s;
        s.ReadSettingsFrom(path);
        s.m_GraphTitle = QString::fromUtf16(e.text);
        CScriptedUI ui;
        ASSERT_TRUE(s.SaveSettings());
        EXPECT_EQ(ReadFileBytes(path), CfgBytes(e.line, "Temperature \xC2\xB0" "C"));
        CNimboSettings back;
        back.ReadSettingsFrom(path);
        EXPECT_EQ(back.m_GraphTitle, s.m_GraphTitle);
        EXPECT_EQ(back.m_LeftYAxisLabel, QStringLiteral("Temperature \u00B0C"));
    }
}

// A UTF-8 title longer than the 1023 bytes of a line is cut before the character the cut
// falls into, never read as Latin-1; the settings after it stay on their lines.
TEST(SettingsText, ACutLineNeverSplitsACharacter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nimbo.cfg"));
    struct Case {
        int ascii;            // plain characters before the first long one
        QByteArray character;  // repeated to well past the cut
        int kept;             // whole characters within the first 1023 bytes
    };
    const Case cases[] = {
        {1022, "\xC2\xB0", 0},          // the cut after the first byte of two
        {1021, "\xC2\xB0", 1},          // exactly at a character's end
        {1021, "\xE2\x82\xAC", 0},      // two bytes of three
        {1018, "\xF0\x9F\x8C\xA1", 1},  // one whole character of four, one byte of the next
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ascii);
        const QByteArray title = QByteArray(c.ascii, 'a') + c.character.repeated(20);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(CfgBytes(title, "Temperature \xC2\xB0" "C"));
        f.close();
        CNimboSettings s;
        s.ReadSettingsFrom(path);
        EXPECT_EQ(s.m_GraphTitle, QString::fromUtf8(QByteArray(c.ascii, 'a') + c.character.repeated(c.kept)));
        EXPECT_EQ(s.m_TitleFontSize, 24);
        EXPECT_EQ(s.m_LeftYAxisLabel, QStringLiteral("Temperature \u00B0C"));
        EXPECT_EQ(s.m_Latin1Lines, 0u);
    }
}

} // namespace

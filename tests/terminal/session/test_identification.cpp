#include "terminal/session/Identification.h"

#include "ScriptedUI.h"
#include "common/WinMessage.h"
#include "support/CorvaneSettings.h"
#include "terminal/reply/CommandParserXML.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

namespace {
// Counts the times the identification found a command file for the panel to load.
struct PanelRecorder {
    int loads = 0;
};

struct IdentificationFixture : ::testing::Test {
    QTemporaryDir dir;
    CScriptedUI ui;
    PanelRecorder panel;
    CIdentification id{[this] { return dir.path() + "/"; }, [this] { ++panel.loads; }};
    CCommandRequest request;
    CCommandParserXML parser;

    QTemporaryDir installed;  // a program folder that holds no command file

    void SetUp() override { id.SetProgramDirectory(installed.filePath("bin")); }
    void TearDown() override { CommandLineIdentity() = {}; }
    void Touch(const char* name) { QFile f(dir.filePath(name)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    // Parses reply as the answer to GetHD and runs the identification on it.
    void Answer(const std::string& reply)
    {
        parser.BeginExecutingCommand(&request);
        for (char c : reply)
            parser.ProcessCharacter(c);
        id.OnIdentification(TRUE, &parser);
        QCoreApplication::processEvents();
    }
};
} // namespace

TEST(CommandFileName, SeparatorsAndBlanksBecomeUnderscores)
{
    struct { const char* type; const char* version; const char* name; } cases[] = {
        {"A B", "2", "A_B_2_CommandSet.XML"},
        {"A", "", "A_CommandSet.XML"},
        {"A/B", "1", "A_B_1_CommandSet.XML"},
        {"C:\\x", "1 0", "C__x_1_0_CommandSet.XML"},
        {"QMX 64", "2", "QMX_64_2_CommandSet.XML"},
    };
    for (auto& c : cases)
        EXPECT_EQ(CIdentification::CommandFileName(c.type, c.version), QByteArray(c.name)) << c.type;
}

TEST_F(IdentificationFixture, ReplyFillsTheIdentityAndLoadsTheMatchingFile)
{
    Touch("QMX_64_2_CommandSet.XML");
    Answer("GetHD\r\n<HardwareData Version=\"2\" Extra=\"x\" SerialNumber=\"640123\" DeviceType=\"QMX 64\">"
           "<FirmwareVersion>3.12</FirmwareVersion><Other/></HardwareData>\r\n<Executed/>");
    EXPECT_STREQ(id.Identity().szDeviceType, "QMX 64");
    EXPECT_STREQ(id.Identity().szVersion, "2");
    EXPECT_STREQ(id.Identity().szSerialNumber, "640123");
    EXPECT_STREQ(id.GetFirmwareVersion(), "3.12");
    EXPECT_EQ(QString(id.GetCommandFilePath()), dir.filePath("QMX_64_2_CommandSet.XML"));
    EXPECT_EQ(panel.loads, 1);
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(IdentificationFixture, MissingFileIsReportedAndThePanelIsNotTold)
{
    Answer("<HardwareData DeviceType=\"QMX 64\" Version=\"9\"><FirmwareVersion>1</FirmwareVersion></HardwareData>");
    EXPECT_EQ(ui.BoxTexts(), QStringList{"Failed to find command file:\n\n\t" + dir.filePath("QMX_64_9_CommandSet.XML") + "."});
    EXPECT_EQ(panel.loads, 0);
}

// The start directory first, then next to the program (a build tree's bin), then the data
// directory of an installed package; the box only when no place holds the file.
TEST_F(IdentificationFixture, CommandFileFromTheStartDirectoryThenNextToTheProgramThenTheDataDirectory)
{
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    const QString data = prefix.filePath("share/corvane-nimbodev");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(data));
    id.SetProgramDirectory(bin);
    const QString name = "QMX_64_2_CommandSet.XML";
    auto touch = [](const QString& path) { QFile f(path); return f.open(QIODevice::WriteOnly); };
    const std::string reply = "<HardwareData DeviceType=\"QMX 64\" Version=\"2\"><FirmwareVersion>3.12</FirmwareVersion></HardwareData>";

    Answer(reply);  // no place holds it
    EXPECT_EQ(ui.BoxTexts(), QStringList{"Failed to find command file:\n\n\t" + dir.filePath(name) + "."});
    EXPECT_EQ(panel.loads, 0);

    struct Step {
        const char* what;
        QString place;  // where the file is put before the answer
    } steps[] = {
        {"installed data directory", data},
        {"next to the program", bin},
        {"the start directory", dir.path()},
    };
    int loads = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ui.Clear();
        ASSERT_TRUE(touch(step.place + "/" + name));
        Answer(reply);
        EXPECT_EQ(QString(id.GetCommandFilePath()), step.place + "/" + name);
        EXPECT_EQ(panel.loads, ++loads);
        EXPECT_TRUE(ui.BoxTexts().isEmpty());
    }
}

TEST_F(IdentificationFixture, LongFirmwareIsCutAndNestedReplyIdentifiesNothing)
{
    Answer("<HardwareData DeviceType=\"X\"><FirmwareVersion>" + std::string(300, 'f') + "</FirmwareVersion></HardwareData>");
    EXPECT_EQ(std::string(id.GetFirmwareVersion()), std::string(127, 'f'));

    ui.Clear();
    Answer("<Reply><HardwareData DeviceType=\"Y\"/></Reply>");
    EXPECT_STREQ(id.Identity().szDeviceType, "");  // cleared, and nothing found at the top
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(IdentificationFixture, CommandLineIdentityIsUsedSilentlyWhenTheInstrumentFails)
{
    CommandLineIdentity() = {"X", "", "7"};
    id.OnIdentification(FALSE, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.loads, 0);  // no file yet: silent
    EXPECT_TRUE(ui.BoxTexts().isEmpty());

    Touch("X_CommandSet.XML");
    id.OnIdentification(FALSE, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.loads, 1);
    EXPECT_STREQ(id.GetFirmwareVersion(), "7");

    // Without a device type the previous path is tested again and reused.
    CommandLineIdentity() = {};
    id.OnIdentification(FALSE, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.loads, 2);
    EXPECT_EQ(QString(id.GetCommandFilePath()), dir.filePath("X_CommandSet.XML"));
}

TEST_F(IdentificationFixture, FileDifferingOnlyInLetterCaseIsTakenWhenItIsTheOnlyOne)
{
    const std::string reply = "<HardwareData DeviceType=\"QMX 64\" Version=\"2\"><FirmwareVersion>1</FirmwareVersion></HardwareData>";
    Touch("qmx_64_2_commandset.xml");
    Answer(reply);
    EXPECT_EQ(QString(id.GetCommandFilePath()), dir.filePath("qmx_64_2_commandset.xml"));
    EXPECT_EQ(panel.loads, 1);
    EXPECT_TRUE(ui.BoxTexts().isEmpty());

    // Two candidates: neither is preferred, so the exact name is the one that is missing.
    Touch("QMX_64_2_CommandSet.xml");
    Answer(reply);
    EXPECT_EQ(QString(id.GetCommandFilePath()), dir.filePath("QMX_64_2_CommandSet.XML"));
    EXPECT_EQ(panel.loads, 1);
    EXPECT_EQ(ui.BoxTexts().size(), 1);

    // The exact name wins over any other.
    Touch("QMX_64_2_CommandSet.XML");
    Answer(reply);
    EXPECT_EQ(QString(id.GetCommandFilePath()), dir.filePath("QMX_64_2_CommandSet.XML"));
    EXPECT_EQ(panel.loads, 2);
}

TEST(CommandFilePath, LimitCountsCharactersNotBytes)
{
    // A start directory with non-ASCII letters: 200 characters, 400 bytes.
    QTemporaryDir base;
    QString folder = base.path();
    while (folder.size() < 199)  // folders of 40 letters: a name has its own limit
        folder += "/" + QString(std::min<qsizetype>(40, 199 - folder.size() - 1), QChar(0x0436));
    folder += "/";
    ASSERT_EQ(folder.size(), 200);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(folder + "QMX_64_2_CommandSet.XML");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    CIdentification id{[&] { return folder; }};
    std::strcpy(id.Identity().szDeviceType, "QMX 64");
    std::strcpy(id.Identity().szVersion, "2");
    EXPECT_TRUE(id.SelectCommandFile());
    EXPECT_EQ(QFile::decodeName(id.GetCommandFilePath()), f.fileName());

    // Past 259 characters the path is cut, on a character boundary.
    std::strcpy(id.Identity().szDeviceType, std::string(100, 'D').c_str());
    EXPECT_FALSE(id.SelectCommandFile());
    const QString cut = QFile::decodeName(id.GetCommandFilePath());
    EXPECT_EQ(cut.size(), 259);
    EXPECT_EQ(cut, (folder + QString(100, 'D') + "_2_CommandSet.XML").left(259));
}

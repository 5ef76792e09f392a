// corvane-upload from the outside, against the simulator: exit codes, the file, signals, and
// the paths that depend on permissions, as an unprivileged user too.
#include "UploadTestSupport.h"
#include "ChildProcess.h"
#include "terminal/serial/SerialDevice.h"
#include "SerialTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ToolFixture : ::testing::Test {
    QTemporaryDir dir;
    std::string memory;
    std::unique_ptr<CSimulator> sim;
    CChildProcess tool;

    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(Bin("qmx64-sim")).isExecutable() && QFileInfo(Bin("corvane-upload")).isExecutable())
            << "qmx64-sim or corvane-upload is not built";
        for (int i = 0; i < 3000; ++i)
            memory += static_cast<char>((i * 131 + i / 256) & 0xFF);
        QFile f(dir.filePath("memory.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(memory.data(), static_cast<qint64>(memory.size()));
    }
    void StartSim(const QStringList& faults = {})
    {
        sim = std::make_unique<CSimulator>(QStringList{"--memory", dir.filePath("memory.bin")} + faults);
        ASSERT_TRUE(sim->Started());
    }
    // Runs the tool (as nobody when asked) and waits for it.
    int Run(const QStringList& args, bool unprivileged = false)
    {
        Start(args, unprivileged);
        EXPECT_TRUE(tool.WaitForFinished(6 * kBoundMs));
        return tool.ExitCode();
    }
    void Start(const QStringList& args, bool unprivileged = false)
    {
        if (unprivileged)
            ASSERT_TRUE(tool.Start(QStringLiteral("setpriv"),
                                   QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", Bin("corvane-upload")} + args));
        else
            ASSERT_TRUE(tool.Start(Bin("corvane-upload"), args));
    }
    QString Err() { return QString::fromLocal8Bit(tool.Errors()); }
};

TEST_F(ToolFixture, UploadsTheMemoryByteExact)
{
    StartSim();
    const QString out = dir.filePath("all.XML");
    EXPECT_EQ(Run({"--device", sim->Path(), "--block-size", "1000", out}), 0) << Err().toStdString();
    const std::string text = ReadAll(out);
    EXPECT_TRUE(WellFormed(text));
    EXPECT_TRUE(HexToBytes(RawSection(text)) == memory);

    const QString part = dir.filePath("part.XML");
    EXPECT_EQ(Run({"--device", sim->Path(), "--format", "text", "--first", "100", "--count", "50", part}), 0);
    EXPECT_TRUE(HexToBytes(RawSection(ReadAll(part))) == memory.substr(100, 50));
}

TEST_F(ToolFixture, UsageAndDeviceErrorsExitTwo)
{
    const QStringList bad[] = {
        {},
        {"--device", "/dev/null"},                                    // no OUT
        {"--device", "/dev/null", "--format", "hex", "o.XML"},
        {"--device", "/dev/null", "--first", "5", "o.XML"},           // no count
        {"--device", "/dev/null", "--all", "--first", "0", "--count", "5", "o.XML"},
        {"--device", "/dev/null", "--block-size", "10", "o.XML"},     // below the minimum
        {"--device", "/dev/null", "--bogus", "o.XML"},
    };
    for (const QStringList& args : bad)
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
    EXPECT_EQ(Run({"--device", dir.filePath("no-such-device"), dir.filePath("o.XML")}), 2);
    EXPECT_TRUE(Err().contains(QStringLiteral("cannot open")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("o.XML")));
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(tool.Output()).startsWith(QStringLiteral("corvane-upload ")));
}

TEST_F(ToolFixture, APortInUseExitsTwoWithTheReason)
{
    StartSim();
    // Held as Corvane holds a connected port.
    CSerialDevice corvane;
    ASSERT_EQ(corvane.Open(sim->Path().toStdString()), 0);
    const QString out = dir.filePath("busy.XML");
    EXPECT_EQ(Run({"--device", sim->Path(), out}), 2);
    const QString err = Err();
    EXPECT_TRUE(err.contains(QStringLiteral("Device or resource busy"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("QWidget"))) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(ToolFixture, SigtermAbortsAndLeavesAWellFormedFile)
{
    const QString log = dir.filePath("received.log");
    StartSim({"--stall-in-block", "2", "--log", log});
    const QString out = dir.filePath("stop.XML");
    Start({"--device", sim->Path(), "--block-size", "1000", out});
    // The first block is in the file once its data line appears.
    auto firstBlockWritten = [&] {
        const std::string text = ReadAll(out);
        const size_t raw = text.find("<InstrumentRawData>\r\n");
        return raw != std::string::npos && text.size() - raw >= 2000;
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstBlockWritten(), kBoundMs);
    ::kill(tool.Pid(), SIGTERM);
    ASSERT_TRUE(tool.WaitForFinished(3 * kBoundMs));
    EXPECT_EQ(tool.ExitCode(), 1) << Err().toStdString();
    const std::string text = ReadAll(out);
    EXPECT_TRUE(WellFormed(text));
    EXPECT_EQ(HexToBytes(RawSection(text)).size(), 1000u);
    EXPECT_TRUE(HexToBytes(RawSection(text)) == memory.substr(0, 1000));
    // The instrument still streaming the block is told to stop: after the block's request
    // come the abort's line end and "Stop", each after an Escape (which drops nothing here).
    const QStringList lines = QString::fromStdString(ReadAll(log)).split('\n');
    const qsizetype block = lines.lastIndexOf(QRegularExpression("uploadData:.*"));
    ASSERT_GE(block, 0) << ReadAll(log);
    EXPECT_EQ(lines.mid(block + 1), (QStringList{"", "Stop", ""})) << ReadAll(log);
}

TEST_F(ToolFixture, NothingStoredExitsOneWithoutAFile)
{
    QFile::resize(dir.filePath("memory.bin"), 0);
    StartSim();
    EXPECT_EQ(Run({"--device", sim->Path(), dir.filePath("none.XML")}), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.XML")));
}

// An instrument that never answers GetCD: the upload ends before the data, and the summary
// still names what was asked for.
TEST_F(ToolFixture, NoConfigurationReplyNamesTheRequestedBytes)
{
    StartSim({"--no-cd-reply"});
    const QString out = dir.filePath("nocd.XML");
    EXPECT_EQ(Run({"--device", sim->Path(), "--first", "100", "--count", "250", out}), 1);
    const QString err = Err();
    EXPECT_TRUE(err.contains("the upload ended early: 0 of 250 bytes in " + out)) << err.toStdString();
    EXPECT_TRUE(WellFormed(ReadAll(out)));
}

// A full disk: the upload is not reported as done.
TEST_F(ToolFixture, AFullDiskExitsOneWithTheReason)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    StartSim();
    EXPECT_EQ(Run({"--device", sim->Path(), QStringLiteral("/dev/full")}), 1);
    EXPECT_TRUE(Err().contains("ended early")) << Err().toStdString();
}

TEST_F(ToolFixture, AsAnUnprivilegedUser)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv";
    StartSim();
    const QByteArray pty = sim->Path().toLocal8Bit();
    // The device as created: not the user's to open.
    ::chmod(pty.constData(), 0600);
    const QString open = dir.filePath("open");
    QDir().mkpath(open);
    ::chmod(QFileInfo(dir.path()).absoluteFilePath().toLocal8Bit().constData(), 0755);
    ::chmod(open.toLocal8Bit().constData(), 0777);
    EXPECT_EQ(Run({"--device", sim->Path(), open + "/a.XML"}, true), 2);
    EXPECT_TRUE(Err().contains(QStringLiteral("cannot open")));

    // A device it may use, but a folder it may not write: the log line reaches standard error.
    ::chmod(pty.constData(), 0666);
    const QString closed = dir.filePath("closed");
    QDir().mkpath(closed);
    ::chmod(closed.toLocal8Bit().constData(), 0755);
    EXPECT_EQ(Run({"--device", sim->Path(), closed + "/a.XML"}, true), 1);
    EXPECT_TRUE(Err().contains(QStringLiteral("CUploadThread::ThreadFunction - failed to initialize the data file.")));

    // Both allowed: the whole memory. (A fresh simulator: the link leaves the pseudo-terminal
    // in exclusive mode, and the simulator's own open end keeps it so.)
    StartSim();
    ::chmod(sim->Path().toLocal8Bit().constData(), 0666);
    EXPECT_EQ(Run({"--device", sim->Path(), open + "/a.XML"}, true), 0) << Err().toStdString();
    EXPECT_TRUE(HexToBytes(RawSection(ReadAll(open + "/a.XML"))) == memory);
}

} // namespace

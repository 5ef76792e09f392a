#include "terminal/session/Capture.h"

#include "ManualClock.h"
#include "ScriptedUI.h"
#include "SerialTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>

namespace {
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct CaptureFixture : ::testing::Test {
    QTemporaryDir dir;
    CScriptedUI ui;
    QString status;
    int displayOn = 0;
    CCapture capture{[this](const QString& s) { status = s; }, [this] { ++displayOn; }};
    QString path() const { return dir.filePath("session.cap"); }
};
} // namespace

TEST_F(CaptureFixture, DefaultNameComesFromTheLocalTimeInTheProfileFolder)
{
    CManualClock clock;
    clock.SetLocal(QDateTime(QDate(2010, 1, 5), QTime(9, 3, 7)));
    qputenv("USERPROFILE", "/home/tech");
    EXPECT_EQ(CCapture::DefaultCapturePath(), "/home/tech/20100105T090307_capture.cap");
    qunsetenv("USERPROFILE");

    ui.QueueFile(std::nullopt);  // cancelled: nothing changes
    EXPECT_FALSE(capture.BeginCapture(CCapture::Capturing));
    EXPECT_EQ(capture.GetState(), CCapture::Off);
    ASSERT_EQ(ui.FileRequests().size(), 1u);
    EXPECT_TRUE(ui.FileRequests()[0].save);
    EXPECT_EQ(ui.FileRequests()[0].defaultSuffix, "cap");
}

TEST_F(CaptureFixture, WritesFullBlocksWhileCapturingAndTheRestAtTheEnd)
{
    ui.QueueFile(path());
    ASSERT_TRUE(capture.BeginCapture(CCapture::Capturing));
    EXPECT_EQ(status, "Capturing to session.cap.");
    QByteArray sent;
    for (int i = 0; i < 1000; ++i) {
        const char c = static_cast<char>(i * 7);  // every byte value, CR and LF included
        sent += c;
        capture.AddCaptureChar(c);
    }
    EXPECT_EQ(ReadAll(path()), sent.left(512));  // one block written, 488 bytes waiting
    capture.OnCapture();                          // ends it
    EXPECT_EQ(capture.GetState(), CCapture::Off);
    EXPECT_EQ(ReadAll(path()), sent);
    EXPECT_EQ(status, "");
    EXPECT_EQ(displayOn, 1);
    capture.AddCaptureChar('x');                  // after the end: not written
    EXPECT_EQ(ReadAll(path()), sent);
}

TEST_F(CaptureFixture, EndingAtOnceLeavesAnEmptyFile)
{
    ui.QueueFile(path());
    capture.OnCapture();
    EXPECT_EQ(capture.GetState(), CCapture::Capturing);
    capture.OnCapture();
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(ReadAll(path()), QByteArray());
}

TEST_F(CaptureFixture, UnwritablePathsAreRefusedWithTheMessage)
{
    const QString tooLong = dir.path() + "/" + QString(260, 'a') + ".cap";
    for (const QString& bad : {tooLong, dir.filePath("no/such/folder/x.cap")}) {
        ui.Clear();
        ui.QueueFile(bad);
        EXPECT_FALSE(capture.BeginCapture(CCapture::Capturing));
        EXPECT_EQ(capture.GetState(), CCapture::Off);
        EXPECT_EQ(ui.BoxTexts(), QStringList{"Failed to initialize the archive for capture."});
    }
}

TEST_F(CaptureFixture, FolderWithNonAsciiLettersIsNoShorterLimit)
{
    // 250 characters in all, more than 260 bytes (folders of 40 letters: a name has its own limit).
    QString folder = dir.path();
    while (folder.size() < 230)
        folder += "/" + QString(std::min<qsizetype>(40, 230 - folder.size() - 1), QChar(0x00E9));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/session_" + QString(250 - folder.size() - 13, QChar(0x00FC)) + ".cap";
    ASSERT_EQ(file.size(), 250);
    ui.QueueFile(file);
    ASSERT_TRUE(capture.BeginCapture(CCapture::Capturing));
    capture.AddCaptureChar('q');
    capture.EndCapture();
    EXPECT_EQ(ReadAll(file), QByteArray("q"));
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(CaptureFixture, ReadOnlyFolderIsRefusedForAnOrdinaryUser)
{
    const QString folder = dir.filePath("readonly");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    const bool ordinary = ::geteuid() != 0;  // root writes anywhere
    ui.QueueFile(folder + "/x.cap");
    EXPECT_EQ(capture.BeginCapture(CCapture::Capturing), ordinary ? FALSE : TRUE);
    EXPECT_EQ(ui.BoxTexts(), ordinary ? QStringList{"Failed to initialize the archive for capture."} : QStringList{});
    if (capture.GetState() != CCapture::Off)
        capture.EndCapture();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The suite may run as root, which is let past file permissions: the tests that create files
// run again as an ordinary user.
TEST(UnprivilegedUser, FileTestsPassAsAnOrdinaryUser)
{
    UnprivilegedRun run;
    if (!RunAsUnprivilegedUser("CaptureFixture.*:IdentificationFixture.*:CommandFilePath.*", run))
        GTEST_SKIP() << "not running as root, or no setpriv: the tests above ran as this user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
    // A simulator or file that user cannot reach shows as skipped tests, not failed ones.
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

// The reader keeps appending while the GUI ends the capture: the file must hold, in order and
// without a gap, at least every byte appended before the end began, and nothing after.
TEST_F(CaptureFixture, EndWhileBytesArriveLosesNothingAndWritesNothingLate)
{
    ui.QueueFile(path());
    ASSERT_TRUE(capture.BeginCapture(CCapture::Capturing));
    std::atomic<int> appended{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        for (int i = 0; !stop; ++i) {
            capture.AddCaptureChar(static_cast<char>(i % 251));
            appended = i + 1;
        }
    });
    while (appended < 5000)
        std::this_thread::yield();
    const int beforeEnd = appended.load();
    capture.EndCapture();
    const QByteArray atEnd = ReadAll(path());
    while (appended < beforeEnd + 5000)
        std::this_thread::yield();
    stop = true;
    reader.join();

    EXPECT_EQ(ReadAll(path()), atEnd);  // nothing written after the end
    ASSERT_GE(atEnd.size(), beforeEnd);
    for (int i = 0; i < atEnd.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(atEnd[i]), i % 251) << "at " << i;
}

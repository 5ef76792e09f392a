// Uploads from the simulated instrument over a pseudo-terminal: the worker, the command
// processor, the reply parser and the serial link as corvane-upload runs them.
#include "UploadTestSupport.h"
#include "SerialTestSupport.h"
#include "support/Diagnostics.h"
#include "terminal/session/TerminalSession.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Runs whole uploads against a simulator that serves a memory image, then compares the hex data in
// the upload file with that image. A test goes through WriteMemory, Connect, Run and WaitEnd in
// that order, because each step uses what the one before it set up. The worker runs on its own
// thread, so what it reports is kept under a mutex or in atomics, and the file is read after
// WaitEnd. Simulator options spoil chosen blocks by number, and the log shows which offsets and
// sizes were requested.
class CRecordingStatus : public IUploadStatus {
public:
    void SetStatusText(int pane, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        if (pane == 0 && text.find("completed") != std::string::npos)
            ++m_progress;
        // Pane and text are joined, so "2:" stands for pane 2 set to an empty text.
        m_texts.push_back(std::to_string(pane) + ":" + text);
    }
    void StartBusy() override { ++busy; }
    void StopBusy() override { --busy; }
    int Progress() const
    {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    // Goes up and down with the start and stop calls, so 0 after an upload means that they
    // balanced.
    std::atomic<int> busy{0};

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
    int m_progress = 0;
};

// The session, counting the upload worker's ends.
struct CountingSession : CTerminalSession {
    std::atomic<int> finished{0};
    void PostCommandFinished() override
    {
        ++finished;
        // The base class must still get the call, as the override only adds the count.
        CTerminalSession::PostCommandFinished();
    }
    int FinishedCount() const { return finished.load(); }
};

struct SimUploadFixture : ::testing::Test {
    QTemporaryDir dir;
    QString out = dir.filePath("upload.XML");
    QString log = dir.filePath("log.txt");
    std::string memory;
    std::unique_ptr<CSimulator> sim;
    CUploadParameters parameters;
    CRecordingStatus status;
    std::unique_ptr<CountingSession> terminal;
    std::unique_ptr<CUploadThread> worker;
    int dialogs = 0;

    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(qEnvironmentVariable("QM_BIN_DIR") + "/qmx64-sim")) << "qmx64-sim is not built";
        QMUtility::CDiagnostics::Initialize(log.toLocal8Bit().constData(), 2, 0);
    }
    void TearDown() override
    {
        // The worker holds pointers into the terminal, and the terminal is connected to the
        // simulator's port, so they go in this order. The log is closed last, when none of them
        // can write to it any more.
        worker.reset();
        terminal.reset();
        sim.reset();
        QMUtility::CDiagnostics::Cleanup();
    }

    // The memory image: size bytes of every value, with "</Data>" runs in it.
    void WriteMemory(int size)
    {
        memory.clear();
        // As 37 is odd, 256 successive values of i give every byte value once, before each
        // fiftieth is replaced by the end tag: i = 7 would give 259 & 0xFF = 3. The last tag can
        // run past size, so the resize below trims it. Size 0 gives an empty file.
        for (int i = 0; static_cast<int>(memory.size()) < size; ++i)
            memory += (i % 50 == 7) ? std::string("</Data>") : std::string(1, static_cast<char>((i * 37) & 0xFF));
        memory.resize(static_cast<size_t>(size));
        QFile f(dir.filePath("memory.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(memory.data(), static_cast<qint64>(memory.size()));
    }

    // Starts the simulator on the memory image and the terminal on it; the options answer
    // with the given format and block size over all data (or refuse when start is false).
    void Connect(const QStringList& faults = {})
    {
        sim = std::make_unique<CSimulator>(QStringList{"--memory", dir.filePath("memory.bin")} + faults);
        ASSERT_TRUE(sim->Started());
        terminal = std::make_unique<CountingSession>();
        // Without identification and reconnecting, the upload is what these tests set off on the
        // link, and a device that vanishes is not sought again.
        terminal->SetIdentifyOnOpen(false);
        terminal->SetAutoReconnect(false);
        terminal->SetUploadParameters(&parameters);
        ASSERT_TRUE(terminal->Start());
        terminal->SetPort(0, 115200, sim->Path());
        terminal->Connect();
        // Run needs an open link, so the wait belongs here and not in the tests.
        QTRY_VERIFY_WITH_TIMEOUT(terminal->LinkOpen(), kBoundMs);
    }
    // A negative first selects all stored bytes. Otherwise count bytes are taken from first: 1000
    // and 1000 give the last byte 1999.
    void Run(int format, int blockSize, bool start = true, int first = -1, int count = 0)
    {
        const QByteArray path = out.toLocal8Bit();
        // The callback is called after Run may have returned, so path and the arguments are
        // captured by value; a reference to them would dangle.
        terminal->SetUploadOptions([=, this](CUploadParameters& p, int stored) {
            ++dialogs;
            p.m_nFormat = format;
            p.m_nBlockSize = blockSize;
            p.m_nFirstByte = first < 0 ? 0 : first;
            p.m_nLastByte = first < 0 ? stored - 1 : first + count - 1;
            p.SetFile(path.constData(), "upload.XML");
            return start;
        });
        // Replaces the worker of an earlier Run, so that one must have ended first. The request
        // belongs to the terminal's processor, which has to outlive the worker.
        worker = std::make_unique<CUploadThread>(&parameters, &terminal->Processor()->Request(), terminal.get(), &status);
        ASSERT_TRUE(worker->StartThread());
    }
    void WaitEnd() { QTRY_VERIFY_WITH_TIMEOUT(!worker->IsRunning(), 4 * kBoundMs); }
    // Both formats end up as hex digits in the file, so one decoding serves for either.
    std::string Uploaded() { return HexToBytes(RawSection(ReadAll(out))); }
    std::string Log() { return ReadAll(log); }
};

TEST_F(SimUploadFixture, FullBinaryAndTextUploadsEqualTheMemory)
{
    WriteMemory(5000);
    Connect();
    for (int format : {CUploadParameters::FORMAT_BINARY, CUploadParameters::FORMAT_TEXT}) {
        // The second pass reuses the session and the parameters, so the first pass's choices are
        // cleared.
        parameters.Initialize();
        Run(format, 2000);
        WaitEnd();
        const std::string text = ReadAll(out);
        EXPECT_TRUE(WellFormed(text)) << format;
        // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of raw bytes.
        EXPECT_TRUE(Uploaded() == memory) << format;
        EXPECT_TRUE(worker->AllUploaded());
        EXPECT_EQ(worker->BlockSize(), 1000);  // 2000, 2000, then the last 1000
        EXPECT_NE(text.find("<StatusData State=\"Idle\"><MemorySummary><Bytes>5000</Bytes>"), std::string::npos);
        EXPECT_NE(text.find("</StatusData><HardwareData "), std::string::npos);
        EXPECT_NE(text.find("</ConfigurationData></InstrumentState>\r\n<InstrumentRawData>"), std::string::npos);
        EXPECT_GT(status.Progress(), 0);
        EXPECT_EQ(status.busy.load(), 0);
        EXPECT_EQ(status.Texts().back(), "2:");
        EXPECT_EQ(terminal->CommandFlags().load(), 0);
    }
    EXPECT_EQ(terminal->FinishedCount(), 2);
}

TEST_F(SimUploadFixture, ByAddressRange)
{
    WriteMemory(3000);
    Connect();
    // The block size exceeds the range, so a single request covers it, logged as offset and byte
    // count.
    Run(CUploadParameters::FORMAT_BINARY, 100000, true, 1000, 1000);
    WaitEnd();
    EXPECT_TRUE(Uploaded() == memory.substr(1000, 1000));
    EXPECT_NE(Log().find("uploadData:1000,1000"), std::string::npos);
}

TEST_F(SimUploadFixture, ABadChecksumHalvesTheBlockAndTheUploadCompletes)
{
    WriteMemory(1200);
    Connect({"--corrupt-crc", "1"});
    Run(CUploadParameters::FORMAT_BINARY, 800);
    WaitEnd();
    EXPECT_TRUE(Uploaded() == memory);
    EXPECT_TRUE(worker->AllUploaded());
    // The first request, 0,800, fails and is repeated as 0,400. The size then stays at 400 and
    // three blocks make up the 1200 bytes; a return to 800 would show here.
    EXPECT_EQ(worker->BlockSize(), 400);
    const std::string log = Log();
    EXPECT_NE(log.find("uploadData:0,800"), std::string::npos);
    EXPECT_NE(log.find("uploadData:0,400"), std::string::npos);
}

// 64 halves to 32, which is not below the minimum of 32, so the retry is sent and three blocks of
// 32 give the 96 bytes.
TEST_F(SimUploadFixture, HalvingDownToExactlyTheMinimumStillRetries)
{
    WriteMemory(96);
    Connect({"--corrupt-crc", "1"});
    Run(CUploadParameters::FORMAT_BINARY, 64);
    WaitEnd();
    EXPECT_TRUE(Uploaded() == memory);
    EXPECT_TRUE(worker->AllUploaded());
    EXPECT_NE(Log().find("uploadData:0,32"), std::string::npos);
}

// Four failures in a row at offset 0 halve the size from 600 to 300, 150, 75 and, rounded down,
// 37, which is still above the minimum.
TEST_F(SimUploadFixture, OtherBadBlocksAreRetriedSmaller)
{
    WriteMemory(600);
    // A short payload, a reply without DataCRC, an <Error> reply (which only the time-out ends)
    // and a nine-digit DataCRC whose last eight digits are right.
    Connect({"--wrong-count", "1", "--missing-crc", "2", "--error-reply", "3", "--wide-crc", "4"});
    Run(CUploadParameters::FORMAT_BINARY, 600);
    WaitEnd();
    EXPECT_TRUE(Uploaded() == memory);
    EXPECT_TRUE(worker->AllUploaded());
    EXPECT_NE(Log().find("uploadData:0,37"), std::string::npos);
    // Sixteen blocks of 37 make 592 bytes and leave 8. The minimum limits halving, not a short
    // last block.
    EXPECT_EQ(worker->BlockSize(), 600 - 16 * 37) << "the last block is what is left";
}

TEST_F(SimUploadFixture, HalvingBelowTheMinimumStops)
{
    WriteMemory(300);
    Connect({"--corrupt-crc", "1,2"});
    Run(CUploadParameters::FORMAT_BINARY, 100);
    WaitEnd();
    const std::string text = ReadAll(out);
    EXPECT_TRUE(WellFormed(text));
    EXPECT_EQ(RawSection(text), "");
    EXPECT_FALSE(worker->AllUploaded());
    const std::string log = Log();
    EXPECT_NE(log.find("uploadData:0,100"), std::string::npos);
    EXPECT_NE(log.find("uploadData:0,50"), std::string::npos);
    // 50 would halve to 25, below 32, so the worker gives up before sending that request. The file
    // is still closed properly, with an empty raw section.
    EXPECT_EQ(log.find("uploadData:0,25"), std::string::npos);
    EXPECT_NE(log.find("Upload failed - too many retries - block size is less than minimum of 32."),
              std::string::npos);
}

TEST_F(SimUploadFixture, AbortMidBlockLeavesTheAcceptedBlocks)
{
    WriteMemory(4000);
    // The second block stalls, so the abort surely comes in the middle of it.
    Connect({"--stall-in-block", "2"});
    Run(CUploadParameters::FORMAT_BINARY, 1000);
    // Once the second request is in the log, the first block has been accepted, which fixes what
    // the file must hold after the abort.
    QTRY_VERIFY_WITH_TIMEOUT(Log().find("uploadData:1000,1000") != std::string::npos, kBoundMs);
    terminal->Abort();
    WaitEnd();
    const std::string text = ReadAll(out);
    EXPECT_TRUE(WellFormed(text)) << text;
    EXPECT_TRUE(Uploaded() == memory.substr(0, 1000));
    // Each of the two closing lines is 22 characters with its line break, 44 together.
    EXPECT_EQ(text.substr(text.size() - 44), "</InstrumentRawData>\r\n</QMXDataUploadFile>\r\n");
    EXPECT_FALSE(worker->AllUploaded());
}

TEST_F(SimUploadFixture, AStalledBlockTimesOutAndIsRetried)
{
    WriteMemory(2000);
    Connect({"--stall-in-block", "2"});
    Run(CUploadParameters::FORMAT_TEXT, 1000);
    WaitEnd();
    EXPECT_TRUE(WellFormed(ReadAll(out)));
    EXPECT_TRUE(Uploaded() == memory);
    // Only the stalled second block is halved, so the remaining 1000 bytes arrive as two blocks of
    // 500.
    EXPECT_EQ(worker->BlockSize(), 500);
    EXPECT_NE(Log().find("Timeout happened during upload."), std::string::npos);
}

TEST_F(SimUploadFixture, NothingStoredOrDialogCancelledWritesNoFile)
{
    WriteMemory(0);
    Connect();
    Run(CUploadParameters::FORMAT_BINARY, 100000);
    WaitEnd();
    // With nothing stored the options are not even asked for, yet the end of the command is still
    // reported once.
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(terminal->FinishedCount(), 1);

    // The second half needs a simulator with another image, so the first set is taken down in the
    // order TearDown uses. The new session counts its ends from 0, while dialogs belongs to the
    // fixture and carries on.
    worker.reset();
    terminal.reset();
    sim.reset();
    WriteMemory(100);
    Connect();
    Run(CUploadParameters::FORMAT_BINARY, 100000, false);
    WaitEnd();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(terminal->CommandFlags().load(), 0);
    EXPECT_EQ(terminal->FinishedCount(), 1);
}

// The first block of 1000 was accepted before the device went away in the second. The worker has
// to end by itself, keep that block and still close the open tags.
TEST_F(SimUploadFixture, AVanishedDeviceEndsTheUploadWellFormed)
{
    WriteMemory(3000);
    Connect({"--vanish-in-block", "2"});
    Run(CUploadParameters::FORMAT_BINARY, 1000);
    WaitEnd();
    const std::string text = ReadAll(out);
    EXPECT_TRUE(WellFormed(text));
    EXPECT_TRUE(Uploaded() == memory.substr(0, 1000));
    EXPECT_FALSE(worker->AllUploaded());
}

} // namespace

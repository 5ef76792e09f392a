// The command processor over a real serial link, against the simulated instrument.
#include "CommandProcessor.h"
#include "ReplyTestSupport.h"
#include "SerialTestSupport.h"
#include "terminal/serial/SerialPortThread.h"

#include <QFileInfo>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace {

// Joins the link to the processor: received bytes go straight to the processor, while link status
// goes to a window of its own and so never mixes with the command reports the test counts.
class CTerminalSide : public CSerialLinkOwner {
public:
    explicit CTerminalSide(CCommandProcessor& p) : processor(p) {}
    void OnReceived(const char* data, std::size_t n) override { processor.OnReceived(data, n); }
    QObject* LinkStatusReceiver() override { return &status; }
    CCommandProcessor& processor;
    CRecordingWindow status;
};

TEST(CommandProcessorEndToEnd, IdentifyThenExecuteAgainstSimulator)
{
    ASSERT_TRUE(QFileInfo(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/qmx64-sim")).isExecutable())
        << "qmx64-sim is not built";
    CSimulator sim({QStringLiteral("--serial"), QStringLiteral("777")});
    ASSERT_TRUE(sim.Started()) << "qmx64-sim did not start";
    const std::string pty = sim.Path().toStdString();

    CRecordingWindow window;
    CRecordingWindow panel;
    CCommandProcessor processor(&window);
    std::vector<BOOL> identification;
    processor.SetIdentificationHandler([&](BOOL ok) { identification.push_back(ok); });
    processor.SetFinishedHandler([&] { PostMsg(&panel, WM_COMMAND_FINISHED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1)); });
    window.onMessage = [&](UINT m, WPARAM w, LPARAM l) {
        if (m == WM_COMMAND_PROCESSOR_REPORT)
            processor.OnCommandProcessorReport(w, l);
    };
    // Declared outside the inner block, so it outlives the link, which keeps a plain pointer to
    // it.
    CTerminalSide side(processor);
    {
        CSerialPortThread link;
        link.SetDevice(pty);
        link.SetOwner(&side);
        processor.SetLink(&link);
        ASSERT_TRUE(link.StartThread());
        // The wait runs the event loop until the link has posted its first status. No command is
        // sent before that, since text written to a line that is not yet open would be lost.
        QTRY_VERIFY_WITH_TIMEOUT(!side.status.messages.empty(), kBoundMs);
        ASSERT_EQ(side.status.messages[0].lParam, 1);

        ASSERT_TRUE(processor.ExecuteCommand("GetHD\r\n", "HardwareData", 201));
        // Reports arrive as posted messages, so completion depends on the event loop that this
        // macro keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(processor.Request().m_bCompleted.load(), kBoundMs);
        EXPECT_EQ(window.Codes(), std::vector<int>{201});
        EXPECT_EQ(identification, std::vector<BOOL>{TRUE});
        // Read before the next command starts: ExecuteCommandString leaves m_targets empty, so
        // index 0 would then be out of range.
        CXMLElementNode* hd = processor.Request().m_targets[0]->m_pFoundElement;
        ASSERT_NE(hd, nullptr);
        bool serialSeen = false;
        // The value 777 was given to the simulator on its command line, so finding it here shows
        // that the reply came from that process and was parsed down to its attributes.
        for (int i = 0; i < hd->GetAttributeCount(); ++i)
            serialSeen |= hd->GetAttribute(i)->GetName() == "SerialNumber" && hd->GetAttribute(i)->GetValue() == "777";
        EXPECT_TRUE(serialSeen) << Serialize(hd);

        ASSERT_TRUE(processor.ExecuteCommandString(QStringLiteral("GetLog\r\n")));
        QTRY_VERIFY_WITH_TIMEOUT(processor.Request().m_bCompleted.load(), kBoundMs);
        EXPECT_EQ(window.Codes(), (std::vector<int>{201, 5}));
        // The finished message is posted to the panel, so it can arrive after m_bCompleted is set
        // and needs a wait of its own. Two are expected, one for each command.
        QTRY_COMPARE_WITH_TIMEOUT(panel.Codes(WM_COMMAND_FINISHED).size(), size_t(2), kBoundMs);
        EXPECT_EQ(processor.m_nCommandFlags.load(), 0);

        // Both plain pointers are cleared before the thread is stopped, so neither side can reach
        // the other while the link ends and is destroyed at the close of the block.
        processor.SetLink(nullptr);
        link.SetOwner(nullptr);
        link.RequestStop();
        ASSERT_TRUE(link.WaitForEnd(kBoundMs));
    }
}

} // namespace

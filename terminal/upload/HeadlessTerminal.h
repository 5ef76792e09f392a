// The terminal without a window: a serial link, the command processor and a message receiver
// for its reports, offered to the upload worker. corvane-upload runs on it; so do the tests
// that upload from the simulator.
//
// Threads: construct, Open, Abort and destroy on a thread with a Qt event loop (the reports
// and the link status are handled there); the worker calls the IUploadTerminal operations.
#pragma once
#include "UploadThread.h"
#include "common/WinMessage.h"
#include "terminal/reply/CommandProcessor.h"
#include "terminal/serial/SerialLink.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CHeadlessTerminal : public CMessageWindow<QObject>, public CSerialLinkOwner, public IUploadTerminal {
public:
    // Fills the parameters for an instrument holding bytesStored bytes (worker thread); false
    // ends the upload as a cancelled dialog does.
    using OptionsProvider = std::function<bool(CUploadParameters& parameters, int bytesStored)>;

    explicit CHeadlessTerminal(CUploadParameters* parameters);
    ~CHeadlessTerminal() override;

    // Starts the link on device at the baud rate; the link reports through LinkState().
    bool Open(const std::string& device, int baudRate);
    void Close();
    // 1 open, 0 ended (or never opened), -1 still opening.
    int LinkState() const { return m_nLinkState.load(); }
    void SetOptionsProvider(OptionsProvider provider) { m_options = std::move(provider); }
    // Command > Abort: the cancel flag, Escape, the flags cleared.
    void Abort();

    CCommandProcessor& Processor() { return m_processor; }
    int FinishedCount() const { return m_nFinished.load(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // CSerialLinkOwner (reader thread).
    void OnReceivedChar(char c) override { m_processor.OnReceivedChar(c); }
    QObject* LinkStatusReceiver() override { return this; }

    // IUploadTerminal (worker thread).
    BOOL ExecuteCommand(const char* text, const char* targetName, int reportCode, const char* smartTargetName,
                        std::unique_ptr<CXMLSmartNode> smartNode, const std::atomic<int>* cancel) override;
    void InterruptInstrument() override { m_processor.InterruptInstrument(); }
    std::atomic<int>& CommandFlags() override { return m_processor.m_nCommandFlags; }
    void SetDisplayCharacters(bool) override {}
    CXMLNodeContainer* ReplyTree() override { return &m_processor.Parser(); }
    bool RunOptionsDialog(int bytesStored) override;
    void PostCommandFinished() override { ++m_nFinished; }
    bool Closing() override { return m_bClosing.load(); }

private:
    CUploadParameters* m_pParameters;
    CCommandProcessor m_processor;
    std::unique_ptr<ISerialLink> m_pLink;
    OptionsProvider m_options;
    std::atomic<int> m_nLinkState{0};
    std::atomic<int> m_nFinished{0};
    std::atomic<bool> m_bClosing{false};
};

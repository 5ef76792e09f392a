// One instrument command at a time: sends it, feeds the reply to the parser while it runs,
// and handles the reports. The terminal session owns one and forwards its command operations
// and WM_COMMAND_PROCESSOR_REPORT to it; the steps that belong to others (identification,
// the end of a command, the upload's cancel flag) are reached through the hooks.
#pragma once
#include "CommandParserXML.h"
#include "CommandRequest.h"
#include "terminal/serial/SerialLink.h"

#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class CCommandProcessor {
public:
    // m_nCommandFlags bits.
    enum : int {
        FLAG_COMMAND_IN_PROGRESS = 1,  // received characters go to the parser
        FLAG_REPORT_HANDLING = 2,
        FLAG_UPLOAD_RUNNING = 4,       // set and cleared by the upload worker
    };
    // Longest pause after each character of an ExecuteCommand text.
    static constexpr std::size_t kMaxCommandPauseMs = 7;

    // notifyWindow receives WM_COMMAND_PROCESSOR_REPORT (the terminal session).
    explicit CCommandProcessor(QObject* notifyWindow);

    void SetLink(ISerialLink* link) { m_pLink = link; }            // not owned
    // A command has ended (its report handled, or Abort), unless an upload owns the command:
    // the command panel unlocks (GUI thread).
    void SetFinishedHandler(std::function<void()> f) { m_onFinished = std::move(f); }
    // Identification outcome of a GetHD command: TRUE with the HardwareData reply, FALSE when
    // it ended otherwise (GUI thread).
    void SetIdentificationHandler(std::function<void(BOOL)> f) { m_onIdentification = std::move(f); }
    // Command > Abort: sets the upload parameters' cancel flag.
    void SetAbortHandler(std::function<void()> f) { m_onAbort = std::move(f); }
    // How ExecuteCommand pauses after the Escape (tests pass a no-op).
    void SetSleep(std::function<void(int ms)> f) { m_sleep = std::move(f); }

    // Any thread. The smart node (may be null) is owned by the request from here on.
    // cancel (the upload's flag, set by Abort): once set, nothing more of the command is sent.
    BOOL ExecuteCommand(const char* text, const char* targetName, int reportCode,
                        const char* smartTargetName = nullptr,
                        std::unique_ptr<CXMLSmartNode> smartNode = nullptr,
                        const std::atomic<int>* cancel = nullptr);
    // send false: the caller sends the text itself (paced from its own timer).
    BOOL ExecuteCommandString(const QString& text, bool send = true);
    // Held by the sender of typed or pasted characters (GUI thread): they wait for the end of
    // a worker's command going out rather than land inside it. Abort does not wait for it.
    std::unique_lock<std::mutex> HoldCommandText() { return std::unique_lock(m_commandTextMutex); }
    void InterruptInstrument();
    // Command > Abort: Escape and a line end stop the instrument; during an upload an Escape
    // and "Stop" follow, so an instrument still streaming a block stops too.
    void OnCommandAbort();
    // The link is about to close under a worker's command going out (Disconnect, Configure,
    // the program's end): nothing more of it is sent, and a command cut short is ended with
    // Escape while the link still works, so it cannot join what the instrument reads next.
    void CutCommandText();
    bool CommandTextCut() const { return m_bTextCut.load(); }
    // Handler of WM_COMMAND_PROCESSOR_REPORT (GUI thread). Returns 1.
    LRESULT OnCommandProcessorReport(WPARAM wParam, LPARAM lParam);

    // The device went away (GUI thread): a command waiting for its reply ends now, as failed
    // with REPORT_LINK_LOST, instead of at its time-out. True when one was waiting; a command
    // whose reply came before the loss ends with its own report.
    bool EndCommandOnLinkLoss();

    // Serial reader thread: received bytes, for the parser while a command runs.
    void OnReceived(const char* data, std::size_t n);
    void OnReceivedChar(char c) { OnReceived(&c, 1); }

    CCommandParserXML& Parser() { return m_parser; }
    CCommandRequest& Request() { return m_request; }

    std::atomic<int> m_nCommandFlags{0};

private:
    void Sleep(int ms);
    void SendCommandText(const char* text, int pauseMs, const std::atomic<int>* cancel);

    QObject* m_pNotifyWindow;
    ISerialLink* m_pLink = nullptr;
    std::function<void(BOOL)> m_onIdentification;
    std::function<void()> m_onAbort;
    std::function<void()> m_onFinished;
    std::function<void(int)> m_sleep;
    bool m_bHandlingReport = false;  // GUI thread only
    // Abort's bytes and a worker's command characters go out under it, one character at a
    // time: the instrument never receives the rest of a command after an Abort.
    std::mutex m_sendMutex;
    std::mutex m_commandTextMutex;  // a worker's whole command; taken before m_sendMutex
    // A worker's command is cut: none of its characters follows. Set before the cut takes
    // m_sendMutex, so a worker sending one character after another cannot hold it off.
    std::atomic<bool> m_bTextCut{false};
    // Under m_sendMutex: part of a worker's command went out, and not its end.
    bool m_bHalfLine = false;
    CCommandRequest m_request;
    CCommandParserXML m_parser;
};

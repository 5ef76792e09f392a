// One terminal session with the instrument, without a window: the serial link and its reader,
// the command processor, the instrument's line, identification, capture, the watch for a lost
// device and its reconnection, the pacing of pasted text and command lines, and the upload
// worker. Corvane's terminal window, corvane-cmd and corvane-upload each drive one.
//
// State: one value (GetState) from which every allowed action follows (Allows). What happens
// is told by the signals below; the session names no window.
//
// Threads (doc/threads.md): construct, drive and destroy on one thread with a Qt event loop
// (the GUI thread in Corvane). OnReceived runs on the serial reader thread; the IUploadTerminal
// operations on the upload worker. statusText, busyChanged and commandFinished may be emitted
// on the worker: connect them directly to receivers that are safe from any thread.
#pragma once
#include "Capture.h"
#include "Identification.h"
#include "common/WinMessage.h"
#include "terminal/reply/CommandProcessor.h"
#include "terminal/serial/SerialLink.h"
#include "terminal/upload/UploadThread.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CDeviceWatcher;
class CUploadParameters;
namespace QMSockets { class CThreadBase; }

// Takes what the instrument sends, on the reader thread, a read at a time; it must never wait
// for another thread (the terminal display queues the bytes).
class IReceivedBytesSink {
public:
    virtual ~IReceivedBytesSink() = default;
    virtual void OnReceivedBytes(const char* data, std::size_t n) = 0;
};

class CTerminalSession : public CMessageWindow<QObject>, public CSerialLinkOwner, public IUploadTerminal {
    Q_OBJECT
public:
    enum class State {
        Disconnected,      // no link (never opened, closed by the user, or failed to open)
        Opening,           // the link is being opened
        Identifying,       // GetHD is out: who is there
        Idle,              // open, nothing running
        Pasting,           // a paste goes out, a character every kPastePauseMs
        CommandRunning,    // a command waits for its reply (or the panel's line goes out)
        UploadRunning,     // the upload owns the command and the line
        WaitingForDevice,  // the device went away; waiting for it to return, or reopening it
    };
    Q_ENUM(State)
    enum class Action { Connect, Disconnect, Configure, Paste, Upload };

    static constexpr int kLinkEndWaitMs = 3000;  // bound of a wait for the reader to end
    static constexpr int kPastePauseMs = 20;     // after each pasted character
    static constexpr int kEnterPauseMs = 30;     // after the CR LF of a typed Return

    explicit CTerminalSession(QObject* parent = nullptr);
    ~CTerminalSession() override;

    // --- Set-up, before Start ---
    // Where command files are looked for; ends in the separator (default: the working folder).
    void SetStartDirectory(std::function<QString()> directory);
    // Whether a link that opens asks the instrument who it is (GetHD); on by default.
    void SetIdentifyOnOpen(bool on) { m_bIdentifyOnOpen = on; }
    // Fills the upload's parameters for an instrument holding bytesStored bytes (the session's
    // thread, while the worker waits); false ends the upload as a cancelled dialog does.
    using UploadOptions = std::function<bool(CUploadParameters& parameters, int bytesStored)>;
    void SetUploadOptions(UploadOptions options) { m_uploadOptions = std::move(options); }
    // The upload's parameters (default: the program's one set).
    void SetUploadParameters(CUploadParameters* parameters) { m_pParameters = parameters; }
    // Test seam: creates the upload worker in place of a CUploadThread.
    using UploadFactory = std::function<std::unique_ptr<QMSockets::CThreadBase>()>;
    void SetUploadFactory(UploadFactory factory) { m_uploadFactory = std::move(factory); }
    // Creates the command processor and the link (through the link factory); false when the
    // processor cannot be made.
    bool Start();

    // --- The link ---
    void SetPort(int portIndex, int baudRate, const QString& device);
    // The user's connection: a failure is shown, nothing is waited for. True when the link's
    // reader started (it tells the open by linkOpened, or its failure by linkClosed).
    bool Connect();
    void Disconnect();  // the user's: ends what is cut short, stops waiting for a device
    // Configure's OK: the old link ends (cut text ended first) and the new one opens.
    void Reconfigure(int portIndex, int baudRate, const QString& device);
    void SetAutoReconnect(bool on);  // a lost device is waited for and opened again
    // Program end: ends cut text and a capture, stops the reader without notification, cuts
    // the sink and every signal of the worker off. Idempotent.
    void Shutdown();
    bool WaitForLinkEnd(int timeoutMs);  // true once no reader thread runs

    // --- Text for the instrument ---
    void SendKey(char c);                    // a typed key; Return goes out as CR LF
    void SendPaced(const QByteArray& bytes);  // a paste: a character every kPastePauseMs
    bool ExecuteCommandString(const QString& text);  // the panel's command line, paced
    void Abort();                            // Command > Abort
    bool StartUpload();                      // false when it could not start
    void OnCapture() { m_capture.OnCapture(); }

    // --- State ---
    State GetState() const;
    bool Allows(Action action) const;
    bool Busy() const;  // a command, an upload or a paste runs: the panel starts nothing
    bool LinkOpen() const { return m_pLink && m_pLink->IsPortOpen(); }
    bool LinkLost() const { return m_bLinkLost.load(); }
    bool AutoReconnect() const { return m_bAutoReconnect; }
    bool UploadThreadRunning() const;  // from an upload's start until its thread has ended
    bool ShutDown() const { return m_bShutDown.load(); }
    int PortIndex() const { return m_nPortIndex; }
    int BaudRate() const { return m_nBaudRate; }
    QString Device() const { return m_strDevice; }
    QString LinkDevicePath() const;  // the device the link opens (or opened last)

    // --- What the session holds ---
    // The display's sink (null: none). Setting it waits for a reader inside the old one.
    void SetReceivedSink(IReceivedBytesSink* sink);
    CCommandProcessor* Processor() const { return m_pProcessor.get(); }
    ISerialLink* Link() const { return m_pLink.get(); }
    CIdentification& Identification() { return m_identification; }
    CCapture& Capture() { return m_capture; }
    CUploadParameters& Parameters() const { return *m_pParameters; }
    // Test seam: another consumer in the processor's place (null: the processor again).
    void SetCommandProcessor(IReceivedBytesSink* processor);

    // CSerialLinkOwner (reader thread).
    void OnReceived(const char* data, std::size_t n) override;
    QObject* LinkStatusReceiver() override { return this; }

    // IUploadTerminal (the upload worker's thread).
    BOOL ExecuteCommand(const char* text, const char* targetName, int reportCode,
                        const char* smartTargetName = nullptr, std::unique_ptr<CXMLSmartNode> smartNode = nullptr,
                        const std::atomic<int>* cancel = nullptr) override;
    void InterruptInstrument() override;
    std::atomic<int>& CommandFlags() override;
    void SetDisplayCharacters(bool on) override { m_bDisplayCharacters = on; }
    bool DisplayCharacters() const { return m_bDisplayCharacters.load(); }
    CXMLNodeContainer* ReplyTree() override { return m_pProcessor ? &m_pProcessor->Parser() : nullptr; }
    bool RunOptionsDialog(int bytesStored) override;
    void PostCommandFinished() override;
    // No report comes any more: the session is ending, or the device has gone.
    bool Closing() override { return m_bShutDown.load() || m_bLinkLost.load(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

signals:
    void stateChanged(CTerminalSession::State state);
    void linkOpened();                  // the port is open
    void linkClosed();                  // the link ended (or never opened)
    void linkLost(const QString& device, bool waiting);  // the device went away
    void linkBack(const QString& device);                // ... and opened again
    void commandFileReady();            // identification named a command file that exists
    void commandFinished();             // a command ended (any thread: an upload's end)
    void uploadStarted();               // the upload owns the command from here
    void statusText(int pane, const QString& text);  // any thread
    void busyChanged(bool busy);        // the busy indicator (any thread)

private:
    void OnLinkStatus(bool open);
    void OnLinkLost(int error);
    bool OpenLink();
    void StartWatching(bool checkNow = true);
    void StopWatching();
    void OnDeviceReturned();
    void Identify();
    void SendPastedCharacter();
    bool Pasting() const { return m_nPasteAt < m_pasteQueue.size(); }
    bool DropPaste();    // drops the rest of a paste; true when that cut a line short
    void EndCutLine();   // before the link closes under text of ours still going out
    void ReleaseUploadWorker();
    void NoteState();    // emits stateChanged when the state moved

    struct UploadStatus : IUploadStatus {
        std::atomic<CTerminalSession*> pSession{nullptr};  // cut off by Shutdown
        void SetStatusText(int pane, const std::string& text) override;
        void StartBusy() override;
        void StopBusy() override;
    } m_uploadStatus;
    struct ProcessorSink : IReceivedBytesSink {
        CCommandProcessor* pProcessor = nullptr;
        void OnReceivedBytes(const char* data, std::size_t n) override { pProcessor->OnReceived(data, n); }
    } m_processorSink;

    int m_nPortIndex = -1;
    int m_nBaudRate = -1;
    QString m_strDevice;
    bool m_bIdentifyOnOpen = true;
    bool m_bOpening = false;
    bool m_bAutoReconnect = true;
    bool m_bReconnecting = false;
    std::atomic<bool> m_bShutDown{false};
    std::atomic<bool> m_bLinkLost{false};
    std::atomic<bool> m_bIdentifyAfterUpload{false};
    std::atomic<bool> m_bDisplayCharacters{true};
    QString m_strLostDevice;
    State m_lastState = State::Disconnected;

    std::unique_ptr<ISerialLink> m_pLink;
    std::unique_ptr<CDeviceWatcher> m_pWatcher;
    // Lives until the session's end: the reader may still be inside it after Shutdown.
    std::unique_ptr<CCommandProcessor> m_pProcessor;
    std::atomic<int> m_nFlagsWithoutProcessor{0};
    std::atomic<IReceivedBytesSink*> m_pCommandSink{nullptr};
    std::mutex m_sinkMutex;  // the reader holds it while in the display's sink
    IReceivedBytesSink* m_pSink = nullptr;

    CIdentification m_identification;
    CCapture m_capture;
    CUploadParameters* m_pParameters;
    UploadOptions m_uploadOptions;
    UploadFactory m_uploadFactory;
    std::unique_ptr<QMSockets::CThreadBase> m_pUploadThread;

    QByteArray m_pasteQueue;
    qsizetype m_nPasteAt = 0;
    QTimer m_pasteTimer;
};

// The terminal session window: shows what the instrument sends in a CCorvaneEdit, turns typed
// keys into characters for the serial link, owns the link and receives its status and bytes.
//
// Threads: OnReceivedChar runs on the serial reader thread; everything else on the GUI thread.
// The reader hands received characters to the display's queue without waiting for the GUI
// thread, so neither a busy window nor the shutdown can hold it up.
#pragma once
#include "Capture.h"
#include "Identification.h"
#include "common/WinMessage.h"
#include "terminal/reply/CommandProcessor.h"
#include "terminal/serial/SerialLink.h"
#include "terminal/upload/UploadThread.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CCorvaneEdit;
class CDeviceWatcher;
namespace QMSockets { class CThreadBase; }

// What the terminal window needs from the main window around it.
class ITerminalHost {
public:
    virtual ~ITerminalHost() = default;
    virtual QObject* MainWindow() = 0;    // takes WM_COMMAND (connect, configure) and WM_CLOSE
    virtual QObject* CommandPanel() = 0;  // takes WM_COMMAND_SET_STATE and WM_COMMAND_FINISHED
    virtual void FocusCommandPanel() = 0;
    virtual void SetStatusText(int pane, const QString& text) = 0;  // any thread
    virtual void StartBusy() {}  // the busy indicator, any thread
    virtual void StopBusy() {}
    // Where command files are looked for; ends in the separator.
    virtual QString StartDirectory();
};

// A consumer of received characters on the reader thread (the command processor while a
// command runs, the capture buffer while capturing).
class IReceivedCharSink {
public:
    virtual ~IReceivedCharSink() = default;
    virtual void ProcessCharacter(char c) = 0;
};

// Command flag bits (the command processor's m_nCommandFlags).
enum : int {
    CMDFLAG_IN_PROGRESS = CCommandProcessor::FLAG_COMMAND_IN_PROGRESS,  // received characters go to the processor
    CMDFLAG_HANDLING_REPORT = CCommandProcessor::FLAG_REPORT_HANDLING,
    CMDFLAG_UPLOAD_RUNNING = CCommandProcessor::FLAG_UPLOAD_RUNNING,
};

class CAlgorithm : public CMessageWindow<QWidget>, public CSerialLinkOwner, public IUploadTerminal {
public:
    static constexpr int kDisplayControlId = 1;
    static constexpr int kLinkEndWaitMs = 3000;  // bound of the wait for the reader at the end
    static constexpr int kPastePauseMs = 20;     // after each pasted character

    CAlgorithm(QWidget* parent, ITerminalHost* host);
    ~CAlgorithm() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // CSerialLinkOwner (reader thread).
    void OnReceivedChar(char c) override;
    QObject* LinkStatusReceiver() override { return this; }

    void OnFinalConstruct();
    void OnSerialLinkStatus(WPARAM linkId, LPARAM status);
    // WM_SERIAL_LINK_LOST: the device went away (error: the system's errno).
    void OnSerialLinkLost(int error);
    void OnTerminalKey(int character, int controlId);

    // Commands forwarded by the main window. OnCommand returns false for ids it does not know;
    // a known command that is disabled does nothing.
    bool OnCommand(UINT id);
    // Enabling of a command: nothing when the command is left as it is.
    std::optional<bool> CommandEnabled(UINT id) const;
    // The check mark of a command that has one (Reconnect Automatically).
    std::optional<bool> CommandChecked(UINT id) const;

    void OnConnect();
    void OnDisconnect();
    void OnConfigure();
    void OnAutoReconnect();  // Serial Port > Reconnect Automatically switches it
    void OnCapture();
    void OnUpload();
    void OnCommandAbort();
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();

    // The command operations (Command > Abort is OnCommandAbort); FALSE without a processor.
    BOOL ExecuteCommand(const char* text, const char* targetName, int reportCode,
                        const char* smartTargetName = nullptr,
                        std::unique_ptr<CXMLSmartNode> smartNode = nullptr,
                        const std::atomic<int>* cancel = nullptr) override;
    BOOL ExecuteCommandString(const QString& text);
    void InterruptInstrument() override;
    LRESULT OnCommandProcessorReport(WPARAM wParam, LPARAM lParam);
    // WM_UPLOAD_OPTIONS_DIALOG: the upload dialog for lParam bytes stored; 1 on Start.
    LRESULT OnUploadOptionsDialog(WPARAM wParam, LPARAM lParam);

    // IUploadTerminal, for the upload worker (its thread).
    void SetDisplayCharacters(bool on) override { m_bDisplayCharacters = on; }
    CXMLNodeContainer* ReplyTree() override { return m_pProcessor ? &m_pProcessor->Parser() : nullptr; }
    bool RunOptionsDialog(int bytesStored) override;
    void PostCommandFinished() override;
    // No report comes any more: the window is shutting down, or the device has gone (an
    // upload then ends early, with what it has).
    bool Closing() override { return m_bCleanedUp.load() || m_bLinkLost.load(); }

    // The command flags: bit 0 a command is in progress, bit 1 a report is being handled, bit 2
    // an upload runs. They are the command processor's own once it exists.
    std::atomic<int>& CommandFlags() override { return m_pProcessor ? m_pProcessor->m_nCommandFlags : m_nFlagsWithoutProcessor; }
    const std::atomic<int>& CommandFlags() const { return m_pProcessor ? m_pProcessor->m_nCommandFlags : m_nFlagsWithoutProcessor; }

    // True from the start of an upload until its worker thread has really ended: no other
    // upload, and no command of the panel, may start before.
    bool UploadRunning() const { return m_pUploadThread && m_pUploadThread->IsRunning(); }
    // A pasted text (or the panel's command line) is still going out, a character every 20 ms.
    bool Pasting() const { return m_nPasteAt < m_pasteQueue.size(); }
    // A command, an upload or a paste runs: the panel starts nothing.
    bool Busy() const { return CommandFlags().load() != 0 || UploadRunning() || Pasting(); }

    // Program end: ends a capture, stops the reader without notification, detaches the
    // display from the reader and stops the command processor. The processor itself is freed
    // with the window, once no reader can be inside it any more.
    void Cleanup();
    // True once no reader thread runs (at once without a link).
    bool WaitForLinkEnd(int timeoutMs);

    // Seams for tests. SetCommandProcessor puts another consumer in the processor's place for
    // the received characters (null: the window's own processor again).
    void SetCommandProcessor(IReceivedCharSink* processor);
    // Runs the serial configuration dialog: in the current values, out the chosen ones;
    // false when cancelled. Unset: the real CConfigureSerialPort.
    using ConfigureRunner = std::function<bool(QWidget* parent, int& portIndex, int& baudRate, QString& device)>;
    static void SetConfigureRunner(ConfigureRunner runner);
    // Creates the upload worker; unset or null: the upload cannot start.
    using UploadFactory = std::function<std::unique_ptr<QMSockets::CThreadBase>()>;
    void SetUploadFactory(UploadFactory factory) { m_uploadFactory = std::move(factory); }
    // Runs the upload dialog on the parameters; true on Start. Unset: the real CUploadDialog.
    using UploadDialogRunner = std::function<bool(QWidget* parent, CUploadParameters& parameters)>;
    static void SetUploadDialogRunner(UploadDialogRunner runner);

    CCorvaneEdit* Display() const { return m_pDisplayWnd; }
    ISerialLink* Link() const { return m_pLink.get(); }
    bool IsConstructed() const { return m_bConstructed; }
    int BaudRate() const { return m_nBaudRate; }
    int PortIndex() const { return m_nPortIndex; }
    QString Device() const { return m_strDevice; }
    CCommandProcessor* CommandProcessor() const { return m_pProcessor.get(); }
    bool AutoReconnect() const { return m_bAutoReconnect; }
    // Waiting for a lost device to return, or opening it again.
    bool Reconnecting() const { return m_bReconnecting; }
    bool LinkLost() const { return m_bLinkLost.load(); }
    CIdentification& Identification() { return m_identification; }
    const CInstrumentIdentity& Identity() const { return m_identification.Identity(); }
    CCapture& Capture() { return m_capture; }
    const char* GetFirmwareVersion() const { return m_identification.GetFirmwareVersion(); }
    const char* CommandFilePath() const { return m_identification.GetCommandFilePath(); }

    std::atomic<bool> m_bDisplayCharacters{true};
    int m_nEnterPause = 30;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void CreateDisplay();
    void Layout();
    void SetFrameTitle(const QString& title);
    void Connect();  // the connection itself, for the user's Connect and a reconnect
    void StartWatching(bool checkNow = true);
    void StopWatching();
    void OnDeviceReturned();
    void IdentifyInstrument();
    void ShowLinkLine(const QString& line);
    void DetachDisplay();
    void ReleaseUploadWorker();
    bool CreateCommandProcessor();
    void QueuePaced(const QByteArray& bytes);
    void SendPastedCharacter();
    // Drops the rest of a paste; true when that cut a line short.
    bool DropPaste();
    // Before the link closes under text of ours still going out (a paste, the panel's
    // command line, a worker's command): the rest stays unsent and Escape ends the half line.
    void EndCutLine();

    ITerminalHost* m_pHost;
    bool m_bConstructed = false;
    std::atomic<bool> m_bCleanedUp{false};  // read by the upload worker too
    int m_nBaudRate = -1;
    int m_nPortIndex = -1;
    QString m_strDevice;

    // A lost device and its return. The window watches for the device (while reconnecting is
    // on and the user did not disconnect), opens it again and identifies the instrument anew.
    bool m_bAutoReconnect = true;
    bool m_bReconnecting = false;
    std::atomic<bool> m_bLinkLost{false};       // read by the upload worker (Closing)
    std::atomic<bool> m_bIdentifyAfterUpload{false};
    QString m_strLostDevice;
    std::unique_ptr<CDeviceWatcher> m_pWatcher;

    std::unique_ptr<ISerialLink> m_pLink;
    std::unique_ptr<QMSockets::CThreadBase> m_pUploadThread;
    UploadFactory m_uploadFactory;
    // The status bar and busy indicator of the host, for the upload worker.
    // Cleanup cuts it off: a worker still ending then reaches no window.
    struct UploadStatus : IUploadStatus {
        std::atomic<ITerminalHost*> pHost{nullptr};
        const std::atomic<bool>* pLinkLost = nullptr;
        void SetStatusText(int pane, const std::string& text) override
        {
            // While the device is gone the first pane says so; an ending upload does not
            // overwrite it.
            if (pane == 0 && pLinkLost && pLinkLost->load())
                return;
            if (ITerminalHost* host = pHost.load())
                host->SetStatusText(pane, QString::fromLocal8Bit(text.c_str()));
        }
        void StartBusy() override { if (ITerminalHost* host = pHost.load()) host->StartBusy(); }
        void StopBusy() override { if (ITerminalHost* host = pHost.load()) host->StopBusy(); }
    } m_uploadStatus;

    CCorvaneEdit* m_pDisplayWnd = nullptr;  // the widget (child of this window)
    // The display as the reader thread sees it; null once detached.
    std::mutex m_displayMutex;
    CCorvaneEdit* m_pDisplay = nullptr;

    // The processor lives from the final construction to the window's end: the reader may
    // still be inside it after Cleanup.
    std::unique_ptr<CCommandProcessor> m_pProcessor;
    std::atomic<int> m_nFlagsWithoutProcessor{0};
    struct ProcessorSink : IReceivedCharSink {
        CCommandProcessor* pProcessor = nullptr;
        void ProcessCharacter(char c) override { pProcessor->OnReceivedChar(c); }
    } m_processorSink;
    std::atomic<IReceivedCharSink*> m_pCommandProcessor{nullptr};

    CIdentification m_identification;
    CCapture m_capture;

    // A paste and the panel's command line go out from the window's timer, one character a
    // tick, so the window answers meanwhile; keys typed during it follow it in order.
    QByteArray m_pasteQueue;
    qsizetype m_nPasteAt = 0;
    QTimer m_pasteTimer;
};

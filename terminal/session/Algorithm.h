// The terminal session window: shows what the instrument sends in a CCorvaneEdit, turns typed
// keys into characters for the serial link, owns the link and receives its status and bytes.
//
// Threads: OnReceivedChar runs on the serial reader thread; everything else on the GUI thread.
// The display is reached from the reader only through a sent WM_TERMINAL_ADD_CHAR, which
// Cleanup can release at any time, so a reader waiting on the GUI never blocks the shutdown.
#pragma once
#include "common/WinMessage.h"
#include "terminal/serial/SerialLink.h"

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CCorvaneEdit;
namespace QMSockets { class CThreadBase; }

// What the terminal window needs from the main window around it.
class ITerminalHost {
public:
    virtual ~ITerminalHost() = default;
    virtual QObject* MainWindow() = 0;    // takes WM_COMMAND (connect, configure) and WM_CLOSE
    virtual QObject* CommandPanel() = 0;  // takes WM_COMMAND_SET_STATE and WM_COMMAND_FINISHED
    virtual void FocusCommandPanel() = 0;
    virtual void SetStatusText(int pane, const QString& text) = 0;
};

// A consumer of received characters on the reader thread (the command processor while a
// command runs, the capture buffer while capturing).
class IReceivedCharSink {
public:
    virtual ~IReceivedCharSink() = default;
    virtual void ProcessCharacter(char c) = 0;
};

// Command flag bits of m_nCommandFlags.
enum : unsigned {
    CMDFLAG_IN_PROGRESS = 1u << 0,     // received characters go to the command processor
    CMDFLAG_HANDLING_REPORT = 1u << 1,
    CMDFLAG_UPLOAD_RUNNING = 1u << 2,
};

class CAlgorithm : public CMessageWindow<QWidget>, public CSerialLinkOwner {
public:
    static constexpr int kIdentityFieldSize = 128;
    static constexpr int kPathSize = 260;
    static constexpr int kDisplayControlId = 1;
    static constexpr int kLinkEndWaitMs = 3000;  // bound of the wait for the reader at the end

    CAlgorithm(QWidget* parent, ITerminalHost* host);
    ~CAlgorithm() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // CSerialLinkOwner (reader thread).
    void OnReceivedChar(char c) override;
    QObject* LinkStatusReceiver() override { return this; }

    void OnFinalConstruct();
    void OnSerialLinkStatus(WPARAM linkId, LPARAM status);
    void OnTerminalKey(int character, int controlId);

    // Commands forwarded by the main window. OnCommand returns false for ids it does not know;
    // a known command that is disabled does nothing.
    bool OnCommand(UINT id);
    // Enabling of a command: nothing when the command is left as it is.
    std::optional<bool> CommandEnabled(UINT id) const;

    void OnConnect();
    void OnDisconnect();
    void OnConfigure();
    void OnCapture();
    void OnUpload();
    void OnCommandAbort();
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();

    // Program end: ends a capture, stops the reader without notification, releases a reader
    // waiting on the display and drops the command processor.
    void Cleanup();
    // True once no reader thread runs (at once without a link).
    bool WaitForLinkEnd(int timeoutMs);

    // Seams for the parts that plug in later, and for tests.
    void SetCommandProcessor(IReceivedCharSink* processor) { m_pCommandProcessor.store(processor); }
    void SetCaptureSink(IReceivedCharSink* capture) { m_pCaptureSink.store(capture); }
    void SetCaptureState(int state) { m_nCaptureState.store(state); }
    // Runs the serial configuration dialog: in the current values, out the chosen ones;
    // false when cancelled. Unset: the real CConfigureSerialPort.
    using ConfigureRunner = std::function<bool(QWidget* parent, int& portIndex, int& baudRate, QString& device)>;
    static void SetConfigureRunner(ConfigureRunner runner);
    // Creates the upload worker; unset or null: the upload cannot start.
    using UploadFactory = std::function<std::unique_ptr<QMSockets::CThreadBase>()>;
    void SetUploadFactory(UploadFactory factory) { m_uploadFactory = std::move(factory); }

    CCorvaneEdit* Display() const { return m_pDisplayWnd; }
    ISerialLink* Link() const { return m_pLink.get(); }
    bool IsConstructed() const { return m_bConstructed; }
    int BaudRate() const { return m_nBaudRate; }
    int PortIndex() const { return m_nPortIndex; }
    QString Device() const { return m_strDevice; }
    const char* GetFirmwareVersion() const { return m_szFirmwareVersion; }
    const char* CommandFilePath() const { return m_szCommandFilePath; }

    std::atomic<unsigned> m_nCommandFlags{0};
    std::atomic<bool> m_bDisplayCharacters{true};
    int m_nEnterPause = 30;

    char m_szCommandFilePath[kPathSize] = {};
    char m_szDeviceType[kIdentityFieldSize] = {};
    char m_szVersion[kIdentityFieldSize] = {};
    char m_szSerialNumber[kIdentityFieldSize] = {};
    char m_szFirmwareVersion[kIdentityFieldSize] = {};

protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void CreateDisplay();
    void Layout();
    void SetFrameTitle(const QString& title);
    void DetachDisplay();
    void ReleaseUploadWorker();

    ITerminalHost* m_pHost;
    bool m_bConstructed = false;
    bool m_bCleanedUp = false;
    int m_nBaudRate = -1;
    int m_nPortIndex = -1;
    QString m_strDevice;

    std::unique_ptr<ISerialLink> m_pLink;
    std::unique_ptr<QMSockets::CThreadBase> m_pUploadThread;
    UploadFactory m_uploadFactory;

    CCorvaneEdit* m_pDisplayWnd = nullptr;  // the widget (child of this window)
    // The display as the reader thread sees it; null once detached.
    std::mutex m_displayMutex;
    QObject* m_pDisplay = nullptr;
    std::atomic<bool> m_bDisplayDetached{false};

    std::atomic<IReceivedCharSink*> m_pCommandProcessor{nullptr};
    std::atomic<IReceivedCharSink*> m_pCaptureSink{nullptr};
    std::atomic<int> m_nCaptureState{0};
};

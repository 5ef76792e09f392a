// The terminal window: the face of a CTerminalSession. It shows what the instrument sends in a
// CCorvaneEdit, turns typed keys and the menu's commands into the session's operations, and
// shows what the session reports (the frame's title, the lines of a lost device). Everything
// else - the link, commands, capture, reconnect, upload - is the session's.
//
// GUI thread only; the display's queue takes the received bytes on the reader thread.
#pragma once
#include "TerminalSession.h"

#include <QWidget>
#include <functional>
#include <optional>

class CCorvaneEdit;

class CAlgorithm : public CMessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kDisplayControlId = 1;

    explicit CAlgorithm(QWidget* parent);
    ~CAlgorithm() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Creates the display and starts the session on the stored serial settings; then asks the
    // main window to connect (or to configure, without settings).
    void OnFinalConstruct();
    void OnTerminalKey(int character, int controlId);

    // Commands forwarded by the main window. OnCommand returns false for ids it does not know;
    // a known command that is disabled does nothing.
    bool OnCommand(UINT id);
    // Enabling of a command: nothing when the command is left as it is.
    std::optional<bool> CommandEnabled(UINT id) const;
    // The check mark of a command that has one (Reconnect Automatically).
    std::optional<bool> CommandChecked(UINT id) const;

    // Program end: the session ends (capture, link, upload) and the display is cut off.
    void Cleanup() { m_session.Shutdown(); }
    bool WaitForLinkEnd(int timeoutMs) { return m_session.WaitForLinkEnd(timeoutMs); }

    CTerminalSession& Session() { return m_session; }
    const CTerminalSession& Session() const { return m_session; }
    CCorvaneEdit* Display() const { return m_pDisplayWnd; }
    bool IsConstructed() const { return m_bConstructed; }

    // Test seams. Runs the serial configuration dialog: in the current values, out the chosen
    // ones; false when cancelled. Unset: the real CConfigureSerialPort.
    using ConfigureRunner = std::function<bool(QWidget* parent, int& portIndex, int& baudRate, QString& device)>;
    static void SetConfigureRunner(ConfigureRunner runner);
    // Runs the upload dialog on the parameters; true on Start. Unset: the real CUploadDialog.
    using UploadDialogRunner = std::function<bool(QWidget* parent, CUploadParameters& parameters)>;
    static void SetUploadDialogRunner(UploadDialogRunner runner);

signals:
    void focusCommandPanel();  // Tab in the display

protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void SetFrameTitle(const QString& title);
    void ShowLinkLine(const QString& line);
    void OnConfigure();
    void OnAutoReconnect();
    void OnEditPaste();
    bool RunUploadDialog(CUploadParameters& parameters);

    struct DisplaySink : IReceivedBytesSink {
        CCorvaneEdit* pDisplay = nullptr;
        void OnReceivedBytes(const char* data, std::size_t n) override;
    } m_displaySink;

    bool m_bConstructed = false;
    CCorvaneEdit* m_pDisplayWnd = nullptr;  // the widget (child of this window)
    CTerminalSession m_session;  // after the display's sink: it is cut off before that goes
};

// The terminal display: a scrolling fixed-pitch text control that shows only what the
// instrument sends. Typed characters are never inserted; they go to the owner window as
// WM_TERMINAL_KEY. Received characters arrive as WM_TERMINAL_ADD_CHAR (GUI thread) or through
// QueueReceived (any thread) and are inserted at the caret as if typed, in the order received;
// the oldest half is trimmed before the text reaches the control's limit.
#pragma once
#include "common/WinMessage.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <string>

class CCorvaneEdit : public CMessageWindow<QPlainTextEdit> {
public:
    static constexpr int kDefaultTextLimit = 30000;

    // owner receives WM_TERMINAL_KEY (wParam character, lParam controlId) and, for the copy,
    // cut and paste keys, WM_COMMAND with ID_EDIT_COPY / ID_EDIT_CUT / ID_EDIT_PASTE.
    CCorvaneEdit(QWidget* parent, QObject* owner, int controlId, const QString& name,
                 int textLimit = kDefaultTextLimit);
    ~CCorvaneEdit() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int LimitText() const { return m_nLimit; }
    int TrimThreshold() const { return m_nThreshold; }
    int AddedCount() const { return m_nAdded; }
    bool CaretMoved() const { return m_bCaretMoved; }
    int ControlId() const { return m_nControlId; }

    // Received characters are inserted in runs, at most kFlushMs after they arrived (one
    // layout and paint per run instead of per character); anything that reads or moves the
    // text or the caret inserts the pending run first. Text() is the text with it.
    static constexpr int kFlushMs = 15;
    void FlushPending();
    QString Text();
    // A line of the terminal's own (a lost device, say), after everything received so far and
    // on a line of its own; it is shown only, never sent or captured (GUI thread).
    void AddLocalLine(const QString& text);

    // Any thread, never waits for the GUI thread: queues a received character for display.
    // The GUI thread takes what has arrived at its own pace, at most kReceivedChunk characters
    // per turn of its event loop so it stays responsive after a backlog; the queue is bounded
    // only by memory.
    void QueueReceived(const char* data, size_t n);
    void QueueReceived(char c) { QueueReceived(&c, 1); }
    static constexpr size_t kReceivedChunk = 16384;
    // Posted to the display itself: take what has been queued (its own use only).
    static constexpr UINT kTakeReceivedMessage = WM_USER + 1101;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
    void insertFromMimeData(const QMimeData*) override {}

private:
    void AddChar(char c);
    void InsertPendingRun();
    // Adds queued characters to the pending run: at most limit of them (GUI thread).
    void TakeReceived(size_t limit);
    void PostTakeTurn();
    void OnTakeTurn();
    static void InsertAsTyped(QTextCursor& cur, QString& run, unsigned char c);
    void SendKey(unsigned char c);

    QObject* m_pOwner;
    int m_nControlId;
    QString m_strName;
    int m_nLimit;
    int m_nThreshold;
    int m_nAdded = 0;
    bool m_bCaretMoved = false;
    QByteArray m_pending;  // received, not inserted yet
    QTimer m_flushTimer;

    std::mutex m_inboxMutex;     // guards m_inbox and m_bTakePosted
    std::string m_inbox;         // queued by QueueReceived, not taken yet
    bool m_bTakePosted = false;  // a turn to take them is on its way to the GUI thread
    std::string m_taken;         // taken from the inbox, not yet added (GUI thread)
    size_t m_nTakenPos = 0;
    std::atomic<unsigned> m_nLost{0};  // characters dropped for want of memory
};

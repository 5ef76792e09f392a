// The terminal display: a scrolling fixed-pitch text control that shows only what the
// instrument sends. Typed characters are never inserted; they go to the owner window as
// WM_TERMINAL_KEY. Received characters arrive as WM_TERMINAL_ADD_CHAR and are inserted at the
// caret as if typed; the oldest half is trimmed before the text reaches the control's limit.
#pragma once
#include "common/WinMessage.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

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
};

#include "CorvaneEdit.h"

#include "common/Trace.h"
#include "support/Diagnostics.h"
#include "terminal/res/resource.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cstdint>
#include <new>

CCorvaneEdit::CCorvaneEdit(QWidget* parent, QObject* owner, int controlId, const QString& name, int textLimit)
    : CMessageWindow<QPlainTextEdit>(parent),
      m_pOwner(owner),
      m_nControlId(controlId),
      m_strName(name),
      m_nLimit(textLimit),
      m_nThreshold(textLimit - textLimit / 8)
{
    setObjectName(name);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setWeight(QFont::Normal);
    setFont(font);
    setUndoRedoEnabled(false);  // undo is never offered, and it would keep every character
    setAcceptDrops(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setTabChangesFocus(false);  // Tab is a key for the owner
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMs);
    QObject::connect(&m_flushTimer, &QTimer::timeout, this, [this] { InsertPendingRun(); });
}

CCorvaneEdit::~CCorvaneEdit()
{
    TRACE("CCorvaneEdit::~CCorvaneEdit() - %s\n", m_strName.toLatin1().constData());
}

LRESULT CCorvaneEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kTakeReceivedMessage) {
        OnTakeTurn();
        return 1;
    }
    if (message == WM_TERMINAL_ADD_CHAR) {
        TakeReceived(SIZE_MAX);  // what was queued came first
        AddChar(static_cast<char>(wParam));
        return 1;
    }
    FlushPending();
    switch (message) {
    case WM_CHAR:
        SendKey(static_cast<unsigned char>(wParam));
        return 0;
    case WM_LBUTTONUP:
        m_bCaretMoved = true;
        return 0;
    case EM_SETSEL: {
        const auto from = static_cast<int>(static_cast<LPARAM>(wParam));
        if (from == 0 && lParam == -1) {
            m_bCaretMoved = true;
            selectAll();
        } else {
            QTextCursor c = textCursor();
            const int end = document()->characterCount() - 1;
            c.setPosition(std::clamp(from, 0, end));
            c.setPosition(lParam < 0 ? end : std::clamp(static_cast<int>(lParam), 0, end), QTextCursor::KeepAnchor);
            setTextCursor(c);
        }
        return 1;
    }
    case EM_GETLIMITTEXT:
        return m_nLimit;
    case WM_COPY:
        copy();
        return 1;
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
        return 1;  // the display holds only what the instrument sent
    default:
        return 0;
    }
}

void CCorvaneEdit::QueueReceived(const char* data, size_t n)
{
    {
        std::lock_guard lock(m_inboxMutex);
        try {
            m_inbox.append(data, n);
        } catch (const std::bad_alloc&) {
            m_nLost.fetch_add(static_cast<unsigned>(n), std::memory_order_relaxed);
            return;
        }
        if (m_bTakePosted)
            return;  // the turn on its way takes this one too
        m_bTakePosted = true;
    }
    PostTakeTurn();
}

void CCorvaneEdit::PostTakeTurn()
{
    // A turn posted to a display that is gone is dropped with it.
    PostMsg(this, kTakeReceivedMessage, 0, 0);
}

void CCorvaneEdit::OnTakeTurn()
{
    {
        std::lock_guard lock(m_inboxMutex);
        m_bTakePosted = false;  // what arrives from now on asks for a turn of its own
    }
    TakeReceived(kReceivedChunk);
    bool more = m_nTakenPos < m_taken.size();
    {
        std::lock_guard lock(m_inboxMutex);
        more = more || !m_inbox.empty();
        if (!more || m_bTakePosted)
            more = false;
        else
            m_bTakePosted = true;
    }
    // The rest after whatever else the event loop has to do (paint, keys, the user).
    if (more)
        PostTakeTurn();
    if (const unsigned lost = m_nLost.exchange(0); lost != 0)
        QMUtility::CDiagnostics::Log(QStringLiteral("%1 received characters were not shown: out of memory.")
                                         .arg(lost).toLocal8Bit().constData(), 0);
}

void CCorvaneEdit::TakeReceived(size_t limit)
{
    while (limit > 0) {
        if (m_nTakenPos >= m_taken.size()) {
            m_taken.clear();
            m_nTakenPos = 0;
            std::lock_guard lock(m_inboxMutex);
            m_taken.swap(m_inbox);
            if (m_taken.empty())
                return;
        }
        const size_t n = std::min(limit, m_taken.size() - m_nTakenPos);
        for (size_t i = 0; i < n; ++i)
            AddChar(m_taken[m_nTakenPos++]);
        limit -= n;
    }
}

void CCorvaneEdit::AddChar(char c)
{
    if (m_bCaretMoved) {
        InsertPendingRun();
        moveCursor(QTextCursor::End);
        m_bCaretMoved = false;
    }
    if (c == '\n')
        return;
    if (++m_nAdded > m_nThreshold) {
        InsertPendingRun();
        m_nAdded = m_nThreshold / 2;
        QTextCursor cut(document());
        cut.setPosition(0);
        cut.setPosition(std::min(m_nThreshold / 2, document()->characterCount() - 1), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        moveCursor(QTextCursor::End);
    }
    m_pending.append(c);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void CCorvaneEdit::FlushPending()
{
    TakeReceived(SIZE_MAX);
    InsertPendingRun();
}

void CCorvaneEdit::InsertPendingRun()
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    QTextCursor cur = textCursor();
    cur.beginEditBlock();
    QString run;
    for (char c : std::as_const(m_pending))
        InsertAsTyped(cur, run, static_cast<unsigned char>(c));
    if (!run.isEmpty())
        cur.insertText(run);
    cur.endEditBlock();
    m_pending.clear();
    setTextCursor(cur);
}

void CCorvaneEdit::AddLocalLine(const QString& text)
{
    FlushPending();
    // Through the same path as received characters, so the trimming counts it too.
    if (!document()->lastBlock().text().isEmpty())
        AddChar('\r');
    for (char c : text.toLatin1())
        AddChar(c);
    AddChar('\r');
    InsertPendingRun();
}

QString CCorvaneEdit::Text()
{
    FlushPending();
    return toPlainText();
}

// Each character as if typed at the cursor; printable ones collect in run and are inserted
// together before the next one that is not.
void CCorvaneEdit::InsertAsTyped(QTextCursor& cur, QString& run, unsigned char c)
{
    if (c >= 0x20 && c != 0x7F) {
        run += QChar(c);  // the instrument's bytes are ANSI (Latin-1)
        return;
    }
    if (c == '\t') {
        run += QLatin1Char('\t');
        return;
    }
    if (!run.isEmpty()) {
        cur.insertText(run);
        run.clear();
    }
    switch (c) {
    case '\r':
        cur.insertBlock();
        break;
    case '\b':
        if (cur.hasSelection())
            cur.removeSelectedText();
        else
            cur.deletePreviousChar();
        break;
    default:
        break;  // other control characters are not shown, as in a plain edit control
    }
}

void CCorvaneEdit::SendKey(unsigned char c)
{
    SendMsg(m_pOwner, WM_TERMINAL_KEY, c, m_nControlId);
}

bool CCorvaneEdit::event(QEvent* e)
{
    SyncWithPostedMessages();
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::FocusOut:
        FlushPending();
        break;
    default:
        break;
    }
    // The copy, cut and paste keys are the owner's commands, whatever the window's shortcuts.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) || k->matches(QKeySequence::Paste)) {
            e->accept();
            return true;
        }
    }
    return CMessageWindow<QPlainTextEdit>::event(e);
}

void CCorvaneEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy)) {
        SendMsg(m_pOwner, WM_COMMAND, ID_EDIT_COPY, 0);
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        SendMsg(m_pOwner, WM_COMMAND, ID_EDIT_CUT, 0);
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        SendMsg(m_pOwner, WM_COMMAND, ID_EDIT_PASTE, 0);
        return;
    }
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
        return;
    // A key held with Alt makes no character (Alt+letter belongs to the menus, Alt+Backspace
    // is an undo accelerator the display ignores): nothing goes to the instrument. AltGr,
    // which types characters, does not set this modifier.
    if (e->modifiers() & Qt::AltModifier) {
        e->ignore();
        return;
    }
    switch (e->key()) {
    // Keys that make no character: the control handles them itself (Delete removes the
    // character after the caret from the display; nothing is sent).
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        CMessageWindow<QPlainTextEdit>::keyPressEvent(e);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SendKey('\r');
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        SendKey('\t');
        return;
    case Qt::Key_Backspace:
        SendKey('\b');
        return;
    case Qt::Key_Escape:
        SendKey(27);
        return;
    default:
        break;
    }
    const QString text = e->text();
    if (text.isEmpty()) {
        e->ignore();
        return;
    }
    for (QChar ch : text)
        if (ch.unicode() <= 0xFF)
            SendKey(static_cast<unsigned char>(ch.unicode()));
}

void CCorvaneEdit::mousePressEvent(QMouseEvent* e)
{
    FlushPending();
    CMessageWindow<QPlainTextEdit>::mousePressEvent(e);
}

void CCorvaneEdit::mouseReleaseEvent(QMouseEvent* e)
{
    FlushPending();
    if (e->button() == Qt::LeftButton)
        m_bCaretMoved = true;
    CMessageWindow<QPlainTextEdit>::mouseReleaseEvent(e);
}

void CCorvaneEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("&Copy"), this, [this] { copy(); });
    copyAction->setEnabled(textCursor().hasSelection());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Select &All"), this, [this] { WindowProc(EM_SETSEL, 0, -1); });
    menu.exec(e->globalPos());
}

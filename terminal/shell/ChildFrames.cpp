/*
 * Gives the main window's two child frames their caption, their fixed place and their focus
 * handling. A derived frame creates its window in the constructor and hands it to SetEmbedded;
 * from then on focus given to the frame goes on to that window. SetFrameRect records where the
 * frame belongs, and moveEvent puts it back after any other move. Each derived frame answers one
 * final-construct message, which it sends on to its embedded window.
 */
#include "ChildFrames.h"

#include "CommandView.h"

#include "common/Trace.h"
#include "terminal/res/resource.h"
#include "terminal/session/Algorithm.h"
#include "terminal/session/CorvaneEdit.h"

#include <QLabel>
#include <QMoveEvent>
#include <QVBoxLayout>

CChildFrame::CChildFrame(QWidget* parent) : CMessageWindow<QFrame>(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    m_pCaption = new QLabel(this);
    m_pCaption->setObjectName(QStringLiteral("caption"));
    m_pCaption->setAutoFillBackground(true);
    m_pCaption->setBackgroundRole(QPalette::Highlight);
    m_pCaption->setForegroundRole(QPalette::HighlightedText);
    m_pCaption->setContentsMargins(4, 2, 4, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_pCaption);
}

void CChildFrame::SetEmbedded(QWidget* w)
{
    // The stretch of 1 gives the embedded window all the height that the caption leaves.
    m_pEmbedded = w;
    static_cast<QVBoxLayout*>(layout())->addWidget(w, 1);
    setFocusProxy(w);
}

void CChildFrame::SetFrameRect(const QRect& rect)
{
    // Stored before setGeometry, because moveEvent compares the new position with it and would
    // otherwise move the frame back to its old place.
    m_rcFrame = rect;
    setGeometry(rect);
}

void CChildFrame::changeEvent(QEvent* e)
{
    // The caption is a label of the frame's own, so a changed window title has to be copied into
    // it.
    if (e->type() == QEvent::WindowTitleChange)
        m_pCaption->setText(windowTitle());
    CMessageWindow<QFrame>::changeEvent(e);
}

void CChildFrame::moveEvent(QMoveEvent* e)
{
    CMessageWindow<QFrame>::moveEvent(e);
    // Until SetFrameRect has been called the rectangle is invalid and moves are left alone. The
    // move below can raise another move event, which finds the positions equal and stops there.
    if (m_rcFrame.isValid() && e->pos() != m_rcFrame.topLeft()) {
        TRACE("CChildFrame::OnWM_MOVING()\n\tleft = %d\n\ttop = %d\n\tright = %d\n\tbottom = %d\n",
              e->pos().x(), e->pos().y(), e->pos().x() + width(), e->pos().y() + height());
        move(m_rcFrame.topLeft());
        TRACE("CChildFrame::OnWM_MOVING() - dictated by frame\n\tleft = %d\n\ttop = %d\n\tright = %d\n\tbottom = %d\n",
              m_rcFrame.left(), m_rcFrame.top(), m_rcFrame.left() + m_rcFrame.width(),
              m_rcFrame.top() + m_rcFrame.height());
    }
}

void CChildFrame::focusInEvent(QFocusEvent* e)
{
    CMessageWindow<QFrame>::focusInEvent(e);
    if (m_pEmbedded)
        m_pEmbedded->setFocus();
}

CSendCommandsFrame::CSendCommandsFrame(QWidget* parent) : CChildFrame(parent)
{
    setObjectName(QStringLiteral("CSendCommandsFrame"));
    TRACE("CSendCommandsFrame::OnCreate\n");
    m_pPanel = new CCommandView(this);
    TRACE("CSendCommandsFrame::OnCreate has created the m_wndCommandView\n");
    SetEmbedded(m_pPanel);
}

LRESULT CSendCommandsFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The panel's answer is returned to the sender; any other message gives 0.
    if (message == WM_SENDCOMMANDSFRAME_FINAL_CONSTRUCT)
        return SendMsg(m_pPanel, WM_COMMANDVIEW_FINAL_CONSTRUCT, wParam, lParam);
    return 0;
}

CSerialPortFrame::CSerialPortFrame(QWidget* parent) : CChildFrame(parent)
{
    setObjectName(QStringLiteral("CSerialPortFrame"));
    m_pAlgorithm = new CAlgorithm(this);
    m_pAlgorithm->setAccessibleName(QStringLiteral("Terminal"));
    SetEmbedded(m_pAlgorithm);
}

LRESULT CSerialPortFrame::WindowProc(UINT message, WPARAM, LPARAM)
{
    if (message == WM_SERIALFRAME_FINAL_CONSTRUCT) {
        // Comes before Display() is asked for, which may still give null; the names are then
        // skipped.
        SendMsg(m_pAlgorithm, WM_ALGORITHM_FINAL_CONSTRUCT, 0, 0);
        // The display shows only what the instrument sends; typing goes to the instrument.
        if (QWidget* display = m_pAlgorithm->Display()) {
            display->setAccessibleName(QStringLiteral("Instrument output"));
            display->setAccessibleDescription(QStringLiteral("What the instrument sends; typed keys go to the instrument"));
        }
        // Typing reaches the terminal from the start, without a click.
        m_pAlgorithm->setFocus();
        return 1;
    }
    return 0;
}

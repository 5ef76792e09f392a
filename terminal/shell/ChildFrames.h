// The two child frames of the main window, pinned side by side: the command frame with the
// command panel on the left, the serial-port frame with the terminal window on the right.
#pragma once
#include "common/WinMessage.h"

#include <QFrame>
#include <QRect>
#include <QString>

class QLabel;
class CAlgorithm;
class CCommandView;

// A captioned frame around one embedded window. It stays where the main window puts it: any
// other move is undone.
class CChildFrame : public CMessageWindow<QFrame> {
public:
    explicit CChildFrame(QWidget* parent);

    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }

    // Stores the frame's place and moves it there.
    void SetFrameRect(const QRect& rect);
    QRect FrameRect() const { return m_rcFrame; }
    QWidget* Embedded() const { return m_pEmbedded; }

protected:
    void SetEmbedded(QWidget* w);
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    QLabel* m_pCaption;
    QWidget* m_pEmbedded = nullptr;
    QRect m_rcFrame;
};

class CSendCommandsFrame : public CChildFrame {
public:
    explicit CSendCommandsFrame(QWidget* parent);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    CCommandView* CommandPanel() const { return m_pPanel; }

private:
    CCommandView* m_pPanel;
};

class CSerialPortFrame : public CChildFrame {
public:
    explicit CSerialPortFrame(QWidget* parent);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    CAlgorithm* Algorithm() const { return m_pAlgorithm; }

private:
    CAlgorithm* m_pAlgorithm;
};

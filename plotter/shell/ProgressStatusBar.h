// The main window's status bar: the message pane and the three lock indicators, turned into a
// progress display (a 160 px progress control and a text) while a data file loads.
#pragma once
#include "plotter/datafile/DataFileReader.h"

#include <QStatusBar>
#include <functional>

class CKeyboardLockWatch;
struct SKeyboardLocks;
class QLabel;
class QProgressBar;
class QPushButton;

class CProgressStatusBar : public QStatusBar, public IProgressDisplay {
public:
    explicit CProgressStatusBar(QWidget* parent = nullptr);
    ~CProgressStatusBar() override;

    // IProgressDisplay. Each change is painted at once (a load on this thread shows it too).
    void SetProgressText(const QString& text) override;
    void ShowProgress(bool on) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void SetWaitCursor(bool on) override;

    // Places the controls: progress at (left + 5, top + 2), m_ProgressWidth wide, the text
    // from 5 px right of it to 5 px before the Cancel button, which ends 5 px before the
    // right edge; all client height - 4 high.
    void LayoutControls();

    // What the Cancel button (and Escape while the progress shows) does; without one the
    // button stays hidden.
    void SetCancelHandler(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    QPushButton* CancelButton() const { return m_pCancel; }

    QProgressBar* ProgressCtrl() const { return m_pProgress; }
    QLabel* TextCtrl() const { return m_pText; }
    QLabel* Indicator(int i) const { return m_pIndicators[i]; }  // 0 caps, 1 num, 2 scroll lock
    CKeyboardLockWatch* KeyboardLockWatch() const { return m_pLockWatch; }
    void ShowKeyboardLocks(const SKeyboardLocks& locks);

    int m_bShowProgress = 0;
    int m_ProgressWidth = 160;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Repaint();

    QProgressBar* m_pProgress;
    QLabel* m_pText;
    QPushButton* m_pCancel;
    std::function<void()> m_cancel;
    QLabel* m_pIndicators[3];
    CKeyboardLockWatch* m_pLockWatch;
    int m_nWaitCursors = 0;
};

// The main window's status band: four panes of equal width, and the busy indicator laid over
// the second one.
#pragma once
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <array>

class QLabel;

class CStatusBar : public QWidget {
public:
    static constexpr int kPanes = 4;
    explicit CStatusBar(QWidget* parent);
    // Right edges of the panes, in this widget's coordinates.
    void SetPaneEdges(const std::array<int, kPanes>& rightEdges);
    std::array<int, kPanes> PaneEdges() const { return m_edges; }
    void SetText(int pane, const QString& text);  // panes outside 0..3 are ignored
    QString Text(int pane) const;

private:
    std::array<QLabel*, kPanes> m_panes{};
    std::array<int, kPanes> m_edges{};
};

// An indeterminate progress display: while busy it steps by 5 every 500 ms and starts again
// at 0 after passing 100 (one sweep takes 10 s).
class CBusyProgressCtrl : public QProgressBar {
public:
    static constexpr int kStep = 5;
    static constexpr int kPeriodMs = 500;
    explicit CBusyProgressCtrl(QWidget* parent);
    void StartBusy();
    void StopBusy();
    void OnTimer();
    bool IsBusy() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

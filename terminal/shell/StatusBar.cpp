/*
 * Draws the status texts side by side and, as a separate widget, a bar that moves while work goes
 * on. The owner supplies the pane edges, and SetText() changes a label together with its screen
 * reader name so that the two agree. The busy bar runs on its own timer and does not measure real
 * progress.
 */
#include "StatusBar.h"

#include <QLabel>

namespace {
// What a pane shows, for a screen reader: its name is this, and its text after a colon.
QString PaneName(int pane, const QString& text)
{
    const char* const titles[] = {"Messages", "Busy", "Upload file", "Capture"};
    // An index without a title is counted from 1, so 4 gives "Pane 5".
    const QString title = pane >= 0 && pane < 4 ? QString::fromLatin1(titles[pane]) : QStringLiteral("Pane %1").arg(pane + 1);
    return text.isEmpty() ? title : title + QStringLiteral(": ") + text;
}
} // namespace

CStatusBar::CStatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    for (auto& p : m_panes) {
        p = new QLabel(this);
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->setContentsMargins(2, 0, 2, 0);
    }
    setAccessibleName(QStringLiteral("Status bar"));
    for (int i = 0; i < kPanes; ++i)
        m_panes[i]->setAccessibleName(PaneName(i, QString()));
}

void CStatusBar::SetPaneEdges(const std::array<int, kPanes>& rightEdges)
{
    m_edges = rightEdges;
    int left = 0;
    for (int i = 0; i < kPanes; ++i) {
        // Each pane starts where the previous one ended, so the edges must not decrease. The bar
        // needs its final height before this call.
        m_panes[i]->setGeometry(left, 0, rightEdges[i] - left, height());
        left = rightEdges[i];
    }
}

void CStatusBar::SetText(int pane, const QString& text)
{
    if (pane < 0 || pane >= kPanes)
        return;
    m_panes[pane]->setText(text);
    m_panes[pane]->setAccessibleName(PaneName(pane, text));
}

QString CStatusBar::Text(int pane) const
{
    return pane >= 0 && pane < kPanes ? m_panes[pane]->text() : QString();
}

CBusyProgressCtrl::CBusyProgressCtrl(QWidget* parent) : QProgressBar(parent)
{
    setObjectName(QStringLiteral("BusyIndicator"));
    setAccessibleName(QStringLiteral("Busy"));
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    m_timer.setInterval(kPeriodMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

void CBusyProgressCtrl::StartBusy()
{
    // When already busy, this begins a new 500 ms period but leaves the bar where it stands.
    m_timer.stop();
    m_timer.start();
}

void CBusyProgressCtrl::StopBusy()
{
    m_timer.stop();
    setValue(0);
}

void CBusyProgressCtrl::OnTimer()
{
    // From 95 the bar goes to 100, which is still shown; the next value, 105, becomes 0.
    const int next = value() + kStep;
    setValue(next > 100 ? 0 : next);
}

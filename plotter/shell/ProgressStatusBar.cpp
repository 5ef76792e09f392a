/*
 * Runs the status bar in two modes held in one flag. Idle, it shows messages and the lock-key
 * panes as a plain QStatusBar; during a load, a progress bar, a text and an optional Cancel button
 * lie over it and its own painting stops. These controls start hidden and without a size, so
 * ShowProgress places them before it shows them, and a resize places them again while they show.
 * Cancel and Escape call the same handler, which has to be set before ShowProgress for the button
 * to appear.
 */
#include "ProgressStatusBar.h"

#include "common/KeyboardLocks.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

CProgressStatusBar::CProgressStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("CProgressStatusBar"));
    // The lock indicators: the key's name while it is on, an empty pane while it is off, and
    // the name in grey where the platform does not tell the keyboard's state.
    for (int i = 0; i < 3; ++i) {
        m_pIndicators[i] = new QLabel(this);
        m_pIndicators[i]->setAlignment(Qt::AlignCenter);
        // Sized for the longest of the three names, so a pane keeps its width when its text goes
        // empty.
        m_pIndicators[i]->setMinimumWidth(m_pIndicators[i]->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 8);
        addPermanentWidget(m_pIndicators[i]);
    }
    // Fills the panes before the watch exists, so their content does not depend on its first
    // report.
    ShowKeyboardLocks(SKeyboardLocks());
    m_pLockWatch = new CKeyboardLockWatch(this, [this](const SKeyboardLocks& locks) { ShowKeyboardLocks(locks); });
    // Created hidden, with an empty rectangle; the text control with id 0xFFFF.
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("progress"));
    m_pProgress->setTextVisible(false);
    m_pProgress->setAccessibleName(QStringLiteral("Loading progress"));
    m_pProgress->setGeometry(QRect());
    m_pProgress->hide();
    m_pText = new QLabel(this);
    m_pText->setObjectName(QStringLiteral("progressText"));
    m_pText->setProperty("ctrlId", 0xFFFF);
    m_pText->setFont(font());
    // The bar paints nothing while loading, so the label has to clear its own old text.
    m_pText->setAutoFillBackground(true);
    m_pText->setGeometry(QRect());
    m_pText->hide();
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("cancelLoad"));
    m_pCancel->setFocusPolicy(Qt::NoFocus);
    m_pCancel->setToolTip(QStringLiteral("Stop loading; the plot shown stays (Esc)"));
    m_pCancel->setGeometry(QRect());
    m_pCancel->hide();
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] {
        if (m_cancel)
            m_cancel();
    });
    // Escape anywhere in the window while a load shows its progress.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), parent ? parent : this);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, this, [this] {
        if (m_bShowProgress && m_cancel)
            m_cancel();
    });
    // The idle prompt comes back when a menu's prompt goes.
    QObject::connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        // showMessage emits messageChanged again, now with "Ready", so the handler runs a second
        // time and sets the accessible name then.
        if (text.isEmpty())
            showMessage(QStringLiteral("Ready"));
        else
            setAccessibleName(QStringLiteral("Status: ") + text);  // the bar paints it: say it too
    });
    // Comes after the connect, so the first prompt passes through the handler too.
    showMessage(QStringLiteral("Ready"));
}

CProgressStatusBar::~CProgressStatusBar()
{
    // Override cursors are a stack of the application's; those still pushed here would outlive the
    // bar.
    while (m_nWaitCursors > 0) {
        QApplication::restoreOverrideCursor();
        --m_nWaitCursors;
    }
}

void CProgressStatusBar::ShowKeyboardLocks(const SKeyboardLocks& locks)
{
    struct Indicator {
        const char* text;
        const char* key;
        std::optional<bool> state;
    } const indicators[3] = {{"CAP", "Caps Lock", locks.bCaps}, {"NUM", "Num Lock", locks.bNum},
                             {"SCRL", "Scroll Lock", locks.bScroll}};
    for (int i = 0; i < 3; ++i) {
        const Indicator& ind = indicators[i];
        QLabel* label = m_pIndicators[i];
        const bool known = ind.state.has_value();
        label->setEnabled(known);
        // The test for an unknown state comes first, so an empty optional is not read.
        label->setText(!known || *ind.state ? QString::fromLatin1(ind.text) : QString());
        const QString name = QString::fromLatin1(ind.key) +
                             (!known ? QStringLiteral(": state not available") : *ind.state ? QStringLiteral(" on")
                                                                                           : QStringLiteral(" off"));
        label->setAccessibleName(name);
        label->setToolTip(name);
    }
}

void CProgressStatusBar::LayoutControls()
{
    const QRect r = rect();
    const int h = std::max(r.height() - 4, 0);
    m_pProgress->setGeometry(r.left() + 5, r.top() + 2, m_ProgressWidth, h);
    // For a bar 800 wide and 24 high at the origin, the text starts at 170 and may run to 795. A
    // 70 px Cancel button then sits at 725, and the text ends at 720, 550 wide and 20 high.
    const int textLeft = r.left() + 5 + m_ProgressWidth + 5;
    int textRight = r.right() + 1 - 5;
    if (m_cancel) {
        const int w = m_pCancel->sizeHint().width();
        // On a narrow bar the button stops at the text's left edge, and the text shrinks to width
        // 0 instead of going negative.
        m_pCancel->setGeometry(std::max(textRight - w, textLeft), r.top() + 2, w, h);
        textRight = std::max(textRight - w - 5, textLeft);
    }
    m_pText->setGeometry(textLeft, r.top() + 2, std::max(textRight - textLeft, 0), h);
}

void CProgressStatusBar::Repaint()
{
    update();
    // Draws before it returns, without the event loop that a load on this thread would hold up.
    repaint();
}

void CProgressStatusBar::SetProgressText(const QString& text)
{
    m_pText->setText(text);
    if (m_bShowProgress) {
        LayoutControls();
        Repaint();
    }
}

void CProgressStatusBar::ShowProgress(bool on)
{
    // Set first, because the paint and resize handlers read it.
    m_bShowProgress = on ? 1 : 0;
    if (on)
        LayoutControls();
    m_pProgress->setVisible(on);
    m_pText->setVisible(on);
    m_pCancel->setVisible(on && m_cancel);
    if (on) {
        // Siblings overlap here: the controls go above the lock panes, and Cancel goes last to
        // stay clickable where it meets the text.
        m_pProgress->raise();
        m_pText->raise();
        m_pCancel->raise();
    }
    Repaint();
}

void CProgressStatusBar::SetProgressRange(int lower, int upper) { m_pProgress->setRange(lower, upper); }

void CProgressStatusBar::SetProgressPos(int pos)
{
    m_pProgress->setValue(pos);
    m_pProgress->repaint();
}

void CProgressStatusBar::SetWaitCursor(bool on)
{
    if (on) {
        // The window answers while a file loads: the busy form, not the one that says it cannot.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        ++m_nWaitCursors;
    } else if (m_nWaitCursors > 0) {
        // An "off" without its "on" is ignored, so a cursor pushed by other code is not popped.
        QApplication::restoreOverrideCursor();
        --m_nWaitCursors;
    }
}

void CProgressStatusBar::paintEvent(QPaintEvent* e)
{
    // While loading, the two controls cover the bar; it paints nothing of its own.
    if (m_bShowProgress)
        return;
    QStatusBar::paintEvent(e);
}

void CProgressStatusBar::resizeEvent(QResizeEvent* e)
{
    QStatusBar::resizeEvent(e);
    if (m_bShowProgress)
        LayoutControls();
}

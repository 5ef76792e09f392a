// NimboDev's CAP, NUM and SCRL indicators show the keyboard's lock keys as the platform tells
// them: the name while on, an empty pane while off, the name in grey where it cannot tell.
#include "ProgressStatusBar.h"
#include "common/KeyboardLocks.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace {

constexpr int kBoundMs = 10000;

TEST(LockIndicators, ShowTheKeyboardsStateAndStayGreyOnlyWhereItIsNotTold)
{
    SKeyboardLocks state{true, false, std::nullopt};
    SetKeyboardLockReader([&] { return state; });
    CProgressStatusBar bar;
    QLabel* caps = bar.Indicator(0);
    QLabel* num = bar.Indicator(1);
    QLabel* scroll = bar.Indicator(2);
    // Before the first reading (it waits for the event loop): all grey.
    for (QLabel* l : {caps, num, scroll})
        EXPECT_FALSE(l->isEnabled());
    EXPECT_EQ(caps->text(), "CAP");

    QTRY_VERIFY_WITH_TIMEOUT(caps->isEnabled(), kBoundMs);
    EXPECT_EQ(caps->text(), "CAP");
    EXPECT_EQ(caps->accessibleName(), "Caps Lock on");
    EXPECT_TRUE(num->isEnabled());
    EXPECT_EQ(num->text(), "");
    EXPECT_EQ(num->accessibleName(), "Num Lock off");
    EXPECT_FALSE(scroll->isEnabled());
    EXPECT_EQ(scroll->text(), "SCRL");
    EXPECT_EQ(scroll->accessibleName(), "Scroll Lock: state not available");

    // Caps Lock pressed again: the pane empties.
    state.bCaps = false;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &press);
    QTRY_COMPARE_WITH_TIMEOUT(caps->text(), QString(), kBoundMs);
    EXPECT_TRUE(caps->isEnabled());
    EXPECT_EQ(caps->toolTip(), "Caps Lock off");
    SetKeyboardLockReader(nullptr);
}

} // namespace

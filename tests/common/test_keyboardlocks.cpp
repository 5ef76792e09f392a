// The lock keys' state for the status bars: when it is read again, and what X11 tells.
#include "common/KeyboardLocks.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <vector>

namespace {

constexpr int kBoundMs = 10000;

// Replaces the platform's reading with a scripted one: a test sets state, reads counts how often
// it was asked for, and told collects what the watch reported. Comparing the two tells a needless
// reading from a needless report.
struct LockReaderFixture : ::testing::Test {
    SKeyboardLocks state;
    int reads = 0;
    std::vector<SKeyboardLocks> told;

    void SetUp() override
    {
        SetKeyboardLockReader([this] {
            ++reads;
            return state;
        });
    }
    // The reader captures this, so it must be gone before the fixture is destroyed.
    void TearDown() override { SetKeyboardLockReader(nullptr); }
    // Delivers the event at once, then runs the event loop so that a reading put off to it is done
    // before the caller looks at the counts.
    void Key(QObject* to, QEvent::Type type, int key)
    {
        QKeyEvent e(type, key, Qt::NoModifier);
        QCoreApplication::sendEvent(to, &e);
        QCoreApplication::processEvents();
    }
};

TEST_F(LockReaderFixture, ReadAfterStartAndAfterEveryLockKeyAndToldOnlyOfAChange)
{
    state = {true, false, std::nullopt};
    QObject target;
    // The watch is not given target, so it has to notice keys sent to an object it does not know.
    CKeyboardLockWatch watch(nullptr, [this](const SKeyboardLocks& s) { told.push_back(s); });
    EXPECT_EQ(reads, 0) << "the first reading waits for the event loop";
    QTRY_COMPARE_WITH_TIMEOUT(reads, 1, kBoundMs);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], state);
    EXPECT_EQ(watch.Locks(), state);

    Key(&target, QEvent::KeyPress, Qt::Key_A);  // other keys cost nothing
    Key(&target, QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(reads, 1);

    Key(&target, QEvent::KeyPress, Qt::Key_CapsLock);  // the same state: not told again
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(told.size(), 1u);

    // Two changes, one seen on a key release and one on a key press: readings go from 2 to 4 and
    // reports from 1 to 3.
    state.bCaps = false;
    state.bNum = true;
    Key(&target, QEvent::KeyRelease, Qt::Key_NumLock);
    state.bScroll = true;
    Key(&target, QEvent::KeyPress, Qt::Key_ScrollLock);
    EXPECT_EQ(reads, 4);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[1], (SKeyboardLocks{false, true, std::nullopt}));
    EXPECT_EQ(told[2], (SKeyboardLocks{false, true, true}));

    // Changed in another program: read when this one becomes the active one again.
    state.bCaps = true;
    // Becoming inactive is no reason to read, so the count stays at 4; the return to active makes
    // it 5.
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 4);
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &active);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 5);
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[3], (SKeyboardLocks{true, true, true}));
}

TEST(KeyboardLocks, AHeadlessPlatformTellsNothing)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "runs on the offscreen platform";
    EXPECT_EQ(ReadKeyboardLocks(), SKeyboardLocks());
}

// On X11 (CI runs this under Xvfb): the Caps Lock and Num Lock indicators follow the locked
// modifiers, set here through XKB as the lock keys set them.
TEST(KeyboardLocksX11, IndicatorsFollowTheLockedModifiers)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs on X11 (QT_QPA_PLATFORM=xcb)";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->display());
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the calls
    // below go to the copy already in use there.
    void* lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    using LockModifiers = int (*)(Display*, unsigned, unsigned, unsigned);
    using Sync = int (*)(Display*, int);
    auto lockModifiers = reinterpret_cast<LockModifiers>(::dlsym(lib, "XkbLockModifiers"));
    auto sync = reinterpret_cast<Sync>(::dlsym(lib, "XSync"));
    ASSERT_TRUE(lockModifiers && sync);
    constexpr unsigned kCoreKeyboard = 0x100, kLock = 1u << 1, kMod2 = 1u << 4;  // Num Lock is Mod2
    auto lock = [&](unsigned mods) {
        // The mask names both modifiers, so each call sets the pair: lock(kMod2) passes mask 0x12
        // and value 0x10, which turns Num Lock on and Caps Lock off together.
        lockModifiers(x11->display(), kCoreKeyboard, kLock | kMod2, mods);
        // Waits until the server has handled the request, so the reading that follows cannot
        // overtake it.
        sync(x11->display(), 0);
    };

    lock(kLock);
    SKeyboardLocks s = ReadKeyboardLocks();
    EXPECT_EQ(s.bCaps, std::optional<bool>(true));
    EXPECT_EQ(s.bNum, std::optional<bool>(false));
    EXPECT_TRUE(s.bScroll.has_value()) << "the keyboard has a Scroll Lock indicator";

    lock(kMod2);
    s = ReadKeyboardLocks();
    EXPECT_EQ(s.bCaps, std::optional<bool>(false));
    EXPECT_EQ(s.bNum, std::optional<bool>(true));

    // Also leaves both locks off for whatever uses this display next.
    lock(0);
    s = ReadKeyboardLocks();
    EXPECT_EQ(s.bCaps, std::optional<bool>(false));
    EXPECT_EQ(s.bNum, std::optional<bool>(false));
    ::dlclose(lib);
}

} // namespace

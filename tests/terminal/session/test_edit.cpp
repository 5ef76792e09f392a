// The terminal display: what received characters do to the text, and where typed keys go.
#include "terminal/session/CorvaneEdit.h"
#include "terminal/res/resource.h"
#include "FakeSerialLink.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Feeds a display directly, without a session, and records what it reports to its owner. The owner
// is declared first because the display is given its address. The 7 comes back as lParam of each
// key message, and the 800 results in a trim threshold of 700.
struct EditFixture : ::testing::Test {
    CRecordingReceiver owner;
    CCorvaneEdit edit{nullptr, &owner, 7, QStringLiteral("display"), 800};

    // Characters are sent, not posted, so the text can be checked right after the call. The cast
    // through signed char makes bytes above 127 arrive as negative values, 0xE9 as -23, and the
    // display still has to show them as letters.
    void Receive(const std::string& bytes)
    {
        for (char c : bytes)
            SendMsg(&edit, WM_TERMINAL_ADD_CHAR, static_cast<WPARAM>(static_cast<signed char>(c)), 0);
    }
    QString Text() { return edit.Text(); }
    // Picks the key messages out of everything the owner received, in the order typed.
    std::vector<int> KeysSent() const
    {
        std::vector<int> keys;
        for (const auto& m : owner.messages)
            if (m.message == WM_TERMINAL_KEY)
                keys.push_back(static_cast<int>(m.wParam));
        return keys;
    }
};

TEST_F(EditFixture, TrimsHalfTheThresholdWhenTheThresholdIsPassed)
{
    ASSERT_EQ(edit.TrimThreshold(), 700);
    std::string first;
    for (int i = 0; i < 700; ++i)
        first += static_cast<char>('A' + i % 26);
    Receive(first);
    EXPECT_EQ(Text().size(), 700);

    Receive("#");  // the 701st character removes the first 350 first
    EXPECT_EQ(Text(), QString::fromLatin1(first.substr(350).c_str()) + QLatin1Char('#'));
    EXPECT_EQ(edit.AddedCount(), 350);

    // Counting restarts at 350: 350 more fit, the next one trims again.
    Receive(std::string(350, 'x'));
    // The text is one longer than the count: 351 characters were left after the trim and 350 more
    // came in, while the count went from 350 to 700. The "y" would make it 701, so 350 are removed
    // first and 352 remain.
    EXPECT_EQ(Text().size(), 701);
    Receive("y");
    EXPECT_EQ(Text().size(), 701 - 350 + 1);
    EXPECT_TRUE(Text().endsWith(QStringLiteral("xy")));
}

TEST_F(EditFixture, ReceivedCharactersAreShownAsIfTyped)
{
    struct Case {
        std::string received;
        QString shown;
    } cases[] = {
        {"ab\r\ncd", QStringLiteral("ab\ncd")},          // CR breaks the line, LF is dropped
        {"\n\n", QString()},
        {"abc\b", QStringLiteral("ab")},                   // backspace removes the last one shown
        {"a\x07" "b\x1b", QStringLiteral("ab")},          // other control characters show nothing
        {"a\tb", QStringLiteral("a\tb")},
        {"\xe9t\xe9", QString::fromUtf8("\xc3\xa9t\xc3\xa9")},  // ANSI bytes
    };
    for (const Case& c : cases) {
        // Each row starts from an empty text; otherwise the backspace row and the comparisons
        // would depend on earlier rows.
        edit.clear();
        Receive(c.received);
        EXPECT_EQ(Text(), c.shown) << c.received;
    }
    edit.clear();
    // Read after clear() instead of assumed to be 0, so the check does not depend on what clearing
    // does to the count.
    const int before = edit.AddedCount();
    Receive("\n\n\n");
    EXPECT_EQ(edit.AddedCount(), before) << "line feeds are not counted";
}

TEST_F(EditFixture, AfterTheCaretWasMovedTheNextCharacterGoesToTheEnd)
{
    edit.resize(400, 200);
    // Shown with a fixed size so that the click at (2, 2) lands in the first line, away from the
    // end of the text.
    edit.show();
    Receive("first line\rsecond");
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(edit.CaretMoved());
    Receive("!");
    EXPECT_EQ(Text(), QStringLiteral("first line\nsecond!"));
    EXPECT_FALSE(edit.CaretMoved());

    // Select all also counts as moving the caret; the selection is not replaced.
    SendMsg(&edit, EM_SETSEL, 0, -1);
    // Had the selection been replaced, only the "?" would be left.
    Receive("?");
    EXPECT_EQ(Text(), QStringLiteral("first line\nsecond!?"));
}

TEST_F(EditFixture, TypedKeysGoToTheOwnerAndAreNotShown)
{
    edit.show();
    edit.setFocus();
    Receive("xyz");
    QTest::keyClicks(&edit, "A");
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Tab);
    QTest::keyClick(&edit, Qt::Key_Escape);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // The Backspace is reported as 8 but must not remove the "z", which only a received backspace
    // may do.
    EXPECT_EQ(KeysSent(), (std::vector<int>{'A', 13, 9, 27, 8}));
    EXPECT_EQ(Text(), QStringLiteral("xyz"));
    for (const auto& m : owner.messages) {
        if (m.message == WM_TERMINAL_KEY) {
            EXPECT_EQ(m.lParam, 7);
        }
    }

    // Delete is the control's own: it removes the character after the caret, nothing is sent.
    owner.messages.clear();
    // Home puts the caret before the "x", so Delete has a character to remove.
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(Text(), QStringLiteral("yz"));
    EXPECT_TRUE(KeysSent().empty());
}

TEST_F(EditFixture, AltKeysSendNothing)
{
    edit.show();
    edit.setFocus();
    Receive("xyz");
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_A, Qt::AltModifier},
        {Qt::Key_Backspace, Qt::AltModifier},
        {Qt::Key_Return, Qt::AltModifier},
        {Qt::Key_1, Qt::AltModifier | Qt::ShiftModifier},
    };
    for (const auto& [key, modifiers] : keys)
        QTest::keyClick(&edit, key, modifiers);
    EXPECT_TRUE(KeysSent().empty());
    EXPECT_EQ(Text(), QStringLiteral("xyz"));
    // Proves that the silence above is due to Alt and not to a missing focus. Key_A without Shift
    // gives the lower-case 'a'.
    QTest::keyClick(&edit, Qt::Key_A);  // the same key without Alt is a character
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(KeysSent(), (std::vector<int>{'a', 8}));
}

TEST_F(EditFixture, EditingMessagesAreIgnoredButCopyWorks)
{
    Receive("keep this");
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // Selects "keep", so that cut, clear or paste would visibly change the text if obeyed. The
    // copy afterwards also shows that the selection survived them.
    SendMsg(&edit, EM_SETSEL, 0, 4);
    for (UINT m : {WM_CUT, WM_PASTE, WM_CLEAR, WM_UNDO})
        SendMsg(&edit, m, 0, 0);
    EXPECT_EQ(Text(), QStringLiteral("keep this"));
    SendMsg(&edit, WM_COPY, 0, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("keep"));
}

TEST_F(EditFixture, ClipboardKeysBecomeTheOwnersCommands)
{
    edit.show();
    edit.setFocus();
    Receive("text");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    std::vector<WPARAM> commands;
    for (const auto& m : owner.messages)
        if (m.message == WM_COMMAND)
            commands.push_back(m.wParam);
    // Five shortcuts give four commands: Ctrl+V and Shift+Insert both mean paste, and Ctrl+Z gives
    // none. Cut is passed on as well, yet the text stays.
    EXPECT_EQ(commands, (std::vector<WPARAM>{ID_EDIT_PASTE, ID_EDIT_PASTE, ID_EDIT_COPY, ID_EDIT_CUT}));
    EXPECT_EQ(Text(), QStringLiteral("text"));
    EXPECT_TRUE(KeysSent().empty());
}

} // namespace

// The command-set model: argument defaults and copies, the node registry, the lookup by
// selection, and the number and text rules the loader applies.
#include "terminal/commands/BuildTreeCtrlXML.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>

namespace {

// The numeric defaults span the whole range of their type, so a limit takes effect only once it is
// set. A string length of -1 can't be a real length, which keeps an unset limit apart from a limit
// of 0.
TEST(CommandModel, ArgumentDefaultsAcceptEverything)
{
    CIntegerArgument i;
    EXPECT_EQ(i.GetKind(), ARG_INT);
    EXPECT_EQ(i.GetMinValue(), INT_MIN);
    EXPECT_EQ(i.GetMaxValue(), INT_MAX);
    CDoubleArgument d;
    EXPECT_EQ(d.GetKind(), ARG_DOUBLE);
    // std::isinf holds for both signs, so the comparison with 0 is what tells the lower bound from
    // the upper one.
    EXPECT_TRUE(std::isinf(d.GetMinValue()) && d.GetMinValue() < 0);
    EXPECT_TRUE(std::isinf(d.GetMaxValue()) && d.GetMaxValue() > 0);
    CStringArgument s;
    EXPECT_EQ(s.GetKind(), ARG_STRING);
    EXPECT_EQ(s.GetMinLength(), -1);
    EXPECT_EQ(s.GetMaxLength(), -1);
}

// Clone hands back a base-class pointer. The kind is asserted before each static_cast because that
// cast is unchecked, and reading a wrong type through it would be undefined behaviour.
TEST(CommandModel, ClonesCopyEveryFieldAndOwnTheirOptions)
{
    CIntegerArgument i;
    i.SetDescription("n");
    i.SetMinValue(-3);
    i.SetMaxValue(9);
    auto ic = i.Clone();
    ASSERT_EQ(ic->GetKind(), ARG_INT);
    EXPECT_EQ(ic->GetDescription(), "n");
    EXPECT_EQ(static_cast<CIntegerArgument&>(*ic).GetMinValue(), -3);
    EXPECT_EQ(static_cast<CIntegerArgument&>(*ic).GetMaxValue(), 9);

    CStringArgument s;
    s.SetMaxLength(16);
    auto sc = s.Clone();
    ASSERT_EQ(sc->GetKind(), ARG_STRING);
    EXPECT_EQ(static_cast<CStringArgument&>(*sc).GetMaxLength(), 16);

    // Only the minimum is set here, so the infinite maximum shows that a clone carries untouched
    // defaults along with changed values.
    CDoubleArgument d;
    d.SetMinValue(-1.5);
    auto dc = d.Clone();
    ASSERT_EQ(dc->GetKind(), ARG_DOUBLE);
    EXPECT_EQ(static_cast<CDoubleArgument&>(*dc).GetMinValue(), -1.5);
    EXPECT_TRUE(std::isinf(static_cast<CDoubleArgument&>(*dc).GetMaxValue()));

    auto source = std::make_unique<CDropDownArgument>();
    source->SetDescription("pick");
    // Value, alias and help text differ for each option ("b", "B", "help b"), so a clone that
    // mixed up two fields would fail.
    for (const char* v : {"a", "b"}) {
        auto o = std::make_unique<CDropDownOption>();
        o->SetValue(v);
        o->SetAlias(QString(v).toUpper());
        o->SetHelpText(QString("help ") + v);
        ASSERT_TRUE(source->AddOption(std::move(o)));
    }
    auto clone = source->Clone();
    // This address is only compared later and must not be dereferenced after the reset. The clone
    // was made while the source was alive, so separate options must have different addresses.
    const CDropDownOption* sourceOption = source->GetOption(1);
    source.reset();  // the clone's options must survive (ASan would catch a shared one)
    auto& dd = static_cast<CDropDownArgument&>(*clone);
    ASSERT_EQ(dd.GetKind(), ARG_DROPDOWN);
    EXPECT_EQ(dd.GetDescription(), "pick");
    ASSERT_EQ(dd.GetOptionCount(), 2);
    EXPECT_NE(dd.GetOption(1), sourceOption);
    EXPECT_EQ(dd.GetOption(1)->GetValue(), "b");
    EXPECT_EQ(dd.GetOption(1)->GetAlias(), "B");
    EXPECT_EQ(dd.GetOption(1)->GetHelpText(), "help b");
    // Indexes start at 0, so with two options 2 is the first one past the end, and it gives null.
    EXPECT_EQ(dd.GetOption(2), nullptr);
}

TEST(CommandModel, DropDownHoldsAtMost32Options)
{
    CDropDownArgument dd;
    for (int k = 0; k < MAX_DROPDOWN_OPTIONS; ++k)
        ASSERT_TRUE(dd.AddOption(std::make_unique<CDropDownOption>()));
    // A full argument refuses the option through its return value and leaves the count as it was,
    // so callers have to check the result.
    EXPECT_FALSE(dd.AddOption(std::make_unique<CDropDownOption>()));
    EXPECT_EQ(dd.GetOptionCount(), MAX_DROPDOWN_OPTIONS);
    EXPECT_EQ(dd.GetOption(-1), nullptr);
    EXPECT_EQ(dd.GetOption(MAX_DROPDOWN_OPTIONS), nullptr);
}

// The count passed in is 2, but slot 0 is empty. The node therefore reports 0 arguments and hides
// the integer in slot 1, since the count may only cover filled slots from the front.
TEST(CommandModel, ArgumentCountNeverNamesAnEmptySlot)
{
    CCommandNode n;
    std::array<std::unique_ptr<CCommandArgument>, MAX_COMMAND_ARGUMENTS> args;
    args[1] = std::make_unique<CIntegerArgument>();  // a second without a first
    n.SetArguments(std::move(args), 2);
    EXPECT_EQ(n.GetArgumentCount(), 0);
    EXPECT_EQ(n.GetArgument(1), nullptr);
    EXPECT_EQ(n.GetArgument(2), nullptr);  // the third slot is never readable
}

TEST(CommandModel, RegistryOwnsNodesAndClearingTheTreeKeepsThemAlive)
{
    // The registry is shared by the whole process and the counts below are absolute, so nodes left
    // by an earlier test must go first.
    DeleteAllCommandNodes();
    CMemoryCommandTree tree;
    // The registry takes ownership and returns a plain pointer of the concrete type, valid until
    // DeleteAllCommandNodes.
    auto* set = RegisterCommandNode(std::make_unique<CCommandSetNode>());
    set->SetName("Set");
    set->SetCommandPrefix("P:");
    auto* group = RegisterCommandNode(std::make_unique<CCommandGroupNode>());
    group->SetParent(set);
    auto* command = RegisterCommandNode(std::make_unique<CCommandNode>());
    command->SetParent(group);
    command->SetCommandString("Go");
    auto* orphan = RegisterCommandNode(std::make_unique<CCommandNode>());  // its chain has no set
    EXPECT_EQ(RegisteredCommandNodeCount(), 4);

    // Each item carries its node as item data. SelectedCommand yields a result only for a command
    // node; a group, a set or null data gives null.
    HTREEITEM top = tree.InsertItem(nullptr, "Set", set, true);
    HTREEITEM g = tree.InsertItem(top, "G", group);
    HTREEITEM c = tree.InsertItem(g, "Go title", command);
    EXPECT_EQ(SelectedCommand(tree.GetItemData(c)), command);
    EXPECT_EQ(SelectedCommand(tree.GetItemData(g)), nullptr);
    EXPECT_EQ(SelectedCommand(tree.GetItemData(top)), nullptr);
    EXPECT_EQ(SelectedCommand(nullptr), nullptr);
    EXPECT_EQ(FindCommandTarget(command), set);
    EXPECT_EQ(FindCommandTarget(command)->GetCommandPrefix(), "P:");
    EXPECT_EQ(FindCommandTarget(orphan), nullptr);

    // Clearing the tree drops items but not nodes: the count stays 4, including the orphan that
    // was never inserted.
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetChildItem(nullptr), nullptr);
    EXPECT_EQ(RegisteredCommandNodeCount(), 4);
    EXPECT_EQ(command->GetCommandString(), "Go");  // a panel's pointer stays usable

    DeleteAllCommandNodes();
    EXPECT_EQ(RegisteredCommandNodeCount(), 0);
    // A null node is refused rather than stored, so the count stays 0.
    EXPECT_EQ(RegisterCommandNode(std::unique_ptr<CCommandTreeNode>()), nullptr);
    EXPECT_EQ(RegisteredCommandNodeCount(), 0);
}

TEST(CommandModel, AtoIReadsLikeCAtoiAndSaturates)
{
    // Reading stops at the first character that can't continue the number: "0x10" gives 0, and so
    // does "- 5" because a blank follows the sign. 2147483648 is one above INT_MAX and is clamped.
    // The long run of zeros before 42 shows that clamping must go by value, not by the number of
    // digits.
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"12", 12}, {"12abc", 12}, {" \t\n-7", -7}, {"+3", 3}, {"abc", 0}, {"", 0}, {"- 5", 0}, {"0x10", 0},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483648", INT_MAX}, {"-99999999999999999999", INT_MIN},
        {"00000000000000000000042", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBuildTreeCtrlXML::AtoI(c.text), c.value) << c.text;
}

TEST(CommandModel, AtoFReadsLikeCAtofInTheCLocale)
{
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {" -0.25x", -0.25}, {"1.5e3abc", 1500}, {"1,5", 1}, {"abc", 0}, {".5", 0.5}, {"+2E-1", 0.2},
    };
    // A lambda lets the same table run under two locales; "1,5" must give 1 in both, even where
    // the comma is the decimal point.
    auto check = [&] {
        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ(CBuildTreeCtrlXML::AtoF(c.text), c.value) << c.text;
    };
    check();
    // The user's locale must not change the decimal point, where such a locale is installed.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string it returned, so the name is copied before
    // the locale changes.
    const std::string saved = old ? old : "C";
    // Systems spell these names differently. setlocale returns null for a locale that isn't
    // installed, and the loop then tries the next one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            check();
            break;
        }
    }
    // The locale belongs to the whole process, so later tests would otherwise run with a decimal
    // comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CommandModel, NormalizeHelpText)
{
    // Each "\n" becomes "\r\n" and blanks at the start of a line are dropped, while inner and
    // trailing blanks and empty lines stay. A leading "\r" counts as such a blank, not as a line
    // break.
    struct {
        QString in, out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"  indented\n\t  next", "indented\r\nnext"},
        {"ends kept  \n\n   after empty", "ends kept  \r\n\r\nafter empty"},
        {"\r\v\f x  y", "x  y"},
        {"\n\n", "\r\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBuildTreeCtrlXML::NormalizeHelpText(c.in), c.out) << c.in.toStdString();
}

} // namespace

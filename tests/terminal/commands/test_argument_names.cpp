// What a screen reader says of an argument row: its name from the argument's description and
// what the value box accepts, for each kind of argument and its limits.
#include "terminal/commands/ArgumentNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace argument_names {

// The index passed in counts from 0 and the spoken number is one higher, so index 1 gives
// "Argument 2". A description has its surrounding blanks and line breaks trimmed before it follows
// the colon. With an empty description or a null argument the name stops after the number, without
// the colon.
TEST(ArgumentNames, NameTheRowByItsNumberAndDescription)
{
    CIntegerArgument channel;
    channel.SetDescription(QStringLiteral("Channel, 1 to 4"));
    CDropDownArgument range;
    range.SetDescription(QStringLiteral("  Range\r\n "));  // as a command file may lay it out
    CStringArgument unnamed;
    EXPECT_EQ(CArgumentNames::ValueName(0, &channel), "Argument 1: Channel, 1 to 4");
    EXPECT_EQ(CArgumentNames::ValueName(1, &range), "Argument 2: Range");
    EXPECT_EQ(CArgumentNames::ValueName(1, &unnamed), "Argument 2");
    EXPECT_EQ(CArgumentNames::ValueName(0, nullptr), "Argument 1");
    EXPECT_EQ(CArgumentNames::HelpName(1), "Argument 2 help");
}

TEST(ArgumentNames, DescribeWhatTheValueTakes)
{
    // The four builders return the base pointer type so that one table can hold every kind of
    // argument; the explicit conversion fixes the return type of each lambda.
    auto integer = [](int lo, int hi) {
        auto a = std::make_unique<CIntegerArgument>();
        a->SetMinValue(lo);
        a->SetMaxValue(hi);
        return std::unique_ptr<CCommandArgument>(std::move(a));
    };
    auto decimal = [](double lo, double hi) {
        auto a = std::make_unique<CDoubleArgument>();
        a->SetMinValue(lo);
        a->SetMaxValue(hi);
        return std::unique_ptr<CCommandArgument>(std::move(a));
    };
    auto text = [](int lo, int hi) {
        auto a = std::make_unique<CStringArgument>();
        a->SetMinLength(lo);
        a->SetMaxLength(hi);
        return std::unique_ptr<CCommandArgument>(std::move(a));
    };
    // Builds a list of n entries whose values are "0" to n-1, since only their count matters here.
    auto list = [](int n) {
        auto a = std::make_unique<CDropDownArgument>();
        for (int i = 0; i < n; ++i) {
            auto o = std::make_unique<CDropDownOption>();
            o->SetValue(QString::number(i));
            a->AddOption(std::move(o));
        }
        return std::unique_ptr<CCommandArgument>(std::move(a));
    };
    // A bound at the end of its type's range counts as open and is not spoken: INT_MIN and INT_MAX
    // for whole numbers, the infinities for decimals. For text, -1 is open on either side and a
    // minimum of 0 is not spoken either. Equal lengths collapse to one number, a count of one
    // takes the singular, and a null argument gives an empty description.
    struct Case {
        std::unique_ptr<CCommandArgument> arg;
        const char* expected;
    } cases[] = {
        {integer(1, 86400), "Whole number from 1 to 86400"},
        {integer(INT_MIN, INT_MAX), "Whole number"},
        {integer(-5, INT_MAX), "Whole number of at least -5"},
        {integer(INT_MIN, 7), "Whole number up to 7"},
        {decimal(-10.5, 10.5), "Number from -10.5 to 10.5"},
        {decimal(-40, INFINITY), "Number of at least -40"},
        {decimal(-INFINITY, INFINITY), "Number"},
        {decimal(-INFINITY, 1e-3), "Number up to 0.001"},
        {text(1, 16), "Text of 1 to 16 characters"},
        {text(8, 8), "Text of 8 characters"},
        {text(-1, 1), "Text of up to 1 character"},
        {text(2, -1), "Text of at least 2 characters"},
        {text(0, -1), "Text"},
        {list(3), "One of 3 entries"},
        {list(1), "One entry"},
        {nullptr, ""},
    };
    // The expected text is also streamed as the failure message, because the loop itself would not
    // show which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(CArgumentNames::ValueDescription(c.arg.get()), QString::fromUtf8(c.expected)) << c.expected;
}

} // namespace argument_names

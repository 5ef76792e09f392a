// The argument checks and the command line the panel sends, over hand-made commands.
#include "terminal/commands/CommandLine.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Builds an integer argument with both limits set; the unique_ptr converts to the base type on
// return.
std::unique_ptr<CCommandArgument> Int(int min, int max)
{
    auto a = std::make_unique<CIntegerArgument>();
    a->SetMinValue(min);
    a->SetMaxValue(max);
    return a;
}

// The default limits are the infinities, which stand for no limit on that side.
std::unique_ptr<CCommandArgument> Double(double min = -INFINITY, double max = INFINITY)
{
    auto a = std::make_unique<CDoubleArgument>();
    a->SetMinValue(min);
    a->SetMaxValue(max);
    return a;
}

// A length of -1 means no limit on that side, whereas 0 is a real limit: a maximum of 0 refuses
// any text.
std::unique_ptr<CCommandArgument> String(int minLength, int maxLength)
{
    auto a = std::make_unique<CStringArgument>();
    a->SetMinLength(minLength);
    a->SetMaxLength(maxLength);
    return a;
}

// Options "value/alias" ("" alias: none).
std::unique_ptr<CCommandArgument> DropDown(std::initializer_list<std::pair<const char*, const char*>> options)
{
    // An empty alias is set like any other; the code that shows the entries falls back to the
    // value when it finds one.
    auto a = std::make_unique<CDropDownArgument>();
    for (auto [value, alias] : options) {
        auto o = std::make_unique<CDropDownOption>();
        o->SetValue(QString::fromUtf8(value));
        o->SetAlias(QString::fromUtf8(alias));
        a->AddOption(std::move(o));
    }
    return a;
}

// Builds a command with none, one or two arguments and takes ownership of them. A second argument
// counts only if there is a first.
std::unique_ptr<CCommandNode> Command(const char* string, std::unique_ptr<CCommandArgument> a1 = nullptr,
                                      std::unique_ptr<CCommandArgument> a2 = nullptr)
{
    auto c = std::make_unique<CCommandNode>();
    c->SetCommandString(QString::fromUtf8(string));
    // The count has to be taken before the next line moves both pointers away, since they are null
    // afterwards.
    const int count = a1 ? (a2 ? 2 : 1) : 0;
    c->SetArguments({std::move(a1), std::move(a2)}, count);
    return c;
}

// A typed row.
CArgumentInput Typed(const QString& text) { return {text, -1, nullptr}; }
// Reads the literal as UTF-8, so the escaped byte pairs in the cases below become single letters.
CArgumentInput Typed(const char* text) { return Typed(QString::fromUtf8(text)); }

// A drop-down row with entry `index` of the command's argument `slot` selected (-1: none).
CArgumentInput Picked(const CCommandNode& c, int slot, int index)
{
    // The option pointer is borrowed from the command, so the command must outlive this input. The
    // slot must hold a drop-down argument, because the cast is not checked.
    CArgumentInput in;
    in.nSelected = index;
    if (index >= 0)
        in.pOption = static_cast<const CDropDownArgument*>(c.GetArgument(slot))->GetOption(index);
    return in;
}

// The line to send and the messages in the order they were given; an empty line means the input
// was refused.
struct Outcome {
    QString line;
    QStringList messages;
};

// Passes both rows at once, as the builder expects an array with one input per slot. For a command
// with one argument the second input stays at its defaults.
Outcome Build(const CCommandNode& c, CArgumentInput a1, CArgumentInput a2 = {})
{
    const CArgumentInput inputs[2] = {a1, a2};
    Outcome o;
    o.line = CCommandLineBuilder::BuildCommandLine(&c, inputs, o.messages);
    return o;
}

// The closing message of a refusal. It follows a more specific one where there is one, and stands
// alone for cases such as an empty value that is within the limits.
const QString kNotValid1 = QStringLiteral("Argument #1 is not valid.");
const QString kControl1 = QStringLiteral("Argument 1 is not valid.  It can't contain line breaks or control characters.");
const QString kNumber1 = QStringLiteral("Argument 1 is not valid.  Value must be a number.");

// An accepted value is sent exactly as typed, blanks and signs included, and not as a number
// formatted anew. Each refusal must give an empty line together with its messages.
TEST(CommandLine, ArgumentChecksAcceptTheValueAsTypedOrSayWhyNot)
{
    const auto intCmd = Command("SetN=", Int(1, 10));
    // The range includes 0 because an empty box reads as 0. That passes the limits here and is
    // refused only for being empty, whereas with a minimum of 1 the limit message comes first.
    const auto intWithZero = Command("SetZ=", Int(-5, 5));
    const auto dblCmd = Command("SetD=", Double(0.5, 2.5));
    const auto dblOpen = Command("SetO=", Double());
    const auto strMin3 = Command("SetS=", String(3, -1));
    const auto strMax0 = Command("SetE=", String(-1, 0));
    // The limit counts UTF-8 bytes: two umlauts take 4 and fit, three take 6 and are refused.
    const auto strMax4 = Command("SetU=", String(-1, 4));
    // The alias is what the list shows and the value is what is sent. The second entry has nothing
    // to send, and the third has a value that would end the line and start another command, so
    // control characters are checked in list values as well as in typed text.
    const auto drop = Command("SetL=", DropDown({{"0", "Off"}, {"", "Empty"}, {"1\r\nClearMemory", "Smuggler"}}));
    struct Case {
        const char* what;
        // A reference, so the commands are kept in named variables that live as long as the table.
        const CCommandNode& cmd;
        CArgumentInput input;
        const char* line;  // "" refused
        QStringList messages;
    };
    // The value 4294967297 is 2 to the power of 32 plus 1 and would become 1 if cut to 32 bits,
    // which is inside 1 to 10; it must be reported as too large instead. Numbers must fill the
    // whole box apart from blanks around them, so "5abc", "0x5" and "1,5" are refused. The control
    // character check comes before the number check: "5" with a carriage return gets the message
    // about line breaks, while a tab is allowed.
    const Case cases[] = {
        {"INT below min", *intCmd, Typed("0"), "",
         {"Argument 1 is not valid.  Value must be greater than or equal to 1.", kNotValid1}},
        {"INT at max", *intCmd, Typed("10"), "SetN=10", {}},
        {"INT above max", *intCmd, Typed("11"), "",
         {"Argument 1 is not valid.  Value must be less than or equal to 10.", kNotValid1}},
        {"INT letters after the number are not a number", *intCmd, Typed("5abc"), "", {kNumber1, kNotValid1}},
        {"INT exponent is not an integer", *intCmd, Typed("1e9"), "", {kNumber1, kNotValid1}},
        {"INT fraction is not an integer", *intCmd, Typed("2.5"), "", {kNumber1, kNotValid1}},
        {"INT hex is not decimal", *intCmd, Typed("0x5"), "", {kNumber1, kNotValid1}},
        {"INT sign alone", *intCmd, Typed("+"), "", {kNumber1, kNotValid1}},
        {"INT blanks around are sent", *intCmd, Typed(" 7\t "), "SetN= 7\t ", {}},
        {"INT with a plus sign", *intCmd, Typed("+7"), "SetN=+7", {}},
        {"INT too long for 32 bits cannot wrap into range", *intCmd, Typed("4294967297"), "",
         {"Argument 1 is not valid.  Value must be less than or equal to 10.", kNotValid1}},
        {"INT empty in range is still refused", *intWithZero, Typed(""), "", {kNotValid1}},
        {"INT empty reads as 0, below min", *intCmd, Typed(""), "",
         {"Argument 1 is not valid.  Value must be greater than or equal to 1.", kNotValid1}},
        {"INT blanks alone are not a number", *intWithZero, Typed("  "), "", {kNumber1, kNotValid1}},
        {"INT not a number although its reading lies in range", *intWithZero, Typed("3V"), "", {kNumber1, kNotValid1}},
        {"DOUBLE at max", *dblCmd, Typed("2.5"), "SetD=2.5", {}},
        {"DOUBLE above max shows %lf", *dblCmd, Typed("2.6"), "",
         {"Argument 1 is not valid.  Value must be less than 2.500000.", kNotValid1}},
        {"DOUBLE below min", *dblCmd, Typed("0.4"), "",
         {"Argument 1 is not valid.  Value must be greater than 0.500000.", kNotValid1}},
        {"DOUBLE exponent read, sent as typed", *dblCmd, Typed("1e0"), "SetD=1e0", {}},
        {"DOUBLE nan is not a number", *dblCmd, Typed("nan"), "", {kNumber1, kNotValid1}},
        {"DOUBLE inf without limits is not a number", *dblOpen, Typed("inf"), "", {kNumber1, kNotValid1}},
        {"DOUBLE hex is not decimal", *dblOpen, Typed("0x20"), "", {kNumber1, kNotValid1}},
        {"DOUBLE letters after the number", *dblCmd, Typed("1.5V"), "", {kNumber1, kNotValid1}},
        {"DOUBLE exponent without digits", *dblOpen, Typed("1e"), "", {kNumber1, kNotValid1}},
        {"DOUBLE decimal comma", *dblOpen, Typed("1,5"), "", {kNumber1, kNotValid1}},
        {"DOUBLE point alone", *dblOpen, Typed("."), "", {kNumber1, kNotValid1}},
        {"DOUBLE fraction without integer part", *dblCmd, Typed(" .75 "), "SetD= .75 ", {}},
        {"DOUBLE signed exponent, blanks sent", *dblCmd, Typed("\t+15E-1"), "SetD=\t+15E-1", {}},
        {"DOUBLE without limits takes any number", *dblOpen, Typed("-1e300"), "SetO=-1e300", {}},
        {"DOUBLE empty without limits is refused alone", *dblOpen, Typed(""), "", {kNotValid1}},
        {"DOUBLE empty reads as 0, below min", *dblCmd, Typed(""), "",
         {"Argument 1 is not valid.  Value must be greater than 0.500000.", kNotValid1}},
        {"STRING shorter than min", *strMin3, Typed("ab"), "",
         {"Argument 1 is not valid.  String must have at least 3 characters.", kNotValid1}},
        {"STRING long with no max", *strMin3, Typed("abcdefghijklmnopqrstuvwxyz"), "SetS=abcdefghijklmnopqrstuvwxyz", {}},
        {"STRING MaxLength 0 refuses text", *strMax0, Typed("a"), "",
         {"Argument 1 is not valid.  String can't have more than 0 characters.", kNotValid1}},
        {"STRING MaxLength 0, empty", *strMax0, Typed(""), "", {kNotValid1}},
        {"STRING length in UTF-8 bytes", *strMax4, Typed("\xC3\xA4\xC3\xB6\xC3\xBC"), "",
         {"Argument 1 is not valid.  String can't have more than 4 characters.", kNotValid1}},
        {"STRING two two-byte letters fit in 4", *strMax4, Typed("\xC3\xA4\xC3\xB6"), "SetU=\xC3\xA4\xC3\xB6", {}},
        {"STRING line break would start a second command", *strMin3, Typed("x\r\nClearMemory"), "",
         {kControl1, kNotValid1}},
        {"STRING line feed alone", *strMin3, Typed("abc\n"), "", {kControl1, kNotValid1}},
        {"STRING NUL", *strMin3, Typed(QStringLiteral("ab") + QChar(0) + QStringLiteral("c")), "", {kControl1, kNotValid1}},
        {"STRING Escape", *strMin3, Typed("abc\x1b"), "", {kControl1, kNotValid1}},
        {"STRING DEL", *strMin3, Typed("abc\x7f"), "", {kControl1, kNotValid1}},
        {"STRING C1 control", *strMin3, Typed("abc\xC2\x85"), "", {kControl1, kNotValid1}},
        {"STRING Unicode line separator", *strMin3, Typed("abc\xE2\x80\xA8"), "", {kControl1, kNotValid1}},
        {"STRING TAB is sent", *strMin3, Typed("a\tb"), "SetS=a\tb", {}},
        {"INT line break after the digits", *intCmd, Typed("5\r"), "", {kControl1, kNotValid1}},
        {"DOUBLE line break before the digits", *dblCmd, Typed("\n1"), "", {kControl1, kNotValid1}},
        {"DROPDOWN entry 0", *drop, Picked(*drop, 0, 0), "SetL=0", {}},
        {"DROPDOWN option value with a line break", *drop, Picked(*drop, 0, 2), "", {kControl1, kNotValid1}},
        {"DROPDOWN nothing selected", *drop, Picked(*drop, 0, -1), "",
         {"Please make a selection for argument #1.", kNotValid1}},
        {"DROPDOWN option with empty value", *drop, Picked(*drop, 0, 1), "", {kNotValid1}},
        {"DROPDOWN entry without data", *drop, CArgumentInput{QString(), 0, nullptr}, "", {kNotValid1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Build(c.cmd, c.input);
        EXPECT_EQ(o.line.toStdString(), std::string(c.line));
        // Joining the messages compares their number, order and text in one step and prints them
        // readably on a failure.
        EXPECT_EQ(o.messages.join('|').toStdString(), c.messages.join('|').toStdString());
    }
}

TEST(CommandLine, TwoArgumentsJoinWithACommaAndTheFirstRefusalStopsTheRest)
{
    const auto two = Command("SetChannel=", Int(1, 4), DropDown({{"R1", "Low"}, {"R2", ""}}));
    // The second entry has no alias, and its value R2 is what goes into the line after the comma.
    EXPECT_EQ(Build(*two, Typed("2"), Picked(*two, 1, 1)).line, "SetChannel=2,R2");

    // The second row is never looked at: no message about its missing selection.
    const Outcome refused = Build(*two, Typed("9"), Picked(*two, 1, -1));
    EXPECT_EQ(refused.line, "");
    EXPECT_EQ(refused.messages,
              QStringList({"Argument 1 is not valid.  Value must be less than or equal to 4.", kNotValid1}));

    // With the first argument accepted, the checks reach the second, and both messages carry its
    // number.
    const Outcome second = Build(*two, Typed("1"), Picked(*two, 1, -1));
    EXPECT_EQ(second.messages,
              QStringList({"Please make a selection for argument #2.", "Argument #2 is not valid."}));
    const auto pair = Command("SetPair=", Int(0, 9), Double());
    EXPECT_EQ(Build(*pair, Typed("1"), Typed("x")).messages,
              QStringList({"Argument 2 is not valid.  Value must be a number.", "Argument #2 is not valid."}));

    // A command without arguments ignores whatever the rows hold and sends its string alone.
    const auto none = Command("StartLogging");
    EXPECT_EQ(Build(*none, Typed("ignored")).line, "StartLogging");
    // CommandText puts the prefix in front and ends the line with CR LF; an empty prefix adds
    // nothing.
    EXPECT_EQ(CCommandLineBuilder::CommandText("", "StartLogging"), "StartLogging\r\n");
    EXPECT_EQ(CCommandLineBuilder::CommandText("P:", "SetChannel=1,R1"), "P:SetChannel=1,R1\r\n");

    // A null command gives an empty line and no message, so a caller cannot take the empty line
    // alone as proof that the user was told something.
    QStringList messages;
    const CArgumentInput rows[2];
    EXPECT_EQ(CCommandLineBuilder::BuildCommandLine(nullptr, rows, messages), "");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(CCommandLineBuilder::CreateArgumentString(none.get(), 0, Typed("x"), messages), "");
    EXPECT_TRUE(messages.isEmpty()) << "a call for a missing argument only traces";
}

TEST(CommandLine, NumbersReadAndShowAlikeInEveryLocale)
{
    // The GUI follows the user's locale; a decimal comma must change neither reading nor message.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The pointer from setlocale refers to storage that a later call may overwrite, so the name is
    // copied before the locale is changed.
    const std::string saved = old ? old : "C";
    // A failed call leaves the locale as it was, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    const auto dbl = Command("SetD=", Double(0.5, 2.5));
    const Outcome comma = Build(*dbl, Typed("2,4"));  // not a number in C, whatever the locale says
    const Outcome point = Build(*dbl, Typed("2.4"));
    const Outcome bad = Build(*dbl, Typed("2.6"));
    // The locale applies to the whole process, so it is put back before the results are checked
    // and before other tests run.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(comma.messages, QStringList({kNumber1, kNotValid1}));
    EXPECT_EQ(point.line, "SetD=2.4");
    // Formatting by the German locale would show 2,500000 here. Using value(0) gives an empty
    // string if there is no message, so the check fails instead of reading past the end of the
    // list.
    EXPECT_EQ(bad.messages.value(0), "Argument 1 is not valid.  Value must be less than 2.500000.");
}

TEST(CommandLine, DropDownEntriesShowTheAliasElseTheValue)
{
    auto arg = DropDown({{"R1", "0 to 100 kPa"}, {"R2", ""}});
    // Filled in step with the returned texts, so the option at an index belongs to the entry shown
    // at that index. The pointers refer to options owned by the argument.
    std::vector<const CDropDownOption*> data;
    EXPECT_EQ(CCommandLineBuilder::DropDownEntries(static_cast<const CDropDownArgument&>(*arg), &data),
              QStringList({"0 to 100 kPa", "R2"}));
    // The size is asserted first because the next line reads the second element.
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1]->GetValue(), "R2");
}

} // namespace

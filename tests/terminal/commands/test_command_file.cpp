// The command-file loader: which tree a file gives, and what the user and the log see when a
// file is missing, broken or holds no matching command set.
#include "CommandFileFixture.h"

#include <libxml/xmlerror.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// One file, the firmware asked for and the tree expected from them. The name also becomes part of
// the test's name.
struct TreeCase {
    const char* name;
    QByteArray xml;
    const char* firmware;
    // Written as Group{command;command}, with groups separated by a bar. Arguments follow a
    // command in parentheses as kind, range and the description in quotes; a list entry reads
    // value=alias?help, and parts that are absent are left out.
    const char* outline;  // groups and commands the tree must hold
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of a dump of the struct's bytes.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

// Joins the loader fixture with the table, so that each TreeCase runs as its own test with a fresh
// fixture.
class CommandFileTable : public CommandFileTest, public ::testing::WithParamInterface<TreeCase> {};

// The two sets list the same firmware and differ only in group and command, so the outline shows
// which of them was taken. They must stay above kTreeCases, which is built from them at start-up:
// objects in one source file are initialised in the order they are defined.
const QByteArray kSetA = "<QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion>"
                         "</InstrumentIdentifier><CommandGroup name=\"A\">" + Cmd("a") + "</CommandGroup></QMXInstrumentCommandSet>";
const QByteArray kSetB = "<QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion>"
                         "</InstrumentIdentifier><CommandGroup name=\"B\">" + Cmd("b") + "</CommandGroup></QMXInstrumentCommandSet>";

// Gives n options with the values 0 to n-1 and no alias or help, for testing the limit on the
// number of entries.
QByteArray Options(int n)
{
    QByteArray s;
    for (int i = 0; i < n; ++i)
        s += "<Option><Value>" + QByteArray::number(i) + "</Value></Option>";
    return s;
}

// Limits are read up to the first character that does not fit: "12abc" gives 12 and " 1.5e3x"
// gives 1500. Empty limits leave the defaults. A second argument counts only after a readable
// first one, so "only2" and "lower" end up with none, while "bad2" keeps its first. A list may
// have 32 entries; with 33 the whole argument is dropped, not just the surplus. An empty Value
// element drops the list too, but an option with no Value element stays, with an empty value.
const TreeCase kTreeCases[] = {
    {"FirstMatchingSetOnly", "<R>" + kSetA + kSetB + "</R>", "3.12", "A{a}"},
    {"LaterSetWhenFirstDoesNotList",
     "<R><QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>3.10</FirmwareVersion></InstrumentIdentifier>"
     "<CommandGroup name=\"Old\">" + Cmd("o") + "</CommandGroup></QMXInstrumentCommandSet>" + kSetB + "</R>",
     "3.12", "B{b}"},
    {"IdentifierAfterGroups",
     "<R><QMXInstrumentCommandSet><CommandGroup name=\"G1\">" + Cmd("x") + "</CommandGroup><CommandGroup name=\"G2\">" +
         Cmd("y") + Cmd("z") + "</CommandGroup><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion>"
         "</InstrumentIdentifier></QMXInstrumentCommandSet></R>",
     "3.12", "G1{x}|G2{y;z}"},
    {"SecondIdentifierAndVersionMatch",
     "<R><QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion></FirmwareVersion><FirmwareVersion>1</FirmwareVersion>"
     "</InstrumentIdentifier><InstrumentIdentifier><FirmwareVersion>V3a</FirmwareVersion></InstrumentIdentifier>"
     "<CommandGroup name=\"G\">" + Cmd("x") + "</CommandGroup></QMXInstrumentCommandSet></R>",
     "V3a", "G{x}"},
    {"FirmwareMatchIsExact", "<R>" + kSetA + "</R>", "3.12 ", ""},
    {"FirmwareLetterCase",
     "<R><QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>v3a</FirmwareVersion></InstrumentIdentifier>"
     "<CommandGroup name=\"G\">" + Cmd("x") + "</CommandGroup></QMXInstrumentCommandSet></R>",
     "V3A", ""},
    {"IdentifierAtWrongLevelEndsSearch",
     "<R><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion></InstrumentIdentifier>" + kSetA + "</R>", "3.12", ""},
    {"GroupAtWrongLevelIsSkipped", "<R><CommandGroup name=\"Stray\">" + Cmd("s") + "</CommandGroup>" + kSetA + "</R>",
     "3.12", "A{a}"},
    {"GroupWithoutNameIsLeftOut",
     InSet("<CommandGroup>" + Cmd("n") + "</CommandGroup><CommandGroup name=\"\">" + Cmd("e") +
           "</CommandGroup><CommandGroup name=\"Kept\"/>"),
     "3.12", "Kept{}"},
    {"CommandsNeedTheirThreeTexts",
     InSet("<CommandGroup name=\"G\">"
           "<InstrumentCommand><CommandDescription>d</CommandDescription><HelpText>h</HelpText></InstrumentCommand>"
           "<InstrumentCommand><CommandString>s1</CommandString><HelpText>h</HelpText></InstrumentCommand>"
           "<InstrumentCommand><CommandString>s2</CommandString><CommandDescription>d</CommandDescription></InstrumentCommand>"
           "<InstrumentCommand><CommandString>s3</CommandString><CommandDescription>d</CommandDescription><HelpText/></InstrumentCommand>"
           "<InstrumentCommand><CommandString><!--first child is a comment-->s4</CommandString>"
           "<CommandDescription>d</CommandDescription><HelpText>h</HelpText></InstrumentCommand>"
           "<!-- a comment --><Other/>" + Cmd("ok") + "</CommandGroup>"),
     "3.12", "G{ok}"},
    {"ArgumentKindsAndLimits",
     InSet("<CommandGroup name=\"G\">" +
           Cmd("i", "<Argument1 type=\"INT\"><HelpText>n</HelpText><MinValue>-5</MinValue><MaxValue>12abc</MaxValue></Argument1>"
                    "<Argument2 type=\"DOUBLE\"><MinValue> 1.5e3x</MinValue><MaxValue></MaxValue></Argument2>") +
           Cmd("s", "<Argument1 type=\"STRING\"><MaxLength>16</MaxLength></Argument1>") +
           Cmd("d", "<Argument1 type=\"INT\"/><Argument2 type=\"DOUBLE\"/>") +
           "</CommandGroup>"),
     "3.12", "G{i(INT -5..12 'n', DOUBLE 1500..inf);s(STRING -1..16);d(INT -2147483648..2147483647, DOUBLE -inf..inf)}"},
    {"EmptyLimitsAreIgnored",
     InSet("<CommandGroup name=\"G\">" +
           Cmd("i", "<Argument1 type=\"INT\"><MinValue></MinValue><MaxValue></MaxValue></Argument1>") +
           Cmd("s", "<Argument1 type=\"STRING\"><MinLength></MinLength><MaxLength/></Argument1>") +
           "</CommandGroup>"),
     "3.12", "G{i(INT -2147483648..2147483647);s(STRING -1..-1)}"},
    {"UnreadableArguments",
     InSet("<CommandGroup name=\"G\">" + Cmd("only2", "<Argument2 type=\"INT\"/>") +
           Cmd("lower", "<Argument1 type=\"int\"/><Argument2 type=\"INT\"/>") + Cmd("notype", "<Argument1/>") +
           Cmd("bad2", "<Argument1 type=\"STRING\"/><Argument2 type=\"FLOAT\"/>") + "</CommandGroup>"),
     "3.12", "G{only2;lower;notype;bad2(STRING -1..-1)}"},
    {"DropDownRules",
     InSet("<CommandGroup name=\"G\">" +
           Cmd("full", "<Argument1 type=\"DROPDOWN\">" + Options(32) + "</Argument1>") +
           Cmd("over", "<Argument1 type=\"DROPDOWN\">" + Options(33) + "</Argument1>") +
           Cmd("emptyvalue", "<Argument1 type=\"DROPDOWN\"><Option><Value>a</Value></Option><Option><Value/></Option></Argument1>") +
           Cmd("novalue", "<Argument1 type=\"STRING\"/><Argument2 type=\"DROPDOWN\"><Option><Alias>A</Alias></Option></Argument2>") +
           Cmd("none", "<Argument1 type=\"DROPDOWN\"><HelpText>h</HelpText></Argument1>") +
           Cmd("second", "<Argument1 type=\"INT\"/><Argument2 type=\"DROPDOWN\">" + Options(33) + "</Argument2>") +
           Cmd("texts", "<Argument1 type=\"DROPDOWN\"><HelpText>pick</HelpText><Option><Value>1</Value><Alias>One</Alias>"
                        "<HelpText>first</HelpText></Option><Option><Value>2</Value><Alias></Alias><HelpText></HelpText>"
                        "</Option><Junk/></Argument1>") +
           "</CommandGroup>"),
     "3.12",
     "G{full(DROPDOWN 0/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/21/22/23/24/25/26/27/28/29/30/31);over;emptyvalue;"
     "novalue(STRING -1..-1, DROPDOWN =A);none;second(INT -2147483648..2147483647);texts(DROPDOWN 1=One?first/2 'pick')}"},
};

// Runs each table row through the loader and compares the complete outline, so extra groups or
// commands fail as well as missing ones.
TEST_P(CommandFileTable, BuildsTheExpectedTree)
{
    const TreeCase& c = GetParam();
    // Rows with an empty outline are held to this too: a well-formed file without a matching set
    // still gives a top item, and null is kept for files that cannot be loaded.
    ASSERT_NE(Load(c.xml, c.firmware), nullptr);
    EXPECT_EQ(Outline(), QString::fromUtf8(c.outline));
    EXPECT_TRUE(m_ui.BoxTexts().isEmpty());
}

// Uses the case name as the test suffix instead of a running number. Such names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, CommandFileTable, ::testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandFileTest, TopItemIsBoldExpandedAndOwnedByTheRegistry)
{
    // Counts are compared with a starting value because the registry may already hold nodes from
    // before this load.
    const int before = RegisteredCommandNodeCount();
    HTREEITEM top = Load(InSet("<CommandGroup name=\"G\">" + Cmd("x") + "</CommandGroup>"));
    ASSERT_NE(top, nullptr);
    // The fixture's pointer must be empty after a successful load, otherwise the node would have
    // two owners.
    EXPECT_EQ(m_setNode, nullptr);  // the registry took it
    EXPECT_EQ(m_tree.Children(nullptr), std::vector<HTREEITEM>{top});
    EXPECT_EQ(m_tree.GetItemText(top), "QMX 64 Commands");
    EXPECT_TRUE(m_tree.IsItemBold(top));
    EXPECT_TRUE(m_tree.IsExpanded(top));
    EXPECT_EQ(RegisteredCommandNodeCount(), before + 3);  // set, group, command

    // Item data links: command -> group -> set, and the set is the command's target.
    HTREEITEM group = m_tree.GetChildItem(top);
    HTREEITEM command = m_tree.GetChildItem(group);
    // Each tree item carries its node as item data, and the nodes link upwards through GetParent.
    // The checks below compare pointers, so an equal copy of a node would not do.
    CCommandTreeNode* setNode = m_tree.GetItemData(top);
    EXPECT_EQ(setNode->GetKind(), NODE_COMMAND_SET);
    EXPECT_EQ(m_tree.GetItemData(group)->GetKind(), NODE_COMMAND_GROUP);
    EXPECT_EQ(m_tree.GetItemData(group)->GetParent(), setNode);
    EXPECT_EQ(m_tree.GetItemText(command), "x title");
    EXPECT_EQ(m_tree.GetItemData(command)->GetParent(), m_tree.GetItemData(group));
    EXPECT_EQ(FindCommandTarget(m_tree.GetItemData(command)), setNode);
    EXPECT_TRUE(m_log.empty());
}

// A node made for an element that turns out unusable is not destroyed when the loader drops it
// from the tree; it stays in the registry and is counted.
TEST_F(CommandFileTest, NodesTheLoaderGivesUpOnStayRegistered)
{
    const int before = RegisteredCommandNodeCount();
    // The nameless group holds a complete command that is not in the count of 4. The loader
    // therefore must not go on into a group it leaves out, or the count would be 5.
    Load(InSet("<CommandGroup>" + Cmd("x") + "</CommandGroup><CommandGroup name=\"G\"><InstrumentCommand/></CommandGroup>"));
    EXPECT_EQ(Outline(), "G{}");
    // set + nameless group + named group + the command without texts
    EXPECT_EQ(RegisteredCommandNodeCount(), before + 4);
}

// Blanks at the start of each line are dropped, those at the end are kept, and a line feed becomes
// CR LF. In the first case the line break before "First line" stays as an empty first line, and
// "second" keeps its two trailing blanks.
TEST_F(CommandFileTest, HelpTexts)
{
    struct {
        QByteArray help;
        QString expected;
    } cases[] = {
        {"<HelpText>\n    First line\n\t  second  \n\n    third</HelpText>", "\r\nFirst line\r\nsecond  \r\n\r\nthird"},
        {"<HelpText><![CDATA[  cdata <b>kept</b>\n  next]]></HelpText>", "cdata <b>kept</b>\r\nnext"},
        // White space around the section is not kept, so the section is the first child.
        {"<HelpText>\n   <![CDATA[only]]>\n</HelpText>", "only"},
        {"<HelpText>a &amp; b</HelpText>", "a & b"},
    };
    for (const auto& c : cases) {
        // The command is spelled out here so that the case's own HelpText is the only one it has.
        Load(InSet("<CommandGroup name=\"G\"><InstrumentCommand><CommandString>x</CommandString>"
                   "<CommandDescription>d</CommandDescription>" + c.help + "</InstrumentCommand></CommandGroup>"));
        const CCommandNode* cmd = FirstCommand();
        // A command whose help could not be read is left out of the tree, so a null here means the
        // help was not accepted. The assertion stops before the pointer is used.
        ASSERT_NE(cmd, nullptr) << c.help.constData();
        EXPECT_EQ(cmd->GetHelpText(), c.expected) << c.help.constData();
    }
}

// A CDATA section is accepted as the help of a command, as the cases above show, but not as the
// description of an argument. The argument itself is still created, with an empty description.
TEST_F(CommandFileTest, ArgumentDescriptionIsPlainTextOnly)
{
    Load(InSet("<CommandGroup name=\"G\">" + Cmd("x", "<Argument1 type=\"INT\"><HelpText><![CDATA[cd]]></HelpText></Argument1>") +
               "</CommandGroup>"));
    ASSERT_EQ(FirstCommand()->GetArgumentCount(), 1);
    EXPECT_EQ(FirstCommand()->GetArgument(0)->GetDescription(), "");
}

TEST_F(CommandFileTest, AttributesAreCutTo259Characters)
{
    const QByteArray name(300, 'n');
    // The two names lie on both sides of the limit: 300 characters are cut to 259, and exactly 259
    // pass unchanged. Different letters keep the groups apart.
    Load(InSet("<CommandGroup name=\"" + name + "\"/><CommandGroup name=\"" + QByteArray(259, 'm') + "\"/>"));
    auto groups = m_tree.Children(m_top);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(m_tree.GetItemText(groups[0]), QString(259, 'n'));
    EXPECT_EQ(m_tree.GetItemText(groups[1]), QString(259, 'm'));
}

// Finding nothing is not an error to the user: Load still returns a top item and no message box
// appears, so the log is the only trace. Each expected entry is a level and a text, in the order
// they are written.
TEST_F(CommandFileTest, LogLinesOfLoadsThatFindNothing)
{
    // White space alone counts as an empty root, but a comment is enough to get the other message.
    // A stray InstrumentIdentifier ends the search, so a second line reports that no set matched.
    // A stray CommandGroup is only logged, and the matching set after it is still loaded, which is
    // why that case has one line.
    struct {
        QByteArray xml;
        std::vector<LoggedLine> log;
    } cases[] = {
        {"<R/>", {{2, "CBuildTreeCtrlXML - nothing in the tree!!!."}}},
        {"<R>\n  \n</R>", {{2, "CBuildTreeCtrlXML - nothing in the tree!!!."}}},
        {"<R>\n  <!-- only a comment -->\n</R>", {{2, "Failed to find or parse a command set that matches the firmware version."}}},
        {"<R><InstrumentIdentifier/>" + kSetA + "</R>",
         {{0, "CBuildTreeCtrlXML::ParseCommandFile got <InstrumentIdentifier> at wrong level."},
          {2, "Failed to find or parse a command set that matches the firmware version."}}},
        {"<R><CommandGroup name=\"x\"/>" + kSetA + "</R>",
         {{0, "CBuildTreeCtrlXML::ParseCommandFile got <CommandGroup> at wrong level."}}},
        {"<R><QMXInstrumentCommandSet/></R>",
         {{2, "Failed to find or parse a command set that matches the firmware version."}}},
    };
    for (const auto& c : cases) {
        // The log grows across loads, so it is emptied before each case.
        m_log.clear();
        EXPECT_NE(Load(c.xml), nullptr) << c.xml.constData();
        EXPECT_EQ(m_log, c.log) << c.xml.constData();
        EXPECT_TRUE(m_ui.BoxTexts().isEmpty());
    }
}

TEST_F(CommandFileTest, MissingFileIsReportedAndCallerKeepsTheNode)
{
    // The second path is the temporary folder itself: a directory exists but is not a file, and
    // must be reported just like a missing one.
    for (const QString& path : {m_dir.filePath("nowhere.XML"), m_dir.path()}) {
        m_ui.Clear();
        m_log.clear();
        EXPECT_EQ(LoadPath(path, "3.12"), nullptr);
        // After a failed load the node still belongs to the caller, so the fixture must keep it.
        // This is the counterpart of the successful load, where the registry takes it.
        ASSERT_NE(m_setNode, nullptr);
        const QString text = "Failed to find command file:\n\n" + path + ".";
        EXPECT_EQ(m_ui.BoxTexts(), QStringList{text});
        EXPECT_EQ(m_log, (std::vector<LoggedLine>{{0, text}}));
        // The file is checked before the tree is touched, so no empty top item is left behind.
        EXPECT_EQ(m_tree.GetChildItem(nullptr), nullptr);
    }
}

TEST_F(CommandFileTest, ParseErrorShowsPathReasonCodeLineAndPosition)
{
    const QString path = Write("<R>\n  <a></b>\n</R>\n");
    EXPECT_EQ(LoadPath(path, "3.12"), nullptr);
    ASSERT_NE(m_setNode, nullptr);
    EXPECT_EQ(m_tree.GetChildItem(nullptr), nullptr);

    const auto boxes = m_ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The mask keeps only the icon bits of the box type, so the check does not depend on its
    // buttons or other flags.
    EXPECT_EQ(boxes[0].type & 0xF0u, MB_ICONSTOP);
    const QString text = boxes[0].text;
    EXPECT_EQ(m_log, (std::vector<LoggedLine>{{0, text}}));

    // The path is escaped because its dots would otherwise match any character. The reason must
    // start and end with a non-blank character. The dot is allowed to match line breaks so that a
    // reason containing one still fits the pattern and is then caught by the separate check below.
    const QRegularExpression layout(
        "^Parse error in file: " + QRegularExpression::escape(path) +
        " (\\S.*\\S) Error code 0x([0-9A-F]{8}), line (\\d+), position (\\d+)\\.$",
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = layout.match(text);
    ASSERT_TRUE(m.hasMatch()) << text;
    // libxml2 ends its messages with a line feed, which must not reach the middle of the sentence
    // shown to the user.
    EXPECT_FALSE(m.captured(1).contains('\n'));
    // The code is printed as eight hexadecimal digits and is read back in base 16 to compare it
    // with the libxml2 constant.
    EXPECT_EQ(m.captured(2).toUInt(nullptr, 16), unsigned(XML_ERR_TAG_NAME_MISMATCH));
    EXPECT_EQ(m.captured(3), "2");
    EXPECT_GT(m.captured(4).toInt(), 0);
}

TEST_F(CommandFileTest, EmptyAndTruncatedFilesAreParseErrors)
{
    // An empty file, one that ends inside open elements, and one with a UTF-16 byte order mark
    // followed by half a character. They fail at different points in the parser but must all give
    // one message box and one log line.
    for (const QByteArray& xml : {QByteArray(), QByteArray("<R><QMXInstrumentCommandSet>"), QByteArray("\xff\xfe<")}) {
        m_ui.Clear();
        m_log.clear();
        EXPECT_EQ(Load(xml), nullptr);
        // The assertion keeps the next line from indexing an empty list when no box was shown.
        ASSERT_EQ(m_ui.BoxTexts().size(), 1);
        EXPECT_TRUE(m_ui.BoxTexts()[0].startsWith("Parse error in file: ")) << m_ui.BoxTexts()[0];
        EXPECT_EQ(m_log.size(), 1u);
    }
}

TEST_F(CommandFileTest, FailedTopInsertionLeavesTheNodeWithTheCaller)
{
    const int before = RegisteredCommandNodeCount();
    // The top item is the first insertion of a load, so failing one insertion hits exactly that
    // one.
    m_tree.FailNextInsertions(1);
    EXPECT_EQ(Load(InSet("")), nullptr);
    EXPECT_NE(m_setNode, nullptr);
    // The set node must not be registered before its item is in the tree. Otherwise the caller,
    // who still owns it after the failure, and the registry would both hold it.
    EXPECT_EQ(RegisteredCommandNodeCount(), before);
    EXPECT_EQ(m_log, (std::vector<LoggedLine>{{0, "CBuildTreeCtrlXML failed to insert the top level node in the tree."}}));
}

// A command file must not make the terminal read other files or the network.
TEST_F(CommandFileTest, ExternalEntitiesAndDtdsAreNotLoaded)
{
    // Both files really exist next to the command file, so an unexpanded entity or a missing
    // default attribute comes from the loader's refusal to read them and not from a failed lookup.
    Write("SECRET", "secret.txt");
    Write("<!ATTLIST CommandGroup name CDATA \"FromDtd\">", "defaults.dtd");
    // A system identifier in a DTD is a URI, so the path is turned into a file URL.
    const QByteArray secretUrl = QUrl::fromLocalFile(m_dir.filePath("secret.txt")).toString().toUtf8();
    // The first command's string consists only of the entity reference, so without expansion it
    // has no usable text and the command is left out. In the second, the text before the reference
    // is kept, which gives "x".
    Load("<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE R SYSTEM \"defaults.dtd\" [\n"
         "<!ENTITY leak SYSTEM \"" + secretUrl + "\">\n"
         "<!ENTITY web SYSTEM \"http://127.0.0.1:9/x\">\n"
         "]>\n"
         "<R><QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion></InstrumentIdentifier>"
         "<CommandGroup name=\"G\"><InstrumentCommand><CommandString>&leak;</CommandString>"
         "<CommandDescription>d</CommandDescription><HelpText>h</HelpText></InstrumentCommand>" +
         Cmd("x&web;") + "</CommandGroup><CommandGroup>" + Cmd("y") + "</CommandGroup></QMXInstrumentCommandSet></R>");
    // The unnamed group would be "FromDtd" if the DTD were read; &leak; would be SECRET.
    EXPECT_EQ(Outline(), "G{x}");
    // Skipping external content must stay silent; a document that refers to it is still well
    // formed and loads.
    EXPECT_TRUE(m_ui.BoxTexts().isEmpty());
}

// Loads the sample file for two firmware versions and compares the full trees, so a change to that
// file needs the same change in these outlines.
TEST_F(CommandFileTest, SampleFileLoadsForBothFirmwareFamilies)
{
    // The repository root from the test runner, else from where this file lies.
    const QString root = qEnvironmentVariable("QM_SOURCE_DIR", QFileInfo(__FILE__).absoluteDir().filePath("../../.."));
    const QString sample = QDir(root).filePath("terminal/res/QMX_64_2_CommandSet.XML");
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();
    ASSERT_NE(LoadPath(sample, "3.12"), nullptr);
    EXPECT_EQ(Outline(),
              "Identification and Status{GetHD;GetStatus;SelfTest;SetLED=(DROPDOWN 0=Off/1=On?The light stays on/2=Blink?The light "
              "blinks once a second 'Light state')}|"
              "Logging{SetSampleInterval=(INT 1..86400 'Seconds, 1 to 86400');SetPressureOffset=(DOUBLE -10.5..10.5 'Offset "
              "in kPa');SetTempAlarm=(DOUBLE -40..inf 'Degrees Celsius', DROPDOWN LOG/STOP?Logging stops when the alarm is "
              "raised 'Action on alarm');StartLogging;StopLogging}|"
              "Configuration{SetSiteName=(STRING 1..16 '1 to 16 characters');SetChannel=(INT 1..4 'Channel, 1 to 4', "
              "DROPDOWN R1=0 to 100 kPa?Low range, best resolution/R2=0 to 1000 kPa 'Range');SetComment=(STRING -1..-1 'Any "
              "text');ClearMemory}");
    EXPECT_EQ(FirstCommand()->GetHelpText(),
              "Reports the device type, version, serial number\r\nand firmware version of the instrument.");
    // The sample must load without a single log line, so even elements the loader would skip with
    // a note are not allowed in it.
    EXPECT_TRUE(m_log.empty());

    ASSERT_NE(LoadPath(sample, "3.10"), nullptr);
    EXPECT_EQ(m_tree.Children(nullptr).size(), 2u);  // a further load adds a further top item
    // The outline covers only the latest load, although the first top item is still in the tree.
    EXPECT_EQ(Outline(), "Identification{GetHD}|Logging{SetSampleInterval=(INT 10..3600 'Seconds, 10 to 3600');StartLogging}");
}

} // namespace

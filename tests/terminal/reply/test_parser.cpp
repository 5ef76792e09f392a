/*
 * Replies are fed to the command parser one character at a time and checked by three results: the
 * codes posted to the window, the error text left in the request and the tree that was built.
 * ParserRun ties clock, window, request and parser together and begins a command, which has to
 * happen before characters are fed. Reports are posted, so they become visible only after the
 * window has delivered them. A table covers the markup rules; separate tests cover path lookup,
 * resets between commands, deep nesting, ownership of smart nodes and the inactivity time-out.
 */
#include "ReplyTestSupport.h"
#include "ManualClock.h"

#include <QThread>

#include <gtest/gtest.h>
#include <mutex>

namespace {

const std::string kCharError = "XML parser received character not allowed in this context: ASCII code = ";

// ParseCase has to be copyable for ValuesIn. A CReplyTarget owns its smart node through a unique
// pointer and can't be copied, so the table holds this pair and ParserRun builds the real target
// from it.
struct Target {
    const char* name;
    int code;
};

struct ParseCase {
    const char* label;
    std::string input;
    std::vector<Target> targets;
    // Codes are listed in order of arrival; an empty list means that nothing may be reported.
    std::vector<int> reports;
    std::string error;  // the request's error text after the input
    std::string tree;   // top-level nodes, serialised and joined with '|'
};

// The code is given as two upper-case hex digits, as the parser prints it: "09" for a tab, "3C"
// for '<'.
std::string CharError(const char* hex, const char* context)
{
    return kCharError + hex + ", context = " + context + ".";
}

class ParserRun {
public:
    explicit ParserRun(const std::vector<Target>& targets = {})
    {
        request.m_pNotifyWindow = &window;
        // The order of the table is kept because the first target with a matching name wins: with
        // R listed as 205 and then 201, the report is 205.
        for (const auto& t : targets)
            request.m_targets.push_back(std::make_unique<CReplyTarget>(t.name, t.code));
        parser.BeginExecutingCommand(&request);
    }
    // Parser state carries over between calls, so a reply may be split at any point across several
    // of them.
    void Feed(const std::string& s)
    {
        // Where char is signed, byte B0 arrives as a negative value, yet the error text must still
        // say B0 and not a sign-extended number.
        for (char c : s)
            parser.ProcessCharacter(c);
        window.Deliver();
    }
    // Members are destroyed in reverse order, so the parser goes before the request and the window
    // it was given pointers to. Keep the parser last.
    CManualClock clock;
    CRecordingWindow window;
    CCommandRequest request;
    CCommandParserXML parser;
};

class ReplyStream : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ReplyStream, GivesReportsErrorAndTree)
{
    const ParseCase& c = GetParam();
    ParserRun run(c.targets);
    run.Feed(c.input);
    EXPECT_EQ(run.window.Codes(), c.reports);
    EXPECT_EQ(std::string(run.request.m_szErrorText), c.error);
    EXPECT_EQ(SerializeTree(run.parser), c.tree);
    // The stored result is that of the latest report: codes 5 and then 201 leave 201. Without a
    // report there is no code to compare it with.
    if (!c.reports.empty()) {
        EXPECT_EQ(run.request.m_nParseResult.load(), c.reports.back());
    }
}

// Code 1 goes with an error text and 5 with Executed; the others belong to the row's targets. Text
// enters the tree when a '<' ends it, so "prompt>" after the last tag stays out. An element joins
// its parent only when closed: in NestedTargetEndsTheCommand, T is complete but Q never closes,
// which leaves the tree empty. After "<Executed/>" the parser reads on and can still find T,
// whereas "</Executed>" ends the command.
const ParseCase kCases[] = {
    // Markup forms.
    {"ElementWithAttributes", "<a x='1' y=\"2\">t</a>", {}, {}, "", "<a x='1' y=\"2\">t</a>"},
    {"EmptyElements", "<b/><c d='v'/><e /><f\r\ng='h'\t/>", {}, {}, "", "<b/>|<c d='v'/>|<e/>|<f g='h'/>"},
    {"LineBreaksAreTextRuns", "<a>\r\n<b/>\r\n</a>", {}, {}, "", "<a>\r\n<b/>\r\n</a>"},
    {"EchoBeforeReply", "GetHD\r\n<a></a >", {}, {}, "", "GetHD\r\n|<a/>"},
    {"TrailingTextStaysPending", "<a/>prompt>", {}, {}, "", "<a/>"},
    {"ValueHoldsGreaterAndOtherQuote", "<a b='x>\"y' c=\"'\"/>", {}, {}, "", "<a b='x>\"y' c=\"'\"/>"},
    {"BlanksInTagIgnored", "<a  b='1'  c='2' ></a>", {}, {}, "", "<a b='1' c='2'/>"},
    // Comments and declarations.
    {"Comment", "<!-- a <b> - -- c -->x<a/>", {}, {}, "", "x|<a/>"},
    {"CommentOpenerCountsToward", "<!-->y<a/>", {}, {}, "", "y|<a/>"},
    {"NestedComment", "<!-- <!-- -->", {}, {1}, "Can't have <!-- nested inside a comment.", ""},
    {"Declaration", "<?xml version='1.0'?>\r\n<a/>", {}, {}, "", "\r\n|<a/>"},
    {"DeclarationIgnoresCase", "<?XML version='1.0'?><a/>", {}, {}, "", "<a/>"},
    {"DeclarationNeedsBlank", "<?xml\tversion='1.0'?>", {}, {1}, CharError("09", "Expecting xml version following <? "), ""},
    {"NotADeclaration", "<?xsl ", {}, {1}, CharError("73", "Expecting xml version following <? "), ""},
    // CDATA.
    {"CData", "<a><![CDATA[x<y>&]]></a>", {}, {}, "", "<a><![CDATA[x<y>&]]></a>"},
    {"CDataIgnoresCase", "<![cdata[z]]>", {}, {}, "", "<![CDATA[z]]>"},
    {"CDataKeepsThirdBracket", "<![CDATA[x]]]>", {}, {}, "", "<![CDATA[x]]]>"},
    {"CDataEmpty", "<![CDATA[]]>", {}, {}, "", "<![CDATA[]]>"},
    {"CDataMisspelt", "<![CDAX", {}, {1}, CharError("58", "Expecting a CDATA section"), ""},
    // Every character error context; the rest of the reply is ignored.
    {"AfterLessThan", "<1<a/>", {}, {1}, CharError("31", "after '<' must have '!' or '/' or element name or ?xml version"), ""},
    {"StartName", "<a%>", {}, {1}, CharError("25", "element name"), ""},
    {"HighByteInName", "<a\xB0>", {}, {1}, CharError("B0", "element name"), ""},
    {"EmptyEnd", "<a/x>", {}, {1}, CharError("78", "expecting '>'"), ""},
    {"BlankAfterAttributeName", "<a b = 'x'>", {}, {1}, CharError("20", "attribute name"), ""},
    {"UnquotedValue", "<a b=x>", {}, {1}, CharError("78", "expecting quote after ="), ""},
    {"LessThanInValue", "<a b='<'>", {}, {1}, CharError("3C", "attribute value"), ""},
    {"AttributesNeedWhiteSpace", "<a b='x'c='y'>", {}, {1}, CharError("63", "Required white space missing"), ""},
    {"BangWithoutHyphen", "<!x", {}, {1}, CharError("78", "after '<!-' must have '-'"), ""},
    {"BangHyphenOnce", "<!-x", {}, {1}, CharError("78", "after '<!-' must have '-'"), ""},
    {"EndOpen", "<a></1a>", {}, {1}, CharError("31", "</ must be followed by an element name"), ""},
    {"EndName", "<a></a%>", {}, {1}, CharError("25", "element name"), ""},
    {"AfterEndName", "<a></a x>", {}, {1}, CharError("78", "after closing tag element name"), ""},
    {"UnexpectedClosingTag", "</a><b/>", {}, {1}, "Unexpected closing tag </a>.", ""},
    {"MismatchedClosingTag", "<x/><a></b>", {}, {1}, "Closing tag name 'b' - does not match opening tag name 'a'.", "<x/>"},
    // Executed and the targets.
    {"ExecutedEmptyGoesOn", "<Executed/><T/>", {{"T", 201}}, {5, 201}, "", "<Executed/>|<T/>"},
    {"ExecutedClosedStops", "<Executed></Executed><T/>", {{"T", 201}}, {5}, "", "<Executed/>"},
    {"TargetNamedExecuted", "<Executed/>", {{"Executed", 205}}, {5}, "", "<Executed/>"},
    {"Target", "<HardwareData><Type>QMX 64</Type></HardwareData><Executed/>", {{"HardwareData", 201}}, {201}, "",
     "<HardwareData><Type>QMX 64</Type></HardwareData>"},
    {"FirstMatchingTargetWins", "<R/>", {{"R", 205}, {"R", 201}}, {205}, "", "<R/>"},
    {"TargetNamesAreCaseSensitive", "<hardwaredata/>", {{"HardwareData", 201}}, {}, "", "<hardwaredata/>"},
    {"NestedTargetEndsTheCommand", "<Q><T>1</T><U/></Q>", {{"T", 205}}, {205}, "", ""},
    {"ErrorAndRemoteReplyNeedNothing", "<Error>bad</Error><RemoteReply/>", {}, {}, "", "<Error>bad</Error>|<RemoteReply/>"},
};

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReplyStream, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReplyParser, TargetKeepsTheCompletedElement)
{
    ParserRun run({{"HardwareData", 201}});
    run.Feed("<HardwareData>\r\n<Serial>17</Serial></HardwareData>");
    // This pointer leads into the parser's own tree, as the comparison with FindChild shows, so it
    // must not be used after the next command has cleared that tree.
    CXMLElementNode* found = run.request.m_targets[0]->m_pFoundElement;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, run.parser.FindChild("HardwareData"));
    // The line break before Serial is a text node of its own, which puts Serial at index 1.
    ASSERT_EQ(found->GetChildCount(), 2);
    EXPECT_EQ(found->GetChild(0)->GetType(), CXMLNode::TEXT);
    EXPECT_EQ(found->GetChild(1)->AsElement()->GetParent(), found);
    EXPECT_EQ(run.parser.GetState(), CCommandParserXML::STATE_DONE);
}

TEST(ReplyParser, FindByPath)
{
    ParserRun run;
    run.Feed("x<StatusData a='1'><Other/><MemorySummary><Bytes>  4096 bytes of memory used</Bytes>"
             "</MemorySummary></StatusData><Empty/>");
    CXMLElementNode* status = run.parser.FindChild("StatusData");
    ASSERT_NE(status, nullptr);
    CXMLElementNode* bytes = run.parser.FindByPath("StatusData/MemorySummary/Bytes");
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->Name(), "Bytes");
    auto* text = dynamic_cast<CXMLTextNode*>(bytes->GetChild(0));
    ASSERT_NE(text, nullptr);
    // The argument is an upper limit: 16 cuts the text after "of ", and 100 exceeds its length and
    // returns it whole.
    EXPECT_EQ(text->GetText(16), "  4096 bytes of ");
    EXPECT_EQ(text->GetText(100), "  4096 bytes of memory used");

    struct PathCase {
        CXMLNodeContainer* from;
        const char* path;
        CXMLElementNode* expected;
    };
    CXMLElementNode* empty = run.parser.FindChild("Empty");
    // An empty path means the starting element itself, but the parser isn't an element, so from
    // there it gives null. One slash at the end is ignored, while an empty name before or between
    // slashes finds nothing. Names must match in case.
    const PathCase cases[] = {
        {&run.parser, "", nullptr},
        {&run.parser, "/", nullptr},
        {&run.parser, "/StatusData", nullptr},
        {&run.parser, "StatusData/", status},
        {&run.parser, "StatusData/Nope", nullptr},
        {&run.parser, "StatusData//MemorySummary", nullptr},
        {&run.parser, "statusdata", nullptr},
        {status, "", status},
        {status, "/", status},
        {status, "MemorySummary/Bytes", bytes},
        {empty, "", empty},
        {empty, "Anything", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.from->FindByPath(c.path), c.expected) << c.path;
}

TEST(ReplyParser, MarkersAnywhereInTheStream)
{
    // The parser keeps its last characters in a buffer that moves now and then; a marker may
    // straddle the move at any offset.
    for (int n = 0; n <= 70; ++n) {
        const std::string pad(static_cast<size_t>(n), 'x');
        // With no padding there is no text node and so no separator: 0 gives "<a/>|<Executed/>", 2
        // gives "xx|<a/>|<Executed/>".
        const std::string text = n ? pad + "|" : "";
        // Padding shifts the markers by one character per round. It sits inside the CDATA section,
        // inside the comment, where it is dropped, and before the declaration, where it stays as
        // text.
        const std::pair<std::string, std::string> cases[] = {
            {"<a><![CDATA[" + pad + "]]></a><Executed/>", "<a><![CDATA[" + pad + "]]></a>|<Executed/>"},
            {"<!--" + pad + "--><a/><Executed/>", "<a/>|<Executed/>"},
            {pad + "<?xml version='1.0'?><a/><Executed/>", text + "<a/>|<Executed/>"},
        };
        for (const auto& [input, tree] : cases) {
            SCOPED_TRACE(input);
            ParserRun run;
            run.Feed(input);
            EXPECT_EQ(run.window.Codes(), std::vector<int>{5});
            EXPECT_EQ(SerializeTree(run.parser), tree);
        }
    }
}

TEST(ReplyParser, NewCommandClearsTreeAndHistory)
{
    ParserRun run;
    // If "<!-" were remembered, the next "-" would complete a comment opener and "<b/>" would
    // vanish into the comment. Instead "->" has to come out as plain text.
    run.Feed("<a/><!-");  // an unfinished marker must not carry over
    run.parser.BeginExecutingCommand(&run.request);
    EXPECT_EQ(run.parser.GetChildCount(), 0);
    run.Feed("-><b/>");
    EXPECT_EQ(SerializeTree(run.parser), "->|<b/>");
}

TEST(ReplyParser, WithoutRequestErrorsAreOnlyLogged)
{
    CRecordingWindow window;
    CCommandParserXML parser;
    // Parsing works without a request: Executed and the stray closing tag post nothing, but the
    // error still shows in the parser's state.
    parser.BeginExecutingCommand(nullptr);
    for (char c : std::string("<Executed/></x>"))
        parser.ProcessCharacter(c);
    window.Deliver();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(parser.GetState(), CCommandParserXML::STATE_ERROR);
}

TEST(ReplyParser, ResourcesLowStopsUntilNextCommand)
{
    ParserRun run;
    run.Feed("<a>");
    {
        // The lock is held around the report and released at the end of the block, before more
        // characters are fed.
        auto lock = run.parser.Lock();
        run.parser.ReportResourcesLow();
    }
    // This Executed would report 5 if it were parsed. Only the 2 arrives, so input is being
    // ignored.
    run.Feed("</a><Executed/>");
    EXPECT_EQ(run.window.Codes(), std::vector<int>{2});
    EXPECT_EQ(run.parser.GetState(), CCommandParserXML::STATE_RESOURCES_LOW);
    run.parser.BeginExecutingCommand(&run.request);
    run.Feed("<Executed/>");
    // The window keeps messages across commands, so the earlier 2 is still listed before the new
    // 5.
    EXPECT_EQ(run.window.Codes(), (std::vector<int>{2, 5}));
}

TEST(ReplyParser, DeepNestingNeitherOverflowsNorLoses)
{
    ParserRun run;
    const int depth = 30000;
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    // The text keeps the innermost element from being written as "<a/>", so the output can be
    // compared with the input character for character.
    s += "x";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    run.Feed(s);
    ASSERT_EQ(run.parser.GetChildCount(), 1);
    // Writing and deleting the tree on a small stack: neither may recurse per level.
    std::string written;
    // Hands what the thread did to this one: ThreadSanitizer does not see QThread::wait (Qt is
    // not built for it), a lock it does.
    std::mutex handOver;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        std::lock_guard lock(handOver);
        written = Serialize(run.parser.GetChild(0));
        // Beginning a command deletes the old tree, so the deletion also runs on the small stack.
        run.parser.BeginExecutingCommand(&run.request);
    }));
    // 256 KiB over 30000 levels leaves under 9 bytes a level, too little for even one call each.
    // The size must be set before the thread starts.
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(60000)));
    std::lock_guard lock(handOver);
    EXPECT_EQ(written, s);
    EXPECT_EQ(run.parser.GetChildCount(), 0);
}

// Smart nodes: take-over, hand-back and ownership.
struct DestroyCounter {
    int destroyed = 0;  // outlives the run's request and parser, which delete the nodes
};
// Bases are destroyed in reverse order, so DestroyCounter has to stay first. As a later base or a
// member of SmartRun, the counter would be gone while node destructors still add to it.
struct SmartRun : DestroyCounter, ParserRun {
    // The target owns the node from here on. The returned pointer is only for looking at it and
    // dies with the node, whether the target or the tree deletes it. Attach before feeding the
    // element it should be offered.
    CScriptedSmartNode* Attach(bool accept = true, bool addsItself = true, const char* name = "Data")
    {
        auto node = std::make_unique<CScriptedSmartNode>(&destroyed, accept, addsItself);
        CScriptedSmartNode* raw = node.get();
        request.m_smartTargets.push_back(std::make_unique<CReplyTarget>(name, 0, std::move(node)));
        return raw;
    }
};

TEST(ReplySmartNode, TakesTheStreamAndGivesItBack)
{
    struct Case {
        const char* label;
        std::string input;
        std::string taken;
        std::string tree;
        std::vector<int> reports;
        std::string error;
    };
    // The node receives the characters that follow the start tag. After '#' the parser resumes
    // inside the open element and reads "<x/>" itself. With '$' the node has already swallowed
    // "</Data>", so the parser closes the element without seeing that tag. '!' is hex 21, the
    // character named in the error.
    const Case cases[] = {
        {"DoneKeepsElementOpen", "<Q><Data n='2'>a<b>#<x/></Data></Q>", "a<b>#", "<Q><Data n='2'>{a<b>#}<x/></Data></Q>", {}, ""},
        {"CompleteClosesElement", "<Q><Data>a</Data>$</Q><Executed/>", "a</Data>$", "<Q><Data>{a</Data>$}</Data></Q>|<Executed/>", {5}, ""},
        {"Failure", "<Data>ab!</Data>", "ab!", "", {1}, CharError("21", "Smart Node failed to parse.")},
        {"NotForOtherNames", "<Dat>#</Dat>", "", "<Dat>#</Dat>", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SmartRun run;
        CScriptedSmartNode* node = run.Attach();
        run.Feed(c.input);
        EXPECT_EQ(node->taken, c.taken);
        EXPECT_EQ(SerializeTree(run.parser), c.tree);
        EXPECT_EQ(run.window.Codes(), c.reports);
        EXPECT_EQ(std::string(run.request.m_szErrorText), c.error);
        EXPECT_EQ(run.destroyed, 0);
        // A node that was never taken is deleted with its target here, a taken one with the tree
        // on the next line. The count of 1 after both steps rules out a leak and a double
        // deletion.
        run.request.Reset();
        run.parser.BeginExecutingCommand(&run.request);
        EXPECT_EQ(run.destroyed, 1);  // by the tree or by its target, exactly once
    }
}

TEST(ReplySmartNode, OwnershipWhateverItDoes)
{
    // Declines: stays with its target and is offered the next element of that name.
    {
        SmartRun run;
        CScriptedSmartNode* declining = run.Attach(false);
        // Both nodes wait for the same name and are offered it in order: the first declines, so
        // the second gets its turn.
        CScriptedSmartNode* taking = run.Attach(true, false);  // leaves adding itself to the parser
        run.Feed("<Data>#</Data>");
        EXPECT_EQ(declining->offers, 1);
        EXPECT_EQ(taking->offers, 1);
        EXPECT_EQ(run.request.m_smartTargets[0]->m_pSmartNode.get(), declining);
        // Taking the node empties its target, which leaves the tree as the only owner.
        EXPECT_EQ(run.request.m_smartTargets[1]->m_pSmartNode, nullptr);
        EXPECT_EQ(SerializeTree(run.parser), "<Data>{#}</Data>");
        run.Feed("<Data/>");  // an empty-element tag offers nothing
        EXPECT_EQ(declining->offers, 1);
        // Reset deletes only the declining node, still held by its target; the other one goes when
        // the next command clears the tree.
        run.request.Reset();
        EXPECT_EQ(run.destroyed, 1);
        run.parser.BeginExecutingCommand(&run.request);
        EXPECT_EQ(run.destroyed, 2);
    }
    // An element dropped by a mismatched closing tag keeps its smart node alive until the next
    // command: the upload worker may still be reading it.
    {
        SmartRun run;
        CScriptedSmartNode* node = run.Attach();
        // The '#' returns the stream to the parser, which then meets a closing tag that doesn't
        // match the open Data element and reports error 1.
        run.Feed("<QMXDataUpload><Data>xy#</QMXDataUpload>");
        EXPECT_EQ(run.window.Codes(), std::vector<int>{1});
        EXPECT_EQ(run.destroyed, 0);
        EXPECT_EQ(node->taken, "xy#");
        run.parser.BeginExecutingCommand(&run.request);
        EXPECT_EQ(run.destroyed, 1);
    }
}

// The inactivity time-out and SetTimeout.
TEST(ReplyTimeout, RepeatsUntilStoppedAndRestartsOnEveryCharacter)
{
    ParserRun run;
    EXPECT_TRUE(run.parser.IsTimerActive());
    // Time moves only through this clock and ticks are made by hand, so the limits can be hit to
    // the millisecond.
    run.clock.Advance(3000);
    run.parser.OnTimer();
    run.window.Deliver();
    EXPECT_TRUE(run.window.Codes().empty());  // 3 s is not more than 3 s
    run.clock.Advance(1000);
    run.parser.OnTimer();
    // A second tick at the same moment reports again, since a report doesn't restart the count.
    run.parser.OnTimer();
    run.window.Deliver();
    EXPECT_EQ(run.window.Codes(), (std::vector<int>{4, 4}));
    EXPECT_EQ(run.request.m_nParseResult.load(), 4);

    run.window.messages.clear();
    run.parser.BeginExecutingCommand(&run.request);
    run.clock.Advance(2500);
    run.Feed("x");
    run.parser.OnTimer();  // the tick after a character takes its time
    // Time counts from the tick above, not from the character. At 3499 ms nothing is reported and
    // at 3500 ms it is, which fits elapsed time rounded to whole seconds (3, then 4) and compared
    // with a limit of 3.
    run.clock.Advance(3499);
    run.parser.OnTimer();
    run.clock.Advance(1);
    run.parser.OnTimer();
    run.window.Deliver();
    EXPECT_EQ(run.window.Codes(), std::vector<int>{4});

    run.parser.KillTimer();
    run.clock.Advance(10000);
    // Ten more seconds would be well past the limit, but a tick after KillTimer adds nothing, so
    // the list still holds the one earlier report.
    run.parser.OnTimer();
    run.window.Deliver();
    EXPECT_EQ(run.window.Codes(), std::vector<int>{4});
}

TEST(ReplyTimeout, SetTimeoutValues)
{
    struct Case {
        const char* reply;
        int seconds;
    };
    // The text is read as milliseconds, divided by 1000, plus one second: 20000 gives 21 and 999
    // gives 1. Text without a number counts as 0, and a negative value also ends at 1. The huge
    // value is clamped to 2147483647, which gives 2147483 + 1. An element whose content is empty,
    // a child element or CDATA leaves the default of 3.
    const Case cases[] = {
        {"<SetTimeout>20000</SetTimeout>", 21},
        {"<SetTimeout>999</SetTimeout>", 1},
        {"<SetTimeout>1000</SetTimeout>", 2},
        {"<SetTimeout>fast</SetTimeout>", 1},
        {"<SetTimeout> 5000ms</SetTimeout>", 6},
        {"<SetTimeout>-5000</SetTimeout>", 1},
        {"<SetTimeout>99999999999999999999</SetTimeout>", 2147484},
        {"<SetTimeout></SetTimeout>", 3},
        {"<SetTimeout><v>9000</v></SetTimeout>", 3},
        {"<SetTimeout><![CDATA[9000]]></SetTimeout>", 3},
    };
    for (const auto& c : cases) {
        // A fresh run for each case, because a changed time-out would carry over and hide the
        // default of 3.
        ParserRun run;
        run.Feed(c.reply);
        EXPECT_EQ(run.parser.GetTimeoutSeconds(), c.seconds) << c.reply;
    }
}

TEST(ReplyTimeout, SetTimeoutStaysForLaterCommands)
{
    ParserRun run;
    run.Feed("<SetTimeout>20000</SetTimeout>");
    run.parser.BeginExecutingCommand(&run.request);
    // Beginning a command clears the tree but keeps the time-out, so the 21 seconds apply to the
    // second command.
    EXPECT_EQ(run.parser.GetTimeoutSeconds(), 21);
    run.clock.Advance(21000);
    run.parser.OnTimer();
    run.window.Deliver();
    EXPECT_TRUE(run.window.Codes().empty());
    // At 21 s the limit is reached but not exceeded; the extra second makes 22 and brings the
    // report.
    run.clock.Advance(1000);
    run.parser.OnTimer();
    run.window.Deliver();
    EXPECT_EQ(run.window.Codes(), std::vector<int>{4});
}

} // namespace

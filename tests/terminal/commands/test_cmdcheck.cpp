// corvane-cmdcheck as its users run it: the JSON report and the exit status.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The exit code starts at -1, so a run that never started or never finished cannot match the 0 or
// 1 a test expects.
struct CheckRun {
    int exitCode = -1;
    QJsonObject json;
};

// Runs the tool with the given arguments and parses its whole standard output as one JSON
// document. Problems are recorded as non-fatal failures and a default CheckRun comes back, because
// the fatal ASSERT macros cannot be used in a function that returns a value.
CheckRun CmdCheck(const QStringList& args)
{
    CheckRun run;
    // Beside the test program unless the test runner names the build's bin directory.
    const QString binDir = qEnvironmentVariable("QM_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString tool = QDir(binDir).filePath("corvane-cmdcheck");
    // Checking for the program first turns a forgotten build target into a message that says what
    // to build, instead of a process that fails to start.
    if (!QFile::exists(tool)) {
        ADD_FAILURE() << "build the corvane-cmdcheck target first: " << tool.toStdString();
        return run;
    }
    QProcess p;
    p.start(tool, args);
    // A hung tool is stopped after ten seconds so that it cannot block the test run. The second
    // wait lets the killed process end before the QProcess is destroyed.
    if (!p.waitForFinished(10000)) {
        ADD_FAILURE() << "corvane-cmdcheck did not finish";
        p.kill();
        p.waitForFinished(10000);
        return run;
    }
    run.exitCode = p.exitCode();
    QJsonParseError error;
    // When the output is not valid JSON the document is null and object() gives an empty object.
    // Callers then see missing keys as failed comparisons, next to the parse error reported here.
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    run.json = doc.object();
    return run;
}

TEST(CmdCheck, JsonReportOfATree)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("QMX_64_2_CommandSet.XML");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The texts are chosen to need care on the way to JSON: quotes in the group name, a line break
    // and a trailing backslash in the help, and one argument of each kind with some of its limits
    // left out.
    f.write("<R><QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion></InstrumentIdentifier>"
            "<CommandGroup name=\"Say &quot;hi&quot;\"><InstrumentCommand><CommandString>Set=</CommandString>"
            "<CommandDescription>Set</CommandDescription><HelpText>  one\n  two\\</HelpText>"
            "<Argument1 type=\"DOUBLE\"><HelpText>d</HelpText><MinValue>-1.5</MinValue></Argument1>"
            "<Argument2 type=\"DROPDOWN\"><Option><Value>A</Value><Alias>a</Alias><HelpText>h</HelpText></Option></Argument2>"
            "</InstrumentCommand><InstrumentCommand><CommandString>S</CommandString><CommandDescription>S</CommandDescription>"
            "<HelpText>x</HelpText><Argument1 type=\"STRING\"><MaxLength>8</MaxLength></Argument1>"
            "<Argument2 type=\"INT\"><MaxValue>9</MaxValue></Argument2></InstrumentCommand></CommandGroup>"
            "</QMXInstrumentCommandSet></R>");
    // Closing flushes the buffered text to disk; the tool is another process and would otherwise
    // find an empty or partial file.
    f.close();

    const CheckRun run = CmdCheck({"--json", path, "3.12"});
    EXPECT_EQ(run.exitCode, 0);
    const QJsonObject& j = run.json;
    EXPECT_EQ(j["result"].toString(), "tree");
    EXPECT_EQ(j["top"].toString(), "QMX 64 Commands");
    EXPECT_TRUE(j["messages"].toArray().isEmpty());
    EXPECT_TRUE(j["log"].toArray().isEmpty());
    const QJsonArray groups = j["groups"].toArray();
    // The sizes are asserted, not just expected, because the lines after them index into the
    // arrays.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]["name"].toString(), "Say \"hi\"");
    const QJsonArray commands = groups[0]["commands"].toArray();
    ASSERT_EQ(commands.size(), 2);

    const QJsonObject set = commands[0].toObject();
    EXPECT_EQ(set["string"].toString(), "Set=");
    EXPECT_EQ(set["description"].toString(), "Set");
    // Each help line loses its leading blanks and the line break becomes CR LF, so "  one\n  two\"
    // is reported as "one", CR LF, "two\". The single backslash must survive the escaping in JSON.
    EXPECT_EQ(set["help"].toString(), "one\r\ntwo\\");
    const QJsonArray args = set["arguments"].toArray();
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0]["kind"].toString(), "DOUBLE");
    EXPECT_EQ(args[0]["description"].toString(), "d");
    EXPECT_EQ(args[0]["min"].toDouble(), -1.5);
    // JSON has no number for infinity, so the missing maximum of a decimal argument is written as
    // null.
    EXPECT_TRUE(args[0]["max"].isNull());  // open bound
    EXPECT_EQ(args[1]["kind"].toString(), "DROPDOWN");
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces. Comparing the whole object also catches keys that should not be there.
    EXPECT_EQ(args[1]["options"].toArray()[0].toObject(), (QJsonObject{{"value", "A"}, {"alias", "a"}, {"help", "h"}}));

    const QJsonArray args2 = commands[1]["arguments"].toArray();
    ASSERT_EQ(args2.size(), 2);
    // Without a HelpText the description is present but empty, and the missing MinLength shows as
    // -1, unlike the null used for an open decimal bound.
    EXPECT_EQ(args2[0].toObject(), (QJsonObject{{"kind", "STRING"}, {"description", ""}, {"minLength", -1}, {"maxLength", 8}}));
    // A missing MinValue leaves the smallest int. It is spelled as -2147483647.0 - 1, which is
    // -2147483648 as a double.
    EXPECT_EQ(args2[1].toObject(),
              (QJsonObject{{"kind", "INT"}, {"description", ""}, {"min", -2147483647.0 - 1}, {"max", 9}}));
}

// A load that gives no tree still prints a full report, with empty groups, and exits with 1. Here
// --json comes last while the test above puts it first, so the option's position must not matter.
TEST(CmdCheck, NullResultsExitWithOneAndReportWhy)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("none.XML");
    const CheckRun run = CmdCheck({missing, "3.12", "--json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.json["result"].toString(), "null");
    EXPECT_TRUE(run.json["groups"].toArray().isEmpty());
    // The same text has to appear twice: once as the message the user sees and once as a log line
    // of level 0.
    const QString text = "Failed to find command file:\n\n" + missing + ".";
    EXPECT_EQ(run.json["messages"].toArray(), QJsonArray{text});
    EXPECT_EQ(run.json["log"].toArray(), (QJsonArray{QJsonObject{{"level", 0}, {"text", text}}}));
}

// The result of a --line run. Both streams are kept as raw bytes so that the comparison covers
// escapes and line ends exactly.
struct LineRun {
    int exitCode = -1;
    QByteArray out, err;
};

// corvane-cmdcheck --line FILE FIRMWARE args...
LineRun CmdCheckLine(const QString& file, const QStringList& args)
{
    LineRun run;
    const QString binDir = qEnvironmentVariable("QM_BIN_DIR", QCoreApplication::applicationDirPath());
    QProcess p;
    // The firmware is fixed at 3.12, so a command file used with this helper has to list that
    // version to be matched.
    p.start(QDir(binDir).filePath("corvane-cmdcheck"), QStringList{"--line", file, "3.12"} + args);
    if (!p.waitForFinished(10000)) {
        ADD_FAILURE() << "corvane-cmdcheck did not finish";
        p.kill();
        p.waitForFinished(10000);
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit. A crash is mapped to -1 so
    // that it cannot pass for one of the expected codes.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// The exit status tells three outcomes apart: 0 with the line that would be sent, 1 with the
// messages the user would get, and 2 with nothing on standard output when the request does not fit
// the file's commands.
TEST(CmdCheck, LineShowsWhatThePanelSendsOrWhatItSays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cmds.XML");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two commands share the string "Go", the later one with an argument, to pin down that the
    // first match wins. The first option of "Set=" has an alias and the second has none, so one is
    // picked by alias and the other by value.
    f.write("<R><QMXInstrumentCommandSet><InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion></InstrumentIdentifier>"
            "<CommandGroup name=\"G\"><InstrumentCommand><CommandString>Go</CommandString>"
            "<CommandDescription>Go</CommandDescription><HelpText>h</HelpText></InstrumentCommand>"
            "<InstrumentCommand><CommandString>Set=</CommandString><CommandDescription>Set</CommandDescription>"
            "<HelpText>h</HelpText><Argument1 type=\"INT\"><MinValue>1</MinValue><MaxValue>4</MaxValue></Argument1>"
            "<Argument2 type=\"DROPDOWN\"><Option><Value>R1</Value><Alias>Low</Alias></Option>"
            "<Option><Value>R2</Value></Option></Argument2></InstrumentCommand>"
            "<InstrumentCommand><CommandString>Name=</CommandString><CommandDescription>Name</CommandDescription>"
            "<HelpText>h</HelpText><Argument1 type=\"STRING\"><MaxLength>4</MaxLength></Argument1></InstrumentCommand>"
            "<InstrumentCommand><CommandString>Go</CommandString><CommandDescription>Second Go</CommandDescription>"
            "<HelpText>h</HelpText><Argument1 type=\"INT\"/></InstrumentCommand>"
            "</CommandGroup></QMXInstrumentCommandSet></R>");
    f.close();

    // Control and non-ASCII bytes are printed as visible escapes, so the expected text holds a
    // literal \r\n followed by one real line feed. An argument left out takes the list's first
    // entry: "Set=" with " 2 " sends " 2 ,R1". Text length counts UTF-8 bytes: two umlauts make 4
    // and fit the maximum of 4, and one more letter makes 5 and is refused.
    struct Case {
        QStringList args;
        int exitCode;
        QByteArray out;
    } cases[] = {
        {{"Go"}, 0, "send: Go\\r\\n\n"},  // the first "Go", without arguments
        {{"Set=", " 2 "}, 0, "send: Set= 2 ,R1\\r\\n\n"},
        {{"Set=", "2x"}, 1,
         "message: Argument 1 is not valid.  Value must be a number.\n"
         "message: Argument #1 is not valid.\n"},
        {{"Set=", "1e9"}, 1,
         "message: Argument 1 is not valid.  Value must be a number.\n"
         "message: Argument #1 is not valid.\n"},
        {{"Set=", "3", "R2"}, 0, "send: Set=3,R2\\r\\n\n"},
        {{"Set=", "-1", "Low"}, 1,
         "message: Argument 1 is not valid.  Value must be greater than or equal to 1.\n"
         "message: Argument #1 is not valid.\n"},
        {{"Set=", "", "Low"}, 1,  // an empty box reads as 0
         "message: Argument 1 is not valid.  Value must be greater than or equal to 1.\n"
         "message: Argument #1 is not valid.\n"},
        {{"Name=", "x\r\nGo"}, 1,
         "message: Argument 1 is not valid.  It can't contain line breaks or control characters.\n"
         "message: Argument #1 is not valid.\n"},
        {{"Name=", "a\tb"}, 0, "send: Name=a\\tb\\r\\n\n"},
        {{"Name=", QString::fromUtf8("\xC3\xA4\xC3\xB6")}, 0, "send: Name=\\xC3\\xA4\\xC3\\xB6\\r\\n\n"},
        {{"Name=", QString::fromUtf8("\xC3\xA4\xC3\xB6x")}, 1,
         "message: Argument 1 is not valid.  String can't have more than 4 characters.\n"
         "message: Argument #1 is not valid.\n"},
        {{"Set=", "1", "R1"}, 2, ""},  // the list shows "Low", not the value
        {{"Nope"}, 2, ""},
        {{}, 2, ""},
        {{"Set=", "1", "Low", "extra"}, 2, ""},
    };
    for (const Case& c : cases) {
        // Adds the arguments to each failure inside the loop, including those raised in
        // CmdCheckLine.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const LineRun run = CmdCheckLine(path, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        // Standard error must hold text exactly when the exit code is 2; refused values belong on
        // standard output.
        EXPECT_EQ(run.err.isEmpty(), c.exitCode != 2) << run.err.toStdString();
    }
}

TEST(CmdCheck, LineWithAnUnreadableFileSaysWhyAsAUser)
{
    // Root reads every file; the check runs as an unprivileged user where it can.
    if (::getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to become an unprivileged user";
    QTemporaryDir dir;
    const QString path = dir.filePath("cmds.XML");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is irrelevant as long as the file exists, because the run must fail on opening
    // it.
    f.write("<R/>");
    f.close();
    // The folder is open to everyone, the file to its owner only.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ExeOther | QFileDevice::ExeGroup);
    // The owner is root, as the check above requires, so the user that setpriv switches to has no
    // right to read the file. That user can still pass through the folder, which makes the file
    // itself the cause of the error.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString binDir = qEnvironmentVariable("QM_BIN_DIR", QCoreApplication::applicationDirPath());
    QProcess p;
    // Changing the user ID alone would leave root's groups in place; the group ID is changed and
    // the supplementary groups are cleared so that none of them can grant access.
    p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QDir(binDir).filePath("corvane-cmdcheck"),
                        "--line", path, "3.12", "Go"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The message has to name both the file and the system's reason, so that a permission problem
    // is not mistaken for broken XML.
    EXPECT_TRUE(err.contains("Parse error in file: " + path) && err.contains("Permission denied")) << err.toStdString();
}

} // namespace

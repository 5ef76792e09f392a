// corvane-cmd from the outside, against the simulator (and a pseudo-terminal playing a silent
// instrument): replies, exit codes, what reaches the instrument, scripts, JSON, the abort, and
// a device an unprivileged user may not open.
#include "UploadTestSupport.h"
#include "ChildProcess.h"
#include "SerialTestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixture for running corvane-cmd as a child process. StartSim puts a simulator behind a device
// path, Start launches the tool, and Finish waits for it and fills out and err. Run joins Start
// and Finish, and Cmd adds the simulator's device. Tests that play the instrument themselves call
// Start, talk over a pseudo-terminal, then call Finish. out and err hold the latest finished run
// only.
struct CmdTool : ::testing::Test {
    // Declared first and so destroyed last: the folder outlives the simulator that logs into it
    // and the tool that has it as working folder.
    QTemporaryDir dir;
    std::unique_ptr<CSimulator> sim;
    CChildProcess tool;
    QString out, err;

    // A fatal failure in SetUp keeps the test body from running, so a missing program shows as
    // that and not as a wrong exit code in each test.
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(Bin("qmx64-sim")).isExecutable() && QFileInfo(Bin("corvane-cmd")).isExecutable())
            << "qmx64-sim or corvane-cmd is not built";
    }
    QString LogPath() const { return dir.filePath("sim.log"); }
    // May be called again within a test. The log is removed first, so Received() then tells only
    // of the new simulator, and Cmd uses the new one's path.
    void StartSim(const QStringList& args = {})
    {
        QFile::remove(LogPath());
        sim = std::make_unique<CSimulator>(QStringList{"--log", LogPath()} + args);
        ASSERT_TRUE(sim->Started());
    }
    // The lines the simulator received, one a string.
    QStringList Received() const
    {
        // Empty lines are dropped here, so a test that looks for one, as the abort test does, must
        // read the log itself. A log that can't be opened gives an empty list.
        return QString::fromStdString(ReadAll(LogPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // With unprivileged set, setpriv runs the tool as user and group 65534 without supplementary
    // groups. Start returns while the tool runs; Finish must follow before out, err or the exit
    // code mean anything.
    void Start(const QStringList& args, bool unprivileged = false, const QByteArray& input = {})
    {
        // In the temporary folder: no command file there, the bundled one is used.
        if (unprivileged)
            ASSERT_TRUE(tool.Start(QStringLiteral("setpriv"),
                                   QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", Bin("corvane-cmd")} + args,
                                   dir.path()));
        else
            ASSERT_TRUE(tool.Start(Bin("corvane-cmd"), args, dir.path()));
        // Null and empty differ: the default is null and leaves the tool's input alone, while any
        // other array, even one of no bytes, is written and the input closed, so that a script
        // read from "-" comes to its end.
        if (!input.isNull()) {
            tool.Write(input);
            tool.CloseInput();
        }
    }
    int Finish()
    {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        // After a time-out the output so far is still collected for the failure message.
        EXPECT_TRUE(tool.WaitForFinished(6 * kBoundMs));
        out = QString::fromUtf8(tool.Output());
        err = QString::fromUtf8(tool.Errors());
        return tool.ExitCode();
    }
    int Run(const QStringList& args, bool unprivileged = false, const QByteArray& input = {})
    {
        Start(args, unprivileged, input);
        return Finish();
    }
    // Needs a StartSim before it, since the path comes from sim.
    int Cmd(const QStringList& args) { return Run(QStringList{"--device", sim->Path()} + args); }
    // Streamed into an assertion it is evaluated only on failure, after the run in that assertion,
    // so it shows that run's output.
    QString Why() const { return QStringLiteral("stdout: %1\nstderr: %2").arg(out, err); }
};

// Reads what the tool sent to the instrument until it holds text.
::testing::AssertionResult ReadUntil(CPtyPair& instrument, std::string& got, const std::string& text)
{
    // got is kept by the caller and grows over the calls. The whole of it is searched, so a text
    // that arrives in pieces ("GetH", then "D\r\n") is found, and one that came along with an
    // earlier read is found without reading again.
    while (got.find(text) == std::string::npos) {
        const std::string more = instrument.Read(1);
        // A read that brings nothing ends the wait, and the failure shows what did arrive.
        if (more.empty())
            return ::testing::AssertionFailure() << "no " << Quoted(text) << " in " << Quoted(got);
        got += more;
    }
    return ::testing::AssertionSuccess();
}

// The slave side held open, so that the master does not hang up before the tool opens it.
struct HeldOpen {
    int fd;
    // O_NOCTTY keeps the pseudo-terminal from becoming the test program's controlling terminal. A
    // failed open leaves -1, which each test checks before it goes on.
    explicit HeldOpen(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~HeldOpen() { if (fd >= 0) ::close(fd); }
};

// The identification for tests that play the instrument themselves. It carries no <Executed/>, so
// a test decides whether and when one follows.
const char kHardwareData[] = "<HardwareData DeviceType=\"QMX 64\" SerialNumber=\"1\" Version=\"2\">"
                             "<FirmwareVersion>3.12</FirmwareVersion></HardwareData>\r\n";

TEST_F(CmdTool, QueriesAndSetsByCommandTextAndByName)
{
    StartSim();
    EXPECT_EQ(Cmd({"GetStatus"}), 0) << Why().toStdString();
    // The tool ends its lines with a line feed alone, though the instrument's end in CR LF. These
    // are the values before any command has set them; the next ones change Interval and Site.
    EXPECT_EQ(out, "<Status Logging=\"0\" Interval=\"60\" Site=\"\" Battery=\"3.60\" Bytes=\"1024\"/>\n<Executed/>\n");

    EXPECT_EQ(Cmd({"SetSampleInterval=", "600"}), 0) << Why().toStdString();
    EXPECT_EQ(out, "<Executed/>\n");
    EXPECT_EQ(Cmd({"Set site name", "North Ridge, 4"}), 0) << Why().toStdString();
    EXPECT_EQ(Cmd({"Get status"}), 0);
    // Each Cmd is a new process, but the simulator runs on, so values set by earlier runs show up
    // here.
    EXPECT_TRUE(out.contains("Interval=\"600\" Site=\"North Ridge, 4\"")) << Why().toStdString();

    // A list by the entry it shows; the line carries the entry's value.
    EXPECT_EQ(Cmd({"Set channel range", "2", "0 to 100 kPa"}), 0) << Why().toStdString();
    EXPECT_EQ(out, "<Channel Number=\"2\" Range=\"R1\"/>\n<Executed/>\n");
    EXPECT_EQ(Cmd({"SetLED=", "Blink"}), 0);
    // Every run identifies the instrument first, so the log also holds GetHD lines; hence contains
    // and not a comparison of the whole list.
    const QStringList sent = Received();
    EXPECT_TRUE(sent.contains("SetSampleInterval=600"));
    EXPECT_TRUE(sent.contains("SetSiteName=North Ridge, 4"));
    EXPECT_TRUE(sent.contains("SetChannel=2,R1"));
    // Blink is what the list shows, 2 is the value that goes out.
    EXPECT_TRUE(sent.contains("SetLED=2"));
}

TEST_F(CmdTool, ARefusedValueSendsNothingButTheIdentification)
{
    StartSim();
    // Each message must occur somewhere in the error output; other text may stand around it.
    struct Case {
        QStringList args;
        QStringList messages;
    } cases[] = {
        {{"SetSampleInterval=", "0"},
         {"Argument 1 is not valid.  Value must be greater than or equal to 1.", "Argument #1 is not valid."}},
        {{"Set site name", "seventeen bytes.."},
         {"Argument 1 is not valid.  String can't have more than 16 characters.", "Argument #1 is not valid."}},
        {{"SetChannel=", "5", "0 to 100 kPa"},
         {"Argument 1 is not valid.  Value must be less than or equal to 4."}},
        {{"SetChannel=", "2", "R1"}, {"Argument 2 has no entry \"R1\""}},
        {{"SetSiteName="}, {"Argument #1 is not valid."}},
        {{"SetSampleInterval=", "ten"}, {"Argument 1 is not valid.  Value must be a number.", "Argument #1 is not valid."}},
    };
    // The values lie just past a rule: 0 under a minimum of 1, 17 characters where 16 fit, 5 over
    // a maximum of 4. "R1" is refused although it is a value that can be sent, because a list is
    // answered by the entry it shows.
    for (const Case& c : cases) {
        EXPECT_EQ(Cmd(c.args), 1) << c.args.join(' ').toStdString() << "\n" << Why().toStdString();
        EXPECT_TRUE(out.isEmpty()) << Why().toStdString();
        for (const QString& m : c.messages)
            EXPECT_TRUE(err.contains(m)) << m.toStdString() << "\n" << Why().toStdString();
    }
    // Read once after the loop, as one simulator serves all the cases. The identification itself
    // has to go out, since the limits depend on the instrument's firmware.
    for (const QString& line : Received())
        EXPECT_EQ(line, "GetHD");
}

TEST_F(CmdTool, AnErrorReplyExitsOne)
{
    StartSim();
    // A blank after the number passes the panel's check and goes as typed; the instrument
    // reads whole numbers without blanks only.
    EXPECT_EQ(Cmd({"SetSampleInterval=", "5 "}), 1) << Why().toStdString();
    // The reply still ends with <Executed/>, so the exit code 1 comes from the <Error> element.
    // The blank after the 5 shows that the value went out untrimmed.
    EXPECT_EQ(out, "<Error>Argument 1 out of range: 5 </Error>\n<Executed/>\n");
}

TEST_F(CmdTool, AnInstrumentThatStaysSilentTimesOut)
{
    // The simulator echoes only: no identification.
    StartSim({"--silent"});
    // Exit code 3 stands for a time-out, whether the identification or the command went
    // unanswered; the error text tells the two apart.
    EXPECT_EQ(Cmd({"--timeout-ms", "1000", "GetStatus"}), 3) << Why().toStdString();
    EXPECT_TRUE(err.contains("did not answer GetHD in time")) << Why().toStdString();

    // Identified, then silent: the command itself times out.
    CPtyPair instrument;
    HeldOpen slave(instrument.SlavePath());
    ASSERT_GE(slave.fd, 0);
    // Start and not Run: the test has to answer GetHD while the tool is running, and Run would
    // wait for its end first.
    Start({"--device", QString::fromStdString(instrument.SlavePath()), "--timeout-ms", "1000", "GetStatus"});
    std::string got;
    ASSERT_TRUE(ReadUntil(instrument, got, "GetHD\r\n"));
    instrument.Write(kHardwareData);
    // From here the test writes nothing more, so the time-out that follows belongs to GetStatus.
    ASSERT_TRUE(ReadUntil(instrument, got, "GetStatus\r\n"));
    EXPECT_EQ(Finish(), 3) << Why().toStdString();
    EXPECT_TRUE(err.contains("the instrument did not answer in time")) << Why().toStdString();
}

// An answer to GetHD that does not identify the instrument exits 2, as the manual says; no
// answer at all is a time-out (3, above).
TEST_F(CmdTool, AnInstrumentThatAnswersWithoutIdentifyingItselfExitsTwo)
{
    for (const char* fault : {"--hd-malformed", "--hd-nested"}) {
        SCOPED_TRACE(fault);
        // A new simulator for each fault, since the fault is given on its command line.
        StartSim({fault});
        EXPECT_EQ(Cmd({"GetStatus"}), 2) << Why().toStdString();
        EXPECT_TRUE(out.isEmpty()) << Why().toStdString();
    }
}

TEST_F(CmdTool, TheEndOfTheIdentificationDoesNotEndTheFirstCommand)
{
    // An instrument that ends GetHD with its own <Executed/>, a moment after the HardwareData.
    CPtyPair instrument;
    HeldOpen slave(instrument.SlavePath());
    ASSERT_GE(slave.fd, 0);
    Start({"--device", QString::fromStdString(instrument.SlavePath()), "GetStatus"});
    std::string got;
    ASSERT_TRUE(ReadUntil(instrument, got, "GetHD\r\n"));
    instrument.Write(kHardwareData);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the instrument's pace, not a wait for a result
    // Belongs to GetHD. If the tool took it for the end of GetStatus, the output would lack the
    // Status element that is sent only after the command has arrived.
    instrument.Write("<Executed/>\r\n");
    ASSERT_TRUE(ReadUntil(instrument, got, "GetStatus\r\n"));
    instrument.Write("<Status Logging=\"1\"/>\r\n<Executed/>\r\n");
    EXPECT_EQ(Finish(), 0) << Why().toStdString();
    EXPECT_EQ(out, "<Status Logging=\"1\"/>\n<Executed/>\n");
}

TEST_F(CmdTool, ListsTheCommandsOfTheInstrumentsFirmware)
{
    StartSim();
    EXPECT_EQ(Cmd({"--list"}), 0) << Why().toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 13);
    // Fields are parted by tabs: group, name, command text, then one field for each argument with
    // its type and its limits or entries. An entry reads shown text=value sent.
    EXPECT_TRUE(lines.contains("Configuration\tSet channel range\tSetChannel=\tINT 1..4\tDROPDOWN 0 to 100 kPa=R1|0 to 1000 kPa=R2"));
    // A limit that isn't set leaves its side empty: "-40.." has a minimum and no maximum.
    EXPECT_TRUE(lines.contains("Logging\tSet temperature alarm\tSetTempAlarm=\tDOUBLE -40..\tDROPDOWN LOG=LOG|STOP=STOP"));

    StartSim({"--firmware", "3.10"});
    EXPECT_EQ(Cmd({"--list", "--json"}), 0) << Why().toStdString();
    const QJsonArray all = QJsonDocument::fromJson(out.toUtf8()).array();
    // Firmware 3.10 offers 3 commands where the first simulator's offered 13. The index below
    // relies on the order in which they are listed.
    ASSERT_EQ(all.size(), 3) << Why().toStdString();
    const QJsonObject interval = all[1].toObject();
    EXPECT_EQ(interval["group"].toString(), "Logging");
    EXPECT_EQ(interval["name"].toString(), "Set sample interval");
    EXPECT_EQ(interval["command"].toString(), "SetSampleInterval=");
    const QJsonObject arg = interval["arguments"].toArray()[0].toObject();
    EXPECT_EQ(arg["type"].toString(), "INT");
    EXPECT_EQ(arg["min"].toInt(), 10);
    EXPECT_EQ(arg["max"].toInt(), 3600);
    // The older firmware has no status light; its own limits apply.
    EXPECT_EQ(Cmd({"SetLED=", "On"}), 2);
    // The command exists here but the value is refused, hence 1, where the unknown SetLED= above
    // gave 2. The first simulator's firmware would take 5, as its minimum is 1; here it is 10.
    EXPECT_EQ(Cmd({"SetSampleInterval=", "5"}), 1);
    EXPECT_TRUE(err.contains("Value must be greater than or equal to 10.")) << Why().toStdString();
}

TEST_F(CmdTool, ACommandFileOfItsOwnOrNamed)
{
    StartSim({"--device-type", "QMX 99"});
    EXPECT_EQ(Cmd({"GetStatus"}), 2) << Why().toStdString();
    // The file name is made from the device type, its blank turned into an underscore, and the
    // message names the path in the working folder.
    EXPECT_TRUE(err.contains("Failed to find command file: " + dir.path() + "/QMX_99_2_CommandSet.XML.")) << Why().toStdString();

    QFile file(dir.filePath("mine.XML"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Commands><QMXInstrumentCommandSet>"
               "<InstrumentIdentifier><FirmwareVersion>3.12</FirmwareVersion></InstrumentIdentifier>"
               "<CommandGroup name=\"Mine\"><InstrumentCommand><CommandString>GetStatus</CommandString>"
               "<CommandDescription>Status, please</CommandDescription><HelpText>h</HelpText>"
               "</InstrumentCommand></CommandGroup></QMXInstrumentCommandSet></Commands>");
    // Closed so that the text is on disk before the tool opens the file.
    file.close();
    EXPECT_EQ(Cmd({"--command-file", file.fileName(), "--list"}), 0) << Why().toStdString();
    // A command without arguments ends after its third field.
    EXPECT_EQ(out, "Mine\tStatus, please\tGetStatus\n");
    EXPECT_TRUE(err.isEmpty()) << Why().toStdString();  // the instrument's own file is not missed
    EXPECT_EQ(Cmd({"--command-file", file.fileName(), "Status, please"}), 0) << Why().toStdString();
    // Its commands only.
    EXPECT_EQ(Cmd({"--command-file", file.fileName(), "SetLED=", "On"}), 2) << Why().toStdString();
}

TEST_F(CmdTool, AScriptStopsAtItsFirstFailureUnlessToldToKeepGoing)
{
    StartSim();
    QFile script(dir.filePath("setup.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("# field campaign\n"
                 "SetSiteName= 'North \"Ridge\"'   # quoted as in a shell\n"
                 "\n"
                 "\"Set sample interval\" '5 '\n"
                 "SetChannel= 3 \"0 to 1000 kPa\"\n");
    script.close();

    EXPECT_EQ(Cmd({"--script", script.fileName()}), 1) << Why().toStdString();
    EXPECT_EQ(out, "2: <Executed/>\n4: <Error>Argument 1 out of range: 5 </Error>\n4: <Executed/>\n");
    EXPECT_EQ(Received(), (QStringList{"GetHD", "SetSiteName=North \"Ridge\"", "SetSampleInterval=5 "}));

    EXPECT_EQ(Cmd({"--keep-going", "--script", script.fileName()}), 1) << Why().toStdString();
    EXPECT_TRUE(out.endsWith("5: <Channel Number=\"3\" Range=\"R2\"/>\n5: <Executed/>\n")) << Why().toStdString();
    EXPECT_EQ(Received().last(), "SetChannel=3,R2");

    // From standard input, as JSON, one object a line; a refused value is reported there too.
    const QByteArray input = "GetStatus\nSetSampleInterval= 0\nSet\\ status\\ light Off\n";
    EXPECT_EQ(Run({"--device", sim->Path(), "--json", "--keep-going", "--script", "-"}, false, input), 1)
        << Why().toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << Why().toStdString();
    QJsonObject o[3];
    for (int i = 0; i < 3; ++i) {
        QJsonParseError e;
        o[i] = QJsonDocument::fromJson(lines[i].toUtf8(), &e).object();
        ASSERT_EQ(e.error, QJsonParseError::NoError) << lines[i].toStdString();
        EXPECT_EQ(o[i]["line"].toInt(), i + 1);
    }
    EXPECT_EQ(o[0]["status"].toString(), "executed");
    EXPECT_EQ(o[0]["sent"].toString(), "GetStatus\r\n");
    const QJsonObject status = o[0]["reply"].toArray()[0].toObject();
    EXPECT_EQ(status["name"].toString(), "Status");
    EXPECT_EQ(status["attributes"].toObject()["Interval"].toString(), "60");
    EXPECT_EQ(o[0]["reply"].toArray()[1].toObject()["name"].toString(), "Executed");
    EXPECT_EQ(o[1]["status"].toString(), "refused");
    // The message about the value's limits comes first, the general one second.
    EXPECT_EQ(o[1]["messages"].toArray()[1].toString(), "Argument #1 is not valid.");
    // The script named the command by its description, with escaped blanks; the record gives its
    // command text, and Off has become 0.
    EXPECT_EQ(o[2]["command"].toString(), "SetLED=");
    EXPECT_EQ(o[2]["sent"].toString(), "SetLED=0\r\n");
}

TEST_F(CmdTool, AScriptThatKeepsGoingExitsWithItsFirstFailure)
{
    // An instrument played by the test: a reply whose element has several children (one with
    // a child of its own), then silence. Line 2 times out (3), line 3 is refused (1).
    QFile script(dir.filePath("lab.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // A # starts a comment only at the beginning of a word: "Lab#2" stays whole, while "# a #
    // inside" is cut off.
    script.write("GetStatus\n"
                 "SetSiteName= Lab#2 # a # inside a word is part of it\n"
                 "SetSampleInterval= 0\n");
    script.close();
    CPtyPair instrument;
    HeldOpen slave(instrument.SlavePath());
    ASSERT_GE(slave.fd, 0);
    Start({"--device", QString::fromStdString(instrument.SlavePath()), "--timeout-ms", "1000", "--json",
           "--keep-going", "--script", script.fileName()});
    std::string got;
    ASSERT_TRUE(ReadUntil(instrument, got, "GetHD\r\n"));
    instrument.Write(kHardwareData);
    ASSERT_TRUE(ReadUntil(instrument, got, "GetStatus\r\n"));
    // Text, two elements of the same name and a nested one in a single reply, so that the JSON has
    // to keep the order and both Channel elements apart.
    instrument.Write("<Status Logging=\"1\">ok<Channel Number=\"1\"/><Channel Number=\"2\"><Range>R1</Range></Channel>"
                     "<Battery>3.60</Battery></Status>\r\n<Executed/>\r\n");
    EXPECT_TRUE(ReadUntil(instrument, got, "SetSiteName=Lab#2\r\n"));
    EXPECT_EQ(Finish(), 3) << Why().toStdString();

    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << Why().toStdString();
    QJsonParseError e;
    const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8(), &e).object();
    ASSERT_EQ(e.error, QJsonParseError::NoError) << lines[0].toStdString();
    const QJsonObject status = first["reply"].toArray()[0].toObject();
    EXPECT_EQ(status["text"].toString(), "ok");
    const QJsonArray children = status["children"].toArray();
    // The element's own text is not counted among the children: two Channel elements and one
    // Battery.
    ASSERT_EQ(children.size(), 3) << lines[0].toStdString();
    EXPECT_EQ(children[0].toObject()["attributes"].toObject()["Number"].toString(), "1");
    EXPECT_EQ(children[1].toObject()["attributes"].toObject()["Number"].toString(), "2");
    const QJsonArray range = children[1].toObject()["children"].toArray();
    ASSERT_EQ(range.size(), 1) << lines[0].toStdString();
    EXPECT_EQ(range[0].toObject()["name"].toString(), "Range");
    EXPECT_EQ(range[0].toObject()["text"].toString(), "R1");
    EXPECT_EQ(children[2].toObject()["name"].toString(), "Battery");
    EXPECT_EQ(children[2].toObject()["text"].toString(), "3.60");
    EXPECT_EQ(first["reply"].toArray()[1].toObject()["name"].toString(), "Executed");
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8()).object()["status"].toString(), "timeout");
    EXPECT_EQ(QJsonDocument::fromJson(lines[2].toUtf8()).object()["status"].toString(), "refused");
}

TEST_F(CmdTool, AScriptWithAMistakeSendsNothing)
{
    StartSim();
    const QByteArray mistakes[] = {
        "GetStatus\nSetSiteName= 'open\n",  // unterminated quote: not even the identification
        "GetStatus\nNoSuchCommand\n",       // unknown: found after the identification
        "GetStatus\nSetLED= On On\n",       // one value too many
    };
    for (const QByteArray& script : mistakes) {
        EXPECT_EQ(Run({"--device", sim->Path(), "--script", "-"}, false, script), 2) << Why().toStdString();
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(err.contains("line 2: ")) << Why().toStdString();
    }
    for (const QString& line : Received())
        EXPECT_EQ(line, "GetHD");
}

TEST_F(CmdTool, UsageErrorsExitTwo)
{
    const QStringList bad[] = {
        {},
        {"GetStatus"},                                             // no device
        {"--device", "/dev/null"},                                 // nothing to do
        {"--device", "/dev/null", "--list", "GetStatus"},
        {"--device", "/dev/null", "--keep-going", "GetStatus"},
        {"--device", "/dev/null", "--timeout-ms", "0", "GetStatus"},
        {"--device", "/dev/null", "--bogus", "GetStatus"},
        {"--device", "/dev/null", "SetChannel=", "1", "2", "3"},
        {"--device", dir.filePath("no-such-device"), "GetStatus"},
        {"--device", "/dev/null", "--script", dir.filePath("no-such-script")},
    };
    for (const QStringList& args : bad)
        EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
    // err is that of the last run in the loop, the one with the missing script, so a case added
    // after it would break this check.
    EXPECT_TRUE(err.contains("no-such-script"));
    // Neither --version nor --help needs a device.
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_TRUE(out.startsWith("corvane-cmd "));
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_TRUE(out.startsWith("Usage: corvane-cmd --device PATH"));
    EXPECT_TRUE(out.contains("Exit status:"));
}

TEST_F(CmdTool, SigintAbortsTheRunningCommand)
{
    StartSim();
    Start({"--device", sim->Path(), "SelfTest"});
    // The signal must wait until the command has reached the simulator; sent sooner, it could hit
    // the tool while it is still starting or identifying.
    QTRY_VERIFY_WITH_TIMEOUT(Received().contains("SelfTest"), kBoundMs);
    ::kill(tool.Pid(), SIGINT);
    EXPECT_EQ(Finish(), 1) << Why().toStdString();
    EXPECT_TRUE(err.contains("aborted"));
    EXPECT_EQ(out, "<SetTimeout>20000</SetTimeout>\n");  // what came before the abort
    // Command > Abort sends Escape and a line end: the simulator logs that empty line.
    QTRY_VERIFY_WITH_TIMEOUT(ReadAll(LogPath()).find("SelfTest\n\n") != std::string::npos, kBoundMs);
}

// Needs root, to have rights to give up and device modes to set. The temporary folder, made for
// its owner alone, is opened to everyone so that user 65534 can work in it.
TEST_F(CmdTool, AsAnUnprivilegedUser)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv";
    ::chmod(QFileInfo(dir.path()).absoluteFilePath().toLocal8Bit().constData(), 0777);
    StartSim();
    // The device as created: not the user's to open.
    ::chmod(sim->Path().toLocal8Bit().constData(), 0600);
    EXPECT_EQ(Run({"--device", sim->Path(), "GetStatus"}, true), 2) << Why().toStdString();
    EXPECT_TRUE(err.contains("cannot open")) << Why().toStdString();
    EXPECT_TRUE(err.contains("Permission denied")) << Why().toStdString();
    // Not even GetHD arrived, as the device was never opened.
    EXPECT_TRUE(Received().isEmpty());

    // Allowed: the command runs. The command file next to the program may sit in a folder
    // only root can enter (a checkout in a private folder): the user gets one in the working
    // folder, where the tool looks first.
    ASSERT_TRUE(QFile::copy(Bin("QMX_64_2_CommandSet.XML"), dir.filePath("QMX_64_2_CommandSet.XML")));
    // The new simulator brings a device of its own, so its mode has to be set again after this
    // call and before the run.
    StartSim();
    ::chmod(sim->Path().toLocal8Bit().constData(), 0666);
    EXPECT_EQ(Run({"--device", sim->Path(), "GetStatus"}, true), 0) << Why().toStdString();
    EXPECT_TRUE(out.contains("<Status ")) << Why().toStdString();
}

} // namespace

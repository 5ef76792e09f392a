// corvane-cmd: runs commands of the instrument's command set from a shell or a script, on the
// headless terminal of corvane-upload (serial link, reply parser, command processor), with the
// identification and command-file choice of Corvane and the command panel's own argument
// checks, command line and end-of-command rules.
#include "ReplyText.h"
#include "ScriptLine.h"

#include "common/UserInterface.h"
#include "common/Version.h"
#include "support/LogLine.h"
#include "terminal/commands/BuildTreeCtrlXML.h"
#include "terminal/commands/CommandLine.h"
#include "terminal/commands/CommandTree.h"
#include "terminal/session/Identification.h"
#include "terminal/session/TerminalSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// EXIT_DONE has to stay 0: m_nFirstFailure uses 0 for "no failure yet" and is passed to Finish as
// the final status.
enum : int { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_SETUP = 2, EXIT_TIMED_OUT = 3 };

constexpr const char* kProgram = "corvane-cmd";

void Usage(std::FILE* to)
{
    std::fputs(
        "Usage: corvane-cmd --device PATH [OPTION]... COMMAND [V1 [V2]]\n"
        "  or:  corvane-cmd --device PATH [OPTION]... --list\n"
        "  or:  corvane-cmd --device PATH [OPTION]... --script FILE|- [--keep-going]\n"
        "Runs commands of the QMX 64's command set from a shell or a script. It identifies\n"
        "the instrument on PATH (GetHD), picks its command file as Corvane does (the current\n"
        "directory, then the one installed with the program), checks the values exactly as\n"
        "Corvane's command panel does, sends the command, waits for its end as the panel does\n"
        "and prints the reply elements as received.\n"
        "\n"
        "Options:\n"
        "  --device PATH        the serial device (a pseudo-terminal of qmx64-sim works too)\n"
        "  --baud N             line rate, default 115200\n"
        "  --command-file FILE  use this command file instead of the instrument's own\n"
        "  --json               print JSON: one object per command (one a line), or with --list\n"
        "                       one array\n"
        "  --timeout-ms N       a command times out after N ms without a character from the\n"
        "                       instrument (whole seconds, rounded up; default 3000); the\n"
        "                       instrument's SetTimeout reply still changes it\n"
        "  --list               print the commands of the instrument's firmware, one a line:\n"
        "                       group, name, command text and arguments, separated by tabs\n"
        "  COMMAND [V1 [V2]]    run one command, given by its command text (\"SetChannel=\") or\n"
        "                       its name in the command tree (\"Set channel range\"); V1 and V2\n"
        "                       are the values as typed into the panel, or for a list the\n"
        "                       entry it shows (left out: the first entry). Every word after\n"
        "                       COMMAND is a value, even one that starts with '-'.\n"
        "  --script FILE|-      run the commands of FILE (- for standard input) in order, one\n"
        "                       a line with its values, quoted as in a shell; # starts a\n"
        "                       comment. Each reply line starts with the line number.\n"
        "  --keep-going         with --script: run the remaining lines after a failure\n"
        "  --help               print this help and exit\n"
        "  --version            print the version and exit\n"
        "\n"
        "A refused value prints the panel's messages on standard error; the command is not sent.\n"
        "SIGINT (Ctrl+C) and SIGTERM abort the running command as Command > Abort does.\n"
        "\n"
        "Exit status:\n"
        "  0  every command completed without an <Error> reply\n"
        "  1  a value was refused, the instrument replied <Error>, the reply was malformed,\n"
        "     or the command was aborted\n"
        "  2  wrong usage, a device that cannot be opened, an instrument that answers GetHD\n"
        "     without identifying itself, no usable command set, or an unknown command\n"
        "  3  the instrument did not answer in time (GetHD included)\n"
        "With --script, the status of the first line that failed.\n",
        to);
}

// What Parse read from the command line. CCmdSession keeps only a reference to it, so it must
// outlive the session.
struct Options {
    std::string device;
    long baud = 115200;
    QString commandFile;
    bool json = false;
    long timeoutMs = -1;  // -1: the terminal's own
    bool list = false;
    bool script = false;
    QString scriptFile;
    bool keepGoing = false;
    QStringList command;  // COMMAND, V1, V2
};

// Takes a whole decimal number from 1 to 2147483647, so callers may narrow it to int. The end
// pointer catches trailing characters, as in "96x", and errno a value too large for long. On
// failure out keeps its old value.
bool Number(const char* text, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || errno || v < 1 || v > 0x7FFFFFFF)
        return false;
    out = v;
    return true;
}

// The reason on standard error; false.
bool Bad(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, what);
    return false;
}

// Options come first. The first word that is not an option, or whatever follows "--", starts the
// command, and from there on words are taken as they are, so a value such as -5 is not mistaken
// for an option.
bool Parse(int argc, char** argv, Options& o)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value matches none of the branches that need one and falls
        // through to the error below, which names both causes.
        const bool hasValue = i + 1 < argc;
        if (a == "--device" && hasValue) {
            o.device = argv[++i];
        } else if (a == "--baud" && hasValue) {
            if (!Number(argv[++i], o.baud))
                return Bad("--baud takes a positive number");
        } else if (a == "--command-file" && hasValue) {
            o.commandFile = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--timeout-ms" && hasValue) {
            if (!Number(argv[++i], o.timeoutMs))
                return Bad("--timeout-ms takes a positive number");
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--script" && hasValue) {
            o.script = true;
            o.scriptFile = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--keep-going") {
            o.keepGoing = true;
        } else if (a == "--") {
            ++i;
            break;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option or missing value: %s\n", kProgram, a.c_str());
            return false;
        } else {
            break;
        }
    }
    for (; i < argc; ++i)
        o.command << QString::fromLocal8Bit(argv[i]);
    if (o.device.empty())
        return Bad("--device PATH is required");
    // The sum counts the modes asked for: 0 means nothing to do, 2 or 3 a contradiction.
    if (int(o.list) + int(o.script) + int(!o.command.isEmpty()) != 1)
        return Bad("give one of --list, COMMAND or --script");
    if (o.command.size() > 1 + MAX_COMMAND_ARGUMENTS)
        return Bad("a command takes at most two values");
    if (o.keepGoing && !o.script)
        return Bad("--keep-going goes with --script");
    return true;
}

// A command to run: its words (COMMAND, V1, V2) and its line in the script (0: none).
struct Job {
    int lineNumber = 0;
    QStringList words;
    // Null until Resolve finds the command; RunJob and Report use it without a check.
    const CCommandNode* command = nullptr;
};

// Reads the whole script before the device is touched and goes on after a bad line, so that one
// run reports every bad line. Blank and comment lines give no job but still count in the line
// numbers.
bool ReadScript(const QString& name, std::vector<Job>& jobs)
{
    QFile file;
    const bool stdinScript = name == QLatin1String("-");
    const bool opened = stdinScript ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!opened) {
        std::fprintf(stderr, "%s: cannot read the script %s: %s\n", kProgram, name.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "%s: cannot read the script %s: %s\n", kProgram, name.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return false;
    }
    // A newline at the end of the script leaves an empty last piece, which yields no words and so
    // no job.
    const QList<QByteArray> lines = bytes.split('\n');
    bool ok = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Job job;
        job.lineNumber = int(i + 1);
        QString error;
        if (!SplitScriptLine(QString::fromUtf8(lines[i]), job.words, error)) {
            std::fprintf(stderr, "%s: line %d: %s\n", kProgram, job.lineNumber, error.toLocal8Bit().constData());
            ok = false;
        } else if (job.words.size() > 1 + MAX_COMMAND_ARGUMENTS) {
            std::fprintf(stderr, "%s: line %d: a command takes at most two values\n", kProgram, job.lineNumber);
            ok = false;
        } else if (!job.words.isEmpty()) {
            jobs.push_back(job);
        }
    }
    return ok;
}

// Message boxes and log lines of the shared code (identification, command-file loader, serial
// link) go to standard error: nobody is there to press OK. The loader logs what it shows, so
// a text is printed once.
class CStderrUI : public IUserInterface {
public:
    CStderrUI() { SetUI(this); }
    ~CStderrUI() override { SetUI(nullptr); }
    // Each box is answered with IDOK, whatever buttons it offers, and each dialog below counts as
    // cancelled.
    int MessageBox(QWidget*, const QString& text, const QString&, UINT) override { return MessageBoxQuietly(text); }
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return std::nullopt; }
    std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return std::nullopt; }
    // While set, message boxes are not printed (log lines still are).
    bool m_bQuiet = false;
    int MessageBoxQuietly(const QString& text) { return m_bQuiet ? IDOK : (Print(text), IDOK); }
    void Print(const QString& text)
    {
        // Folds a text of several lines into one: "a", a line break and "  b" print as "a b".
        // Repeats are looked for in this form, so a box and a log line that differ only in their
        // breaks count as the same text.
        QString oneLine = text;
        oneLine.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
        // Compared with everything printed so far, not just the last text: a message that comes up
        // again much later in the run stays silent too.
        if (m_printed.contains(oneLine))
            return;
        m_printed << oneLine;
        std::fprintf(stderr, "%s: %s\n", kProgram, oneLine.toLocal8Bit().constData());
    }

private:
    // No lock guards this list, which is why the log sink in main passes texts from other threads
    // to the main one.
    QStringList m_printed;
};

// SIGINT and SIGTERM through a pipe to the event loop.
int g_signalPipe[2] = {-1, -1};
// A handler may call only async-signal-safe functions, so it just writes a byte that wakes the
// notifier in main. errno is put back because the signal may arrive between a failed call and the
// check of its errno. The pipe does not block, and a byte lost to a full pipe does no harm, since
// others are already waiting there.
void OnSignal(int)
{
    const int saved = errno;
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

// When the last character came from the instrument (the reader thread).
class CLastCharClock : public IReceivedBytesSink {
public:
    void OnReceivedBytes(const char*, std::size_t) override { m_lastCharMs = NowMs(); }
    // The steady clock, so that setting the system time can neither cut short nor stretch the wait
    // in Settle.
    static long long NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    long long LastCharMs() const { return m_lastCharMs; }

private:
    // Atomic because the reader thread writes it while Settle reads it on the main thread.
    std::atomic<long long> m_lastCharMs{0};
};

std::string Number(double d)
{
    char buf[64];
    // Gives the shortest text that reads back as the same double, with a point in every locale.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// "INT 1..4", "DOUBLE -10.5..10.5", "STRING 1..16 bytes", "DROPDOWN 0 to 100 kPa=R1|...";
// an open bound is left empty.
QString DescribeArgument(const CCommandArgument& arg)
{
    QString out = QLatin1String(ArgumentKindName(arg.GetKind())) + QLatin1Char(' ');
    switch (arg.GetKind()) {
    case ARG_INT: {
        const auto& a = static_cast<const CIntegerArgument&>(arg);
        out += QStringLiteral("%1..%2").arg(a.GetMinValue()).arg(a.GetMaxValue());
        break;
    }
    case ARG_DOUBLE: {
        const auto& a = static_cast<const CDoubleArgument&>(arg);
        const auto bound = [](double d) { return std::isfinite(d) ? QString::fromStdString(Number(d)) : QString(); };
        out += bound(a.GetMinValue()) + QStringLiteral("..") + bound(a.GetMaxValue());
        break;
    }
    case ARG_STRING: {
        const auto& a = static_cast<const CStringArgument&>(arg);
        // A minimum of 0 or less shows as 0 and a negative maximum as an open end: limits of -1
        // and 16 give "0..16 bytes".
        out += (a.GetMinLength() > 0 ? QString::number(a.GetMinLength()) : QStringLiteral("0")) + QStringLiteral("..") +
               (a.GetMaxLength() >= 0 ? QString::number(a.GetMaxLength()) : QString()) + QStringLiteral(" bytes");
        break;
    }
    case ARG_DROPDOWN: {
        const auto& a = static_cast<const CDropDownArgument&>(arg);
        QStringList entries;
        for (int i = 0; i < a.GetOptionCount(); ++i)
            if (const CDropDownOption* o = a.GetOption(i))
                entries << o->DisplayText() + QLatin1Char('=') + o->GetValue();
        out += entries.join(QLatin1Char('|'));
        break;
    }
    default: break;
    }
    return out;
}

QJsonObject ArgumentJson(const CCommandArgument& arg)
{
    QJsonObject o{{"type", QLatin1String(ArgumentKindName(arg.GetKind()))}, {"description", arg.GetDescription()}};
    // JSON has no infinity, so an open bound becomes null.
    const auto bound = [](double d) { return std::isfinite(d) ? QJsonValue(d) : QJsonValue(); };
    switch (arg.GetKind()) {
    case ARG_INT: {
        const auto& a = static_cast<const CIntegerArgument&>(arg);
        o["min"] = a.GetMinValue();
        o["max"] = a.GetMaxValue();
        break;
    }
    case ARG_DOUBLE: {
        const auto& a = static_cast<const CDoubleArgument&>(arg);
        o["min"] = bound(a.GetMinValue());
        o["max"] = bound(a.GetMaxValue());
        break;
    }
    case ARG_STRING: {
        const auto& a = static_cast<const CStringArgument&>(arg);
        // The limits go out as stored: a negative maximum, which the text form shows as an open
        // end, stays negative here.
        o["minLength"] = a.GetMinLength();
        o["maxLength"] = a.GetMaxLength();
        break;
    }
    case ARG_DROPDOWN: {
        const auto& a = static_cast<const CDropDownArgument&>(arg);
        QJsonArray options;
        for (int i = 0; i < a.GetOptionCount(); ++i)
            if (const CDropDownOption* opt = a.GetOption(i))
                options.append(QJsonObject{{"text", opt->DisplayText()}, {"value", opt->GetValue()}, {"help", opt->GetHelpText()}});
        o["options"] = options;
        break;
    }
    default: break;
    }
    return o;
}

// Runs the jobs as a chain of steps on the event loop: the link opens, GetHD is answered, the line
// goes quiet, the command set is loaded, all commands are looked up, and then each job is sent and
// its end awaited. m_step tells which report is due, and Finish ends the chain from whatever step
// it has reached.
class CCmdSession {
public:
    CCmdSession(QCoreApplication& app, CStderrUI& ui, const Options& options, std::vector<Job> jobs)
        : m_app(app), m_ui(ui), m_options(options), m_jobs(std::move(jobs)),
          m_identification(m_terminal.Identification())
    {
        // The terminal session identifies the instrument once the link opens; a device that
        // goes away ends the run rather than being waited for.
        m_terminal.SetAutoReconnect(false);
        m_terminal.SetReceivedSink(&m_clock);
        // With m_panel as the context, these handlers run on the thread m_panel lives on, the main
        // one, even if the signal is emitted on another, so the members they share need no lock.
        QObject::connect(&m_terminal, &CTerminalSession::linkOpened, &m_panel, [this] { OnLinkStatus(true); });
        QObject::connect(&m_terminal, &CTerminalSession::linkClosed, &m_panel, [this] { OnLinkStatus(false); });
        QObject::connect(&m_terminal, &CTerminalSession::commandFileReady, &m_panel, [this] { m_bCommandFileFound = true; });
        QObject::connect(&m_terminal, &CTerminalSession::commandFinished, &m_panel, [this] { OnFinished(); });
    }
    ~CCmdSession()
    {
        // The terminal is shut down before the command nodes are deleted, so that no late report
        // can reach a handler that uses them.
        m_terminal.Shutdown();
        DeleteAllCommandNodes();
    }

    // False once Finish has recorded the failure. main then skips the event loop and takes the
    // status from Result().
    bool Start()
    {
        if (!m_terminal.Start())
            return Finish(EXIT_SETUP, "cannot start the serial link"), false;
        CCommandProcessor& processor = *m_terminal.Processor();
        processor.SetIdentificationHandler([this](BOOL success) {
            // With a command file named, the instrument's own may well be missing: no word of it.
            m_ui.m_bQuiet = !m_options.commandFile.isEmpty();
            m_identification.OnIdentification(success, &m_terminal.Processor()->Parser());
            // Quiet for this one call only: later boxes, such as those about the named command
            // file itself, must be seen.
            m_ui.m_bQuiet = false;
        });
        // Rounds up to whole seconds, so the result is at least 1: 1 ms gives (1 + 999) / 1000 =
        // 1, 1000 ms gives 1 and 1001 ms gives 2. Without the option timeoutMs is -1 and the
        // parser keeps its own value.
        if (m_options.timeoutMs > 0)
            processor.Parser().SetTimeoutSeconds(static_cast<int>((m_options.timeoutMs + 999) / 1000));
        m_terminal.SetPort(0, static_cast<int>(m_options.baud), QString::fromStdString(m_options.device));
        if (!m_terminal.Connect())
            return Finish(EXIT_SETUP, "cannot start the serial link"), false;
        return true;
    }
    int Result() const { return m_nResult; }

    // SIGINT, SIGTERM: the running command ends as Command > Abort ends it.
    void Interrupt()
    {
        if (m_bDone)
            return;
        // In these two steps a request is under way; in the others there is none to abort.
        if (m_step == STEP_IDENTIFY || m_step == STEP_COMMAND)
            m_terminal.Abort();
        if (m_step == STEP_COMMAND) {
            // What came before the abort; the reader may still be adding to it.
            auto lock = m_terminal.Processor()->Parser().Lock();
            Report(m_jobs[m_nJob], "aborted", {QStringLiteral("aborted")}, &m_terminal.Processor()->Parser(), m_strSent);
        }
        // Ends the whole run, even with --keep-going: the jobs that remain are not sent.
        Finish(EXIT_FAILED, "aborted");
    }

private:
    // What the session waits for: the link to open, the end of GetHD, a quiet line, or the end of
    // a command. STEP_IDLE holds between two jobs and after the end, when OnFinished does nothing
    // with a report.
    enum Step { STEP_OPENING, STEP_IDENTIFY, STEP_SETTLE, STEP_COMMAND, STEP_IDLE };

    // The first call decides: later ones neither change the status nor print their reason. It only
    // asks the event loop to stop, so the caller still has to return without starting another
    // step.
    void Finish(int result, const char* why = nullptr)
    {
        if (m_bDone)
            return;
        if (why)
            std::fprintf(stderr, "%s: %s\n", kProgram, why);
        m_bDone = true;
        m_nResult = result;
        m_step = STEP_IDLE;
        std::fflush(stdout);
        // Has an effect only while the event loop runs; for a failure inside Start, main never
        // enters the loop.
        m_app.exit(result);
    }

    void OnLinkStatus(bool open)
    {
        if (m_bDone)
            return;
        // Losing the link at any step ends the run with EXIT_SETUP, in the middle of a command too
        // and regardless of --keep-going.
        if (!open) {
            std::fprintf(stderr, "%s: the link to %s ended\n", kProgram, m_options.device.c_str());
            Finish(EXIT_SETUP);
            return;
        }
        if (m_step != STEP_OPENING)
            return;
        // GetHD is on its way: the session asks as soon as the link opens.
        m_step = STEP_IDENTIFY;
    }

    // WM_COMMAND_FINISHED: a report was handled, or an abort. A second report of the same
    // command (a repeated time-out) arrives when the request is no longer complete or is
    // already someone else's: only a completed request ends the step.
    void OnFinished()
    {
        if (m_bDone || !m_terminal.Processor()->Request().m_bCompleted)
            return;
        if (m_step == STEP_IDENTIFY)
            OnIdentified();
        else if (m_step == STEP_COMMAND)
            OnCommandEnded();
    }

    void OnIdentified()
    {
        const int code = m_terminal.Processor()->Request().m_nParseResult;
        if (code == REPORT_TIMED_OUT)
            return Finish(EXIT_TIMED_OUT, "the instrument did not answer GetHD in time");
        if (code != REPORT_IDENTIFICATION) {
            std::fprintf(stderr, "%s: the instrument did not identify itself (GetHD: %s)\n", kProgram,
                         code == REPORT_PARSE_FAILED ? m_terminal.Processor()->Request().m_szErrorText : "no HardwareData");
            return Finish(EXIT_SETUP);
        }
        // Whatever else the instrument sends after its HardwareData (an <Executed/>) must not
        // end the first command: the line goes quiet first.
        m_step = STEP_SETTLE;
        // Kept so that Settle can limit the whole wait, should the instrument never fall silent.
        m_settleStartMs = CLastCharClock::NowMs();
        Settle();
    }

    // Looks again every 25 ms (kQuietMs / 4) until 100 ms have passed without a character, or 1000
    // ms in all. If the last character comes 40 ms after the start, the look at 125 ms finds 85 ms
    // of silence and waits on; the one at 150 ms finds 110 ms and loads the command set.
    void Settle()
    {
        const long long now = CLastCharClock::NowMs();
        if (now - m_clock.LastCharMs() < kQuietMs && now - m_settleStartMs < kMaxSettleMs) {
            // The run may have ended while the timer was pending, through a signal or a lost link,
            // hence the test of m_bDone.
            QTimer::singleShot(kQuietMs / 4, &m_panel, [this] { if (!m_bDone) Settle(); });
            return;
        }
        LoadCommandSet();
    }

    void LoadCommandSet()
    {
        // The firmware version reported by the instrument goes to the loader along with the path,
        // even when --command-file names the file.
        const QString firmware = QString::fromLocal8Bit(m_identification.GetFirmwareVersion());
        QString path = m_options.commandFile;
        if (path.isEmpty()) {
            // Set by commandFileReady during identification. Without that signal the path asked
            // for below would not name a usable file.
            if (!m_bCommandFileFound)
                return Finish(EXIT_SETUP, "no command file for this instrument");  // the reason was printed
            path = QFile::decodeName(m_identification.GetCommandFilePath());
        }
        auto setNode = std::make_unique<CCommandSetNode>();
        setNode->SetName(QStringLiteral("QMX 64 Commands"));
        m_top = CBuildTreeCtrlXML::ParseCommandFile(setNode, nullptr, &m_tree, path, firmware);
        // Commands sit two levels below the top item, inside groups, so groups alone do not count.
        bool anyCommand = false;
        for (HTREEITEM g : m_tree.Children(m_top))
            anyCommand = anyCommand || !m_tree.Children(g).empty();
        if (!m_top)
            return Finish(EXIT_SETUP);  // the loader said why
        // Without this check, a file with nothing for this firmware would make --list print
        // nothing and succeed, and would have every command reported as unknown.
        if (!anyCommand) {
            std::fprintf(stderr, "%s: %s holds no command set for firmware version \"%s\"\n", kProgram,
                         path.toLocal8Bit().constData(), firmware.toLocal8Bit().constData());
            return Finish(EXIT_SETUP);
        }
        // Listing sends no command, so there are no jobs to look up.
        if (m_options.list)
            return List();
        if (!Resolve())
            return Finish(EXIT_SETUP);
        m_nJob = 0;
        NextJob();
    }

    void List()
    {
        QJsonArray all;
        for (HTREEITEM g : m_tree.Children(m_top)) {
            const QString group = m_tree.GetItemText(g);
            for (HTREEITEM c : m_tree.Children(g)) {
                // Null for an item that stands for no command; such items are left out of both
                // forms.
                const CCommandNode* cmd = SelectedCommand(m_tree.GetItemData(c));
                if (!cmd)
                    continue;
                if (m_options.json) {
                    QJsonArray args;
                    for (int i = 0; i < cmd->GetArgumentCount(); ++i)
                        args.append(ArgumentJson(*cmd->GetArgument(i)));
                    all.append(QJsonObject{{"group", group},
                                           {"name", cmd->GetCommandDescription()},
                                           {"command", cmd->GetCommandString()},
                                           {"arguments", args}});
                    continue;
                }
                QStringList fields{group, cmd->GetCommandDescription(), cmd->GetCommandString()};
                for (int i = 0; i < cmd->GetArgumentCount(); ++i)
                    fields << DescribeArgument(*cmd->GetArgument(i));
                std::printf("%s\n", fields.join(QLatin1Char('\t')).toUtf8().constData());
            }
        }
        // The array can only be printed once it is complete, while the text form goes out line by
        // line. Indented output already ends in a newline.
        if (m_options.json)
            std::printf("%s", QJsonDocument(all).toJson(QJsonDocument::Indented).constData());
        Finish(EXIT_DONE);
    }

    // Every command of the script is known and takes the values given, before anything is
    // sent: a typing error in line 9 must not leave the instrument half configured.
    bool Resolve()
    {
        // Goes through all jobs even after a failure, so that one run names every unknown command.
        // Of the values only the number is checked here; their contents are checked in RunJob,
        // when the job's turn comes.
        bool ok = true;
        for (Job& job : m_jobs) {
            const QString name = job.words.front();
            // The second search runs only when the first finds nothing, so a match of the first
            // kind takes precedence over one of the second.
            job.command = FindCommandNode(m_tree, m_top, name, false);
            if (!job.command)
                job.command = FindCommandNode(m_tree, m_top, name, true);
            const QString where = job.lineNumber ? QStringLiteral("line %1: ").arg(job.lineNumber) : QString();
            if (!job.command) {
                // Only a script job has a line number; for a single command the prefix is empty.
                std::fprintf(stderr, "%s: %sno command \"%s\" for firmware version %s (see --list)\n", kProgram,
                             where.toLocal8Bit().constData(), name.toUtf8().constData(),
                             m_identification.GetFirmwareVersion());
                ok = false;
            } else if (job.words.size() - 1 > job.command->GetArgumentCount()) {
                std::fprintf(stderr, "%s: %s%s takes %d value%s\n", kProgram, where.toLocal8Bit().constData(),
                             job.command->GetCommandString().toUtf8().constData(), job.command->GetArgumentCount(),
                             job.command->GetArgumentCount() == 1 ? "" : "s");
                ok = false;
            }
        }
        return ok;
    }

    // Sends the next job and returns, to be called again once that command has ended. The loop is
    // there for refused jobs: they send nothing, so no report would come to move the run on.
    void NextJob()
    {
        while (!m_bDone && m_nJob < m_jobs.size()) {
            if (RunJob(m_jobs[m_nJob]))
                return;  // sent: OnCommandEnded goes on
            ++m_nJob;
        }
        // Past the last job. m_nFirstFailure is still 0, that is EXIT_DONE, if nothing failed.
        if (!m_bDone)
            Finish(m_nFirstFailure);
    }

    // False when nothing was sent (the values were refused).
    bool RunJob(const Job& job)
    {
        const CCommandNode* command = job.command;
        CArgumentInput inputs[2];
        int bad = -1;
        QStringList entries;
        QStringList messages;
        QString line;
        if (!CCommandLineBuilder::InputsFromValues(command, job.words.mid(1), inputs, bad, entries)) {
            // bad counts the arguments from 0, while words starts with the command itself: for bad
            // = 0 the message says "Argument 1" and quotes words[1]. The value and the entries go
            // into one arg call, so a "%3" typed in the value is not replaced in turn.
            messages << QStringLiteral("Argument %1 has no entry \"%2\"; the list shows: %3")
                            .arg(bad + 1)
                            .arg(job.words[bad + 1], entries.join(QStringLiteral(", ")));
        } else {
            line = CCommandLineBuilder::BuildCommandLine(command, inputs, messages);
        }
        // An empty line is the sign of a refusal, from either check above; the reasons are in
        // messages.
        if (line.isEmpty()) {
            const QString where = job.lineNumber ? QStringLiteral("line %1: ").arg(job.lineNumber) : QString();
            for (const QString& m : messages)
                std::fprintf(stderr, "%s: %s%s\n", kProgram, where.toLocal8Bit().constData(), m.toUtf8().constData());
            // A refused job is reported too, so that the JSON output has an object for it, with
            // nothing sent and an empty reply.
            Report(job, "refused", messages, nullptr, QString());
            // The result is not needed: without --keep-going, Finish has set m_bDone, which stops
            // the loop in NextJob.
            Failed(EXIT_FAILED);
            return false;
        }
        const CCommandSetNode* target = FindCommandTarget(command);
        // Kept in a member because the report made at the command's end, or at an abort, shows the
        // text that was sent.
        m_strSent = CCommandLineBuilder::CommandText(target ? target->GetCommandPrefix() : QString(), line);
        // Set before sending: a report that arrived while the step was still idle would be ignored
        // and the run would wait for ever.
        m_step = STEP_COMMAND;
        if (!m_terminal.Processor()->ExecuteCommandString(m_strSent)) {
            Finish(EXIT_SETUP, "cannot send the command");
            // True although nothing is under way: the run is over, and NextJob must not go on to
            // another job.
            return true;
        }
        return true;
    }

    void OnCommandEnded()
    {
        // Idle at once, so that another report of this command cannot end the next job.
        m_step = STEP_IDLE;
        const Job& job = m_jobs[m_nJob];
        CCommandProcessor& processor = *m_terminal.Processor();
        const int code = processor.Request().m_nParseResult;
        CCommandParserXML& reply = processor.Parser();
        // Only elements at the top level of the reply are looked at; an <Error> nested inside
        // another element does not fail the command.
        bool error = false;
        for (int i = 0; i < reply.GetChildCount(); ++i)
            if (CXMLElementNode* e = reply.GetChild(i)->AsElement())
                error = error || e->Name() == "Error";
        const char* status = "executed";
        int result = EXIT_DONE;
        QStringList messages;
        // An <Error> matters only for a command that ran to its end. After a time-out or a
        // malformed reply the status tells of that instead, though the elements received are still
        // reported.
        switch (code) {
        case REPORT_EXECUTED:
            if (error)
                status = "error", result = EXIT_FAILED;
            break;
        case REPORT_TIMED_OUT:
            status = "timeout", result = EXIT_TIMED_OUT;
            messages << QStringLiteral("the instrument did not answer in time (%1 s without a character)")
                            .arg(reply.GetTimeoutSeconds());
            break;
        case REPORT_PARSE_FAILED:
            status = "malformed", result = EXIT_FAILED;
            messages << QStringLiteral("malformed reply: %1").arg(QString::fromLocal8Bit(processor.Request().m_szErrorText));
            break;
        default:
            status = "failed", result = EXIT_FAILED;
            messages << QStringLiteral("the command ended with report %1").arg(code);
            break;
        }
        const QString where = job.lineNumber ? QStringLiteral("line %1: ").arg(job.lineNumber) : QString();
        for (const QString& m : messages)
            std::fprintf(stderr, "%s: %s%s\n", kProgram, where.toLocal8Bit().constData(), m.toUtf8().constData());
        // Before Failed, which may end the run: what arrived is printed for a failed command as
        // well.
        Report(job, status, messages, &reply, m_strSent);
        if (result != EXIT_DONE && !Failed(result))
            return;
        // Reached after a success, or after a failure with --keep-going.
        ++m_nJob;
        // On from the event loop: the processor has finished handling its report.
        QTimer::singleShot(0, &m_panel, [this] { NextJob(); });
    }

    // Records a failure; false when the run stops here.
    bool Failed(int result)
    {
        if (!m_nFirstFailure)
            m_nFirstFailure = result;
        if (m_options.keepGoing)
            return true;
        Finish(m_nFirstFailure);
        return false;
    }

    // Writes a job's outcome to standard output. The messages appear here only in JSON, because
    // they belong on standard error in the text form. reply is null when nothing was sent, which
    // leaves the list of elements empty.
    void Report(const Job& job, const char* status, const QStringList& messages, CCommandParserXML* reply,
                const QString& sent)
    {
        std::vector<CXMLElementNode*> elements;
        // Text between the top-level elements is dropped in both forms.
        for (int i = 0; reply && i < reply->GetChildCount(); ++i)
            if (CXMLElementNode* e = reply->GetChild(i)->AsElement())
                elements.push_back(e);
        if (m_options.json) {
            std::string out = "{";
            if (job.lineNumber)
                out += "\"line\": " + std::to_string(job.lineNumber) + ", ";
            out += "\"command\": " + JsonString(job.command->GetCommandString()) + ", \"sent\": " +
                   JsonString(sent) +
                   ", \"status\": " + JsonString(std::string(status)) + ", \"messages\": [";
            for (qsizetype i = 0; i < messages.size(); ++i)
                out += (i ? ", " : "") + JsonString(messages[i]);
            out += "], \"reply\": [";
            for (size_t i = 0; i < elements.size(); ++i)
                out += (i ? ", " : "") + ReplyElementJson(elements[i]);
            out += "]}\n";
            // Written as one piece with its own length, so that each object stays on one line of
            // output.
            std::fwrite(out.data(), 1, out.size(), stdout);
        } else {
            const std::string prefix = job.lineNumber ? std::to_string(job.lineNumber) + ": " : std::string();
            for (CXMLElementNode* e : elements) {
                std::string text = prefix;
                for (char c : ReplyElementText(e)) {
                    text += c;
                    if (c == '\n')
                        text += prefix;
                }
                text += '\n';
                std::fwrite(text.data(), 1, text.size(), stdout);
            }
        }
        // Flushed after each job, so that a program reading through a pipe sees the reply before
        // the next command ends.
        std::fflush(stdout);
    }

    static constexpr long long kQuietMs = 100;
    static constexpr long long kMaxSettleMs = 1000;

    QCoreApplication& m_app;
    CStderrUI& m_ui;
    const Options& m_options;
    std::vector<Job> m_jobs;
    QObject m_panel;  // the context of the session's reports and the queued steps
    // Declared before m_terminal and so destroyed after it: the terminal holds a pointer to it.
    CLastCharClock m_clock;
    CTerminalSession m_terminal;
    // Refers to an object obtained from m_terminal, which must therefore be declared, and so
    // constructed, first.
    CIdentification& m_identification;
    bool m_bCommandFileFound = false;
    CMemoryCommandTree m_tree;
    HTREEITEM m_top = nullptr;
    Step m_step = STEP_OPENING;
    size_t m_nJob = 0;
    QString m_strSent;
    long long m_settleStartMs = 0;
    int m_nFirstFailure = 0;
    // Holds until Finish is called, so a run that ended in some other way would not pass for a
    // success.
    int m_nResult = EXIT_SETUP;
    bool m_bDone = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Looks for --version and --help ahead of Parse, so that they work without --device and next
    // to options Parse would refuse. It stops at the first word that is no option: a "--help"
    // after the command is one of its values.
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QmPrintVersion(kProgram);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--") == 0)
            break;
        // An option's value is not an option.
        if (i + 1 < argc && (!std::strcmp(argv[i], "--device") || !std::strcmp(argv[i], "--baud") ||
                             !std::strcmp(argv[i], "--command-file") || !std::strcmp(argv[i], "--timeout-ms") ||
                             !std::strcmp(argv[i], "--script")))
            ++i;
    }
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fputs("Try 'corvane-cmd --help'.\n", stderr);
        return EXIT_SETUP;
    }
    std::vector<Job> jobs;
    // Checked before the device is opened, so that a faulty script leaves the instrument alone.
    if (o.script && !ReadScript(o.scriptFile, jobs))
        return EXIT_SETUP;
    if (!o.command.isEmpty())
        jobs.push_back(Job{0, o.command, nullptr});
    if (o.script && jobs.empty()) {
        std::fprintf(stderr, "%s: the script holds no command\n", kProgram);
        return EXIT_SETUP;
    }
    // The device must open here and now, for its reason: the link opens it on its own thread.
    const int probe = ::open(o.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, o.device.c_str(), std::strerror(errno));
        return EXIT_SETUP;
    }
    ::close(probe);

    QCoreApplication app(argc, argv);
    // Created before the session, because identification and the loader may show boxes as long as
    // the session lives.
    CStderrUI ui;
    // Log lines come from the link's thread too: printed on this one.
    QMUtility::SetLogSink([&ui, &app](int level, const QString& text) {
        if (level != 0)
            return;
        if (QThread::currentThread() == app.thread())
            ui.Print(text);
        else
            QMetaObject::invokeMethod(&app, [&ui, text] { ui.Print(text); });
    });

    // The pipe must exist before the handlers are installed, since OnSignal writes to it. It does
    // not block on either end: the handler cannot hang, and the loop that empties it stops when
    // nothing is left.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "%s: %s\n", kProgram, std::strerror(errno));
        return EXIT_SETUP;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);  // a parent may have left them blocked

    int result = EXIT_SETUP;
    {
        CCmdSession session(app, ui, o, std::move(jobs));
        QSocketNotifier interruptNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&interruptNotifier, &QSocketNotifier::activated, [&] {
            char buf[16];
            // Empties the pipe, or the notifier would fire again at once. Several signals in a row
            // count as one interrupt.
            while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
            }
            session.Interrupt();
        });
        if (session.Start())
            app.exec();
        // These calls refer to ui, which is still alive here; with the event loop ended, nothing
        // else would run them before the session goes.
        QCoreApplication::sendPostedEvents();  // log lines of the link's thread still queued
        result = session.Result();
    }
    // Only after the session is gone, as it may log until then, and before ui goes, which the sink
    // refers to.
    QMUtility::SetLogSink({});
    return result;
}

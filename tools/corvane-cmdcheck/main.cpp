// corvane-cmdcheck: loads a command file exactly as the terminal's command panel does (top item
// "QMX 64 Commands", empty command prefix) and prints the tree it built, then every message box
// text and log line of the load. With --json one JSON object instead.
// Exit status: 0 a tree was built, 1 the load gave nothing, 2 wrong usage.
//
// With --line FILE FIRMWARE COMMAND [VALUE1 [VALUE2]] it checks one command line as the
// command panel would on Execute (the same code) and prints "send: LINE" (exit 0) or one
// "message: TEXT" per message box (exit 1); both escaped byte by byte.
#include "common/EscapedBytes.h"
#include "common/JsonString.h"
#include "terminal/commands/BuildTreeCtrlXML.h"
#include "terminal/commands/CommandLine.h"
#include "support/LogLine.h"

#include "common/UserInterface.h"
#include "common/Version.h"

#include <QString>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One log call of the load. The entries keep the order of the calls, and the level is printed as
// the bare number the sink received.
struct LogLine {
    int level;
    QString text;
};

// The loader's message boxes, kept for the report instead of shown; each is answered as its
// default button would be (OK, or Yes where it asks).
class CBoxRecorder : public IUserInterface {
public:
    // The recorder is the active user interface for exactly as long as it lives, so it must be
    // constructed before the load. The destructor sets a null interface and does not restore an
    // earlier one, so two recorders must not overlap.
    CBoxRecorder() { SetUI(this); }
    ~CBoxRecorder() override { SetUI(nullptr); }
    int MessageBox(QWidget*, const QString& text, const QString&, UINT type) override
    {
        m_texts << text;
        // The low four bits of a Win32 message box type select the buttons and the higher bits
        // carry the icon and other flags, so they are masked off before comparing. For example
        // MB_YESNO with a question icon is 0x24; masked it is 4, and the answer is IDYES.
        const UINT buttons = type & 0x0Fu;
        return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    }
    // Both choosers answer at once with no choice, as if cancelled, so no call waits for a user.
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return std::nullopt; }
    std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return std::nullopt; }
    // Refers to the live list, so the reference is valid only while the recorder exists, and later
    // boxes show up in it too.
    const QStringList& BoxTexts() const { return m_texts; }

private:
    QStringList m_texts;
};

// --- JSON ---------------------------------------------------------------------------------

std::string JsonNumber(double d)
{
    // JSON has no token for infinity or NaN, so both become null.
    if (!std::isfinite(d))
        return "null";  // an open bound
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale: 0.1 gives "0.1". The longest such text has 24 characters, so 64 are
    // enough. No terminating zero is written, which is why the string is built from res.ptr.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// Builds one object: kind and description for each argument, then the fields of its kind. A kind
// without a case below still gives a complete object with just those two.
std::string JsonArgument(const CCommandArgument& arg)
{
    std::string out = "{\"kind\": \"" + std::string(ArgumentKindName(arg.GetKind())) + "\", \"description\": " +
                      JsonString(arg.GetDescription());
    // The static casts are unchecked and rely on GetKind() matching the concrete class. A new
    // argument kind needs a case here and in DescribeArgument for its limits to be printed.
    switch (arg.GetKind()) {
    case ARG_INT: {
        const auto& a = static_cast<const CIntegerArgument&>(arg);
        out += ", \"min\": " + std::to_string(a.GetMinValue()) + ", \"max\": " + std::to_string(a.GetMaxValue());
        break;
    }
    case ARG_DOUBLE: {
        const auto& a = static_cast<const CDoubleArgument&>(arg);
        out += ", \"min\": " + JsonNumber(a.GetMinValue()) + ", \"max\": " + JsonNumber(a.GetMaxValue());
        break;
    }
    case ARG_STRING: {
        const auto& a = static_cast<const CStringArgument&>(arg);
        out += ", \"minLength\": " + std::to_string(a.GetMinLength()) + ", \"maxLength\": " +
               std::to_string(a.GetMaxLength());
        break;
    }
    case ARG_DROPDOWN: {
        const auto& a = static_cast<const CDropDownArgument&>(arg);
        out += ", \"options\": [";
        for (int i = 0; i < a.GetOptionCount(); ++i) {
            const CDropDownOption* o = a.GetOption(i);
            if (!o)
                continue;
            if (i)
                out += ", ";
            out += "{\"value\": " + JsonString(o->GetValue()) + ", \"alias\": " + JsonString(o->GetAlias()) +
                   ", \"help\": " + JsonString(o->GetHelpText()) + "}";
        }
        out += "]";
        break;
    }
    }
    return out + "}";
}

std::string Json(const ICommandTree& tree, HTREEITEM top, const QStringList& messages, const std::vector<LogLine>& log)
{
    std::string out = "{\"result\": ";
    // "result" is a string in both cases, "tree" or "null", while "top" is the label or a real
    // JSON null.
    out += top ? "\"tree\"" : "\"null\"";
    out += ", \"top\": " + (top ? JsonString(tree.GetItemText(top)) : std::string("null"));
    out += ", \"groups\": [";
    bool firstGroup = true;
    // Walks two fixed levels, groups below the top item and commands below each group; anything
    // deeper is not visited.
    for (HTREEITEM g : tree.Children(top)) {
        out += firstGroup ? "\n  " : ",\n  ";
        firstGroup = false;
        out += "{\"name\": " + JsonString(tree.GetItemText(g)) + ", \"commands\": [";
        // A flag rather than the child index decides the comma, because children without a command
        // are skipped and the first one written need not be the first child.
        bool firstCommand = true;
        for (HTREEITEM c : tree.Children(g)) {
            const CCommandNode* cmd = SelectedCommand(tree.GetItemData(c));
            if (!cmd)
                continue;
            out += firstCommand ? "\n    " : ",\n    ";
            firstCommand = false;
            out += "{\"string\": " + JsonString(cmd->GetCommandString()) + ", \"description\": " +
                   JsonString(cmd->GetCommandDescription()) + ", \"help\": " + JsonString(cmd->GetHelpText()) +
                   ", \"arguments\": [";
            for (int i = 0; i < cmd->GetArgumentCount(); ++i) {
                if (i)
                    out += ", ";
                out += JsonArgument(*cmd->GetArgument(i));
            }
            out += "]}";
        }
        out += "]}";
    }
    out += "],\n \"messages\": [";
    for (int i = 0; i < messages.size(); ++i)
        out += (i ? ", " : "") + JsonString(messages[i]);
    out += "],\n \"log\": [";
    // The explicit std::string is needed in the first join: two plain character pointers cannot be
    // added.
    for (size_t i = 0; i < log.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"level\": ") + std::to_string(log[i].level) +
               ", \"text\": " + JsonString(log[i].text) + "}";
    out += "]}\n";
    return out;
}

// --- text ---------------------------------------------------------------------------------

// Quoted, with line breaks shown as \r and \n so each entry stays on one line.
std::string Quoted(const QString& s)
{
    return JsonString(s);
}

// Text form of a bound. Infinity and NaN are handled before JsonNumber, which would turn them into
// "null". A range from 0 with no upper limit reads "min 0 max inf" here, but 0 and null in the
// JSON.
std::string PlainNumber(double d)
{
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    return std::isnan(d) ? "nan" : JsonNumber(d);
}

// Gives the one-line summary: kind, limits, quoted description. Drop-down entries are left to
// Text, which prints them on lines of their own below this one.
std::string DescribeArgument(const CCommandArgument& arg)
{
    std::string out = ArgumentKindName(arg.GetKind());
    switch (arg.GetKind()) {
    case ARG_INT: {
        const auto& a = static_cast<const CIntegerArgument&>(arg);
        out += " min " + std::to_string(a.GetMinValue()) + " max " + std::to_string(a.GetMaxValue());
        break;
    }
    case ARG_DOUBLE: {
        const auto& a = static_cast<const CDoubleArgument&>(arg);
        out += " min " + PlainNumber(a.GetMinValue()) + " max " + PlainNumber(a.GetMaxValue());
        break;
    }
    case ARG_STRING: {
        const auto& a = static_cast<const CStringArgument&>(arg);
        out += " minLength " + std::to_string(a.GetMinLength()) + " maxLength " + std::to_string(a.GetMaxLength());
        break;
    }
    default: break;
    }
    return out + " " + Quoted(arg.GetDescription());
}

std::string Text(const ICommandTree& tree, HTREEITEM top, const QStringList& messages, const std::vector<LogLine>& log)
{
    std::string out;
    if (top) {
        out += tree.GetItemText(top).toStdString() + "\n";
        for (HTREEITEM g : tree.Children(top)) {
            out += "  " + tree.GetItemText(g).toStdString() + "\n";
            for (HTREEITEM c : tree.Children(g)) {
                out += "    " + tree.GetItemText(c).toStdString() + "\n";
                const CCommandNode* cmd = SelectedCommand(tree.GetItemData(c));
                // The label is already printed at this point, so a child without a command still
                // shows in the text report, whereas Json drops it entirely.
                if (!cmd)
                    continue;
                out += "      command " + Quoted(cmd->GetCommandString()) + "\n";
                out += "      help " + Quoted(cmd->GetHelpText()) + "\n";
                for (int i = 0; i < cmd->GetArgumentCount(); ++i) {
                    const CCommandArgument& arg = *cmd->GetArgument(i);
                    // Arguments are numbered from 1 in the report, so index 0 prints as "argument
                    // 1".
                    out += "      argument " + std::to_string(i + 1) + " " + DescribeArgument(arg) + "\n";
                    if (arg.GetKind() != ARG_DROPDOWN)
                        continue;
                    const auto& dd = static_cast<const CDropDownArgument&>(arg);
                    for (int k = 0; k < dd.GetOptionCount(); ++k) {
                        const CDropDownOption* o = dd.GetOption(k);
                        out += "        option " + Quoted(o->GetValue()) + " alias " + Quoted(o->GetAlias()) +
                               " help " + Quoted(o->GetHelpText()) + "\n";
                    }
                }
            }
        }
    } else {
        // The messages and log lines still follow, since they are what tells why the load gave
        // nothing.
        out += "(no tree)\n";
    }
    for (const QString& m : messages)
        out += "message: " + Quoted(m) + "\n";
    for (const LogLine& l : log)
        out += "log " + std::to_string(l.level) + ": " + Quoted(l.text) + "\n";
    return out;
}

// The stream also decides the exit status returned: 0 for stdout, where help was asked for, and 2
// for the default stderr. Callers can therefore return the result directly.
int Usage(std::FILE* out = stderr)
{
    std::fputs("Usage: corvane-cmdcheck [--json] FILE FIRMWARE\n"
               "  or:  corvane-cmdcheck --line FILE FIRMWARE COMMAND [VALUE1 [VALUE2]]\n"
               "  or:  corvane-cmdcheck --version | --help\n"
               "Checks a QMX 64 command file as Corvane loads it.\n"
               "\n"
               "Loads the command file FILE as the terminal does for an instrument with the\n"
               "firmware version FIRMWARE and prints the command tree it builds, the message\n"
               "box texts and the log lines.\n"
               "\n"
               "With --line, checks a command line as the command panel does on Execute. COMMAND is\n"
               "a command string (the first command with it in the tree is used); VALUE is the text\n"
               "typed into a value box, or for a drop-down argument the entry shown in the list\n"
               "(left out: the first entry). Prints \"send: \" and the whole line sent, with\n"
               "\\r \\n \\t \\\\ and \\xHH for other bytes outside 0x20-0x7E, or \"message: \"\n"
               "and the text of each message box the user would see.\n"
               "\n"
               "Options:\n"
               "  --json       print the tree as one JSON object instead of an indented tree\n"
               "  --line       (first argument) check a command line instead of printing the tree\n"
               "  -h, --help   print this help and exit\n"
               "  --version    print the version and exit\n"
               "\n"
               "Exit status:\n"
               "  0  a tree was built; with --line, the line would be sent\n"
               "  1  the load gave no tree; with --line, a message box refuses the line\n"
               "  2  bad usage, or no such command or list entry\n",
               out);
    return out == stdout ? 0 : 2;
}

// The size is passed along, so a zero byte inside the data does not end the text early.
std::string Escaped(const QByteArray& bytes) { return EscapedBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))); }

// Runs the --line mode. args holds the file, the firmware, the command and up to two values, with
// the program name and --line already removed. Results go to stdout; a command or list entry that
// is not found is reported on stderr.
int CheckLine(const std::vector<QString>& args)
{
    if (args.size() < 3 || args.size() > 5)
        return Usage();
    CBoxRecorder ui;
    // Log lines are dropped in this mode, so the output holds only the outcome of the check.
    QMUtility::SetLogSink([](int, const QString&) {});
    CMemoryCommandTree tree;
    auto setNode = std::make_unique<CCommandSetNode>();
    setNode->SetName(QStringLiteral("QMX 64 Commands"));
    // setNode is passed as the unique_ptr itself, which cannot be copied, so the loader can take
    // the node over. Nothing here uses it after the call.
    HTREEITEM top = CBuildTreeCtrlXML::ParseCommandFile(setNode, nullptr, &tree, args[0], args[1]);
    QMUtility::SetLogSink({});
    // A failed load and an unknown command both end as a null command and so share exit status 2.
    // The message boxes of the load, printed below, tell them apart.
    const CCommandNode* command = top ? FindCommandNode(tree, top, args[2], false) : nullptr;
    if (!command) {
        for (const QString& m : ui.BoxTexts())
            std::fprintf(stderr, "corvane-cmdcheck: %s\n", Escaped(m.toUtf8()).c_str());
        std::fprintf(stderr, "corvane-cmdcheck: no command \"%s\" in %s for firmware %s\n",
                     Escaped(args[2].toUtf8()).c_str(), args[0].toLocal8Bit().constData(),
                     args[1].toLocal8Bit().constData());
        DeleteAllCommandNodes();
        return 2;
    }
    // The rows as the panel fills them: a typed value as given, a drop-down entry by its text.
    CArgumentInput inputs[2];
    QStringList values;
    // Values start at args[3]: with four arguments, values has one entry and values[0] is args[3].
    for (size_t i = 3; i < args.size(); ++i)
        values << args[i];
    // Read only when InputsFromValues fails. It is then a zero-based index into values, so 1 is
    // reported as argument 2 and quotes values[1].
    int bad = -1;
    QStringList entries;
    if (!CCommandLineBuilder::InputsFromValues(command, values, inputs, bad, entries)) {
        std::fprintf(stderr, "corvane-cmdcheck: argument %d has no entry \"%s\"; the list shows:\n", bad + 1,
                     Escaped(values[bad].toUtf8()).c_str());
        for (const QString& e : entries)
            std::fprintf(stderr, "  %s\n", Escaped(e.toUtf8()).c_str());
        DeleteAllCommandNodes();
        return 2;
    }
    // Collects the texts from building the line, separate from the boxes of the load in ui.
    QStringList messages;
    const QString line = CCommandLineBuilder::BuildCommandLine(command, inputs, messages);
    const QString prefix = FindCommandTarget(command) ? FindCommandTarget(command)->GetCommandPrefix() : QString();
    int result = 0;
    // An empty line is the sign of refusal, and the collected messages give the reasons.
    if (line.isEmpty()) {
        for (const QString& m : messages)
            std::printf("message: %s\n", Escaped(m.toUtf8()).c_str());
        result = 1;
    } else {
        // The bytes from LineBytes are escaped rather than the text of line, so the output shows
        // the prefix and everything else that would be sent.
        std::printf("send: %s\n",
                    Escaped(CCommandLineBuilder::LineBytes(CCommandLineBuilder::CommandText(prefix, line))).c_str());
    }
    // Comes after the last use of command, which belongs to the loaded tree. Each way out after
    // the load makes this call.
    DeleteAllCommandNodes();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    bool json = false;
    std::vector<QString> positional;
    // After --line every argument is a value of its own, even one that looks like an option.
    if (argc >= 2 && std::string(argv[1]) == "--line") {
        for (int i = 2; i < argc; ++i)
            positional.push_back(QString::fromLocal8Bit(argv[i]));
        return CheckLine(positional);
    }
    // Options may stand before, between or after the two names, and --version or --help ends the
    // run as soon as it is reached. Any other word counts as positional, including --line when it
    // is not first, so "--foo FILE FIRMWARE" makes three and ends in the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json")
            json = true;
        else if (a == "--version")
            return QmPrintVersion("corvane-cmdcheck"), 0;
        else if (a == "-h" || a == "--help")
            return Usage(stdout);  // asked for: not a usage error
        else
            positional.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (positional.size() != 2)
        return Usage();

    CBoxRecorder ui;
    std::vector<LogLine> log;
    // The sink keeps a reference to log, so it has to be removed before log goes out of scope.
    QMUtility::SetLogSink([&log](int level, const QString& text) { log.push_back({level, text}); });

    CMemoryCommandTree tree;
    auto setNode = std::make_unique<CCommandSetNode>();
    setNode->SetName(QStringLiteral("QMX 64 Commands"));
    setNode->SetCommandPrefix(QString());
    HTREEITEM top = CBuildTreeCtrlXML::ParseCommandFile(setNode, nullptr, &tree, positional[0], positional[1]);
    // Neither report prints the bold state, so this does not change the output.
    if (top)
        tree.SetItemBold(top, true);

    // The whole report is built before DeleteAllCommandNodes, because both forms read the command
    // nodes through the tree's item data.
    const std::string out = json ? Json(tree, top, ui.BoxTexts(), log) : Text(tree, top, ui.BoxTexts(), log);
    // Written by length and not as a format string, so percent signs in command strings come out
    // unchanged.
    std::fwrite(out.data(), 1, out.size(), stdout);
    QMUtility::SetLogSink({});
    DeleteAllCommandNodes();
    // After the nodes are deleted, top is only compared with null and never followed.
    return top ? 0 : 1;
}

// corvane-cmdcheck: loads a command file exactly as the terminal's command panel does (top item
// "QMX 64 Commands", empty command prefix) and prints the tree it built, then every message box
// text and log line of the load. With --json one JSON object instead.
// Exit status: 0 a tree was built, 1 the load gave nothing, 2 wrong usage.
#include "terminal/commands/BuildTreeCtrlXML.h"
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

struct LogLine {
    int level;
    QString text;
};

// --- JSON ---------------------------------------------------------------------------------

std::string JsonString(const QString& s)
{
    std::string out = "\"";
    for (unsigned char c : s.toStdString()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double d)
{
    if (!std::isfinite(d))
        return "null";  // an open bound
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

const char* KindName(int kind)
{
    switch (kind) {
    case ARG_INT: return "INT";
    case ARG_DOUBLE: return "DOUBLE";
    case ARG_STRING: return "STRING";
    case ARG_DROPDOWN: return "DROPDOWN";
    default: return "?";
    }
}

std::string JsonArgument(const CCommandArgument& arg)
{
    std::string out = "{\"kind\": \"" + std::string(KindName(arg.GetKind())) + "\", \"description\": " +
                      JsonString(arg.GetDescription());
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
    out += top ? "\"tree\"" : "\"null\"";
    out += ", \"top\": " + (top ? JsonString(tree.GetItemText(top)) : std::string("null"));
    out += ", \"groups\": [";
    bool firstGroup = true;
    for (HTREEITEM g : tree.Children(top)) {
        out += firstGroup ? "\n  " : ",\n  ";
        firstGroup = false;
        out += "{\"name\": " + JsonString(tree.GetItemText(g)) + ", \"commands\": [";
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

std::string PlainNumber(double d)
{
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    return std::isnan(d) ? "nan" : JsonNumber(d);
}

std::string DescribeArgument(const CCommandArgument& arg)
{
    std::string out = KindName(arg.GetKind());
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
                if (!cmd)
                    continue;
                out += "      command " + Quoted(cmd->GetCommandString()) + "\n";
                out += "      help " + Quoted(cmd->GetHelpText()) + "\n";
                for (int i = 0; i < cmd->GetArgumentCount(); ++i) {
                    const CCommandArgument& arg = *cmd->GetArgument(i);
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
        out += "(no tree)\n";
    }
    for (const QString& m : messages)
        out += "message: " + Quoted(m) + "\n";
    for (const LogLine& l : log)
        out += "log " + std::to_string(l.level) + ": " + Quoted(l.text) + "\n";
    return out;
}

int Usage()
{
    std::fputs("usage: corvane-cmdcheck [--json] FILE FIRMWARE\n"
               "Loads the command file FILE as the terminal does for an instrument with the\n"
               "firmware version FIRMWARE and prints the command tree it builds, the message\n"
               "box texts and the log lines. Exit status 0 when a tree was built, 1 when not.\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool json = false;
    std::vector<QString> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json")
            json = true;
        else if (a == "--version")
            return QmPrintVersion("corvane-cmdcheck"), 0;
        else if (a == "-h" || a == "--help")
            return Usage(), 0;  // asked for: not a usage error
        else
            positional.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (positional.size() != 2)
        return Usage();

    CScriptedUI ui;  // message boxes are recorded, not shown
    std::vector<LogLine> log;
    QMUtility::SetLogSink([&log](int level, const QString& text) { log.push_back({level, text}); });

    CMemoryCommandTree tree;
    auto setNode = std::make_unique<CCommandSetNode>();
    setNode->SetName(QStringLiteral("QMX 64 Commands"));
    setNode->SetCommandPrefix(QString());
    HTREEITEM top = CBuildTreeCtrlXML::ParseCommandFile(setNode, nullptr, &tree, positional[0], positional[1]);
    if (top)
        tree.SetItemBold(top, true);

    const std::string out = json ? Json(tree, top, ui.BoxTexts(), log) : Text(tree, top, ui.BoxTexts(), log);
    std::fwrite(out.data(), 1, out.size(), stdout);
    QMUtility::SetLogSink({});
    DeleteAllCommandNodes();
    return top ? 0 : 1;
}

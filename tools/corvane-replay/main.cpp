// corvane-replay: feeds a recorded reply stream (a ".cap" capture, for example) through the
// reply parser and prints what the terminal would have seen.
//
//   corvane-replay [--target NAME=CODE]... FILE
//
// A command is started with the given reply targets (none: only "Executed" ends it), every
// byte of FILE is fed to the parser, and the output is, one line each, in order:
//   report N       for each report posted
//   error: TEXT    when the command's error text is not empty
//   node: XML      for each top-level node, as the node writes itself, with CR, LF, TAB,
//                  backslash and bytes outside 0x20-0x7E written as \r \n \t \\ \xHH
#include "common/EscapedBytes.h"
#include "CommandParserXML.h"
#include "CommandRequest.h"
#include "common/OutputFile.h"
#include "common/Version.h"
#include "common/WinMessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class CReportLog : public CMessageWindow<QObject> {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_COMMAND_PROCESSOR_REPORT)
            std::printf("report %d\n", static_cast<int>(wParam));
        return 1;
    }
};

std::string Escaped(const QByteArray& bytes) { return EscapedBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))); }

int Usage(std::FILE* out = stderr)
{
    std::fprintf(out, "Usage: corvane-replay [--target NAME=CODE]... FILE\n"
                      "  or:  corvane-replay --version | --help\n"
                      "Replays a recorded QMX 64 reply stream through Corvane's reply parser.\n"
                      "\n"
                      "Feeds FILE (a recorded reply stream, such as a .cap capture) through the reply\n"
                      "parser and prints the reports, the error text and the top-level nodes the\n"
                      "terminal would have seen, one a line: \"report N\", \"error: TEXT\", \"node: XML\",\n"
                      "with CR, LF, TAB, backslash and bytes outside 0x20-0x7E written as \\r \\n \\t\n"
                      "\\\\ \\xHH.\n"
                      "\n"
                      "Options:\n"
                      "  --target NAME=CODE   a reply target: the element NAME ends the command with\n"
                      "                       report CODE (none: only Executed ends it)\n"
                      "  --help               print this help and exit\n"
                      "  --version            print the version and exit\n"
                      "\n"
                      "Exit status:\n"
                      "  0  FILE was replayed\n"
                      "  1  FILE cannot be read, or the nodes cannot be written\n"
                      "  2  bad usage\n");
    return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QmPrintVersion("corvane-replay");
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0)
            return Usage(stdout);
    }
    QCoreApplication app(argc, argv);
    CReportLog reports;
    CCommandRequest request;
    request.m_pNotifyWindow = &reports;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--target") == 0) {
            if (i + 1 >= argc)
                return Usage();
            const std::string targetArg = argv[++i];
            const size_t eq = targetArg.rfind('=');
            char* end = nullptr;
            const long code = eq == std::string::npos ? 0 : std::strtol(targetArg.c_str() + eq + 1, &end, 10);
            if (eq == std::string::npos || eq == 0 || end == targetArg.c_str() + eq + 1 || *end) {
                std::fprintf(stderr, "corvane-replay: a target is NAME=CODE, not '%s'\n", targetArg.c_str());
                return 2;
            }
            request.m_targets.push_back(
                std::make_unique<CReplyTarget>(targetArg.substr(0, eq).c_str(), static_cast<int>(code)));
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path)
        return Usage();

    QFile in(QString::fromLocal8Bit(path));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "corvane-replay: cannot read %s: %s\n", path, qPrintable(in.errorString()));
        return 1;
    }
    CCommandParserXML parser;
    parser.BeginExecutingCommand(&request);
    char buf[65536];
    for (qint64 n; (n = in.read(buf, sizeof buf)) > 0;)
        for (qint64 i = 0; i < n; ++i)
            parser.ProcessCharacter(buf[i]);
    parser.KillTimer();
    QCoreApplication::sendPostedEvents(&reports);

    if (request.m_szErrorText[0])
        std::printf("error: %s\n", request.m_szErrorText);

    QTemporaryDir dir;
    const QByteArray nodePath = dir.filePath(QStringLiteral("node")).toLocal8Bit();
    for (int i = 0; i < parser.GetChildCount(); ++i) {
        COutputFile file;
        DWORD error = 0;
        if (!dir.isValid() || !file.SetPath(nodePath.constData(), nodePath.size()) || !file.Create(error)) {
            std::fprintf(stderr, "corvane-replay: no temporary file for writing the nodes\n");
            return 1;
        }
        const BOOL written = parser.GetChild(i)->Write(file);
        file.Close();
        QFile node(QString::fromLocal8Bit(nodePath));
        if (!written || !node.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "corvane-replay: writing a node failed\n");
            return 1;
        }
        std::printf("node: %s\n", Escaped(node.readAll()).c_str());
    }
    return 0;
}

// corvane-replay's output is an interface: checked line by line.
#include "ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An exitCode still at -1 means that the capture could not be written, or that the tool did not
// start or end within ten seconds. The test expects 0, so none of these passes unnoticed.
struct Replay {
    int exitCode = -1;
    QByteArray out;
};

Replay RunReplay(const QStringList& args, const QByteArray& input)
{
    Replay r;
    const QString tool = qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/corvane-replay");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reply.cap"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return r;
    f.write(input);
    // Closing flushes QFile's buffer. Without it the tool could open a capture that is still empty
    // or cut short.
    f.close();
    CChildProcess p;
    if (!p.Start(tool, QStringList(args) << path) || !p.WaitForFinished(10000))
        return r;
    r.exitCode = p.ExitCode();
    r.out = p.Output();
    return r;
}

TEST(CorvaneReplay, PrintsReportsErrorAndNodes)
{
    ASSERT_TRUE(QFileInfo(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/corvane-replay")).isExecutable())
        << "corvane-replay is not built";
    // The reply ends in </y>, which closes no open element and so gives report 1 with the error
    // line. Its x element holds a backslash and the byte B0, which must be printed as two
    // backslashes and as \xB0. With HardwareData as a target the output stops at that element:
    // neither the CDATA node nor the error appears.
    const QByteArray capture("GetHD\r\n<HardwareData a=\"1\">\r\n\t<x>\\\xB0</x></HardwareData>"
                             "<![CDATA[q]]><Executed/></y>");
    struct Case {
        QStringList args;
        QByteArray expected;
    };
    const Case cases[] = {
        {{},
         "report 5\n"
         "report 1\n"
         "error: Unexpected closing tag </y>.\n"
         "node: GetHD\\r\\n\n"
         "node: <HardwareData a=\"1\">\\r\\n\\t<x>\\\\\\xB0</x></HardwareData>\n"
         "node: <![CDATA[q]]>\n"
         "node: <Executed/>\n"},
        {{"--target", "Nope=7", "--target", "HardwareData=201"},
         "report 201\n"
         "node: GetHD\\r\\n\n"
         "node: <HardwareData a=\"1\">\\r\\n\\t<x>\\\\\\xB0</x></HardwareData>\n"},
    };
    for (const auto& c : cases) {
        const Replay r = RunReplay(c.args, capture);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.toStdString(), c.expected.toStdString());
    }
}

} // namespace

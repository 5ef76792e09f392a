// Loading a 10 MB command file into the tree, as the command panel does on connect.
#include "terminal/commands/BuildTreeCtrlXML.h"
#include "support/LogLine.h"

#include "ScriptedUI.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds one InstrumentCommand element from n alone, so each run parses identical text. n % 5
// picks the arguments and n % 2 the form of the help, so the mix repeats every 10 commands: n = 7
// gets a DOUBLE and a STRING argument with CDATA help.
QByteArray Command(int n)
{
    const QByteArray id = QByteArray::number(n);
    QByteArray args;
    switch (n % 5) {
    case 0: break;
    // The upper bound is the command's own number. n is at least 1 here, so it never falls below
    // MinValue: n = 1 gives 1 to 1, n = 6 gives 1 to 6.
    case 1:
        args = "<Argument1 type=\"INT\"><HelpText>Count</HelpText><MinValue>1</MinValue><MaxValue>" + id +
               "</MaxValue></Argument1>";
        break;
    case 2:
        args = "<Argument1 type=\"DOUBLE\"><HelpText>Offset</HelpText><MinValue>-10.5</MinValue>"
               "<MaxValue>10.5e2</MaxValue></Argument1><Argument2 type=\"STRING\"><MaxLength>16</MaxLength></Argument2>";
        break;
    case 3:
        args = "<Argument1 type=\"DROPDOWN\"><HelpText>Mode</HelpText>";
        for (int k = 0; k < 8; ++k)
            args += "<Option><Value>M" + QByteArray::number(k) + "</Value><Alias>Mode " + QByteArray::number(k) +
                    "</Alias><HelpText>Mode number " + QByteArray::number(k) + "</HelpText></Option>";
        args += "</Argument1>";
        break;
    case 4:
        args = "<Argument1 type=\"STRING\"><MinLength>1</MinLength><MaxLength>32</MaxLength></Argument1>";
        break;
    }
    // Even commands carry the line breaks and indentation inside the element's text, odd ones a
    // CDATA section, so both forms are parsed.
    const QByteArray help = n % 2 ? "<HelpText><![CDATA[Help for command " + id + ".\nSecond line of the help.]]></HelpText>"
                                  : "<HelpText>\n          Help for command " + id +
                                        ".\n          Second line, indented by the file's layout.\n        </HelpText>";
    return "      <InstrumentCommand>\n        <CommandString>Cmd" + id + "=</CommandString>\n"
           "        <CommandDescription>Command number " + id + "</CommandDescription>\n        " + help + "\n        " +
           args + "\n      </InstrumentCommand>\n";
}

// Puts a one-command 3.10 set ahead of the large 3.12 set that the benchmark asks for. Command 0
// appears in both, but *commands counts only the second set.
QByteArray CommandFile(qsizetype targetBytes, int* commands)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QMXInstrumentCommandFile>\n"
                     "  <QMXInstrumentCommandSet>\n    <InstrumentIdentifier><FirmwareVersion>3.10</FirmwareVersion>"
                     "</InstrumentIdentifier>\n    <CommandGroup name=\"Old\">\n" + Command(0) + "    </CommandGroup>\n"
                     "  </QMXInstrumentCommandSet>\n  <QMXInstrumentCommandSet>\n    <InstrumentIdentifier>"
                     "<FirmwareVersion>3.12</FirmwareVersion></InstrumentIdentifier>\n";
    int n = 0;
    // The size is checked between groups, so the file passes targetBytes by at most one group of
    // 50 commands and the closing tags.
    for (int g = 0; xml.size() < targetBytes; ++g) {
        xml += "    <CommandGroup name=\"Group " + QByteArray::number(g) + "\">\n";
        for (int k = 0; k < 50; ++k)
            xml += Command(n++);
        xml += "    </CommandGroup>\n";
    }
    xml += "  </QMXInstrumentCommandSet>\n</QMXInstrumentCommandFile>\n";
    *commands = n;
    return xml;
}

void BM_LoadCommandFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("QMX_64_2_CommandSet.XML");
    int commands = 0;
    // The scope closes the file, flushing its buffer, before the first parse opens it by path.
    const QByteArray xml = CommandFile(state.range(0) * 1024 * 1024, &commands);
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(xml);
    }
    CScriptedUI ui;
    // Discards log lines, so that writing them takes no part in the timing.
    QMUtility::SetLogSink([](int, const QString&) {});
    for (auto _ : state) {
        CMemoryCommandTree tree;
        auto setNode = std::make_unique<CCommandSetNode>();
        setNode->SetName("QMX 64 Commands");
        HTREEITEM top = CBuildTreeCtrlXML::ParseCommandFile(setNode, nullptr, &tree, path, "3.12");
        if (!top || tree.Children(top).empty())
            state.SkipWithError("nothing loaded");
        benchmark::DoNotOptimize(top);
        // Deleting the nodes is kept out of the measured time; the tree itself is destroyed after
        // timing resumes.
        state.PauseTiming();
        DeleteAllCommandNodes();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
    state.counters["commands"] = commands;
    state.counters["MB"] = xml.size() / 1048576.0;
    QMUtility::SetLogSink({});
}

} // namespace

// The argument is the file size in units of 1,048,576 bytes; the byte rate is taken over wall
// time.
BENCHMARK(BM_LoadCommandFile)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// libFuzzer target: arbitrary bytes as a command file, loaded as the command panel does.
// Run: fuzz_commands_load -dict=fuzz/commands_load.dict CORPUS_DIR terminal/res
#include "terminal/commands/BuildTreeCtrlXML.h"
#include "support/LogLine.h"

#include "ScriptedUI.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {
struct Setup {
    CScriptedUI ui;  // message boxes are recorded, never shown
    QString path;
    Setup()
    {
        QMUtility::SetLogSink([](int, const QString&) {});
        // The process id keeps fuzzers running side by side from overwriting each other's input
        // file.
        path = QDir::temp().filePath(QStringLiteral("fuzz_commands_load_%1.XML").arg(getpid()));
    }
    ~Setup() { QFile::remove(path); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and reused for all later ones; its destructor removes the file at
    // normal exit.
    static Setup setup;
    {
        // The inner block closes the file, which flushes it, before the parser opens the same
        // path.
        QFile f(setup.path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    CMemoryCommandTree tree;
    auto setNode = std::make_unique<CCommandSetNode>();
    setNode->SetName(QStringLiteral("QMX 64 Commands"));
    HTREEITEM top = CBuildTreeCtrlXML::ParseCommandFile(setNode, nullptr, &tree, setup.path, QStringLiteral("3.12"));

    // Walk what was built, as the panel and the checker will.
    for (HTREEITEM g : tree.Children(top)) {
        for (HTREEITEM c : tree.Children(g)) {
            const CCommandNode* cmd = SelectedCommand(tree.GetItemData(c));
            // A leaf must carry a selected command that has a target; the trap turns a breach into
            // a crash that libFuzzer records with its input.
            if (!cmd || !FindCommandTarget(cmd))
                __builtin_trap();
            for (int i = 0; i < cmd->GetArgumentCount(); ++i) {
                const CCommandArgument* arg = cmd->GetArgument(i);
                if (!arg)
                    __builtin_trap();
                if (arg->GetKind() == ARG_DROPDOWN) {
                    // The checks run on a clone, so they cover copying as well as parsing: the
                    // copy must still hold between 1 and MAX_DROPDOWN_OPTIONS options. The cast
                    // relies on the kind tested just above.
                    auto clone = arg->Clone();
                    const auto& dd = static_cast<const CDropDownArgument&>(*clone);
                    if (dd.GetOptionCount() < 1 || dd.GetOptionCount() > MAX_DROPDOWN_OPTIONS)
                        __builtin_trap();
                    for (int k = 0; k < dd.GetOptionCount(); ++k)
                        (void)dd.GetOption(k)->DisplayText();
                }
            }
        }
    }
    // Setup outlives this input, so boxes recorded here would otherwise pile up over the run.
    setup.ui.Clear();
    DeleteAllCommandNodes();
    return 0;
}

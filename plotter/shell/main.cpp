// NimboDev: plots the QMX 12 recorder's ".asc" data files.
#include "NimboDevApp.h"
#include "common/Version.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

namespace {
void PrintHelp()
{
    std::printf(
        "Usage: NimboDev [FILE]\n"
        "Plots QMX 12 data files (.asc).\n\n"
        "  FILE.asc   plot this data file at once, with the settings of nimbo.cfg\n"
        "  FILE       open a plot saved by NimboDev (File > Save, Ctrl+S)\n"
        "  --help     show this text\n"
        "  --version  show the version\n\n"
        "Without a file, the Configure Plot sheet and then the file dialog open.\n"
        "The plot settings are kept in nimbo.cfg in the directory NimboDev starts in.\n");
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QmPrintVersion("NimboDev");
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
    }
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/nimbo/nimbo.xpm")));
    int rc = 1;
    {
        CNimboDevApp theApp;
        if (theApp.InitInstance(app.arguments().mid(1)))
            rc = app.exec();
    }
    return rc;
}

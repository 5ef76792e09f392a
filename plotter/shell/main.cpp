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
        "  or:  NimboDev --version | --help\n"
        "Plots QMX 12 data files (.asc).\n"
        "\n"
        "FILE.asc is plotted at once, with the settings of nimbo.cfg; any other FILE is opened as\n"
        "a plot saved by NimboDev (File > Save, Ctrl+S). Without a file, the Configure Plot sheet\n"
        "and then the file dialog open. The plot settings are kept in nimbo.cfg in the directory\n"
        "NimboDev starts in.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this help and exit\n"
        "  --version      print the version and exit\n"
        "\n"
        "Exit status:\n"
        "  0  the window was closed\n"
        "  1  the window could not be opened\n");
}
} // namespace

int main(int argc, char** argv)
{
    // Scanned before QApplication exists, so both options work without a display. They count at
    // any position, and the first one found wins: "--help --version" prints the help.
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
    // Stays 1 when InitInstance returns false; otherwise the event loop's result replaces it.
    int rc = 1;
    {
        // The inner block destroys theApp before app, since widgets must not outlive the
        // QApplication.
        CNimboDevApp theApp;
        // arguments() no longer holds the options Qt took for itself; mid(1) drops the program
        // name.
        if (theApp.InitInstance(app.arguments().mid(1)))
            rc = app.exec();
    }
    return rc;
}

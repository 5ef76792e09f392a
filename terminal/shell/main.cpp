#include "CorvaneApp.h"
#include "common/Version.h"
#include "common/WinMessage.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstring>

#include "terminal/res/Corvane.xpm"

namespace {
const char kHelp[] =
    "usage: Corvane [/DeviceType=TYPE] [/Version=V] [/FirmwareVersion=F]\n"
    "Serial terminal for the QMX 64 instrument. When the instrument does not identify itself,\n"
    "the identity given here chooses the command file (TYPE_V_CommandSet.XML) in the start\n"
    "directory, else the one installed with the program.\n"
    "  --version  print the version and exit\n"
    "  --help     print this text and exit\n";
} // namespace

int main(int argc, char** argv)
{
    // Answered before any window, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QmPrintVersion("Corvane");
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QPixmap(corvane_xpm)));
    int rc = 0;
    {
        CCorvaneApp theApp;
        theApp.InitInstance(app.arguments().mid(1));
        rc = app.exec();
        // The event loop has ended: a reader still sending to a window must not wait for it.
        AbandonBlockedSends();
    }
    return rc;
}

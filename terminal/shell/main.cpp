/*
 * Answers --version and --help from the raw arguments, and otherwise runs the main window until
 * the event loop ends. The inner block destroys theApp, and the window it owns, while the
 * QApplication still exists, as Qt requires for widgets. The event loop's result becomes the exit
 * status.
 */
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
    "Usage: Corvane [/DeviceType=TYPE] [/Version=V] [/FirmwareVersion=F]\n"
    "  or:  Corvane --version | --help\n"
    "Serial terminal for the QMX 64 instrument.\n"
    "\n"
    "When the instrument does not identify itself, the identity given here chooses the command\n"
    "file (TYPE_V_CommandSet.XML) in the start directory, else the one installed with the program.\n"
    "The options may also start with - and are read in any letter case.\n"
    "\n"
    "Options:\n"
    "  /DeviceType=TYPE       the instrument's device type, e.g. QMX64\n"
    "  /Version=V             the instrument's hardware version\n"
    "  /FirmwareVersion=F     the instrument's firmware version, e.g. 3.12\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed\n";
} // namespace

int main(int argc, char** argv)
{
    // Answered before any window, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        // Both words must match exactly, in lower case, unlike the identity flags; the first one
        // found decides.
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
        // The program name is dropped because the parser expects arguments only.
        theApp.InitInstance(app.arguments().mid(1));
        rc = app.exec();
        // The event loop has ended: a reader still sending to a window must not wait for it.
        AbandonBlockedSends();
    }
    return rc;
}

#include "CorvaneApp.h"
#include "common/WinMessage.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "terminal/res/Corvane.xpm"

int main(int argc, char** argv)
{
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

/*
 * Checks that the help file exists, passes it to the installed opener or else to the desktop, and
 * reports either failure in a message box before returning false.
 */
#include "HelpFile.h"

#include "UserInterface.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {
HelpOpener g_helpOpener;
}

void SetHelpOpener(HelpOpener opener) { g_helpOpener = std::move(opener); }

bool OpenHelpFile(const QString& path, QWidget* parent)
{
    if (!QFileInfo(path).isFile()) {
        AfxMessageBox(QStringLiteral("Cannot find the help file %1.").arg(QDir::toNativeSeparators(path)),
                      MB_OK | MB_ICONEXCLAMATION, parent);
        return false;
    }
    // An empty std::function tests false, so after SetHelpOpener(nullptr) the desktop is used
    // again. fromLocalFile builds a file URL, so a # or % in the path is not read as URL syntax.
    const bool opened = g_helpOpener ? g_helpOpener(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened) {
        QString text = QStringLiteral("Cannot open the help file %1.").arg(QDir::toNativeSeparators(path));
        // The desktop opens files through xdg-open; a minimal system may lack it.
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            text += QStringLiteral("\nNo browser launcher (xdg-open) is installed: install the package "
                                   "xdg-utils, or open the file in a browser.");
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, parent);
    }
    return opened;
}

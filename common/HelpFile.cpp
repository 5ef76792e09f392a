#include "HelpFile.h"

#include "UserInterface.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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
    const bool opened = g_helpOpener ? g_helpOpener(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        AfxMessageBox(QStringLiteral("Cannot open the help file %1.").arg(QDir::toNativeSeparators(path)),
                      MB_OK | MB_ICONEXCLAMATION, parent);
    return opened;
}

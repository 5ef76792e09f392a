// Help of both programs: an HTML file next to the program, opened in the user's browser.
#pragma once
#include <QString>
#include <functional>

class QWidget;

// Opens path in the browser; tests replace it. Returns false on failure.
using HelpOpener = std::function<bool(const QString& path)>;
// nullptr goes back to the desktop's browser.
void SetHelpOpener(HelpOpener opener);

// A missing file says "Cannot find the help file <path>.", a browser that cannot be started
// "Cannot open the help file <path>." (message boxes through the facade), with a second line
// when no browser launcher (xdg-open) is on the PATH. True when opened.
bool OpenHelpFile(const QString& path, QWidget* parent = nullptr);

// One facade for every message box, file dialog and colour dialog of both programs.
// The programs call UI(); tests install one that answers and records instead of waiting for
// a person (CScriptedUI, in the test-support library). Calls from a worker thread are run on
// the GUI thread while the caller waits.
#pragma once
#include "WinTypes.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <vector>

class QWidget;

struct FileDialogRequest {
    bool save = false;
    QString title;            // empty: the framework's default title
    QString initialDir;
    QString initialName;
    QString filter;           // Qt filter string, e.g. "Capture Files (*.cap);;All Files (*)"
    QString defaultSuffix;    // without the dot
    bool overwritePrompt = true;
};

class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    // Returns IDOK, IDCANCEL, IDYES or IDNO. type: MB_ buttons | MB_ icon.
    virtual int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) = 0;
    // The chosen path, or nothing when cancelled.
    virtual std::optional<QString> FileDialog(QWidget* parent, const FileDialogRequest& request) = 0;
    // The chosen colour, or nothing when cancelled.
    virtual std::optional<COLORREF> ChooseColor(QWidget* parent, COLORREF initial) = 0;
};

// The facade in use (the real Qt dialogs unless a test installed another).
IUserInterface& UI();
// Installs ui (not owned); nullptr goes back to the real dialogs.
void SetUI(IUserInterface* ui);

// The application's title for message boxes ("Corvane", "NimboDev").
void SetMessageBoxTitle(const QString& title);
QString MessageBoxTitle();
// AfxMessageBox-style shorthand: caption = the application's title.
int AfxMessageBox(const QString& text, UINT type = MB_OK, QWidget* parent = nullptr);

// A program without windows cannot show a box: the text goes to standard error
// ("caption: text" on one line) and the answer is the cautious one (Cancel, No, OK).
int HeadlessMessageBox(const QString& text, const QString& caption, UINT type);

// The real dialogs (QtDialogs.cpp), headless as above while there is no QApplication.
class CQtUserInterface : public IUserInterface {
public:
    int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) override;
    std::optional<QString> FileDialog(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<COLORREF> ChooseColor(QWidget* parent, COLORREF initial) override;
};

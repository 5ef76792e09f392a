/*
 * Shows the message, file and colour dialogs with Qt's widgets. Each call first tests for a
 * QApplication and answers without a dialog if there is none; otherwise it builds and runs the
 * dialog on the GUI thread, whichever thread asked, and translates the result into the facade's
 * own types. The caller is blocked until the user has answered.
 */
#include "UserInterface.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {
// Runs f on the GUI thread and returns its result; the caller waits.
template <class R, class F>
R OnGuiThread(F f)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, so there f runs directly.
    if (!app || QThread::currentThread() == app->thread())
        return f();
    R result{};
    // Capturing by reference is sound because this call returns only after the lambda has run. A
    // caller must not hold a lock that the GUI thread may want meanwhile.
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// A program without windows (a command-line tool on the headless terminal) cannot show a box:
// the text goes to standard error and the answer is the cautious one.
bool Headless() { return !qobject_cast<QApplication*>(QCoreApplication::instance()); }
} // namespace

// UI()'s default where the program links the real dialogs (every program but those that ask
// to be left without them, see common/CMakeLists.txt).
extern "C" IUserInterface* QmQtDialogs()
{
    static CQtUserInterface ui;
    return &ui;
}

int CQtUserInterface::MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    if (Headless())
        return HeadlessMessageBox(text, caption, type);
    return OnGuiThread<int>([&]() -> int {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        // The type packs two choices, the icon in bits 4 to 7 and the buttons in bits 0 to 3: 0x24
        // splits into 0x20 and 0x04. Higher bits are ignored.
        switch (type & 0xF0u) {
        case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        switch (type & 0x0Fu) {
        case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
        case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        // A button set not listed above becomes a plain OK box, which then answers IDOK.
        default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        switch (box.exec()) {
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Cancel: return IDCANCEL;
        default: return IDOK;
        }
    });
}

std::optional<QString> CQtUserInterface::FileDialog(QWidget* parent, const FileDialogRequest& r)
{
    if (Headless())
        return std::nullopt;
    return OnGuiThread<std::optional<QString>>([&]() -> std::optional<QString> {
        QFileDialog dlg(parent, r.title, r.initialDir, r.filter);
        dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving must accept a name that does not exist yet; opening must not.
        dlg.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!r.defaultSuffix.isEmpty())
            dlg.setDefaultSuffix(r.defaultSuffix);
        // Qt asks before overwriting unless told otherwise.
        if (!r.overwritePrompt)
            dlg.setOption(QFileDialog::DontConfirmOverwrite);
        if (!r.initialName.isEmpty())
            dlg.selectFile(r.initialName);
        // Cancelling gives nullopt, so callers need not treat an empty path as a special case.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        return dlg.selectedFiles().first();
    });
}

std::optional<COLORREF> CQtUserInterface::ChooseColor(QWidget* parent, COLORREF initial)
{
    if (Headless())
        return std::nullopt;
    return OnGuiThread<std::optional<COLORREF>>([&]() -> std::optional<COLORREF> {
        QColor c = QColorDialog::getColor(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)), parent);
        // Qt reports a cancelled dialog as an invalid colour, which keeps it apart from a chosen
        // black, whose value is 0.
        if (!c.isValid())
            return std::nullopt;
        return RGB(c.red(), c.green(), c.blue());
    });
}

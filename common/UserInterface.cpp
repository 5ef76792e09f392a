/*
 * Routes dialog requests to the installed interface if there is one, else to the Qt dialogs when
 * they are linked in, else to a headless fallback that prints the text and picks an answer.
 * AfxMessageBox adds the shared title and goes through UI(), so an installed interface receives
 * those boxes too. The interface pointer is atomic and the title sits behind a mutex, because
 * callers may be on different threads.
 */
#include "UserInterface.h"

#include <atomic>
#include <cstdio>

// The real dialogs (QtDialogs.cpp), left out of a program without windows that asks for it at
// link time: they would load the widget library, whose start-up costs several milliseconds.
extern "C" IUserInterface* QmQtDialogs() __attribute__((weak));

namespace {
std::atomic<IUserInterface*> g_ui{nullptr};
std::mutex g_titleMutex;
QString g_title = QStringLiteral("Corvane");

int HeadlessAnswer(UINT type)
{
    // The low four bits hold the button set, so icon flags drop out: MB_YESNO | MB_ICONQUESTION is
    // 0x24, masks to 4 and answers IDNO.
    switch (type & 0x0Fu) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

class CHeadlessUI : public IUserInterface {
public:
    int MessageBox(QWidget*, const QString& text, const QString& caption, UINT type) override
    {
        return HeadlessMessageBox(text, caption, type);
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return std::nullopt; }
    std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return std::nullopt; }
};
CHeadlessUI g_headlessUi;
} // namespace

IUserInterface& UI()
{
    if (IUserInterface* ui = g_ui.load())
        return *ui;
    // A weak function that was not linked in has a null address, so its presence is tested before
    // the call.
    return QmQtDialogs ? *QmQtDialogs() : g_headlessUi;
}

void SetUI(IUserInterface* ui) { g_ui.store(ui); }

void SetMessageBoxTitle(const QString& title)
{
    std::lock_guard lock(g_titleMutex);
    g_title = title;
}

QString MessageBoxTitle()
{
    std::lock_guard lock(g_titleMutex);
    return g_title;
}

int AfxMessageBox(const QString& text, UINT type, QWidget* parent)
{
    return UI().MessageBox(parent, text, MessageBoxTitle(), type);
}

int HeadlessMessageBox(const QString& text, const QString& caption, UINT type)
{
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                 QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toLocal8Bit().constData());
    return HeadlessAnswer(type);
}

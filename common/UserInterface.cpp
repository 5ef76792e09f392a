#include "UserInterface.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <cstdio>

namespace {
CQtUserInterface g_qtUi;
std::atomic<IUserInterface*> g_ui{nullptr};
std::mutex g_titleMutex;
QString g_title = QStringLiteral("Corvane");

// Runs f on the GUI thread and returns its result; the caller waits.
template <class R, class F>
R OnGuiThread(F f)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    R result{};
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}
} // namespace

IUserInterface& UI()
{
    IUserInterface* ui = g_ui.load();
    return ui ? *ui : g_qtUi;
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

namespace {
// A program without windows (a command-line tool on the headless terminal) cannot show a box:
// the text goes to standard error and the answer is the cautious one.
bool Headless() { return !qobject_cast<QApplication*>(QCoreApplication::instance()); }

int HeadlessAnswer(UINT type)
{
    switch (type & 0x0Fu) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}
} // namespace

int CQtUserInterface::MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    if (Headless()) {
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                     QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toLocal8Bit().constData());
        return HeadlessAnswer(type);
    }
    return OnGuiThread<int>([&]() -> int {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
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
        dlg.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!r.defaultSuffix.isEmpty())
            dlg.setDefaultSuffix(r.defaultSuffix);
        if (!r.overwritePrompt)
            dlg.setOption(QFileDialog::DontConfirmOverwrite);
        if (!r.initialName.isEmpty())
            dlg.selectFile(r.initialName);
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
        if (!c.isValid())
            return std::nullopt;
        return RGB(c.red(), c.green(), c.blue());
    });
}

CScriptedUI::CScriptedUI() { SetUI(this); }
CScriptedUI::~CScriptedUI() { SetUI(nullptr); }

void CScriptedUI::QueueAnswer(int answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

void CScriptedUI::QueueFile(std::optional<QString> path)
{
    std::lock_guard lock(m_mutex);
    m_files.push_back(std::move(path));
}

void CScriptedUI::QueueColor(std::optional<COLORREF> colour)
{
    std::lock_guard lock(m_mutex);
    m_colours.push_back(colour);
}

std::vector<CScriptedUI::Box> CScriptedUI::Boxes() const
{
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

QStringList CScriptedUI::BoxTexts() const
{
    std::lock_guard lock(m_mutex);
    QStringList texts;
    for (const Box& b : m_boxes)
        texts << b.text;
    return texts;
}

std::vector<FileDialogRequest> CScriptedUI::FileRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_fileRequests;
}

void CScriptedUI::Clear()
{
    std::lock_guard lock(m_mutex);
    m_answers.clear();
    m_files.clear();
    m_colours.clear();
    m_boxes.clear();
    m_fileRequests.clear();
}

int CScriptedUI::MessageBox(QWidget*, const QString& text, const QString& caption, UINT type)
{
    std::lock_guard lock(m_mutex);
    m_boxes.push_back({text, caption, type});
    if (m_answers.empty()) {
        UINT buttons = type & 0x0Fu;
        return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    }
    int a = m_answers.front();
    m_answers.pop_front();
    return a;
}

std::optional<QString> CScriptedUI::FileDialog(QWidget*, const FileDialogRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_fileRequests.push_back(request);
    std::optional<QString> f;
    if (!m_files.empty()) {
        f = std::move(m_files.front());
        m_files.pop_front();
    }
    return f;
}

std::optional<COLORREF> CScriptedUI::ChooseColor(QWidget*, COLORREF)
{
    std::lock_guard lock(m_mutex);
    if (m_colours.empty())
        return std::nullopt;
    auto c = m_colours.front();
    m_colours.pop_front();
    return c;
}

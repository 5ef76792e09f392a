/*
 * Stands in for a person at message boxes and dialogs. The constructor installs the object through
 * SetUI, and from then on each request takes the front entry of the queue for its kind; box and
 * file requests are also recorded for a test to read back. One mutex guards queues and records, so
 * the getters hand out copies made under it.
 */
#include "ScriptedUI.h"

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

// Drops pending answers along with the records: whatever was queued before the call no longer
// takes effect.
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
        // The low four bits of type hold the button set, so MB_YESNO combined with an icon flag
        // still gets IDYES.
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
    // An empty queue and a queued nullopt look the same to the caller: a cancelled dialog.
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

// A message-box and dialog facade for tests and test-like programs (soak drivers, fuzz targets,
// benchmarks): answers from queues instead of waiting for a person, and records every request.
#pragma once
#include "common/UserInterface.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

// Answers from queues (defaults when a queue is empty: IDOK / IDYES for message
// boxes, cancel for dialogs) and records every request. Thread-safe.
class CScriptedUI : public IUserInterface {
public:
    struct Box {
        QString text, caption;
        UINT type;
    };
    CScriptedUI();            // installs itself
    ~CScriptedUI() override;  // restores the real dialogs

    void QueueAnswer(int answer);
    void QueueFile(std::optional<QString> path);
    void QueueColor(std::optional<COLORREF> colour);

    std::vector<Box> Boxes() const;
    QStringList BoxTexts() const;
    std::vector<FileDialogRequest> FileRequests() const;
    void Clear();

    int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) override;
    std::optional<QString> FileDialog(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<COLORREF> ChooseColor(QWidget* parent, COLORREF initial) override;

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::deque<std::optional<QString>> m_files;
    std::deque<std::optional<COLORREF>> m_colours;
    std::vector<Box> m_boxes;
    std::vector<FileDialogRequest> m_fileRequests;
};

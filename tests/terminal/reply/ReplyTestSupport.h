// Shared helpers of the reply tests: a window that records messages, node serialisation,
// and a smart node whose answers are scripted.
#pragma once
#include "CommandParserXML.h"
#include "common/OutputFile.h"
#include "common/WinMessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

struct RecordedMsg {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class CRecordingWindow : public CMessageWindow<QObject> {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back({message, wParam, lParam});
        if (onMessage)
            onMessage(message, wParam, lParam);
        return 1;
    }
    // Delivers what was posted to this window so far.
    void Deliver() { QCoreApplication::sendPostedEvents(this); }
    std::vector<int> Codes(UINT message = WM_COMMAND_PROCESSOR_REPORT) const
    {
        std::vector<int> out;
        for (const auto& m : messages)
            if (m.message == message)
                out.push_back(static_cast<int>(m.wParam));
        return out;
    }
    std::vector<RecordedMsg> messages;
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;
};

// What Write puts in a file, as a string.
inline std::string Serialize(CXMLNode* node)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("node.xml").toLocal8Bit();
    COutputFile file;
    DWORD error = 0;
    if (!file.SetPath(path.constData(), path.size()) || !file.Create(error))
        return "<could not create>";
    const BOOL ok = node->Write(file);
    file.Close();
    QFile in(QString::fromLocal8Bit(path));
    in.open(QIODevice::ReadOnly);
    const QByteArray data = in.readAll();
    return (ok ? "" : "<write failed>") + data.toStdString();
}

// Every top-level node of the parser, serialised and joined with '|'.
inline std::string SerializeTree(CXMLNodeContainer& root)
{
    std::string out;
    for (int i = 0; i < root.GetChildCount(); ++i) {
        if (i)
            out += '|';
        out += Serialize(root.GetChild(i));
    }
    return out;
}

// A smart node that collects what it is given; '#' ends the take-over (1), '$' completes the
// element (2), '!' fails (4). Accepts when told to, and adds itself to the element when told to.
class CScriptedSmartNode : public CXMLSmartNode {
public:
    CScriptedSmartNode(int* destroyed, bool accept = true, bool addsItself = true)
        : CXMLSmartNode(-7), m_pDestroyed(destroyed), m_bAccept(accept), m_bAddsItself(addsItself) {}
    ~CScriptedSmartNode() override { ++*m_pDestroyed; }
    BOOL Write(COutputFile& file) override
    {
        const std::string s = "{" + taken + "}";
        DWORD written = 0;
        return file.Write(s.data(), static_cast<DWORD>(s.size()), written);
    }
    int OnTargetFound(CCommandParserXML*, CXMLElementNode* element, CCommandRequest*) override
    {
        ++offers;
        if (!m_bAccept)
            return 0;
        if (m_bAddsItself)
            element->AddChild(this);
        return 1;
    }
    int OnCharacter(char c) override
    {
        taken += c;
        switch (c) {
        case '#': return DONE;
        case '$': return ELEMENT_COMPLETE;
        case '!': return FAILED;
        default: return 3;  // any other value: keep going
        }
    }
    std::string taken;
    int offers = 0;

private:
    int* m_pDestroyed;
    bool m_bAccept;
    bool m_bAddsItself;
};

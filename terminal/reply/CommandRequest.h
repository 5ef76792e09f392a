// The single command request of the terminal: what a command waits for and how it ended.
// Shared by the terminal window, the parser and the upload worker. Fields other than the
// atomics are changed only under the parser's lock (see CCommandParserXML::Lock).
#pragma once
#include "XMLNode.h"
#include "common/WinTypes.h"

#include <atomic>
#include <memory>
#include <vector>

class QObject;

// wParam of WM_COMMAND_PROCESSOR_REPORT, also stored as the request's parse result.
enum : int {
    REPORT_PARSE_FAILED = 1,
    REPORT_RESOURCES_LOW = 2,
    REPORT_INSTRUMENT_ERROR = 3,
    REPORT_TIMED_OUT = 4,
    REPORT_EXECUTED = 5,
    REPORT_LINK_LOST = 6,  // the device went away while the command waited for its reply
    REPORT_IDENTIFICATION = 201,
    REPORT_UPLOAD = 205,
};

class CReplyTarget {
public:
    CReplyTarget(const char* name, int reportCode, std::unique_ptr<CXMLSmartNode> smartNode = nullptr);

    char m_szName[260] = {};
    int m_nReportCode = 0;
    CXMLElementNode* m_pFoundElement = nullptr;     // in the parser's tree, not owned
    std::unique_ptr<CXMLSmartNode> m_pSmartNode;     // until the smart node takes the stream
};

class CCommandRequest {
public:
    // Clears the texts, window, codes and flags; deletes every target (last first).
    void Reset();
    void SetCommandText(const char* text);  // keeps at most 127 characters
    void SetErrorText(const char* text);    // keeps at most 511 characters

    std::vector<std::unique_ptr<CReplyTarget>> m_targets;
    std::vector<std::unique_ptr<CReplyTarget>> m_smartTargets;
    char m_szCommand[128] = {};
    QObject* m_pNotifyWindow = nullptr;
    char m_szErrorText[512] = {};
    int m_nErrorCode = 0;
    std::atomic<int> m_nParseResult{0};
    std::atomic<BOOL> m_bCompleted{FALSE};  // set when the terminal window has handled a report
};

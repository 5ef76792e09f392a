/*
 * Cuts texts to the request's fixed buffers and empties the request between commands; the target
 * constructor and both setters share one copy helper.
 */
#include "CommandRequest.h"

#include <cstring>

namespace {
void CopyCut(char* dest, size_t size, const char* src)
{
    // Zeroing first leaves the last byte as terminator: 200 characters in m_szCommand become 127
    // plus the zero, and null gives an empty text.
    std::memset(dest, 0, size);
    if (src)
        std::strncpy(dest, src, size - 1);
}
} // namespace

CReplyTarget::CReplyTarget(const char* name, int reportCode, std::unique_ptr<CXMLSmartNode> smartNode)
    : m_nReportCode(reportCode), m_pSmartNode(std::move(smartNode))
{
    CopyCut(m_szName, sizeof m_szName, name);
}

void CCommandRequest::Reset()
{
    m_szCommand[0] = 0;
    m_szErrorText[0] = 0;
    m_pNotifyWindow = nullptr;
    m_nErrorCode = 0;
    m_nParseResult = 0;
    m_bCompleted = FALSE;
    while (!m_targets.empty())
        m_targets.pop_back();
    while (!m_smartTargets.empty())
        m_smartTargets.pop_back();
}

void CCommandRequest::SetCommandText(const char* text) { CopyCut(m_szCommand, sizeof m_szCommand, text); }

void CCommandRequest::SetErrorText(const char* text) { CopyCut(m_szErrorText, sizeof m_szErrorText, text); }

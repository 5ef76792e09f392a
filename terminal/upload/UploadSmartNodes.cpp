#include "UploadSmartNodes.h"

#include "support/Diagnostics.h"

#include <climits>
#include <cstdlib>

using QMUtility::CDiagnostics;

namespace {
constexpr char kEndTag[] = "</Data>";
constexpr int kEndTagLength = 7;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
} // namespace

int CXMLSmartNodeForUpload::OnTargetFound(CCommandParserXML*, CXMLElementNode* element, CCommandRequest*)
{
    if (!m_store.Bytes().empty())
        return 0;  // one "Data" element per node
    auto decline = [](const char* text) {
        CDiagnostics::Log(text, 2);
        return 0;
    };
    if (!element)
        return decline("CXMLSmartNodeForUpload::OnTargetFound - bad pParser parameter");
    if (element->Name() != "Data")
        return decline("CXMLSmartNodeForUpload::OnTargetFound - wrong node name");
    if (CXMLElementNode* parent = element->GetParent()) {
        if (parent->Name() != "QMXDataUpload")
            return decline("CXMLSmartNodeForUpload::OnTargetFound - wrong parent node name");
        CXMLElementNode* bytes = parent->FindChild("Bytes");
        if (!bytes)
            return decline("CXMLSmartNodeForUpload::OnTargetFound - <Bytes> node missing.");
        if (bytes->GetChildCount() == 0)
            return decline("CXMLSmartNodeForUpload::OnTargetFound - <Bytes> node has no children.");
        if (bytes->GetChild(0)->GetType() != CXMLNode::TEXT)
            return decline("CXMLSmartNodeForUpload::OnTargetFound - <Bytes> failed to get child node of Bytes.");
        const std::string text = static_cast<CXMLTextNode*>(bytes->GetChild(0))->GetText(32);
        // Read wide, so a count beyond int cannot wrap into a small one the block would then
        // be cut to; such a count is no count at all.
        const long long expected = std::atoll(text.c_str());
        if (expected < 0 || expected > INT_MAX)
            return decline("CXMLSmartNodeForUpload::OnTargetFound - <Bytes> is out of range.");
        m_nExpected = static_cast<int>(expected);
        if (m_nExpected == 0)
            return decline("CXMLSmartNodeForUpload::OnTargetFound - expecting 0 bytes.");
    }
    element->AddChild(this);
    return 1;
}

int CXMLSmartNodeForUpload::OnCharacter(char c)
{
    if (c == kEndTag[m_nMatch]) {
        if (++m_nMatch == kEndTagLength)
            return ELEMENT_COMPLETE;
        return CONTINUE;
    }
    // Not the end tag after all: what matched so far is payload, and is judged as such (a text
    // block fails on its '<' here, or the bracket would reach the upload file).
    const int matched = m_nMatch;
    m_nMatch = 0;
    for (int i = 0; i < matched; ++i) {
        const int r = AddCharacter(kEndTag[i]);
        if (r != CONTINUE)
            return r;
    }
    if (c == '<') {
        m_nMatch = 1;
        return CONTINUE;
    }
    return AddCharacter(c);
}

int CXMLSmartNodeForBinaryUpload::OnCharacter(char c)
{
    // The announced count tells where the payload ends: every byte before it is data, even a
    // run that reads "</Data>", which memory may well hold.
    if (m_nExpected > 0)
        return AddCharacter(c);
    return CXMLSmartNodeForUpload::OnCharacter(c);
}

int CXMLSmartNodeForBinaryUpload::AddCharacter(char c)
{
    m_checksum.Update(static_cast<unsigned char>(c));
    m_store.Append(c);
    const int count = static_cast<int>(m_store.Bytes().size());
    m_nCount.store(count, std::memory_order_relaxed);
    return count >= m_nExpected ? DONE : CONTINUE;
}

BOOL CXMLSmartNodeForBinaryUpload::Write(COutputFile& file)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!file.AllocBuffer())
        return FALSE;
    const std::string& bytes = m_store.Bytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (i % 16 == 0 && !(file.PutChar('\r') && file.PutChar('\n')))
            return FALSE;
        if (!file.PutChar(kHex[b >> 4]) || !file.PutChar(kHex[b & 0xF]))
            return FALSE;
    }
    return file.Flush();
}

int CXMLSmartNodeForTextUpload::AddCharacter(char c)
{
    m_store.Append(c);
    if (IsHexDigit(c)) {
        m_checksum.Update(static_cast<unsigned char>(c));
        ++m_nDigits;
        m_nCount.store(m_nDigits / 2, std::memory_order_relaxed);
        return m_nDigits / 2 >= m_nExpected ? DONE : CONTINUE;
    }
    if (IsSpace(c))
        return CONTINUE;
    return FAILED;
}
